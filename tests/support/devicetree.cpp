#include "support/devicetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void DeviceTree::folder(const QString &name)
{
    ok_ = ok_ && QDir(root_.path()).mkpath(name);
}

void DeviceTree::file(const QString &name, const QByteArray &content)
{
    folder(QFileInfo(name).path());
    QFile made(root_.filePath(name));
    ok_ = ok_ && made.open(QIODevice::WriteOnly) && made.write(content) == content.size();
}

void DeviceTree::link(const QString &target, const QString &name)
{
    folder(QFileInfo(name).path());
    ok_ = ok_ && QFile::link(target, root_.filePath(name));
}

void DeviceTree::relativeLink(const QString &target, const QString &name)
{
    link(QDir(root_.filePath(QFileInfo(name).path())).relativeFilePath(root_.filePath(target)), name);
}

void DeviceTree::usbTty(const QString &tty, const QString &usbPort, const QByteArray &vendor, const QByteArray &product,
                        const QString &driver)
{
    const QString usb = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/") + usbPort;
    const QString interface = usb + QLatin1Char('/') + usbPort + QStringLiteral(":1.0");
    const bool onInterface = driver == QLatin1String("cdc_acm");
    const QString device = onInterface ? interface : interface + QLatin1Char('/') + tty;
    const QString ttyEntry = device + QStringLiteral("/tty/") + tty;
    file(usb + QStringLiteral("/idVendor"), vendor + '\n');
    file(usb + QStringLiteral("/idProduct"), product + '\n');
    folder(ttyEntry);
    relativeLink(device, ttyEntry + QStringLiteral("/device"));
    const QString bus = onInterface ? QStringLiteral("usb") : QStringLiteral("usb-serial");
    relativeLink(QStringLiteral("sys/bus/") + bus + QStringLiteral("/drivers/") + driver,
                 device + QStringLiteral("/driver"));
    relativeLink(ttyEntry, QStringLiteral("sys/class/tty/") + tty);
}
