// Identifying the chip on the adapter: "find µC" against simulated chips.

#include "buffer/flashgrid.h"
#include "core/delay.h"
#include "core/state.h"
#include "link/chiptable.h"
#include "link/settledlines.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/lineops.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QAction>
#include <QPushButton>
#include <QtTest>

namespace {

// Lines that pass everything on to the lines behind them and note the
// chip panel's text at the first line operation.
class PanelWatchingLines : public Lines {
public:
    // Takes ownership of the lines it wraps; every call is passed on to them after note() has had
    // its chance to record the panel.
    explicit PanelWatchingLines(std::unique_ptr<Lines> inner) : inner_(std::move(inner)) {}
    // Each of the four overrides calls note() before forwarding, so the panel text is read before
    // the line changes state, or before CTS is sampled.
    void setDtr(bool on) override
    {
        note();
        inner_->setDtr(on);
    }
    void setRts(bool on) override
    {
        note();
        inner_->setRts(on);
    }
    void setBreak(bool on) override
    {
        note();
        inner_->setBreak(on);
    }
    bool cts() override
    {
        note();
        return inner_->cts();
    }

    // Stays a null QString until the first line operation, and isNull() is what tells "not yet
    // recorded" apart from a panel that was recorded with empty text.
    QString panelAtFirstOperation;

private:
    void note()
    {
        // Only the first operation records; every later call leaves the saved text as it is.
        if (panelAtFirstOperation.isNull())
            panelAtFirstOperation = Form1->panelText(TForm1::ChipPanel);
    }
    std::unique_ptr<Lines> inner_;
};

// Opens a simulated chip through the same path as the user: it sets the port name from the prefix
// plus the chip's name, runs Button2's handler, and checks that the port counts as open.
void openSimulatedChip(const QString &name)
{
    state.ComPort = SimPortPrefix + name;
    Form1->Button2Click();
    QVERIFY(state.PortOpen);
}

// Checks that all four flash buttons are enabled.
bool flashCommandsEnabled()
{
    return Form1->Button1->isEnabled() && Form1->Button10->isEnabled() && Form1->Button11->isEnabled()
        && Form1->Button5->isEnabled();
}

// Checks that all four are disabled. This is not the negation of flashCommandsEnabled(): with a
// mix of states both return false, so a check built on either one fails when the buttons disagree.
bool flashCommandsDisabled()
{
    return !Form1->Button1->isEnabled() && !Form1->Button10->isEnabled() && !Form1->Button11->isEnabled()
        && !Form1->Button5->isEnabled();
}

}  // namespace

class ChipIdTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh fixture, so chip state, counters and the open port never carry over
    // from an earlier test.
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();  // new simulated chips too
    }
    void cleanup() { program_.reset(); }

    void findIdentifiesChip_data();
    void findIdentifiesChip();
    void anUnknownChipsTooltipSaysWhy_data();
    void anUnknownChipsTooltipSaysWhy();
    void showsSearchWhileIdentifying();
    void identificationIsOneFrame();
    void nextIdentificationReplacesTheChip();
    void identificationResizesTheGrid();
    void menuAndButtonRunTheSameCommand();
    void tablesByByte();
    void unsettledLinesAreNotTakenForAChip();
    void noEchoEvenOnSettledLinesIsNoAnswer();
    void aLineDelayLetsLaggingLinesWork();
    void noLineDelayAddsNoCall();

private:
    std::unique_ptr<ProgramFixture> program_;
};

