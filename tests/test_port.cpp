// The adapter's line primitives, the serial port layer on pseudo-terminals,
// "Port open" / "Port close", and the busy wait.
#include "core/delay.h"
#include "core/state.h"
#include "link/adapter.h"
#include "link/portopener.h"
#include "link/serialdevices.h"
#include "link/serialport.h"
#include "support/devicetree.h"
#include "support/fixtures.h"
#include "support/ordinaryuser.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/startup.h"
#include "window/statuspanels.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

using Op = RecordingLines::Op;

namespace {

// A pseudo-terminal pair; the port layer opens its slave side.
struct PseudoTerminal {
    // Opens a pseudo-terminal pair with openpty. If that fails, both fds stay -1 and slaveName
    // stays empty; openOnPseudoTerminal checks for an empty name before relying on the pair.
    PseudoTerminal()
    {
        // openpty writes the slave's path into this buffer. It is zeroed first so it is a
        // terminated string even if nothing is written.
        char name[64] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slaveName = QString::fromLocal8Bit(name);
    }
    // Closes only the fds still held. Tests that close one side themselves set that fd to -1, so
    // it is not closed a second time here.
    ~PseudoTerminal()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    int master = -1;
    int slave = -1;
    QString slaveName;
};

// Makes a fresh RecordingLines the program's port handle. state takes ownership through the
// unique_ptr, and the returned raw pointer stays valid until state.PortHandle is reset or
// replaced; init and cleanup do that through resetSharedState.
RecordingLines *installRecordingPort()
{
    auto lines = std::make_unique<RecordingLines>();
    RecordingLines *raw = lines.get();
    // The raw pointer is taken before the move because `lines` is empty afterwards.
    state.PortHandle = std::move(lines);
    return raw;
}

// Returns the system's wording for an errno value. Expected messages are built from it, so they
// follow the same text as std::strerror rather than a fixed string.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Recording lines whose device is gone.
class GoneLines : public RecordingLines {
public:
    // lost() reports ENODEV without any device behind it. A command run on these lines should
    // therefore find the port lost, which lostPortIsNamedInTheErrorBox relies on.
    QString lost() const override { return systemReason(ENODEV); }
};

// A caption of the port within `room` pixels painted with `metrics`: the
// name `shown` whole, or (`shown` empty) a name shortened in its middle,
// then `tail` whole.
void verifyPortCaption(const QString &text, const QString &tail, const QString &shown, const QFontMetrics &metrics,
                       int room)
{
    // The caption must fit in `room` pixels in every case, shortened or not.
    QVERIFY2(metrics.horizontalAdvance(text) <= room, qPrintable(text));
    // A shortened caption must still end in the whole tail, such as " open" or ": close". Some
    // part before the tail must hold the ellipsis U+2026 where the name was cut.
    if (shown.isEmpty())
        QVERIFY2(text.endsWith(tail) && text.chopped(tail.size()).contains(QChar(0x2026)), qPrintable(text));
    else
        QCOMPARE(text, shown + tail);
}

// The port buttons show `shown` (see verifyPortCaption) within the width
// the style paints their captions in.
void verifyPortButtons(const QString &shown)
{
    // Each button is checked against the same name but with its own action suffix.
    for (const auto &[button, action] :
         {std::pair{Form1->Button2, QStringLiteral(" open")}, std::pair{Form1->Button3, QStringLiteral(" close")}}) {
        // The option is filled from the button so that subElementRect returns the contents
        // rectangle the style really paints text in, which is narrower than the button itself.
        QStyleOptionButton option;
        option.initFrom(button);
        verifyPortCaption(button->text(), action, shown, button->fontMetrics(),
                          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
    }
}

// Panel 1 shows `shown` and the port's state within its text's room, and
// the whole name as its tooltip.
void verifyPortPanel(const QString &portState, const QString &shown)
{
    // The panel text is "<name>: <state>", so ": " plus the state is the tail that must stay
    // whole. The tooltip carries ComPort exactly as stored, never shortened.
    StatusPanels *bar = Form1->StatusBar1;
    verifyPortCaption(bar->panelText(TForm1::PortPanel), QStringLiteral(": ") + portState, shown, bar->fontMetrics(),
                      bar->textRect(TForm1::PortPanel).width());
    QCOMPARE(bar->panelToolTip(TForm1::PortPanel), state.ComPort);
}

}  // namespace

// Each private slot is a test run by QtTest, and each *_data slot supplies rows for the slot of
// the same name. init and cleanup reset the shared state, so no test sees a port handle, flag or
// name left by another.
class PortTest : public QObject {
    Q_OBJECT
private slots:
    // The port's captions are fitted to the program's font.
    void initTestCase() { applyProgramFont(); }
    void init() { resetSharedState(); }
    void cleanup() { resetSharedState(); }

