// Clocking instructions over the adapter lines, and the chip erase.

#include "buffer/flashgrid.h"
#include "core/state.h"
#include "link/isp.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/lineops.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QPushButton>
#include <QtTest>

using Op = RecordingLines::Op;

namespace {

// Lines whose CTS follows a script, one level per reading (then low).
class ScriptedMiso : public RecordingLines {
public:
    // Each reading pops the next scripted level into ctsLevel before the base class records and
    // answers it, so the n-th MISO reading sees the n-th level.
    bool cts() override
    {
        // The && keeps takeFirst off an empty list: once the script runs out each reading is low,
        // so the script {true} gives 0x80 in the read test.
        ctsLevel = !levels.isEmpty() && levels.takeFirst();
        return RecordingLines::cts();
    }
    // Used from the front; the test fills it before installing the lines.
    QList<bool> levels;
};

// Notes how often the tick counter had been read when RESET was released.
class ReleaseWatchingLines : public RecordingLines {
public:
    // Holds a reference, so the FakeTicks must outlive these lines; in the erase test both live
    // until the test ends.
    explicit ReleaseWatchingLines(const FakeTicks &ticks) : ticks_(ticks) {}
    void setBreak(bool on) override
    {
        // Only setBreak(false), the release of RESET, is noted; if RESET were released twice, the
        // later release would overwrite the first.
        if (!on)
            readingsAtRelease = ticks_.readings;
        RecordingLines::setBreak(on);
    }
    // Stays -1 if RESET is never released.
    int readingsAtRelease = -1;

private:
    const FakeTicks &ticks_;
};

// Hands ownership to state.PortHandle and marks the port open; the returned reference stays usable
// while the state keeps the object, that is until the next resetSharedState.
RecordingLines &installRecordingLines(std::unique_ptr<RecordingLines> lines)
{
    // Taken before the move, since lines is empty afterwards.
    RecordingLines &recorded = *lines;
    state.PortHandle = std::move(lines);
    state.PortOpen = true;
    return recorded;
}

// Follows the recorded operations as the chip sees them: the bits on MOSI
// at each rising SCK edge, MISO readings made while SCK was low, and MOSI
// changes made while SCK was high (both must never happen).
struct Wire {
    // Replays the ops with DTR as MOSI, RTS as SCK and CTS as MISO, both lines starting low; break
    // operations change neither.
    explicit Wire(const std::vector<Op> &ops)
    {
        bool sck = false;
        bool mosi = false;
        for (const Op op : ops) {
            switch (op) {
            case Op::DtrOn:
            case Op::DtrOff:
                // Any DTR write while SCK is high counts, even one that keeps the level.
                mosi = op == Op::DtrOn;
                mosiChangesWhileSckHigh += sck ? 1 : 0;
                break;
            case Op::RtsOn:
                // A second RtsOn while SCK is already high is no edge and samples nothing.
                if (!sck)
                    mosiAtRisingEdges << mosi;
                sck = true;
                break;
            case Op::RtsOff:
                sck = false;
                break;
            case Op::ReadCts:
                // Every CTS read is counted; those made with SCK low are also counted as faults.
                misoReadsWhileSckLow += sck ? 0 : 1;
                ++misoReads;
                break;
            case Op::BreakOn:
            case Op::BreakOff:
                break;
            }
        }
        // Levels after the last op, so a sequence that leaves SCK high fails the sckEndsLow check.
        sckEndsLow = !sck;
        mosiAtEnd = mosi;
    }

    // The bytes sent, from the MOSI levels at the rising edges.
    QList<quint8> bytes(int count) const
    {
        // Packs MSB first, eight edges per byte from edge 0; count times 8 must not exceed the
        // edges recorded, since at() is used.
        QList<quint8> result;
        for (int byte = 0; byte < count; ++byte) {
            quint8 value = 0;
            // For edges 1,0,1,0,0,1,0,1 the value grows 1, 2, 5, 10, 20, 41, 82, 165, that is
            // 0xA5.
            for (int bit = 0; bit < 8; ++bit)
                value = quint8((value << 1) | (mosiAtRisingEdges.at(byte * 8 + bit) ? 1 : 0));
            result << value;
        }
        return result;
    }

