// The serial devices offered for "other:" in the port dialog, how the list
// names them and the adapters they are on, and the refusal of a device
// whose driver hides MISO, on device and kernel trees built in a temporary
// folder.
#include "link/portopener.h"
#include "link/serialdevices.h"
#include "support/devicetree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString FtdiLink = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString ProlificLink = QStringLiteral("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
const QString ArduinoLink = QStringLiteral("usb-Arduino__www.arduino.cc__0043_75830333238351F0B1C1-if00");

// The devices of an ordinary machine: by-id links, ttyS ports with and
// without a UART, four USB converters and names that are no serial device.
class FakeTree : public DeviceTree {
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
        // The UART on the mainboard: a driver, no USB device above it.
        folder(QStringLiteral("sys/devices/pnp0/00:01"));
        relativeLink(QStringLiteral("sys/devices/pnp0/00:01"), QStringLiteral("sys/class/tty/ttyS0/device"));
        relativeLink(QStringLiteral("sys/bus/pnp/drivers/serial"), QStringLiteral("sys/devices/pnp0/00:01/driver"));
        // The adapters; ttyACM1 has nothing in sysfs.
        usbTty(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), "0403", "6001", QStringLiteral("ftdi_sio"));
        usbTty(QStringLiteral("ttyUSB2"), QStringLiteral("1-2"), "1a86", "7523", QStringLiteral("ch341-uart"));
        usbTty(QStringLiteral("ttyUSB10"), QStringLiteral("1-3.4"), "0557", "2008", QStringLiteral("pl2303"));
        usbTty(QStringLiteral("ttyACM0"), QStringLiteral("1-4"), "2341", "0043", QStringLiteral("cdc_acm"));
    }

    QString path(const QString &inDev) const { return dev() + QLatin1Char('/') + inDev; }
};

}  // namespace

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

    // The label, the adapter and the driver of each device, by the same
    // sysfs.
    void adapters_data()
    {
        QTest::addColumn<QString>("inDev");  // empty: the path itself is given
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");  // empty: the path
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<QString>("driver");
        const QString ftdi = QStringLiteral("FT232R (ftdi_sio)");
        const QString arduino = QStringLiteral("USB 2341:0043 (cdc_acm)");
        const QString noMiso = QStringLiteral(" \u2013 no CTS, cannot read MISO");
        QTest::newRow("FT232R") << "ttyUSB0"
                                << "" << ftdi + QStringLiteral(" \u00b7 ttyUSB0") << ftdi << "ftdi_sio";
        QTest::newRow("by-id link, relative")
            << "serial/by-id/" + FtdiLink << "" << ftdi + QStringLiteral(" \u00b7 ttyUSB0") << ftdi << "ftdi_sio";
        QTest::newRow("CH340") << "ttyUSB2"
                               << ""
                               << "CH340 (ch341-uart) \u00b7 ttyUSB2"
                               << "CH340 (ch341-uart)"
                               << "ch341-uart";
        QTest::newRow("ids not known, by-id link") << "serial/by-id/" + ProlificLink << ""
                                                   << "USB 0557:2008 (pl2303) \u00b7 ttyUSB10"
                                                   << "USB 0557:2008 (pl2303)"
                                                   << "pl2303";
        QTest::newRow("cdc_acm") << "ttyACM0"
                                 << "" << arduino + QStringLiteral(" \u00b7 ttyACM0") + noMiso << arduino << "cdc_acm";
        QTest::newRow("cdc_acm, by-id link, absolute")
            << "serial/by-id/" + ArduinoLink << "" << arduino + QStringLiteral(" \u00b7 ttyACM0") + noMiso << arduino
            << "cdc_acm";
        QTest::newRow("UART on the mainboard") << "ttyS0"
                                               << ""
                                               << ""
                                               << ""
                                               << "serial";
        QTest::newRow("link to the UART") << "modem"
                                          << ""
                                          << ""
                                          << ""
                                          << "serial";
        QTest::newRow("nothing in sysfs") << "ttyACM1"
                                          << ""
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("by-id link to no device") << "serial/by-id/usb-unplugged-if00-port0"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::newRow("missing device") << "ttyUSB9"
                                        << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("port name") << ""
                                   << "Com2"
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("simulated chip") << ""
                                        << "sim:AT90S2313"
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "";
    }

    void adapters()
    {
        QFETCH(QString, inDev);
        QFETCH(QString, path);
        QFETCH(QString, label);
        QFETCH(QString, adapter);
        QFETCH(QString, driver);
        if (!inDev.isEmpty())
            path = tree_.path(inDev);
        QCOMPARE(serialDeviceLabel(path, tree_.sys()), label.isEmpty() ? path : label);
        const AdapterDescription described = describeAdapter(path, tree_.sys());
        QCOMPARE(described.text, adapter);
        QCOMPARE(described.driver, driver);
        QCOMPARE(deviceDriver(path, tree_.sys()), driver);
    }

    // The driver decides before the device is opened: these are regular
    // files, which the port layer would refuse as no serial port.
    void cdcAcmIsRefused_data()
    {
        QTest::addColumn<QString>("inDev");
        QTest::addColumn<QString>("reason");  // after the path
        const QString noMiso =
            QStringLiteral(": the cdc_acm driver always reports CTS on, so this adapter cannot read MISO through it");
        QTest::newRow("device") << "ttyACM0" << noMiso;
        QTest::newRow("by-id link") << "serial/by-id/" + ArduinoLink << noMiso;
        QTest::newRow("usb-serial driver") << "ttyUSB0"
                                           << ": not a serial port";
        QTest::newRow("nothing in sysfs") << "ttyACM1"
                                          << ": not a serial port";
    }

    void cdcAcmIsRefused()
    {
        QFETCH(QString, inDev);
        QFETCH(QString, reason);
        const QString path = tree_.path(inDev);
        QString given;
        QVERIFY(!openPort(path, &given, ponyserWiring(), tree_.sys()));
        QCOMPARE(given, path + reason);
    }

    // A port that did not open is told the devices there are when its own
    // is not among them (gone, or a ttyS without a UART), or that there
    // are none.
    void absentDeviceNamesThePresentOnes_data()
    {
        QTest::addColumn<QString>("port");  // below the tree's dev, or a simulated chip's
        QTest::addColumn<bool>("emptyTree");
        QTest::addColumn<QString>("hint");
        const QString present = QStringLiteral("serial devices on this machine: ")
                              + serialDevices(tree_.dev(), tree_.sys()).join(", ");
        QTest::newRow("unplugged") << "ttyUSB5" << false << present;
        QTest::newRow("a ttyS without a UART") << "ttyS1" << false << present;
        QTest::newRow("none at all") << "ttyUSB0" << true << "this machine has no serial devices";
        QTest::newRow("present: another reason") << "ttyUSB0" << false << "";
        QTest::newRow("present by its stable name") << "serial/by-id/" + FtdiLink << false << "";
        QTest::newRow("a link to a present device") << "modem" << false << "";
        QTest::newRow("a simulated chip") << "sim:AT90S9999" << false << "";
    }
    void absentDeviceNamesThePresentOnes()
    {
        QFETCH(QString, port);
        QFETCH(bool, emptyTree);
        QFETCH(QString, hint);
        const QTemporaryDir empty;
        const QString dev = emptyTree ? empty.path() : tree_.dev();
        const QString sys = emptyTree ? empty.path() : tree_.sys();
        const QString name = port.startsWith("sim:") ? port : dev + u'/' + port;
        QCOMPARE(absentDeviceHint(name, dev, sys), hint);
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

    // After a "find µC" that named no chip: a hint at the line delay for
    // the drivers that report a cached CTS, and only while there is none.
    void lineDelayHintForCachingDrivers_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("hint");
        QTest::newRow("ch341, no delay") << "ch341-uart" << 0 << true;
        QTest::newRow("pl2303, no delay") << "pl2303" << 0 << true;
        QTest::newRow("pl2303 with a delay") << "pl2303" << 1000 << false;
        QTest::newRow("ftdi_sio asks the device") << "ftdi_sio" << 0 << false;
        QTest::newRow("no driver (a simulated chip)") << "" << 0 << false;
    }
    void lineDelayHintForCachingDrivers()
    {
        QFETCH(QString, driver);
        QFETCH(int, delay);
        QFETCH(bool, hint);
        const QString text = lineDelayHint(driver, quint32(delay));
        QCOMPARE(!text.isEmpty(), hint);
        QVERIFY(text.isEmpty() || (text.contains(driver) && text.contains(QStringLiteral("line delay"))));
    }

private:
    const FakeTree tree_;
};

QTEST_GUILESS_MAIN(SerialDevicesTest)
#include "test_serialdevices.moc"