    void linePrimitives_data();
    void linePrimitives();
    void primitivesWithoutPortDoNothing();
    void portNames_data();
    void portNames();
    void openOnPseudoTerminal();
    void openTwiceMakesNoSecondOpen();
    void openRefused_data();
    void openRefused();
    void shortPortNames_data();
    void shortPortNames();
    void portNameFitsWithItsState_data();
    void portNameFitsWithItsState();
    void theConverterIsNamed_data();
    void theConverterIsNamed();
    void heldPortOpensAgainOnceReleased();
    void heldPortSaysSo();
    void deniedPortNamesTheGroup();
    void emptyPortNameBecomesCom1();
    void closeWithoutOpenPort();
    void closeAfterChipFound();
    void portThatGoesAwayReportsTheLoss_data();
    void portThatGoesAwayReportsTheLoss();
    void hungUpPortEndsTheCommandAndIsClosed();
    void lostPortIsNamedInTheErrorBox_data();
    void lostPortIsNamedInTheErrorBox();
    void delayWaitsOnTheTickCounter_data();
    void delayWaitsOnTheTickCounter();
    void delayOnTheSystemClockSleeps();
};

// Each row maps one primitive and one level to the single line operation expected. As the rows
// show, MOSI treats 0x80 like 1. RESET ends the break only for 1, while 0, 2 and 255 all start it.
void PortTest::linePrimitives_data()
{
    QTest::addColumn<int>("primitive");  // 0 MOSI, 1 SCK, 2 RESET
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected");
    QTest::newRow("MOSI 1 sets DTR") << 0 << 1 << int(Op::DtrOn);
    QTest::newRow("MOSI 0 clears DTR") << 0 << 0 << int(Op::DtrOff);
    QTest::newRow("MOSI 0x80 sets DTR") << 0 << 0x80 << int(Op::DtrOn);
    QTest::newRow("SCK 1 sets RTS") << 1 << 1 << int(Op::RtsOn);
    QTest::newRow("SCK 0 clears RTS") << 1 << 0 << int(Op::RtsOff);
    QTest::newRow("RESET 1 ends the break") << 2 << 1 << int(Op::BreakOff);
    QTest::newRow("RESET 0 starts the break") << 2 << 0 << int(Op::BreakOn);
    QTest::newRow("RESET 2 starts the break") << 2 << 2 << int(Op::BreakOn);
    QTest::newRow("RESET 255 starts the break") << 2 << 255 << int(Op::BreakOn);
}

void PortTest::linePrimitives()
{
    QFETCH(int, primitive);
    QFETCH(int, level);
    QFETCH(int, expected);
    RecordingLines *lines = installRecordingPort();
    // Indexed by the "primitive" column, in the order given in the data function: 0 MOSI, 1 SCK, 2
    // RESET.
    void (*const primitives[])(Lines &, quint8) = {AVR_MOSI, AVR_CLK, AVR_RESET};
    primitives[primitive](*lines, quint8(level));
    // Exactly one operation must be recorded, so a primitive that also touched another line would
    // fail this comparison.
    QCOMPARE(lines->ops, std::vector<Op>{Op(expected)});
}

// With no port handle installed, portLines() must still give the primitives something to act on.
// They must do nothing, and MISO must read as 0.
void PortTest::primitivesWithoutPortDoNothing()
{
    AVR_MOSI(portLines(), 1);
    AVR_CLK(portLines(), 1);
    AVR_RESET(portLines(), 0);
    QCOMPARE(AVR_GET_MISO(portLines()), quint8(0));

    // Once recording lines are installed, MISO follows the CTS level. Each read records one
    // ReadCts, so two reads must leave exactly two ops and nothing else.
    RecordingLines *lines = installRecordingPort();
    lines->ctsLevel = true;
    QCOMPARE(AVR_GET_MISO(portLines()), quint8(1));
    lines->ctsLevel = false;
    QCOMPARE(AVR_GET_MISO(portLines()), quint8(0));
    QCOMPARE(lines->ops, (std::vector<Op>{Op::ReadCts, Op::ReadCts}));
}

// Names Com1 to Com8, in any letter case, map to /dev/ttyS with the number less one; for example,
// COM8 maps to /dev/ttyS7. Com9, Com10 and any /dev path pass through unchanged as paths.
void PortTest::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::newRow("Com1") << "Com1"
                          << "/dev/ttyS0";
    QTest::newRow("COM8") << "COM8"
                          << "/dev/ttyS7";
    QTest::newRow("com3") << "com3"
                          << "/dev/ttyS2";
    QTest::newRow("Com9 is a path") << "Com9"
                                    << "Com9";
    QTest::newRow("Com10 is a path") << "Com10"
                                     << "Com10";
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
}