    QList<bool> mosiAtRisingEdges;
    int mosiChangesWhileSckHigh = 0;
    int misoReadsWhileSckLow = 0;
    int misoReads = 0;
    bool sckEndsLow = false;
    bool mosiAtEnd = false;
};

}  // namespace

class IspTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Every test starts from fresh shared state, and cleanup resets it again so a port
        // installed by one test does not reach the next.
        resetSharedState();
        useChipTableForSimulatedChips();
    }
    void cleanup() { resetSharedState(); }

    void sendBytesClocksInstruction_data();
    void sendBytesClocksInstruction();
    void readBytesSamplesMisoWhileSckHigh_data();
    void readBytesSamplesMisoWhileSckHigh();
    void readBytesLeavesMosiAtLastSentBit_data();
    void readBytesLeavesMosiAtLastSentBit();
    void eraseFramesChipEraseAndItsWaitInProgrammingMode_data();
    void eraseFramesChipEraseAndItsWaitInProgrammingMode();
    void eraseCommandNeedsAChip();
    void eraseCommandErasesTheChip_data();
    void eraseCommandErasesTheChip();
};

void IspTest::sendBytesClocksInstruction_data()
{
    QTest::addColumn<QList<quint8>>("instruction");
    using Bytes = QList<quint8>;
    QTest::newRow("Programming Enable") << Bytes{0xAC, 0x53, 0x00, 0x00};
    QTest::newRow("Chip Erase") << Bytes{0xAC, 0x80, 0x00, 0x00};
    QTest::newRow("Write Program Memory high") << Bytes{0x48, 0x01, 0xA7, 0x94};
    QTest::newRow("all ones") << Bytes{0xFF, 0xFF, 0xFF, 0xFF};
}

void IspTest::sendBytesClocksInstruction()
{
    QFETCH(QList<quint8>, instruction);
    RecordingLines &lines = installRecordingLines(std::make_unique<RecordingLines>());
    // Leftover ops the call must not rely on: the instruction still starts by driving both lines
    // low, which the slice below keeps apart from these two.
    lines.ops = {Op::DtrOff, Op::RtsOff};  // already low: driven low all the same

    AVR_SEND_BYTES(lines, instruction[0], instruction[1], instruction[2], instruction[3]);

    // Drops the two pre-set ops so only what AVR_SEND_BYTES recorded is checked.
    const std::vector<Op> sent(lines.ops.begin() + 2, lines.ops.end());
    QCOMPARE(sent.size(), size_t(OpsPerInstruction));
    QCOMPARE(sent[0], Op::DtrOff);
    QCOMPARE(sent[1], Op::RtsOff);
    const Wire wire(sent);
    QCOMPARE(wire.mosiAtRisingEdges.size(), 32);
    QCOMPARE(wire.bytes(4), instruction);
    QCOMPARE(wire.mosiChangesWhileSckHigh, 0);
    QCOMPARE(wire.misoReads, 0);
    QVERIFY(wire.sckEndsLow);
    // The last bit clocked is the low bit of the fourth byte, and MOSI stays there: 0x00 and 0x94
    // leave it low, 0xFF high.
    QCOMPARE(wire.mosiAtEnd, bool(instruction[3] & 1));
}

void IspTest::readBytesSamplesMisoWhileSckHigh_data()
{
    QTest::addColumn<QList<bool>>("miso");
    QTest::addColumn<quint8>("result");
    QTest::newRow("MISO high") << QList<bool>(8, true) << quint8(0xFF);
    QTest::newRow("MISO low") << QList<bool>(8, false) << quint8(0x00);
    // Only the first of the eight readings is high; the rest fall back to low, giving bit 7 alone.
    QTest::newRow("high during the first read clock only") << QList<bool>{true} << quint8(0x80);
    QTest::newRow("pattern") << QList<bool>{true, false, true, false, false, true, false, true} << quint8(0xA5);
}

