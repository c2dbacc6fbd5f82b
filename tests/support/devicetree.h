#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A /dev and a /sys as the kernel and udev make them, in a temporary
// folder, with regular files standing in for the device nodes. Each name
// is below the folder.
class DeviceTree {
public:
    QString dev() const { return root_.filePath(QStringLiteral("dev")); }
    QString sys() const { return root_.filePath(QStringLiteral("sys")); }
    // Whether everything asked for so far was made.
    bool ok() const { return ok_; }

    void folder(const QString &name);
    void file(const QString &name, const QByteArray &content = {});
    void link(const QString &target, const QString &name);
    // A link as sysfs makes them: relative, from one place in the tree to another.
    void relativeLink(const QString &target, const QString &name);
    // A tty on a USB device as the kernel shows it: the tty's class entry
    // leads into the device tree, where the device (a usb-serial port of its
    // own below the interface, for cdc_acm the interface itself) has the
    // driver link and the USB device with the ids is further up.
    void usbTty(const QString &tty, const QString &usbPort, const QByteArray &vendor, const QByteArray &product,
                const QString &driver);

private:
    QTemporaryDir root_;
    bool ok_ = root_.isValid();
};