void PortTest::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QCOMPARE(devicePathForPort(name), device);
}

// Opens and closes through the window's buttons on a real pseudo-terminal. Open must set PortOpen
// and a handle with no information message. It must show the short name on the panel and the close
// button, disable "open" and enable Button4. Close must clear both and enable "open" again.
void PortTest::openOnPseudoTerminal()
{
    PseudoTerminal terminal;
    QVERIFY(!terminal.slaveName.isEmpty());
    ProgramFixture program;
    state.ComPort = terminal.slaveName;
    Form1->Button2Click();
    QVERIFY(state.PortOpen);
    QVERIFY(state.PortHandle);
    QVERIFY(program.messages.informations.isEmpty());
    // The short name is the path without "/dev/"; for example, "/dev/pts/3" becomes "pts/3".
    const QString shortName = terminal.slaveName.mid(QStringLiteral("/dev/").size());  // "pts/3"
    QCOMPARE(Form1->panelText(TForm1::PortPanel), shortName + QStringLiteral(": open"));
    QCOMPARE(Form1->Button3->text(), shortName + QStringLiteral(" close"));
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(Form1->Button4->isEnabled());

    Form1->Button3Click();
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
    QVERIFY(Form1->Button2->isEnabled());
}

// With the port already marked open, a second "open" click must keep the same handle object and
// configure nothing again. It only lowers DTR and RTS.
void PortTest::openTwiceMakesNoSecondOpen()
{
    ProgramFixture program;
    state.PortOpen = true;
    RecordingLines *lines = installRecordingPort();
    // DTR and RTS are raised and the log cleared, so the ops compared after the click are only
    // what the click itself did.
    lines->setDtr(true);
    lines->setRts(true);
    lines->ops.clear();

    Form1->Button2Click();
    QCOMPARE(state.PortHandle.get(), lines);
    QVERIFY(state.PortOpen);
    QCOMPARE(lines->configured, 1);
    QCOMPARE(lines->ops, (std::vector<Op>{Op::DtrOff, Op::RtsOff}));
    QCOMPARE(Form1->panelText(TForm1::PortPanel), QStringLiteral("Com1: open"));
}

