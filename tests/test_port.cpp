// The adapter's line primitives, the serial port layer on pseudo-terminals,
// "Port open" / "Port close", and the busy wait.
#include "app/form1.h"
#include "app/forms.h"
#include "core/delay.h"
#include "core/state.h"
#include "link/adapter.h"
#include "link/serialport.h"
#include "support/fixtures.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using Op = RecordingLines::Op;

namespace {

// A pseudo-terminal pair; the port layer opens its slave side.
struct PseudoTerminal {
    PseudoTerminal()
    {
        char name[64] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slaveName = QString::fromLocal8Bit(name);
    }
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

RecordingLines *installRecordingPort()
{
    auto lines = std::make_unique<RecordingLines>();
    RecordingLines *raw = lines.get();
    state.PortHandle = std::move(lines);
    return raw;
}

} // namespace

class PortTest : public QObject {
    Q_OBJECT
private slots:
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
    void secondOpenOfAHeldPortFails();
    void emptyPortNameBecomesCom1();
    void closeWithoutOpenPort();
    void closeAfterChipFound();
    void portThatGoesAwayIsHarmless();
    void delayWaitsOnTheTickCounter_data();
    void delayWaitsOnTheTickCounter();
};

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
    void (*const primitives[])(Lines &, quint8) = {AVR_MOSI, AVR_CLK, AVR_RESET};
    primitives[primitive](*lines, quint8(level));
    QCOMPARE(lines->ops, std::vector<Op>{Op(expected)});
}

void PortTest::primitivesWithoutPortDoNothing()
{
    AVR_MOSI(portLines(), 1);
    AVR_CLK(portLines(), 1);
    AVR_RESET(portLines(), 0);
    QCOMPARE(AVR_GET_MISO(portLines()), quint8(0));

    RecordingLines *lines = installRecordingPort();
    lines->ctsLevel = true;
    QCOMPARE(AVR_GET_MISO(portLines()), quint8(1));
    lines->ctsLevel = false;
    QCOMPARE(AVR_GET_MISO(portLines()), quint8(0));
    QCOMPARE(lines->ops, (std::vector<Op>{Op::ReadCts, Op::ReadCts}));
}

void PortTest::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::newRow("Com1") << "Com1" << "/dev/ttyS0";
    QTest::newRow("COM8") << "COM8" << "/dev/ttyS7";
    QTest::newRow("com3") << "com3" << "/dev/ttyS2";
    QTest::newRow("Com9 is a path") << "Com9" << "Com9";
    QTest::newRow("Com10 is a path") << "Com10" << "Com10";
    QTest::newRow("USB adapter") << "/dev/ttyUSB0" << "/dev/ttyUSB0";
}

void PortTest::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QCOMPARE(devicePathForPort(name), device);
}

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
    QCOMPARE(Form1->panelText(TForm1::PortPanel), terminal.slaveName + QStringLiteral(": open"));
    QCOMPARE(Form1->Button3->text(), terminal.slaveName + QStringLiteral(" close"));
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(Form1->Button4->isEnabled());

    Form1->Button3Click();
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
    QVERIFY(Form1->Button2->isEnabled());
}

void PortTest::openTwiceMakesNoSecondOpen()
{
    ProgramFixture program;
    state.PortOpen = true;
    RecordingLines *lines = installRecordingPort();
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

void PortTest::openRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing device") << "/dev/ferrowick-missing";
    QTest::newRow("not a terminal") << "/dev/null";
    QTest::newRow("regular file") << "REGULAR";
    QTest::newRow("name over 19 characters") << "LONGLINK";
    QTest::newRow("unknown simulated chip") << "sim:AT90S9999";
}

void PortTest::openRefused()
{
    QFETCH(QString, name);
    QTemporaryDir dir(QStringLiteral("/tmp/fw"));
    PseudoTerminal terminal;
    if (name == QLatin1String("REGULAR")) {
        name = dir.filePath(QStringLiteral("port"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (name == QLatin1String("LONGLINK")) {
        // A link to a real terminal, refused only because its name is too long.
        name = dir.filePath(QStringLiteral("serial-port-link"));
        QVERIFY(QFile::link(terminal.slaveName, name));
        QVERIFY(name.size() > 19);
    }
    ProgramFixture program;
    state.ComPort = name;
    Form1->Button2Click();
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
    QCOMPARE(program.messages.informations, QStringList{QStringLiteral("error opening ") + name});
    QCOMPARE(Form1->panelText(TForm1::PortPanel), name + QStringLiteral(": close"));
    QCOMPARE(state.ComPort, name);
    // keys did not run: the captions are still the designed ones.
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Port open"));
}

void PortTest::secondOpenOfAHeldPortFails()
{
    PseudoTerminal terminal;
    auto first = SerialPort::open(terminal.slaveName);
    QVERIFY(first);
    QVERIFY(!SerialPort::open(terminal.slaveName));
    first.reset();
    QVERIFY(SerialPort::open(terminal.slaveName));
}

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
    state.FlashEnd = 0x3FF;
    state.ChipName = QStringLiteral("AT90S2313");
    Form1->Button3Click();
    QCOMPARE(state.FlashEnd, 0);
    QCOMPARE(state.ChipName, QStringLiteral("AT90S2313"));
    QCOMPARE(Form1->panelText(TForm1::PortPanel), QStringLiteral("Com1: close"));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: ?????"));
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Com1 open"));
}

void PortTest::closeAfterChipFound()
{
    ProgramFixture program;
    state.PortOpen = true;
    state.FlashEnd = 0x3FF;
    installRecordingPort();
    Form1->keys();
    QVERIFY(Form1->Button11->isEnabled());
    Form1->Button3Click();
    QVERIFY(!state.PortHandle);
    for (QPushButton *button : {Form1->Button1, Form1->Button10, Form1->Button11, Form1->Button5})
        QVERIFY(!button->isEnabled());
}

void PortTest::portThatGoesAwayIsHarmless()
{
    auto terminal = std::make_unique<PseudoTerminal>();
    state.PortHandle = SerialPort::open(terminal->slaveName);
    QVERIFY(state.PortHandle);
    state.PortOpen = true;
    terminal.reset();  // both sides of the terminal are gone
    Lines &lines = portLines();
    AVR_MOSI(lines, 1);
    AVR_CLK(lines, 1);
    AVR_RESET(lines, 0);
    AVR_RESET(lines, 1);
    QCOMPARE(AVR_GET_MISO(lines), quint8(0));
}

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
    FakeTicks ticks(start, step);
    Delay(ms);
    QCOMPARE(ticks.readings, readings);
}

QTEST_MAIN(PortTest)
#include "test_port.moc"