void IspTest::readBytesSamplesMisoWhileSckHigh()
{
    QFETCH(QList<bool>, miso);
    QFETCH(quint8, result);
    auto scripted = std::make_unique<ScriptedMiso>();
    scripted->levels = miso;
    RecordingLines &lines = installRecordingLines(std::move(scripted));

    QCOMPARE(AVR_READ_BYTES(lines, 0x28, 0x01, 0xA7), result);

    QCOMPARE(lines.ops.size(), size_t(OpsPerInstruction));
    const Wire wire(lines.ops);
    QCOMPARE(wire.mosiAtRisingEdges.size(), 32);
    QCOMPARE(wire.bytes(3), (QList<quint8>{0x28, 0x01, 0xA7}));
    QCOMPARE(wire.misoReads, 8);
    QCOMPARE(wire.misoReadsWhileSckLow, 0);
    QCOMPARE(wire.mosiChangesWhileSckHigh, 0);
    QVERIFY(wire.sckEndsLow);
    // No MISO reading before the 24 bits are out.
    const auto firstRead = std::find(lines.ops.begin(), lines.ops.end(), Op::ReadCts);
    // 24 RtsOn for the three sent bytes plus the one starting the first read clock: MISO is read
    // only after SCK rose for the 25th time.
    QCOMPARE(std::count(lines.ops.begin(), firstRead, Op::RtsOn), 25L);
}

void IspTest::readBytesLeavesMosiAtLastSentBit_data()
{
    QTest::addColumn<quint8>("index");
    QTest::addColumn<bool>("mosiDuringRead");
    QTest::newRow("0x01") << quint8(0x01) << true;
    QTest::newRow("0x02") << quint8(0x02) << false;
}

void IspTest::readBytesLeavesMosiAtLastSentBit()
{
    QFETCH(quint8, index);
    QFETCH(bool, mosiDuringRead);
    RecordingLines &lines = installRecordingLines(std::make_unique<RecordingLines>());

    AVR_READ_BYTES(lines, 0x30, 0x00, index);

    // The tail of the ops, recorded after the last sent bit.
    const std::vector<Op> readClocks(lines.ops.end() - 24, lines.ops.end());
    QCOMPARE(std::count(readClocks.begin(), readClocks.end(), Op::DtrOn), 0L);
    QCOMPARE(std::count(readClocks.begin(), readClocks.end(), Op::DtrOff), 0L);
    const Wire wire(lines.ops);
    QCOMPARE(wire.mosiAtEnd, mosiDuringRead);
    // Rising edges 25 to 32 all see MOSI at bit 0 of index: 0x01 gives high, 0x02 low.
    QCOMPARE(wire.mosiAtRisingEdges.mid(24), QList<bool>(8, mosiDuringRead));
}

void IspTest::eraseFramesChipEraseAndItsWaitInProgrammingMode_data()
{
    QTest::addColumn<int>("eraseWaitMs");
    QTest::addColumn<int>("tickReadings");  // one per tick of the busy wait and its start
    // With no wait the ticks are never read.
    QTest::newRow("no wait") << 0 << 0;
    // A 20 ms wait means 21 readings: one at the start of the wait, then one per tick.
    QTest::newRow("AT90S chips") << 20 << 21;
    QTest::newRow("ATmega103") << 112 << 113;
}