// Each row names a port that must not open. "message" is the one warning expected, and "onPanel"
// is the name expected on panel 1. When onPanel is empty, the name is too wide and must be shown
// shortened with an ellipsis; /dev/null, for example, fits as "null".
void PortTest::openRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");  // a warning that names the port once
    QTest::addColumn<QString>("onPanel");  // empty: shortened
    QTest::newRow("missing device") << "/dev/ferrowick-missing"
                                    << "error opening /dev/ferrowick-missing: no such device"
                                    << "";
    QTest::newRow("not a terminal") << "/dev/null"
                                    << "error opening /dev/null: not a serial port"
                                    << "null";
    QTest::newRow("regular file") << "REGULAR"
                                  << "error opening REGULAR: not a serial port"
                                  << "port";
    // A 5000-character path is longer than the 4096-byte PATH_MAX of Linux. The warning then adds
    // a second line about the name's length instead of a device reason.
    QTest::newRow("name beyond the system's limit")
        << "/dev/" + QString(5000, u'x')
        << "error opening /dev/" + QString(5000, u'x') + "\nThe port name is longer than the system allows."
        << "";
    QTest::newRow("unknown simulated chip") << "sim:AT90S9999"
                                            << "error opening sim:AT90S9999: no simulated chip of that name"
                                            << "";
    QTest::newRow("simulated name over 19 characters")
        << "sim:sig-1E9101-and-more"
        << "error opening sim:sig-1E9101-and-more: no simulated chip of that name"
        << "";
}

void PortTest::openRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, onPanel);
    // A temporary directory under /tmp whose name starts with "fw". It is removed with its
    // contents when `dir` goes out of scope at the end of the test.
    QTemporaryDir dir(QStringLiteral("/tmp/fw"));
    // For the REGULAR row, the name and the expected message are both rewritten to the path of a
    // new file in the temporary directory, so the panel is expected to show its last part, "port".
    if (name == QLatin1String("REGULAR")) {
        name = dir.filePath(QStringLiteral("port"));
        message.replace(QStringLiteral("REGULAR"), name);
        QFile file(name);
        // The QFile closes at the end of this block, leaving an empty regular file that exists but
        // is no terminal.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ProgramFixture program;
    state.ComPort = name;
    Form1->Button2Click();
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
    // Exactly one warning, the expected one, and no information message.
    QCOMPARE(program.messages.warnings, QStringList{message});
    QVERIFY(program.messages.informations.isEmpty());
    verifyPortPanel(QStringLiteral("close"), onPanel);
    // A refused open must leave ComPort as it was typed, not replaced by a device path.
    QCOMPARE(state.ComPort, name);
    // keys did not run: the captions are still the designed ones.
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Port open"));
}

// The rows show the shortening rules. Com names stay as they are. "/dev/" is dropped but deeper
// directories stay, as in "pts/3". A by-id path keeps only its last part. A "sim:" name becomes
// "sim " plus the chip name without its "AT90S" or "AT" prefix, as in "sim:ATmega103" to "sim
// mega103"; a name with neither prefix stays whole.
void PortTest::shortPortNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortName");
    QTest::newRow("Com1") << "Com1"
                          << "Com1";
    QTest::newRow("COM2") << "COM2"
                          << "COM2";
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "ttyUSB0";
    QTest::newRow("numbered terminal") << "/dev/pts/3"
                                       << "pts/3";
    QTest::newRow("stable name") << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
                                 << "usb-FTDI_FT232R-if00-port0";
    QTest::newRow("simulated AT90S") << "sim:AT90S2313"
                                     << "sim 2313";
    QTest::newRow("simulated ATmega") << "sim:ATmega103"
                                      << "sim mega103";
    QTest::newRow("simulated empty socket") << "sim:nochip-low"
                                            << "sim nochip-low";
}

void PortTest::shortPortNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shortName);
    QCOMPARE(shortPortName(name), shortName);
}

void PortTest::portNameFitsWithItsState_data()
{
    // "LINK": a stable name as udev makes it for a USB adapter, a link to a
    // pseudo-terminal; "DEVICE": the terminal's short name.
    QTest::addColumn<QString>("name");
    // Whether the open must succeed. Warnings are expected exactly when it does not.
    QTest::addColumn<bool>("opens");
    // The name expected on both port buttons after the close.
    QTest::addColumn<QString>("onButtons");  // empty: shortened
    QTest::addColumn<QString>("onPanel");
    // The link resolves to the pseudo-terminal and opens. Buttons and panel must show the
    // terminal's short name rather than the link's long file name.
    QTest::newRow("stable name of an adapter") << "LINK" << true << "DEVICE"
                                               << "DEVICE";
    // This by-id path does not exist, so the open fails. The long name must be shortened on the
    // buttons and the panel alike.
    QTest::newRow("stable name of an adapter unplugged")
        << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" << false << ""
        << "";
    // The buttons fit "sim 8515", but the panel, which also holds the state, is expected to
    // shorten it.
    QTest::newRow("simulated chip") << "sim:AT90S8515" << true << "sim 8515"
                                    << "";
    QTest::newRow("a USB converter's device, unplugged") << "/dev/ttyUSB0" << false << "ttyUSB0"
                                                         << "ttyUSB0";
}

