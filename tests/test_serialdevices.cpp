// The serial devices offered for "other:" in the port dialog, and how the
// list names them, on device and kernel trees built in a temporary folder.
#include "link/serialdevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString FtdiLink = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString ProlificLink = QStringLiteral("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
const QString ArduinoLink = QStringLiteral("usb-Arduino__www.arduino.cc__0043_75830333238351F0B1C1-if00");

// A /dev and a /sys as the kernel and udev make them, with regular files
// standing in for the device nodes.
class FakeTree {
public:
    FakeTree()
    {
        for (const char *device : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM1", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                                   "ttyS3", "ttyS10", "tty", "tty0", "ttyUSB", "ttyUSBx", "console"})
            file(QStringLiteral("dev/") + QLatin1String(device));
        folder(QStringLiteral("dev/ttyUSB3"));  // a folder is no device
        // udev's links lead back up to the device nodes.
        link(QStringLiteral("../../ttyUSB0"), QStringLiteral("dev/serial/by-id/") + FtdiLink);
        link(QStringLiteral("../../ttyUSB10"), QStringLiteral("dev/serial/by-id/") + ProlificLink);
        link(dev() + QStringLiteral("/ttyACM0"), QStringLiteral("dev/serial/by-id/") + ArduinoLink);
        link(QStringLiteral("../../ttyUSB7"), QStringLiteral("dev/serial/by-id/usb-unplugged-if00-port0"));
        link(QStringLiteral("ttyS0"), QStringLiteral("dev/modem"));
        // The UART types: 4 is a 16550A, 0 no UART; ttyS2 says nothing.
        file(QStringLiteral("sys/class/tty/ttyS0/type"), "4\n");
        file(QStringLiteral("sys/class/tty/ttyS1/type"), "0\n");
        file(QStringLiteral("sys/class/tty/ttyS3/type"), "0\n");
        file(QStringLiteral("sys/class/tty/ttyS10/type"), "4\n");
    }

    QString dev() const { return root_.filePath(QStringLiteral("dev")); }
    QString sys() const { return root_.filePath(QStringLiteral("sys")); }
    QString path(const QString &inDev) const { return dev() + QLatin1Char('/') + inDev; }
    bool ok() const { return ok_; }

private:
    // Each below the temporary folder.
    void folder(const QString &name) { ok_ = ok_ && QDir(root_.path()).mkpath(name); }
    void file(const QString &name, const QByteArray &content = {})
    {
        folder(QFileInfo(name).path());
        QFile made(root_.filePath(name));
        ok_ = ok_ && made.open(QIODevice::WriteOnly) && made.write(content) == content.size();
    }
    void link(const QString &target, const QString &name)
    {
        folder(QFileInfo(name).path());
        ok_ = ok_ && QFile::link(target, root_.filePath(name));
    }

    QTemporaryDir root_;
    bool ok_ = root_.isValid();
};

} // namespace

class SerialDevicesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(tree_.ok()); }

    void listsDevicesInOrder()
    {
        const QStringList expected{
            tree_.path(QStringLiteral("serial/by-id/") + ArduinoLink),
            tree_.path(QStringLiteral("serial/by-id/") + FtdiLink),
            tree_.path(QStringLiteral("serial/by-id/") + ProlificLink),
            tree_.path(QStringLiteral("ttyUSB0")),
            tree_.path(QStringLiteral("ttyUSB2")),
            tree_.path(QStringLiteral("ttyUSB10")),
            tree_.path(QStringLiteral("ttyACM0")),
            tree_.path(QStringLiteral("ttyACM1")),
            tree_.path(QStringLiteral("ttyS0")),
            tree_.path(QStringLiteral("ttyS10")),
        };
        QCOMPARE(serialDevices(tree_.dev(), tree_.sys()), expected);
    }

    void noUartTypesListNoTtyS()
    {
        const QStringList devices = serialDevices(tree_.dev(), tree_.dev() + QStringLiteral("/no-sys"));
        QCOMPARE(devices.size(), 8);
        QVERIFY(devices.filter(QStringLiteral("/ttyS")).isEmpty());
    }

    void missingFoldersListNothing()
    {
        const QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QCOMPARE(serialDevices(empty.filePath(QStringLiteral("dev")), empty.filePath(QStringLiteral("sys"))),
                 QStringList{});
        QCOMPARE(serialDevices(empty.path(), empty.path()), QStringList{});
    }

    void labels_data()
    {
        QTest::addColumn<QString>("inDev");  // empty: the path itself is given
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");  // empty: the path
        QTest::newRow("by-id link, relative") << "serial/by-id/" + FtdiLink << ""
                                              << FtdiLink + QStringLiteral(" \u2192 ttyUSB0");
        QTest::newRow("by-id link, two digits") << "serial/by-id/" + ProlificLink << ""
                                                << ProlificLink + QStringLiteral(" \u2192 ttyUSB10");
        QTest::newRow("by-id link, absolute") << "serial/by-id/" + ArduinoLink << ""
                                              << ArduinoLink + QStringLiteral(" \u2192 ttyACM0");
        QTest::newRow("by-id link to no device") << "serial/by-id/usb-unplugged-if00-port0" << ""
                                                 << QStringLiteral("usb-unplugged-if00-port0 \u2192 ttyUSB7");
        QTest::newRow("device") << "ttyUSB0" << "" << "";
        QTest::newRow("link elsewhere") << "modem" << "" << "";
        QTest::newRow("missing device") << "ttyUSB9" << "" << "";
        QTest::newRow("port name") << "" << "Com2" << "";
        QTest::newRow("simulated chip") << "" << "sim:AT90S2313" << "";
        QTest::newRow("nothing") << "" << "" << "";
    }

    void labels()
    {
        QFETCH(QString, inDev);
        QFETCH(QString, path);
        QFETCH(QString, label);
        if (!inDev.isEmpty())
            path = tree_.path(inDev);
        QCOMPARE(serialDeviceLabel(path), label.isEmpty() ? path : label);
    }

    // Whatever this machine has: every device listed is there, and the
    // list gives each once.
    void realTree()
    {
        const QStringList devices = serialDevices();
        for (const QString &device : devices)
            QVERIFY2(QFileInfo::exists(device), qPrintable(device));
        QCOMPARE(QSet<QString>(devices.begin(), devices.end()).size(), devices.size());
    }

private:
    const FakeTree tree_;
};

QTEST_GUILESS_MAIN(SerialDevicesTest)
#include "test_serialdevices.moc"