void IspTest::eraseFramesChipEraseAndItsWaitInProgrammingMode()
{
    QFETCH(int, eraseWaitMs);
    QFETCH(int, tickReadings);
    FakeTicks ticks(0, 1);
    auto watching = std::make_unique<ReleaseWatchingLines>(ticks);
    ReleaseWatchingLines &released = *watching;
    RecordingLines &lines = installRecordingLines(std::move(watching));

    AVR_ERASE(lines, eraseWaitMs);

    // One frame around one instruction: the frame's own ops plus the Chip Erase.
    QCOMPARE(lines.ops.size(), size_t(OpsPerFrame + OpsPerInstruction));
    QCOMPARE(lines.ops.front(), Op::BreakOn);
    QCOMPARE(lines.ops.back(), Op::BreakOff);
    // Strips the BreakOn and BreakOff at the ends; the eight bytes are Programming Enable followed
    // by Chip Erase.
    const Wire wire(std::vector<Op>(lines.ops.begin() + 1, lines.ops.end() - 1));
    QCOMPARE(wire.bytes(8), (QList<quint8>{0xAC, 0x53, 0x00, 0x00, 0xAC, 0x80, 0x00, 0x00}));
    // The whole wait lies between Chip Erase and the release of RESET.
    QCOMPARE(released.readingsAtRelease, tickReadings);
    // The two counts are equal, so no tick was read after RESET was released and the whole wait
    // came before it.
    QCOMPARE(ticks.readings, tickReadings);
}

void IspTest::eraseCommandNeedsAChip()
{
    ProgramFixture program;
    RecordingLines &lines = installRecordingLines(std::make_unique<RecordingLines>());
    // A last word address of 0, and then -1, counts as no chip: the erase must not touch a line.
    setWindowChip(0);
    Form1->Button1Click();
    QVERIFY(lines.ops.empty());

    setWindowChip(-1);
    Form1->Button1Click();
    QVERIFY(lines.ops.empty());
}

void IspTest::eraseCommandErasesTheChip_data()
{
    QTest::addColumn<QString>("chipName");
    QTest::addColumn<int>("eraseWaitMs");
    QTest::newRow("AT90S4433") << "AT90S4433" << 20;
    QTest::newRow("ATmega103, busy after the erase") << "ATmega103" << 112;
}

void IspTest::eraseCommandErasesTheChip()
{
    QFETCH(QString, chipName);
    QFETCH(int, eraseWaitMs);
    ProgramFixture program;
    FakeTicks ticks(0, 1);
    SimChip &chip = *simulatedChip(chipName);
    // Zeroed flash makes the erase visible: afterwards every word must read FFFF.
    std::fill(chip.flash().begin(), chip.flash().end(), quint16(0x0000));
    // The port name selects the simulated chip rather than an adapter.
    state.ComPort = SimPortPrefix + chipName;
    Form1->Button2Click();
    Form1->Chip1Click();
    // The wait the window uses for this chip must match the table row: 20 or 112 ms.
    QCOMPARE(Form1->ChipEraseWait(), eraseWaitMs);
    Form1->grid->setWordText(5, QStringLiteral("1234"));
    const QString title = Form1->windowTitle();
    const quint32 ticksBefore = ticks.now;

    QVERIFY(Form1->Button1->isEnabled());
    Form1->Button1->click();

    // Strictly more ticks than the wait passed during the click.
    QVERIFY(ticks.now - ticksBefore > quint32(eraseWaitMs));
    QCOMPARE(chip.counters.chipErases, quint64(1));
    QVERIFY(std::all_of(chip.flash().begin(), chip.flash().end(), [](quint16 word) { return word == 0xFFFF; }));
    // The erase leaves the chip out of programming mode.
    QVERIFY(!chip.inProgrammingMode());
    // Nothing else but what it erased: no title change, the grid untouched.
    QCOMPARE(Form1->grid->wordText(5), QStringLiteral("1234"));
    QCOMPARE(Form1->windowTitle(), title);
    QVERIFY(
        Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel).startsWith(QStringLiteral("erased flash and EEPROM")));

    // The chip takes a write at once.
    state.FlashWriteWait = 0;
    // With no write wait the write follows the erase at once; zero ignored instructions and the
    // word at address 5 show the chip took it.
    Form1->Button11Click();
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));
    QCOMPARE(chip.flash()[5], quint16(0x1234));
}

QTEST_MAIN(IspTest)
#include "test_isp.moc"