// Checks panel 1 after the open attempt with the resulting state, then clicks close. After the
// close it checks panel 1 again and both button captions.
void PortTest::portNameFitsWithItsState()
{
    QFETCH(QString, name);
    QFETCH(bool, opens);
    QFETCH(QString, onButtons);
    QFETCH(QString, onPanel);
    QTemporaryDir dir(QStringLiteral("/tmp/fw"));
    PseudoTerminal terminal;
    if (name == QLatin1String("LINK")) {
        name = dir.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        // The link is made inside the temporary directory, so it is removed with it. QFile::link
        // fails if the name already exists.
        QVERIFY(QFile::link(terminal.slaveName, name));
        // Both captions are expected to show the link's target as the terminal's short name, not
        // the link itself.
        onButtons = onPanel = terminal.slaveName.mid(QStringLiteral("/dev/").size());  // "pts/3"
    }
    ProgramFixture program;
    state.ComPort = name;
    Form1->Button2Click();
    QCOMPARE(state.PortOpen, opens);
    QCOMPARE(program.messages.warnings.isEmpty(), opens);
    verifyPortPanel(opens ? QStringLiteral("open") : QStringLiteral("close"), onPanel);
    Form1->Button3Click();
    verifyPortPanel(QStringLiteral("close"), onPanel);
    verifyPortButtons(onButtons);
}

// Each row describes a USB converter by vendor id, product id and kernel driver, and sets a line
// delay in µs before opening. "delayHinted" says whether a failed chip search must suggest a line
// delay. In the rows, the hint is expected for some drivers only, and only while the line delay is
// 0.
void PortTest::theConverterIsNamed_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<quint32>("lineDelay");  // µs
    QTest::addColumn<QString>("converter");  // as panel 1's tooltip names it
    QTest::addColumn<bool>("delayHinted");   // in panel 0's tooltip when no chip answers
    QTest::newRow("CH340") << QByteArray("1a86") << QByteArray("7523") << "ch341-uart" << 0u << "CH340 (ch341-uart)"
                           << true;
    QTest::newRow("CH340 with a line delay")
        << QByteArray("1a86") << QByteArray("7523") << "ch341-uart" << 1u << "CH340 (ch341-uart)" << false;
    QTest::newRow("PL2303") << QByteArray("067b") << QByteArray("2303") << "pl2303" << 0u << "PL2303 (pl2303)" << true;
    QTest::newRow("FT232R") << QByteArray("0403") << QByteArray("6001") << "ftdi_sio" << 0u << "FT232R (ftdi_sio)"
                            << false;
}