// Each row gives the simulated chip to open, then what identification must report. The number of
// grid rows follows flashEnd: (flashEnd + 1) / 16 + 1 for a sized chip. For example, 0x1FF gives
// 512 / 16 + 1 = 33, and 0xFFFF gives 4097. When nothing is sized the grid has 2 rows.
void ChipIdTest::findIdentifiesChip_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint32>("flashEnd");
    QTest::addColumn<int>("gridRows");
    QTest::addColumn<QList<qint32>>("programming");  // page words, page write wait, erase wait

    using Ms = QList<qint32>;
    // Byte-mode chips have no flash pages, so both page values are 0, and their erase wait is 20.
    const Ms byteMode{0, 0, 20};
    const Ms unknown{0, 0, 112};  // the longest erase time of the known chips
    QTest::newRow("AT90S1200") << "AT90S1200"
                               << "AT90S1200" << 0x1FF << 33 << byteMode;
    QTest::newRow("AT90S2313") << "AT90S2313"
                               << "AT90S2313" << 0x3FF << 65 << byteMode;
    QTest::newRow("AT90S2333") << "AT90S2333"
                               << "AT90S2333" << 0x3FF << 65 << byteMode;
    QTest::newRow("AT90S4433") << "AT90S4433"
                               << "AT90S4433" << 0x7FF << 129 << byteMode;
    QTest::newRow("AT90S8515") << "AT90S8515"
                               << "AT90S8515" << 0xFFF << 257 << byteMode;
    QTest::newRow("AT90S8535") << "AT90S8535"
                               << "AT90S8535" << 0xFFF << 257 << byteMode;
    // The table spells the name "ATMega103", which differs from the simulated chip's name, so the
    // name is taken from the table and not echoed from the port.
    QTest::newRow("ATmega103, capital M") << "ATmega103"
                                          << "ATMega103" << 0xFFFF << 4097 << Ms{128, 56, 112};
    QTest::newRow("1E 91 01") << "sig-1E9101"
                              << "AT90S2313" << 0x3FF << 65 << byteMode;
    // Byte 0 is not checked: a signature of 00 91 01 still names the AT90S2313.
    QTest::newRow("byte 0 not used") << "sig-009101"
                                     << "AT90S2313" << 0x3FF << 65 << byteMode;
    // Byte 1 alone sizes the flash (0x92 gives 0x7FF), even though no name in the table matches
    // both bytes.
    QTest::newRow("size without name") << "sig-1E9201"
                                       << "not found" << 0x7FF << 129 << unknown;
    QTest::newRow("AT90S generation, byte 0 not used") << "sig-009102"
                                                       << "not found" << 0x3FF << 65 << unknown;
    // A paged-protocol chip the table does not hold is not sized by byte 1: byte by
    // byte, a paged chip such as the ATmega128 (1E 97 02) would take nothing.
    QTest::newRow("1E 97 02 after the AT90S generation") << "sig-1E9702"
                                                         << "unknown chip 1E 97 02" << 0 << 2 << unknown;
    // For chips of the later generation that the table does not hold, flashEnd stays 0 and the
    // grid drops to 2 rows.
    QTest::newRow("1E 93 06 after the AT90S generation") << "sig-1E9306"
                                                         << "unknown chip 1E 93 06" << 0 << 2 << unknown;
    QTest::newRow("unknown 1E 94 04") << "sig-1E9404"
                                      << "unknown chip 1E 94 04" << 0 << 2 << unknown;
    QTest::newRow("refused by name") << "sig-1E9801"
                                     << "ATmega2560 (not supported: needs extended addressing)" << 0 << 2 << unknown;
    QTest::newRow("unknown 1E 95 01") << "sig-1E9501"
                                      << "unknown chip 1E 95 01" << 0 << 2 << unknown;
    // An all-FF signature, like a missing chip, gives "not found" with no size.
    QTest::newRow("FF FF FF") << "sig-FFFFFF"
                              << "not found" << 0 << 2 << unknown;
    QTest::newRow("no chip, MISO high") << "nochip-high"
                                        << "not found" << 0 << 2 << unknown;
    QTest::newRow("no chip, MISO low") << "nochip-low"
                                       << "not found" << 0 << 2 << unknown;
}