// The port, a pseudo-terminal, as the kernel would show it on a USB
// converter: panel 1's tooltip names the converter, and where its driver
// reports CTS from a copy, a "find µC" that no chip answers suggests a
// line delay.
void PortTest::theConverterIsNamed()
{
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, product);
    QFETCH(QString, driver);
    QFETCH(quint32, lineDelay);
    QFETCH(QString, converter);
    QFETCH(bool, delayHinted);
    PseudoTerminal terminal;
    DeviceTree tree;
    // Builds a fake device tree entry that ties the terminal's file name to a USB device at path
    // "1-1" with the row's ids and driver.
    tree.usbTty(QFileInfo(terminal.slaveName).fileName(), QStringLiteral("1-1"), vendor, product, driver);
    QVERIFY(tree.ok());
    // Points the replaceable sysfs root at the fake tree for as long as `sysfs` lives, so the port
    // layer reads the converter's details from it.
    const ScopedOverride sysfs(replaceableSysRoot(), tree.sys());
    ProgramFixture program;
    state.ComPort = terminal.slaveName;
    state.LineDelay = lineDelay;
    Form1->Button2Click();
    QVERIFY(state.PortOpen);
    // The tooltip is the full path, a newline, then the converter's name with its driver in
    // parentheses.
    QCOMPARE(Form1->StatusBar1->panelToolTip(TForm1::PortPanel), terminal.slaveName + u'\n' + converter);

    // No chip answers on a pseudo-terminal, so the search fails and FlashEnd must stay 0.
    Form1->Chip1Click();
    QCOMPARE(Form1->FlashEnd(), 0);
    const QString hint = Form1->StatusBar1->panelToolTip(TForm1::ChipPanel);
    if (delayHinted) {
        QVERIFY2(hint.startsWith(QStringLiteral("No chip answered. The %1 driver").arg(driver)), qPrintable(hint));
        QVERIFY2(hint.contains(QStringLiteral("a line delay in \"&Mode\"")), qPrintable(hint));
    } else {
        // With no hint expected, the chip panel's tooltip must be empty, not just lacking the
        // hint.
        QCOMPARE(hint, QString());
    }
}

void PortTest::heldPortOpensAgainOnceReleased()
{
    // Root passes the terminal's exclusive flag: the case runs as an
    // ordinary user, who must be able to open the port again after a
    // close while another process still has the terminal open (here this
    // one, through the pair's other fds).
    PseudoTerminal terminal;
    const QByteArray slave = QFile::encodeName(terminal.slaveName);
    // The slave is handed to the ordinary user, and mode 0600 leaves it to that user alone. The
    // process running as that user can then open it.
    QCOMPARE(::chown(slave.constData(), ordinaryUserId(), ordinaryGroupId()), 0);
    QCOMPARE(::chmod(slave.constData(), 0600), 0);
    // asOrdinaryUser returns the lambda's status, and each nonzero value names the failed step. 1
    // means the first open failed. 2 means a second open was not refused with EBUSY. 3 means the
    // reopen after release failed.
    const int status = asOrdinaryUser([&terminal] {
        auto first = SerialPort::open(terminal.slaveName);
        if (!first)
            return 1;
        int error = 0;
        if (SerialPort::open(terminal.slaveName, &error) || error != EBUSY)
            return 2;
        // Releasing the first SerialPort must free the port, although the pair's fds in this
        // process keep the terminal open.
        first.reset();
        return SerialPort::open(terminal.slaveName) ? 0 : 3;
    });
    QCOMPARE(status, 0);
}

// One SerialPort held by the test occupies the terminal. The window's open must then fail with
// exactly one warning that the port is in use, naming the full path.
void PortTest::heldPortSaysSo()
{
    PseudoTerminal terminal;
    auto first = SerialPort::open(terminal.slaveName);
    QVERIFY(first);
    ProgramFixture program;
    state.ComPort = terminal.slaveName;
    Form1->Button2Click();
    QVERIFY(!state.PortOpen);
    QCOMPARE(program.messages.warnings,
             QStringList{
                 QStringLiteral("error opening %1: the port is in use by another program").arg(terminal.slaveName)});
}

void PortTest::deniedPortNamesTheGroup()
{
    PseudoTerminal terminal;
    const QByteArray slave = QFile::encodeName(terminal.slaveName);
    // Mode 0600 leaves the terminal to its owner, the current user, so an ordinary user is denied.
    QCOMPARE(::chmod(slave.constData(), 0600), 0);
    // Switching to the ordinary user needs root. Otherwise the test is skipped, since the current
    // user owns the terminal and could open it anyway.
    if (::geteuid() != 0)
        QSKIP("the terminal belongs to this user, who may open it");
    // openPort must fail and fill `reason` with the path plus the advice to join the dialout
    // group. Status 1 means the port opened; status 2 means the reason differed.
    const int status = asOrdinaryUser([&terminal] {
        QString reason;
        if (openPort(terminal.slaveName, &reason))
            return 1;
        return reason
                    == terminal.slaveName
                           + QStringLiteral(": permission denied. On Debian, add your user to the "
                                            "group dialout (sudo adduser $USER dialout), then log "
                                            "in again.")
                 ? 0
                 : 2;
    });
    QCOMPARE(status, 0);
}