void ChipIdTest::findIdentifiesChip()
{
    QFETCH(QString, chip);
    QFETCH(QString, name);
    QFETCH(qint32, flashEnd);
    QFETCH(int, gridRows);
    QFETCH(QList<qint32>, programming);

    openSimulatedChip(chip);
    // The find button has to be enabled as soon as the port is open.
    QVERIFY(Form1->Button4->isEnabled());
    Form1->Button4->click();

    QCOMPARE(Form1->FlashEnd(), flashEnd);
    QCOMPARE(Form1->ChipName(), name);
    // The three values are packed in the same order as the data column, so that a single
    // comparison checks them all.
    QCOMPARE((QList<qint32>{Form1->FlashPageWords(), Form1->FlashPageWriteWait(), Form1->ChipEraseWait()}),
             programming);
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: ") + name);
    QCOMPARE(Form1->grid->gridRowCount(), gridRows);
    // The flash commands follow the size: they are enabled only when a flash end was found.
    QVERIFY(flashEnd > 0 ? flashCommandsEnabled() : flashCommandsDisabled());
    // The find command stays available whatever the result, so that identification can be run
    // again. Its menu entry, Chip1, stays enabled too.
    QVERIFY(Form1->Button4->isEnabled());
    QVERIFY(Form1->Chip1->isEnabled());
}

// The narrow panel cuts a refused chip's reason off: its tooltip has the
// whole name and says that nothing is done with the chip.
void ChipIdTest::anUnknownChipsTooltipSaysWhy_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("name");
    QTest::newRow("refused by name") << "sig-1E9801"
                                     << "ATmega2560 (not supported: needs extended addressing)";
    QTest::newRow("unknown") << "sig-1E9306"
                             << "unknown chip 1E 93 06";
}

void ChipIdTest::anUnknownChipsTooltipSaysWhy()
{
    QFETCH(QString, chip);
    QFETCH(QString, name);
    openSimulatedChip(chip);
    Form1->Button4->click();
    // The tooltip repeats the whole name, which the narrow panel may cut off, followed by the
    // fixed explanation.
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ChipPanel),
             name
                 + ": not in the chip table, so nothing tells how it is programmed; nothing is read, erased or "
                   "written.");
}

// Skips Button2 and installs a wrapped port directly, so that the watcher sees every line
// operation of the identification.
void ChipIdTest::showsSearchWhileIdentifying()
{
    auto lines = std::make_unique<PanelWatchingLines>(openSimulatedPort(QStringLiteral("AT90S2313")));
    // The reference stays valid after the move, because moving the unique_ptr hands the same
    // object over to state.
    PanelWatchingLines &watched = *lines;
    state.PortHandle = std::move(lines);
    state.PortOpen = true;

    Form1->Chip1Click();

    // The panel must already read "Chip:  search" (two spaces) before identification touches any
    // line.
    QCOMPARE(watched.panelAtFirstOperation, QStringLiteral("Chip:  search"));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: AT90S2313"));
}

void ChipIdTest::identificationIsOneFrame()
{
    openSimulatedChip(QStringLiteral("AT90S8515"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S8515"));
    // The baseline leaves out any line operations made while the port was opened, so only those of
    // the identification are counted.
    const quint64 before = chip.counters.lineOperations;

    Form1->Chip1Click();

    // RESET low, Programming Enable, three signature reads, RESET high.
    QCOMPARE(chip.counters.lineOperations - before, OpsPerFrame + 3 * OpsPerInstruction);
    // Exactly one Programming Enable, and no stray instruction ignored by the chip.
    QCOMPARE(chip.counters.programmingEnables, quint64(1));
    QCOMPARE(chip.counters.signatureReads, quint64(3));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));
    // The chip is released from programming mode when the frame ends.
    QVERIFY(!chip.inProgrammingMode());
}

void ChipIdTest::nextIdentificationReplacesTheChip()
{
    openSimulatedChip(QStringLiteral("ATmega103"));
    Form1->Chip1Click();
    QCOMPARE(Form1->FlashEnd(), 0xFFFF);
    QCOMPARE(Form1->FlashPageWords(), 128);

    // Another chip on the same adapter, then none.
    state.PortHandle = openSimulatedPort(QStringLiteral("AT90S1200"));
    // The port handle is swapped directly, and PortOpen is still true from the first open. This
    // imitates another chip placed on the same adapter.
    Form1->Chip1Click();
    QCOMPARE(Form1->FlashEnd(), 0x1FF);
    QCOMPARE(Form1->ChipName(), QStringLiteral("AT90S1200"));
    // The paged values of the ATmega103 must not survive: a byte-mode chip resets the page words
    // to 0 and the erase wait to 20.
    QCOMPARE(Form1->FlashPageWords(), 0);
    QCOMPARE(Form1->FlashPageWriteWait(), 0);
    QCOMPARE(Form1->ChipEraseWait(), 20);

    state.PortHandle = openSimulatedPort(QStringLiteral("nochip-low"));
    Form1->Chip1Click();
    QCOMPARE(Form1->FlashEnd(), 0);
    QCOMPARE(Form1->ChipName(), QStringLiteral("not found"));
    QVERIFY(flashCommandsDisabled());
    // Even with no chip found, find remains enabled while the flash commands are off.
    QVERIFY(Form1->Button4->isEnabled());
}