// An empty port name becomes Com1 when "open" is clicked, and that name is stored back in state.
// The panel then starts with "Com1: " whatever the open's outcome.
void PortTest::emptyPortNameBecomesCom1()
{
    ProgramFixture program;
    state.ComPort.clear();
    Form1->Button2Click();
    QCOMPARE(state.ComPort, QStringLiteral("Com1"));
    QVERIFY(Form1->panelText(TForm1::PortPanel).startsWith(QStringLiteral("Com1: ")));
}

void PortTest::closeWithoutOpenPort()
{
    ProgramFixture program;
    setWindowChip(0x3FF, QStringLiteral("AT90S2313"));
    Form1->Button3Click();
    QCOMPARE(Form1->FlashEnd(), 0);
    QCOMPARE(Form1->ChipName(), QStringLiteral("AT90S2313"));
    QCOMPARE(Form1->panelText(TForm1::PortPanel), QStringLiteral("Com1: close"));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: ?????"));
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Com1 open"));
}

// keys() updates which buttons are enabled. With a chip set and the port open, Button11 is
// enabled. After the close, the handle is gone and all four chip-dependent buttons must be
// disabled.
void PortTest::closeAfterChipFound()
{
    ProgramFixture program;
    state.PortOpen = true;
    setWindowChip(0x3FF);
    installRecordingPort();
    Form1->keys();
    QVERIFY(Form1->Button11->isEnabled());
    Form1->Button3Click();
    QVERIFY(!state.PortHandle);
    for (QPushButton *button : {Form1->Button1, Form1->Button10, Form1->Button11, Form1->Button5})
        QVERIFY(!button->isEnabled());
}

// "error" is the errno whose text lost() must report once a line operation has failed, or 0 if it
// must stay empty.
void PortTest::portThatGoesAwayReportsTheLoss_data()
{
    QTest::addColumn<bool>("closeMaster");
    QTest::addColumn<bool>("closeSlave");
    QTest::addColumn<int>("error");  // 0: not lost
    // A terminal has no modem lines: the calls fail, but not as a lost device does.
    QTest::newRow("terminal still there") << false << false << 0;
    QTest::newRow("hung up by its other side") << true << false << EIO;
    QTest::newRow("both sides gone") << true << true << EIO;
}

// Opens the port layer directly on a pseudo-terminal, then closes the sides chosen by the row. It
// checks that lost() changes only after a line operation has met the failure.
void PortTest::portThatGoesAwayReportsTheLoss()
{
    QFETCH(bool, closeMaster);
    QFETCH(bool, closeSlave);
    QFETCH(int, error);
    PseudoTerminal terminal;
    state.PortHandle = SerialPort::open(terminal.slaveName);
    QVERIFY(state.PortHandle);
    state.PortOpen = true;
    Lines &lines = portLines();
    AVR_MOSI(lines, 1);
    // A line operation on a live terminal leaves lost() empty.
    QCOMPARE(lines.lost(), QString());
    // Closes the chosen fds and marks them -1, so the destructor does not close them again.
    for (auto [close, fd] : {std::pair{closeMaster, &terminal.master}, std::pair{closeSlave, &terminal.slave}}) {
        if (close) {
            ::close(*fd);
            *fd = -1;
        }
    }
    QCOMPARE(lines.lost(), QString());  // no line operation has found it gone yet

    // This first operation after the hang-up is the one expected to record the loss.
    AVR_MOSI(lines, 0);
    QCOMPARE(lines.lost(), error == 0 ? QString() : systemReason(error));
    AVR_CLK(lines, 1);
    AVR_RESET(lines, 0);
    AVR_RESET(lines, 1);
    QCOMPARE(AVR_GET_MISO(lines), quint8(0));
    // Later operations must keep reporting the same reason, and MISO reads 0 on the lost port.
    QCOMPARE(lines.lost(), error == 0 ? QString() : systemReason(error));
}