void ChipIdTest::identificationResizesTheGrid()
{
    openSimulatedChip(QStringLiteral("AT90S1200"));
    Form1->Chip1Click();
    // Word 0x100 lies inside the AT90S1200's 0x1FF words, so both edits fall inside the grid.
    Form1->grid->setWordText(3, QStringLiteral("1234"));
    Form1->grid->setWordText(0x100, QStringLiteral("5678"));

    // A chip found: the grid is sized for it and filled with "FFFF".
    Form1->Chip1Click();
    // Identifying a chip again refills every word with "FFFF", which overwrites both edits.
    QCOMPARE(Form1->grid->wordText(3), QStringLiteral("FFFF"));
    QCOMPARE(Form1->grid->wordText(0x100), QStringLiteral("FFFF"));

    // No chip: two rows remain, and the first keeps its texts.
    Form1->grid->setWordText(3, QStringLiteral("1234"));
    state.PortHandle = openSimulatedPort(QStringLiteral("nochip-high"));
    Form1->Chip1Click();
    // When nothing is found the grid shrinks to two rows without being refilled, so word 3 keeps
    // the text entered for it.
    QCOMPARE(Form1->grid->gridRowCount(), 2);
    QCOMPARE(Form1->grid->wordText(3), QStringLiteral("1234"));
    QCOMPARE(Form1->grid->cell(0, 1), QStringLiteral("0000"));
}

void ChipIdTest::menuAndButtonRunTheSameCommand()
{
    openSimulatedChip(QStringLiteral("AT90S2333"));
    // Triggering the menu action and clicking the button are checked to give the same
    // identification, each on a different chip.
    Form1->Chip1->trigger();
    QCOMPARE(Form1->ChipName(), QStringLiteral("AT90S2333"));

    state.PortHandle = openSimulatedPort(QStringLiteral("AT90S4433"));
    Form1->Button4->click();
    QCOMPARE(Form1->ChipName(), QStringLiteral("AT90S4433"));
}

void ChipIdTest::tablesByByte()
{
    // Every byte 1 outside the size table gives no size; names need both bytes.
    const QList<int> sized{0x90, 0x91, 0x92, 0x93, 0x97};
    // All 256 values of byte 1 are walked; any value not in the sized list must give flash end 0.
    for (int byte1 = 0; byte1 < 256; ++byte1) {
        if (!sized.contains(byte1))
            QCOMPARE(flashEndForSignature(quint8(byte1)), 0);
    }
    // A name needs both bytes. 0x90 and 0x97 are sized, yet 90 05 and 97 02 have no name.
    QCOMPARE(chipForSignature(0x93, 0x03).name, QStringLiteral("AT90S8535"));
    QCOMPARE(chipForSignature(0x93, 0x01).name, QStringLiteral("AT90S8515"));
    QCOMPARE(chipForSignature(0x90, 0x05).name, QStringLiteral("not found"));
    QCOMPARE(chipForSignature(0x97, 0x02).name, QStringLiteral("not found"));
}