// A command on a hung-up terminal must show one error naming the path with the EIO reason. The
// port must then be closed, the chip dropped, "open" enabled and Button4 disabled.
void PortTest::hungUpPortEndsTheCommandAndIsClosed()
{
    PseudoTerminal terminal;
    ProgramFixture program;
    state.ComPort = terminal.slaveName;
    Form1->Button2Click();
    QVERIFY(state.PortOpen);
    ::close(terminal.master);  // the terminal hangs up, as a USB adapter pulled out
    terminal.master = -1;

    // click() goes through the button's signal as a user's click would, so the whole command path
    // runs.
    Form1->Button4->click();

    QCOMPARE(program.messages.errors,
             QStringList{
                 QStringLiteral("The connection to %1 was lost: %2.").arg(terminal.slaveName, systemReason(EIO))});
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
    QCOMPARE(Form1->FlashEnd(), 0);
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: ?????"));
    QCOMPARE(Form1->panelText(TForm1::PortPanel), shortPortName(terminal.slaveName) + QStringLiteral(": close"));
    QVERIFY(Form1->Button2->isEnabled());
    QVERIFY(!Form1->Button4->isEnabled());
}

// A Com name is followed by its device in parentheses; for example, Com3 appears as "Com3
// (/dev/ttyS2)". Paths and sim: names appear as they are.
void PortTest::lostPortIsNamedInTheErrorBox_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("named");
    QTest::newRow("Com3") << "Com3"
                          << "Com3 (/dev/ttyS2)";
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("simulated chip") << "sim:AT90S2313"
                                    << "sim:AT90S2313";
}

void PortTest::lostPortIsNamedInTheErrorBox()
{
    QFETCH(QString, name);
    QFETCH(QString, named);
    ProgramFixture program;
    state.ComPort = name;
    // Lines that report ENODEV from the start, so the command started by Button4 must end on a
    // lost port.
    state.PortHandle = std::make_unique<GoneLines>();
    state.PortOpen = true;
    // keys() enables Button4 for the open port. A disabled QPushButton would ignore click().
    Form1->keys();

    Form1->Button4->click();

    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("The connection to ") + named
                                                  + QStringLiteral(" was lost: ") + systemReason(ENODEV) + u'.'});
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
}

// "readings" is how often Delay reads the counter, which starts at "start" and moves by "step" per
// reading. 0 ms and negative waits read nothing. For 100 ms in steps of 1, there is one start
// reading plus 100 more until 100 ms have passed: 101. Wrap-around must give the same 101. In
// steps of 16, 2000 ms take 125 more readings after the first: 126.
void PortTest::delayWaitsOnTheTickCounter_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("step");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("readings");
    QTest::newRow("zero returns at once") << 1000u << 1u << 0 << 0;
    QTest::newRow("negative returns at once") << 1000u << 1u << -5 << 0;
    QTest::newRow("100 ms") << 1000u << 1u << 100 << 101;
    QTest::newRow("across the wrap-around") << 0xFFFFFFF0u << 1u << 100 << 101;
    QTest::newRow("coarse counter") << 0xFFFFFFFEu << 16u << 2000 << 126;
}

void PortTest::delayWaitsOnTheTickCounter()
{
    QFETCH(quint32, start);
    QFETCH(quint32, step);
    QFETCH(int, ms);
    QFETCH(int, readings);
    // The fake counter starts at `start` and records its own readings for the comparison below.
    FakeTicks ticks(start, step);
    Delay(ms);
    QCOMPARE(ticks.readings, readings);
}

// Delay(30) must let at least 30 ms of wall time pass while using under 15 ms of process CPU time,
// so it must not spin on the clock.
void PortTest::delayOnTheSystemClockSleeps()
{
    // The whole wait passes, and the processor is free meanwhile.
    QElapsedTimer wall;
    wall.start();
    // std::clock measures processor time used by this process, not wall time.
    const std::clock_t processBefore = std::clock();
    Delay(30);
    QVERIFY(wall.elapsed() >= 30);
    QVERIFY(double(std::clock() - processBefore) / CLOCKS_PER_SEC < 0.015);
}

// QTEST_MAIN supplies main, which creates the application and runs every slot. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PortTest)
#include "test_port.moc"