namespace {

// A USB converter whose line calls take 100 µs each and whose CTS lags
// MISO by a millisecond, on a microsecond clock that moves 10 µs at each
// reading: nothing waits for real.
class LaggingConverter {
public:
    // The lag and per-call cost are set through environment variables in the constructor, so each
    // test builds the converter before it opens the simulated chip.
    LaggingConverter()
    {
        qputenv("FERROWICK_SIM_CTS_LAG_US", "1000");
        qputenv("FERROWICK_SIM_LINE_COST_US", "100");
    }
    // Removing the variables leaves later tests with lines that do not lag.
    ~LaggingConverter()
    {
        qunsetenv("FERROWICK_SIM_CTS_LAG_US");
        qunsetenv("FERROWICK_SIM_LINE_COST_US");
    }

private:
    quint64 now_ = 0;
    // The clock is replaced for as long as the converter lives: each reading moves it on by 10 µs,
    // so readings go 10, 20, 30. now_ is declared first, so it exists before the clock can be read
    // and outlives the override.
    ScopedOverride<MicrosecondSource> clock_{replaceableMicrosecondSource(), [this] { return now_ += 10; }};
};

}  // namespace

void ChipIdTest::unsettledLinesAreNotTakenForAChip()
{
    LaggingConverter converter;
    openSimulatedChip(QStringLiteral("AT90S2313"));
    Form1->Button4->click();
    // With CTS lagging 1000 µs and no line delay, the answer cannot be trusted. Nothing is sized,
    // and the panel asks for a line delay.
    QCOMPARE(Form1->FlashEnd(), 0);
    QCOMPARE(Form1->panelText(TForm1::ChipPanel),
             QStringLiteral("the adapter's lines do not settle: set a line delay"));
    // The tooltip carries the same text as the panel.
    QCOMPARE(Form1->StatusBar1->panelToolTip(TForm1::ChipPanel), Form1->panelText(TForm1::ChipPanel));
    QVERIFY(flashCommandsDisabled());
}

void ChipIdTest::noEchoEvenOnSettledLinesIsNoAnswer()
{
    FakeTicks ticks;
    // The mutable lambda keeps its own counter, so this clock needs no member to hold its time.
    ScopedOverride<MicrosecondSource> clock{replaceableMicrosecondSource(),
                                            [now = quint64(0)]() mutable { return now += 10; }};
    // With MISO looped back to MOSI, every byte comes back as an echo on lines that settle. This
    // must still count as no answer.
    openSimulatedChip(QStringLiteral("nochip-loop"));  // MISO wired to MOSI
    Form1->Button4->click();
    QCOMPARE(Form1->FlashEnd(), 0);
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("no answer in programming mode"));
    QCOMPARE(Form1->StatusBar1->panelToolTip(TForm1::ChipPanel), Form1->panelText(TForm1::ChipPanel));
    QVERIFY(flashCommandsDisabled());
}

void ChipIdTest::aLineDelayLetsLaggingLinesWork()
{
    LaggingConverter converter;
    FakeTicks ticks;  // the writes' waits pass at once
    // A delay of 2000 µs is longer than the 1000 µs CTS lag, so the lines settle before they are
    // read.
    state.LineDelay = 2000;
    openSimulatedChip(QStringLiteral("AT90S2313"));
    Form1->Button4->click();
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: AT90S2313"));

    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    // Word n gets (0x1234 × (n + 1)) & 0xFFFF, printed as four upper-case hex digits. For word 3
    // that is 0x1234 × 4 = 0x48D0, the value checked in the chip's flash below.
    for (int address = 0; address < 4; ++address)
        Form1->grid->setWordText(
            address, QStringLiteral("%1").arg(0x1234 * (address + 1) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper());
    // After these two commands the progress panel must read "verify ok", and the simulated flash
    // must hold the grid's word 3.
    Form1->Button11Click();
    Form1->Button5Click();
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QCOMPARE(chip.flash()[3], quint16(0x48D0));
}

void ChipIdTest::noLineDelayAddsNoCall()
{
    // With no delay the port is the port itself: the same calls, no more.
    auto port = openSimulatedPort(QStringLiteral("AT90S2313"));
    Lines *itself = port.get();
    // With a delay of 0, withSettleDelay hands back the very object it was given, so no wrapper
    // adds calls.
    QCOMPARE(withSettleDelay(std::move(port), 0).get(), itself);
}

// Creates the application object that the form needs, then runs every private slot in order, with
// init and cleanup around each one.
QTEST_MAIN(ChipIdTest)
#include "test_chipid.moc"
