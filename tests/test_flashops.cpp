// Reading, verifying and writing the flash through the main window's
// commands, against simulated chips, also with the adapter pulled out of
// the port while a command runs.

#include "auto/jobrunner.h"
#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/delay.h"
#include "core/lines.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "dialogs/form4.h"
#include "dialogs/form6.h"
#include "link/chipid.h"
#include "link/flashops.h"
#include "session/chipsession.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "support/instructiontap.h"
#include "support/lineops.h"
#include "support/resultwindowwatch.h"
#include "support/windowchip.h"
#include "window/chipcommands.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// Formats a word as four upper-case hex digits, padded with zeros, so it matches the grid's cell
// texts; for example 0x3FF gives "03FF" and 0x9E37 gives "9E37".
QString hex4(int word)
{
    return QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper();
}

// Builds the four bytes of one serial instruction as space-separated hex pairs, in the form the
// paged-write test compares with the tap's list. Only the low byte of byte1 and byte4 is kept, and
// the address is split into its high and low byte. For example, (0x40, 0x81, 0xA0) gives "40 00 81
// A0". Passing an address as byte4 therefore keeps only its low byte.
QString instruction(int byte1, int address, int byte4)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(hex4(byte1).right(2), hex4(address).left(2), hex4(address).right(2), hex4(byte4).right(2));
}

// Lines between the program and a simulated chip that note the progress
// panel's text at the first line operation.
class ProgressAtFirstOperation : public Lines {
public:
    // Takes ownership of the lines to the chip, so the wrapper replaces state.PortHandle outright
    // and the chip is reached only through it.
    explicit ProgressAtFirstOperation(std::unique_ptr<Lines> chip) : chip_(std::move(chip)) {}
    // Each line operation calls note() before it is forwarded, so the panel text is taken before
    // the chip sees the very first operation.
    void setDtr(bool on) override
    {
        note();
        chip_->setDtr(on);
    }
    void setRts(bool on) override
    {
        note();
        chip_->setRts(on);
    }
    void setBreak(bool on) override
    {
        note();
        chip_->setBreak(on);
    }
    // Reading CTS also counts as a line operation here, so a command whose first operation is a
    // read is caught as well.
    bool cts() override
    {
        note();
        return chip_->cts();
    }

    // Stays empty while no line operation has happened. After the first one it holds the progress
    // panel's text at that moment. An empty optional therefore means the command never touched the
    // lines.
    std::optional<QString> progress;

private:
    // Reads the panel only while progress is still unset, so later operations cannot overwrite the
    // first snapshot.
    void note()
    {
        if (!progress)
            progress = Form1->panelText(TForm1::ProgressPanel);
    }
    std::unique_ptr<Lines> chip_;
};

// Line operations of the frame's start (RESET low, Programming Enable) and
// of each word read or written byte by byte.
constexpr int FrameStart = int(OpsPerReset + OpsPerInstruction);
// Word n of a read begins after FrameStart + PerWord × n operations. With word 5, its first
// operation is number FrameStart + 5 × PerWord + 1, counting from 1.
constexpr int PerWord = int(OpsPerWordRead);

// The word during which the stop tests ask for a stop, on this chip.
constexpr qint32 StopWord = 5;
// The chip whose simulated flash the stop tests fill and whose port they wrap.
// escapeStopsAJobAsAWhole also opens it by name.
const QString StopChip = QStringLiteral("AT90S2313");

// Lines to a simulated chip that ask for a stop, as Escape does, in the
// middle of one word of the operation.
class StopDuringWord : public Lines {
public:
    // at_ is the count of the first line operation of the given word. Counting starts at 1, from
    // the first operation after wrapping, which is why the wrapper is put in place only after the
    // chip has been found. For word 5 the stop falls at operation FrameStart + 5 × PerWord + 1.
    StopDuringWord(std::unique_ptr<Lines> chip, qint32 word)
        : chip_(std::move(chip)), at_(quint64(FrameStart + PerWord * word + 1))
    {
    }
    // The comma operator runs count() before the call is forwarded, so the stop request is raised
    // before the chip sees that operation.
    void setDtr(bool on) override { count(), chip_->setDtr(on); }
    void setRts(bool on) override { count(), chip_->setRts(on); }
    void setBreak(bool on) override { count(), chip_->setBreak(on); }
    // cts still returns the chip's own answer; counting only adds the side effect.
    bool cts() override { return count(), chip_->cts(); }

private:
    // The counter keeps rising after the match, and equality is tested only once per operation, so
    // the stop is requested exactly once per wrapper. StopRequest::request(1) is called with the
    // value as given.
    void count()
    {
        if (++operations_ == at_)
            StopRequest::request(1);
    }
    std::unique_ptr<Lines> chip_;
    quint64 at_;
    // Wide enough that a full-flash operation cannot wrap it before at_ is reached.
    quint64 operations_ = 0;
};

// The chip found, every flash word set to its own address, and its port
// wrapped so that the next operation is stopped during word StopWord.
SimChip &chipStoppedAtWord()
{
    // Finding the chip first keeps the find's own line operations out of the wrapper's count.
    SimChip &chip = findChip(StopChip);
    // Each word holds its own address, so word n of a read shows hexWordText(n). The stop tests
    // use this to see exactly which words arrived.
    for (qint32 address = 0; address < chip.flashWords(); ++address)
        chip.flash()[size_t(address)] = quint16(address);
    // The wrapper takes over the open port, so the next command's operations are counted from its
    // frame start.
    state.PortHandle = std::make_unique<StopDuringWord>(std::move(state.PortHandle), StopWord);
    return chip;
}

// What the error box says when the simulated adapter is pulled out.
QString pulledOutError(const QString &chipName)
{
    // Built with strerror(EIO) in the local 8-bit encoding, so the expected text matches whatever
    // wording the platform uses for an I/O error.
    return QStringLiteral("The connection to sim:%1 was lost: %2.")
        .arg(chipName, QString::fromLocal8Bit(std::strerror(EIO)));
}

// The port closed as "Port close" closes it, after the error box named it.
void verifyClosedAfterLoss(const RecordingMessages &messages, const QString &chipName)
{
    // Exactly one error box, and only this one. A second report of the same loss would fail here.
    QCOMPARE(messages.errors, QStringList{pulledOutError(chipName)});
    QVERIFY(!state.PortOpen);
    QVERIFY(!state.PortHandle);
    // Losing the adapter forgets the found chip, so the flash size reads 0 again.
    QCOMPARE(Form1->FlashEnd(), 0);
    QVERIFY(Form1->panelText(TForm1::PortPanel).endsWith(QStringLiteral(": close")));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: ?????"));
    // Only "Port open" (Button2) is left usable. Port close, find, erase, read, write and verify
    // (Buttons 3, 4, 1, 10, 11 and 5) are all disabled.
    QVERIFY(Form1->Button2->isEnabled());
    for (QPushButton *command :
         {Form1->Button3, Form1->Button4, Form1->Button1, Form1->Button10, Form1->Button11, Form1->Button5})
        QVERIFY(!command->isEnabled());
    // No read, write or verify banner may be left on the title after the loss.
    for (const QString &banner : {ReadBanner, WriteBanner, VerifyBanner})
        QVERIFY(!Form1->windowTitle().endsWith(banner));
    QVERIFY(!Form1->grid->isReadOnly());
    // The simulated chip must have RESET released, and must not stay in programming mode, even
    // though the program lost the lines mid-command.
    QVERIFY(!simulatedChip(chipName)->inProgrammingMode());
}

// What the window looked like when its messages first ran during an
// operation.
struct DuringOperation {
    // The whole title at that moment, which holds the banner, the share done, the time left and
    // the stop hint.
    QString title;
    QString progress;
    // Whether the grid refused edits while the operation ran.
    bool gridReadOnly = false;
};

// A zero-time single shot fires at the next pass of the event loop. In these tests that pass
// happens only inside the operation, when it lets the window's messages run, so the three values
// show the window mid-operation. during is captured by reference, so it must outlive the command.
void noteAtFirstWord(DuringOperation &during)
{
    QTimer::singleShot(0, [&during] {
        during.title = Form1->windowTitle();
        during.progress = Form1->panelText(TForm1::ProgressPanel);
        during.gridReadOnly = Form1->grid->isReadOnly();
    });
}

}  // namespace

// Runs the window's flash commands against simulated chips and checks the grid, the status panels,
// the title and the chip's counters afterwards.
class FlashOpsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before every test function and before every data row, so each row starts
    // with a new program and new simulated chips.
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();  // new simulated chips too
        // Each row gets a fresh fake clock, so waits and tick counts start from zero.
        ticks_ = std::make_unique<FakeTicks>();         // the writes' waits pass at once
    }
    // The fake ticks are dropped before the program, in the reverse order of init.
    void cleanup()
    {
        ticks_.reset();
        program_.reset();
    }

    void readFillsTheGridFromTheChip();
    void readReplacesEditedCells();
    void editedGridIsWrittenReadBackAndVerified();
    void writingOverAnUnerasedChipShowsDifferences();
    void verifyComparesTexts_data();
    void verifyComparesTexts();
    void endTrigger_data();
    void endTrigger();
    void writeWaitsForTheChip_data();
    void writeWaitsForTheChip();
    void writeKeepsItsSettingsWhenModeChangesThem();
    void closeDuringAWriteSaysSoAndWaits();
    void pagedWriteProgramsEveryLoadedPage_data();
    void pagedWriteProgramsEveryLoadedPage();
    void pagedWriteLoadsLowThenHighAndWritesEachPage();
    void byteByByteWriteLeavesThePagedChipUnprogrammed();
    void noChipNoAction_data();
    void noChipNoAction();
    void operationShowsBannerAndProgress_data();
    void operationShowsBannerAndProgress();
    void commandsAreRefusedDuringAnOperation_data();
    void commandsAreRefusedDuringAnOperation();
    void resultWindowLayout();
    void eachOperationStartsWithAnEmptyProgress_data();
    void eachOperationStartsWithAnEmptyProgress();
    void readKeepsTheWordsReadSoFar();
    void writeSaysTheChipHoldsPartOfTheImage();
    void verifyShowsNoResult();
    void escapeStopsAJobAsAWhole();
    void timeLeftFollowsTheSpeedSoFar();
    void adapterPulledMidRead_data();
    void adapterPulledMidRead();
    void adapterPulledMidWrite_data();
    void adapterPulledMidWrite();
    void adapterPulledMidVerify_data();
    void adapterPulledMidVerify();
    void adapterPulledDuringFindOrErase_data();
    void adapterPulledDuringFindOrErase();
    void adapterPulledMidJobStopsTheJob();

private:
    // Owns the program under test. Tests read its recorded error and information boxes through
    // messages.
    std::unique_ptr<ProgramFixture> program_;
    // The fake clock. Tests move it with now and count how often it was read with readings.
    std::unique_ptr<FakeTicks> ticks_;
};

// A full read of all 1024 words must put each chip word into its cell. It must also cost exactly
// one frame plus the per-word line operations.
void FlashOpsTest::readFillsTheGridFromTheChip()
{
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    for (int address = 0; address < 1024; ++address)
        chip.flash()[size_t(address)] = quint16(address * 0x9E37 + 0x1234);
    findChip(QStringLiteral("AT90S2313"));
    // Taken after the find, so only the read's own line operations are compared.
    const quint64 linesBefore = chip.counters.lineOperations;

    Form1->Button10->click();

    QCOMPARE(Form1->grid->gridRowCount(), 65);
    for (int address = 0; address < 1024; ++address)
        QCOMPARE(Form1->grid->wordText(address), hex4(chip.flash()[size_t(address)]));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("read: 1024 words"));
    // The tooltip adds the last word handled, "R:03FF" with its value, to the final summary.
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel),
             QStringLiteral("read: 1024 words; R:03FF: ") + hex4(chip.flash()[0x3FF]));
    QCOMPARE(chip.counters.lineOperations - linesBefore, OpsPerFrame + OpsPerWordRead * 1024);
    // Two byte reads per word: 2 × 1024.
    QCOMPARE(chip.counters.flashReads, quint64(2048));
    QVERIFY(!chip.inProgrammingMode());
    // The read banner is removed from the title once the read is done.
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
}

// A read overwrites the grid even where the user has typed. An emptied cell gets the chip's word
// too; here that is FFFF, because word 8 was never set.
void FlashOpsTest::readReplacesEditedCells()
{
    SimChip &chip = findChip(QStringLiteral("AT90S1200"));
    chip.flash()[7] = 0x940C;
    Form1->grid->setWordText(7, QStringLiteral("beef"));
    Form1->grid->setWordText(8, QString());

    Form1->Button10Click();

    QCOMPARE(Form1->grid->wordText(7), QStringLiteral("940C"));
    QCOMPARE(Form1->grid->wordText(8), QStringLiteral("FFFF"));
}

// Drives the commands as a user would. Open the port, find the chip, enter five words, write,
// spoil one cell, and read the chip back. A final verify must then find nothing.
void FlashOpsTest::editedGridIsWrittenReadBackAndVerified()
{
    // The port name "sim:" plus a chip name makes "Port open" attach the simulated chip of that
    // name.
    state.ComPort = QStringLiteral("sim:AT90S2313");
    Form1->Button2->click();
    Form1->Button4->click();
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: AT90S2313"));
    for (QPushButton *command : {Form1->Button1, Form1->Button10, Form1->Button11, Form1->Button5})
        QVERIFY(command->isEnabled());

    const QStringList image{QStringLiteral("C00E"), QStringLiteral("940C"), QStringLiteral("0034"),
                            QStringLiteral("0000"), QStringLiteral("E5CF")};
    for (int address = 0; address < image.size(); ++address)
        QVERIFY(Form1->grid->setData(Form1->grid->index(0, address), image[address], Qt::EditRole));
    Form1->Button11->click();
    // "edit" is not hex. The following read must replace it with the written 940C.
    Form1->grid->setWordText(1, QStringLiteral("edit"));
    Form1->Button10->click();
    for (int address = 0; address < image.size(); ++address)
        QCOMPARE(Form1->grid->wordText(address), image[address]);

    ResultWindowWatch watch;
    Form1->Button5->click();
    // A clean verify shows "verify ok", opens no result window and leaves the result memo empty.
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QCOMPARE(watch.shown, 0);
    QCOMPARE(Form6->Memo1->toPlainText(), QString());
}

// Writing without an erase can only clear bits. 0x1234 AND 0x5678 gives 0x1230, so the verify must
// list that word. After an erase and a new write, the result must be clean again.
void FlashOpsTest::writingOverAnUnerasedChipShowsDifferences()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    chip.flash()[0x10] = 0x1234;
    Form1->grid->setWordText(0x10, QStringLiteral("5678"));
    Form1->Button11Click();
    QCOMPARE(chip.flash()[0x10], quint16(0x1230));  // a write only clears bits

    ResultWindowWatch watch;
    Form1->Button5Click();
    // One modal result window, showing one line: address;chip word;buffer word.
    QCOMPARE(watch.shown, 1);
    QCOMPARE(watch.list, QStringLiteral("0010;1230;5678"));
    QVERIFY(watch.modal);
    QCOMPARE(watch.titleWhileShown, state.ProgramTitle + VerifyBanner);  // the banner, without progress
    // The result window opens at its fixed place on screen.
    QCOMPARE(watch.position, QPoint(340, 268));
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    // The verify covered what the write did: up to the end trigger's run of
    // 19 blank words after the image's last word.
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify: 1 difference"));
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel),
             QStringLiteral("verify: 1 difference; V:0023: FFFF"));
    QCOMPARE(Form6->Memo1->toPlainText(), QStringLiteral("0010;1230;5678"));  // kept until the next verify
    QCOMPARE(Form1->grid->wordText(0x10), QStringLiteral("5678"));

    // Erase, write again and verify. The count of result windows must stay at 1, and the memo is
    // emptied.
    Form1->Button1Click();
    Form1->Button11Click();
    Form1->Button5Click();
    QCOMPARE(watch.shown, 1);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QCOMPARE(Form6->Memo1->toPlainText(), QString());
}

// The verify compares cell texts with the chip's word as four upper-case hex digits, not their
// values. So "ffff", "FF" and "0FFFF" all differ from an equal chip word, while an empty cell is
// skipped.
void FlashOpsTest::verifyComparesTexts_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("chipWord");
    QTest::addColumn<QString>("difference");

    QTest::newRow("ffff against FFFF") << "ffff" << 0xFFFF << "0010;FFFF;ffff";
    QTest::newRow("FF against 00FF") << "FF" << 0x00FF << "0010;00FF;FF";
    QTest::newRow("0FFFF against FFFF") << "0FFFF" << 0xFFFF << "0010;FFFF;0FFFF";
    QTest::newRow("an empty cell names nothing") << "" << 0x1234 << "";
    QTest::newRow("equal text") << "00FF" << 0x00FF << "";
}

// The cell's text must be left as typed, whether or not the verify lists it.
void FlashOpsTest::verifyComparesTexts()
{
    QFETCH(QString, cell);
    QFETCH(int, chipWord);
    QFETCH(QString, difference);
    SimChip &chip = findChip(QStringLiteral("AT90S1200"));
    chip.flash()[0x10] = quint16(chipWord);
    Form1->grid->setWordText(0x10, cell);

    ResultWindowWatch watch;
    Form1->Button5Click();

    // A result window opens only when a difference is expected.
    QCOMPARE(watch.shown, difference.isEmpty() ? 0 : 1);
    QCOMPARE(watch.list, difference);
    QCOMPARE(Form1->grid->wordText(0x10), cell);
}

// The end trigger counts blank FFFF words only in the tail after the image's last other word. With
// MaxFFFF n, the write takes n − 1 tail blanks and stops at the nth without writing it. For
// example, 20 with only blanks writes words 0 to 18. MaxFFFF 2 with 1234 0000 0000 writes three
// words and one blank, so four in all. Blank runs inside the image never end the write. Empty
// cells are skipped without being counted. Non-hex texts still count as image words.
void FlashOpsTest::endTrigger_data()
{
    QTest::addColumn<int>("maxFFFF");
    QTest::addColumn<bool>("programmAll");
    QTest::addColumn<QStringList>("cells");  // the first words; the rest stay "FFFF"
    QTest::addColumn<int>("wordsWritten");
    QTest::addColumn<QString>("lastProgress");

    QTest::newRow("only FFFF, MaxFFFF 20") << 20 << false << QStringList() << 19 << "W:0012: FFFF";
    QTest::newRow("MaxFFFF 1 ends at the first blank of the tail")
        << 1 << false << QStringList{"1234", "5678"} << 2 << "W:0001: 5678";
    QTest::newRow("MaxFFFF 1 writes a blank among image words")
        << 1 << false << QStringList{"1234", "5678", "FFFF", "9ABC"} << 4 << "W:0003: 9ABC";
    QTest::newRow("MaxFFFF 0 never ends early") << 0 << false << QStringList{"1234", "5678"} << 512 << "W:01FF: FFFF";
    QTest::newRow("ProgrammAll writes everything") << 20 << true << QStringList() << 512 << "W:01FF: FFFF";
    QTest::newRow("ProgrammAll with MaxFFFF 0") << 0 << true << QStringList{"1234"} << 512 << "W:01FF: FFFF";
    // A word lost from a read cut short is not written as 0000.
    QTest::newRow("an empty cell names nothing")
        << 20 << false << QStringList{"1234", "", "5678"} << 2 + 19 << "W:0015: FFFF";
    // A zero word is data: after an erase the chip holds FFFF there.
    QTest::newRow("0000 at the end is written")
        << 2 << false << QStringList{"1234", "0000", "0000"} << 4 << "W:0003: FFFF";
    QTest::newRow("a zero table inside the image is written")
        << 2 << false << QStringList{"1234", "0000", "0000", "5678"} << 5 << "W:0004: FFFF";
    QTest::newRow("blank runs between image words are written")
        << 2 << false << QStringList{"1234", "FFFF", "5678", "FFFF", "FFFF", "9ABC"} << 7 << "W:0006: FFFF";
    QTest::newRow("no blank tail") << 3 << false << QStringList(512, QStringLiteral("A5A5")) << 512 << "W:01FF: A5A5";
    QTest::newRow("lower case, long and non-hex texts")
        << 20 << false << QStringList{"a5", "12345", "x"} << 3 + 19 << "W:0015: FFFF";
}

void FlashOpsTest::endTrigger()
{
    // AT90S1200 here has 512 words, so "write everything" means 512 words, ending at 01FF.
    QFETCH(int, maxFFFF);
    QFETCH(bool, programmAll);
    QFETCH(QStringList, cells);
    QFETCH(int, wordsWritten);
    QFETCH(QString, lastProgress);
    SimChip &chip = findChip(QStringLiteral("AT90S1200"));
    state.MaxFFFF = quint8(maxFFFF);
    state.ProgrammAll = programmAll;
    for (int address = 0; address < cells.size(); ++address)
        Form1->grid->setWordText(address, cells[address]);
    const quint64 linesBefore = chip.counters.lineOperations;

    // The write is called directly, not through the button.
    Form1->Button11Click();

    // Two byte writes per word, so twice the words written. An empty cell adds none.
    QCOMPARE(chip.counters.flashWrites, quint64(2 * wordsWritten));
    // One frame plus a fixed number of line operations per written word. The stop at the end
    // trigger costs no extra word.
    QCOMPARE(chip.counters.lineOperations - linesBefore, OpsPerFrame + OpsPerWordWritten * quint64(wordsWritten));
    // One Programming Enable for the find and one for the write: the write opens exactly one
    // frame.
    QCOMPARE(chip.counters.programmingEnables, quint64(2));  // find, write
    QVERIFY(!chip.inProgrammingMode());
    const QString finished = QStringLiteral("write: %1 words").arg(wordsWritten);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), finished);
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel), finished + QStringLiteral("; ") + lastProgress);
    for (int address = 0; address < cells.size(); ++address) {
        const bool written = address < wordsWritten && !cells[address].isEmpty();
        // Written cells must hold HexToWord of their text. Skipped or unreached cells keep the
        // FFFF of the untouched simulated chip.
        const quint16 expected = written ? quint16(HexToWord(cells[address])) : quint16(0xFFFF);
        QCOMPARE(chip.flash()[size_t(address)], expected);
    }
}

// FlashWriteWait is the pause after each byte write, and chipBusyMs is how long the simulated chip
// stays busy after one. The verify succeeds only if every byte landed, that is, if the wait
// covered the busy time or the chip is never busy.
void FlashOpsTest::writeWaitsForTheChip_data()
{
    QTest::addColumn<int>("flashWriteWait");
    QTest::addColumn<int>("chipBusyMs");
    QTest::addColumn<bool>("verifies");

    QTest::newRow("wait longer than the chip's write") << 6 << 5 << true;
    QTest::newRow("no wait, chip still busy") << 0 << 5 << false;
    QTest::newRow("no wait, instant chip") << 0 << 0 << true;
}

void FlashOpsTest::writeWaitsForTheChip()
{
    QFETCH(int, flashWriteWait);
    QFETCH(int, chipBusyMs);
    QFETCH(bool, verifies);
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    chip.setWriteBusyTime(quint32(chipBusyMs));
    state.FlashWriteWait = quint8(flashWriteWait);
    for (int address = 0; address < 8; ++address)
        Form1->grid->setWordText(address, hex4(0x1111 * (address + 1)));

    ResultWindowWatch watch;
    Form1->Button11Click();
    // Moving the clock 10 ticks lets any last busy time run out before the verify. A failed verify
    // can then only come from bytes written too early during the write.
    ticks_->now += 10;
    Form1->Button5Click();

    QCOMPARE(watch.shown, verifies ? 0 : 1);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel) == QStringLiteral("verify ok"), verifies);
}

// Changing the end trigger and the write wait through the Mode dialog while a write runs must not
// affect that write. It keeps MaxFFFF 20 and a wait of 6 until it ends, while the new values are
// stored for the next write.
void FlashOpsTest::writeKeepsItsSettingsWhenModeChangesThem()
{
    SimChip &chip = findChip(QStringLiteral("AT90S1200"));
    state.MaxFFFF = 20;
    state.FlashWriteWait = 6;
    Form1->grid->setWordText(0, QStringLiteral("1234"));
    Form1->grid->setWordText(2, QStringLiteral("5678"));
    // Tick readings are counted from here, so only the waits of this write enter the comparison.
    const int ticksBefore = ticks_->readings;

    // After the first word the user opens "&Mode" and stores end trigger 1
    // and a 200 ms wait.
    bool stored = false;
    // The single shot runs once the write first lets messages run. It opens Form4 through the Mode
    // action, fills the two edits and confirms. stored records what driveModal returned.
    QTimer::singleShot(0, [&stored] {
        stored = driveModal(
            Form4, [] { emit Form1->AutoMode1->triggered(); },
            [] {
                Form4->Edit1->setText(QStringLiteral("1"));
                Form4->Edit3->setText(QStringLiteral("200"));
                Form4->BitBtn1->click();
            });
    });
    Form1->Button11Click();

    QVERIFY(stored);
    QCOMPARE(state.MaxFFFF, quint8(1));
    QCOMPARE(state.FlashWriteWait, quint8(200));
    // Words 0 to 21: the 20th blank in a row (word 22) ended the write.
    QCOMPARE(chip.counters.flashWrites, quint64(2 * 22));
    // Word 2's own text was written, even though a blank sat between it and word 0.
    QCOMPARE(chip.flash()[2], quint16(0x5678));
    // Two waits of 6 ticks per word, each read 7 times.
    QCOMPARE(ticks_->readings - ticksBefore, 22 * 2 * 7);

    // The next write uses the new settings: the first blank of the tail
    // (word 3) ends it.
    Form1->Button11Click();
    QCOMPARE(chip.counters.flashWrites, quint64(2 * 22 + 2 * 3));
}

// Closing the window while a write runs must not interrupt it. The title says the window closes
// when done, the window stays visible, the write covers all 1024 words because of ProgrammAll, and
// the window hides only afterwards.
void FlashOpsTest::closeDuringAWriteSaysSoAndWaits()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    Form1->show();
    state.ProgrammAll = true;
    QString titleAfterClose;
    bool visibleAfterClose = false;
    // Runs inside the write's first message pass. The title and visibility are read right after
    // Button6's click, while the write is still going.
    QTimer::singleShot(0, [&] {
        Form1->Button6->click();
        titleAfterClose = Form1->windowTitle();
        visibleAfterClose = Form1->isVisible();
    });

    Form1->Button11Click();

    QVERIFY2(titleAfterClose.startsWith(QStringLiteral("Ferrowick V1.0.5 Beta       >>>>> FLASH WRITE <<<<<  "))
                 && titleAfterClose.endsWith(QStringLiteral("(Esc stops) - closes when done")),
             qPrintable(titleAfterClose));
    QVERIFY(visibleAfterClose);
    QCOMPARE(chip.counters.flashWrites, quint64(2 * 1024));  // the write went on to its end
    // QTRY_VERIFY keeps the event loop running until the window has hidden or the timeout passes.
    QTRY_VERIFY(!Form1->isVisible());
}

// On the paged chip each 128-word page is loaded whole and then written once, so the words loaded
// round up to whole pages. For example, 3 image words with MaxFFFF 20 end after word 21 but load
// 128 words with one page write. 130 words with MaxFFFF 1 load 256 words with two page writes. An
// empty image loads nothing and writes no page. ProgrammAll covers 65536 words in 512 pages.
void FlashOpsTest::pagedWriteProgramsEveryLoadedPage_data()
{
    QTest::addColumn<int>("maxFFFF");
    QTest::addColumn<bool>("programmAll");
    QTest::addColumn<int>("filled");       // the first words get texts of their own; the rest stay "FFFF"
    QTest::addColumn<int>("wordsLoaded");  // whole pages, the words after the end trigger's as FFFF
    QTest::addColumn<int>("pageWrites");
    QTest::addColumn<QString>("lastProgress");

    QTest::newRow("end trigger mid-page") << 20 << false << 3 << 128 << 1 << "W:007F: FFFF";
    QTest::newRow("end trigger at a page boundary") << 1 << false << 128 << 128 << 1 << "W:007F: 107F";
    QTest::newRow("a full page and a partial one") << 1 << false << 130 << 256 << 2 << "W:00FF: FFFF";
    QTest::newRow("nothing written, no page write") << 1 << false << 0 << 0 << 0 << "";
    QTest::newRow("to the end of the flash") << 20 << true << 300 << 65536 << 512 << "W:FFFF: FFFF";
}

void FlashOpsTest::pagedWriteProgramsEveryLoadedPage()
{
    QFETCH(int, maxFFFF);
    QFETCH(bool, programmAll);
    QFETCH(int, filled);
    QFETCH(int, wordsLoaded);
    QFETCH(int, pageWrites);
    QFETCH(QString, lastProgress);
    // ATmega103 is the paged chip in these tests; its 65536 words make 512 pages of 128.
    SimChip &chip = findChip(QStringLiteral("ATmega103"));
    state.MaxFFFF = quint8(maxFFFF);
    state.ProgrammAll = programmAll;
    for (int address = 0; address < filled; ++address)
        Form1->grid->setWordText(address, hex4(0x1000 + address));
    const quint64 linesBefore = chip.counters.lineOperations;

    Form1->Button11Click();

    QCOMPARE(chip.counters.flashWrites, quint64(2 * wordsLoaded));
    QCOMPARE(chip.counters.pageWrites, quint64(pageWrites));
    // Line operations add up to one frame, plus the per-word loads, plus a fixed cost per page
    // write.
    QCOMPARE(chip.counters.lineOperations - linesBefore,
             OpsPerFrame + OpsPerWordWritten * quint64(wordsLoaded) + OpsPerPageWrite * quint64(pageWrites));
    // The simulated chip ignores instructions that arrive while a page write is still busy. None
    // ignored means each page write was waited for.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));  // each page write was waited for
    QCOMPARE(chip.counters.programmingEnables, quint64(2));   // find, write
    QVERIFY(!chip.inProgrammingMode());
    const QString finished = QStringLiteral("write: %1 words").arg(wordsLoaded);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), finished);
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel),
             lastProgress.isEmpty() ? QString() : finished + QStringLiteral("; ") + lastProgress);
    for (int address = 0; address < qMax(filled, wordsLoaded); ++address) {
        // Words up to the smaller of the image and the loaded range hold the image. Loaded words
        // past the image, and anything beyond, hold FFFF.
        const quint16 expected = address < qMin(filled, wordsLoaded) ? quint16(0x1000 + address) : quint16(0xFFFF);
        QCOMPARE(chip.flash()[size_t(address)], expected);
    }
    // The chip takes instructions at once: the last page write was waited for too.
    Form1->Chip1Click();
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));
}

void FlashOpsTest::pagedWriteLoadsLowThenHighAndWritesEachPage()
{
    findChip(QStringLiteral("ATmega103"));
    // The tap wraps the open port and records each instruction sent. The reference taken below
    // stays valid while state.PortHandle owns the tap.
    state.PortHandle = std::make_unique<InstructionTap>(std::move(state.PortHandle));
    const auto &tap = static_cast<const InstructionTap &>(*state.PortHandle);
    // MaxFFFF 1 ends the write at word 130, the first blank, which lies inside the second page.
    state.MaxFFFF = 1;
    for (int address = 0; address < 130; ++address)
        Form1->grid->setWordText(address, hex4(0xA000 + address));

    Form1->Button11Click();

    // The second page is loaded whole, its words after the image as FFFF.
    QStringList expected{QStringLiteral("AC 53 00 00")};
    for (int address = 0; address < 256; ++address) {
        const bool image = address < 130;
        // Each word is loaded as its low byte with 0x40, then its high byte with 0x48. Word n's
        // low byte equals n for n below 256, and its high byte is A0. Words past the image load FF
        // for both.
        expected << instruction(0x40, address, image ? address : 0xFF)
                 << instruction(0x48, address, image ? 0xA0 : 0xFF);
        // After word 127 and after word 255 the page is written with 0x4C. address & 0x80 gives
        // the page's start: 0x00 and then 0x80.
        if (address == 127 || address == 255)
            expected << instruction(0x4C, address & 0x80, 0x00);
    }
    QCOMPARE(tap.instructions, expected);
}

void FlashOpsTest::byteByByteWriteLeavesThePagedChipUnprogrammed()
{
    SimChip &chip = findChip(QStringLiteral("ATmega103"));
    // A copy of the found identity with no page size is given to the session. The write then
    // writes byte by byte, as on an unpaged chip.
    ChipIdentity unpaged = *Form1->foundChip();
    unpaged.pageWords = 0;  // a write that does not know the chip's pages
    Form1->session().setChip(unpaged);
    for (int address = 0; address < 200; ++address)
        Form1->grid->setWordText(address, hex4(0x1000 + address));

    Form1->Button11Click();

    QCOMPARE(chip.counters.flashWrites, quint64(2 * (200 + 19)));  // every byte taken by the chip...
    // A paged chip takes the bytes but never programs them without a page write, so every flash
    // word stays FFFF.
    QCOMPARE(chip.counters.pageWrites, quint64(0));
    QVERIFY(std::all_of(chip.flash().begin(), chip.flash().end(), [](quint16 word) { return word == 0xFFFF; }));
}

void FlashOpsTest::noChipNoAction_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("erase µC") << "erase";
    QTest::newRow("read flash") << "read";
    QTest::newRow("write flash") << "write";
    QTest::newRow("verify flash") << "verify";
}

// A chip found by signature without a known flash size leaves FlashEnd at 0. Each flash command
// must then do nothing on the lines, keep the title, grid and result window as they were, and only
// clear the progress panel.
void FlashOpsTest::noChipNoAction()
{
    QFETCH(QString, command);
    // std::map::at throws for an unknown name, so a data row with a misspelt command fails loudly
    // instead of running nothing.
    const std::map<QString, std::function<void()>> commands{
        {QStringLiteral("erase"), [] { Form1->Button1Click(); }},
        {QStringLiteral("read"), [] { Form1->Button10Click(); }},
        {QStringLiteral("write"), [] { Form1->Button11Click(); }},
        {QStringLiteral("verify"), [] { Form1->Button5Click(); }},
    };
    SimChip &chip = findChip(QStringLiteral("sig-1E9404"));
    QCOMPARE(Form1->FlashEnd(), 0);
    Form1->grid->setWordText(3, QStringLiteral("1234"));
    Form1->setPanelText(TForm1::ProgressPanel, QStringLiteral("before"));
    const QString title = Form1->windowTitle();
    const quint64 linesBefore = chip.counters.lineOperations;

    ResultWindowWatch watch;
    commands.at(command)();

    QCOMPARE(chip.counters.lineOperations, linesBefore);
    QCOMPARE(Form1->windowTitle(), title);
    // A "verify ok" from an earlier chip must not stand.
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QString());
    // The grid keeps its two rows; no command may rebuild it to another chip's size.
    QCOMPARE(Form1->grid->gridRowCount(), 2);
    QCOMPARE(Form1->grid->wordText(3), QStringLiteral("1234"));
    QCOMPARE(watch.shown, 0);
}

void FlashOpsTest::operationShowsBannerAndProgress_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("firstProgress");

    QTest::newRow("read flash") << "read" << ReadBanner << "R:0000: FFFF";
    QTest::newRow("write flash") << "write" << WriteBanner << "W:0000: 1234";
    QTest::newRow("verify flash") << "verify" << VerifyBanner << "V:0000: FFFF";
}

// Looks at the window mid-operation. The title carries the operation's banner with percent, time
// left and stop hint, the progress panel shows the first word, and the grid is read-only.
// Afterwards the title and edit state are restored.
void FlashOpsTest::operationShowsBannerAndProgress()
{
    QFETCH(QString, command);
    QFETCH(QString, banner);
    QFETCH(QString, firstProgress);
    // The buttons must be in the same order as names, since a command's index in names picks its
    // button.
    QPushButton *const buttons[] = {Form1->Button10, Form1->Button11, Form1->Button5};
    const QStringList names{QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("verify")};
    findChip(QStringLiteral("AT90S1200"));
    Form1->setWindowTitle(state.ProgramTitle);
    // Word 0 of the image differs from the blank chip, so the write's first progress shows 1234
    // while read and verify show FFFF.
    Form1->grid->setWordText(0, QStringLiteral("1234"));

    DuringOperation during;
    noteAtFirstWord(during);
    ResultWindowWatch watch;
    buttons[names.indexOf(command)]->click();

    // The banner must start with the spaces and marker the title pattern below relies on.
    QVERIFY(banner.startsWith(QStringLiteral("       >>>>> FLASH ")));
    // The banner, the share done and the time left, and how to stop.
    QVERIFY2(QRegularExpression(QRegularExpression::escape(state.ProgramTitle + banner)
                                + QStringLiteral("  \\d+ %  \\d+:\\d\\d left  \\(Esc stops\\)$"))
                 .match(during.title)
                 .hasMatch(),
             qPrintable(during.title));
    QCOMPARE(during.progress, firstProgress);
    QVERIFY(during.gridReadOnly);
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    QVERIFY(!Form1->grid->isReadOnly());
}

void FlashOpsTest::commandsAreRefusedDuringAnOperation_data()
{
    QTest::addColumn<QString>("command");
    for (const char *name :
         {"Port open", "Port close", "find µC", "&Chip", "erase µC", "read flash", "write flash", "verify flash"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// A command fired in the middle of a read must be ignored. The read's counters, the port, the chip
// size, the panel and the grid are exactly as if it had run alone. The same command run afterwards
// must take effect.
void FlashOpsTest::commandsAreRefusedDuringAnOperation()
{
    QFETCH(QString, command);
    // Started the ways a user starts them, enabled or not.
    const std::map<QString, std::function<void()>> commands{
        {QStringLiteral("Port open"), [] { emit Form1->Button2->clicked(); }},
        {QStringLiteral("Port close"), [] { emit Form1->Button3->clicked(); }},
        {QStringLiteral("find µC"), [] { emit Form1->Button4->clicked(); }},
        {QStringLiteral("&Chip"), [] { emit Form1->Chip1->triggered(); }},
        {QStringLiteral("erase µC"), [] { emit Form1->Button1->clicked(); }},
        {QStringLiteral("read flash"), [] { emit Form1->Button10->clicked(); }},
        {QStringLiteral("write flash"), [] { emit Form1->Button11->clicked(); }},
        {QStringLiteral("verify flash"), [] { emit Form1->Button5->clicked(); }},
    };
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    for (int address = 0; address < 1024; ++address)
        chip.flash()[size_t(address)] = quint16(address);
    findChip(QStringLiteral("AT90S2313"));
    // Kept only for comparing addresses: a refused open or close would replace or drop the handle.
    const Lines *port = state.PortHandle.get();
    const QString portPanel = Form1->panelText(TForm1::PortPanel);
    const quint64 linesBefore = chip.counters.lineOperations;

    // Fires in the read's first message pass, while the read is under way.
    QTimer::singleShot(0, [&] { commands.at(command)(); });
    ResultWindowWatch watch;
    Form1->Button10->click();

    QCOMPARE(chip.counters.lineOperations - linesBefore, OpsPerFrame + OpsPerWordRead * 1024);  // the read's own
    QCOMPARE(chip.counters.programmingEnables, quint64(2));                                     // find, read
    QCOMPARE(chip.counters.chipErases, quint64(0));
    QCOMPARE(chip.counters.flashWrites, quint64(0));
    QCOMPARE(chip.counters.flashReads, quint64(2048));
    QVERIFY(state.PortOpen);
    QCOMPARE(state.PortHandle.get(), port);
    QCOMPARE(Form1->FlashEnd(), 0x3FF);
    QCOMPARE(Form1->panelText(TForm1::PortPanel), portPanel);
    QCOMPARE(watch.shown, 0);
    for (int address = 0; address < 1024; ++address)
        QCOMPARE(Form1->grid->wordText(address), hex4(address));

    // Once the operation has ended, the same command runs.
    const quint64 linesAfter = chip.counters.lineOperations;
    commands.at(command)();
    // Port close shows only as a closed port; the other commands show as further line operations,
    // which include an open's own.
    QVERIFY(chip.counters.lineOperations > linesAfter || !state.PortOpen);
}

// The result window has a fixed size and place, a title bar without buttons, a caption that shows
// in full, a fixed-pitch memo with a permanent scroll bar, and a close button that hides it.
void FlashOpsTest::resultWindowLayout()
{
    QCOMPARE(Form6->windowTitle(), QStringLiteral("flashverify result"));
    QCOMPARE(Form6->size(), QSize(184, 175));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(Form6->minimumSize(), Form6->maximumSize());
    QCOMPARE(Form6->pos(), QPoint(340, 268));
    const Qt::WindowFlags flags = Form6->windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    for (const Qt::WindowType icon : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        QVERIFY(!(flags & icon));

    QCOMPARE(Form6->Label1->text(), QStringLiteral("adress;µC-data;buffer-data"));
    QCOMPARE(Form6->Label1->pos(), QPoint(8, 8));
    QCOMPARE(Form6->Label1->height(), 13);
    QVERIFY(Form6->Label1->width() >= 125);
    QVERIFY(Form6->Label1->width() >= Form6->Label1->sizeHint().width());  // the whole caption shows
    QCOMPARE(Form6->Memo1->geometry(), QRect(8, 24, 169, 113));
    QCOMPARE(Form6->Memo1->font().pixelSize(), 11);
    QVERIFY(QFontInfo(Form6->Memo1->font()).fixedPitch());
    QCOMPARE(Form6->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Form6->Button1->text(), QStringLiteral("close"));
    QCOMPARE(Form6->Button1->geometry(), QRect(56, 144, 75, 25));

    Form6->show();
    QVERIFY(Form6->isVisible());
    Form6->Button1->click();
    QVERIFY(!Form6->isVisible());
}

void FlashOpsTest::eachOperationStartsWithAnEmptyProgress_data()
{
    QTest::addColumn<QString>("command");
    for (const char *name : {"erase µC", "read flash", "write flash", "verify flash"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// Whatever the panel showed before, here "verify ok", must be cleared before the command's first
// line operation.
void FlashOpsTest::eachOperationStartsWithAnEmptyProgress()
{
    QFETCH(QString, command);
    const std::map<QString, QPushButton *> buttons{{QStringLiteral("erase µC"), Form1->Button1},
                                                   {QStringLiteral("read flash"), Form1->Button10},
                                                   {QStringLiteral("write flash"), Form1->Button11},
                                                   {QStringLiteral("verify flash"), Form1->Button5}};
    findChip(QStringLiteral("AT90S1200"));
    // The observer wraps the found chip's port, so only this command's operations can trigger the
    // snapshot.
    state.PortHandle = std::make_unique<ProgressAtFirstOperation>(std::move(state.PortHandle));
    const auto &watch = static_cast<const ProgressAtFirstOperation &>(*state.PortHandle);
    Form1->setPanelText(TForm1::ProgressPanel, QStringLiteral("verify ok"));  // from an earlier verify

    buttons.at(command)->click();

    // Comparing with an optional holding an empty string also fails when the command never touched
    // the lines.
    QCOMPARE(watch.progress, std::optional<QString>(QString()));
}

// pullAfter counts the read's line operations before the adapter is lost. Only words whose every
// operation completed appear. Pulling 50 operations into word 5 gives 5 words. Pulling one
// operation short of the end gives 1023. Even when all 1024 words are read, losing the release of
// RESET still counts as a loss.
void FlashOpsTest::adapterPulledMidRead_data()
{
    QTest::addColumn<int>("pullAfter");  // line operations of the read before the adapter is out
    QTest::addColumn<int>("wordsRead");

    QTest::newRow("before programming mode") << 0 << 0;
    QTest::newRow("at the first word") << FrameStart << 0;
    QTest::newRow("in word 5") << FrameStart + 5 * PerWord + 50 << 5;
    QTest::newRow("at the last line operation of the last word") << FrameStart + 1024 * PerWord - 1 << 1023;
    QTest::newRow("at the release of RESET") << FrameStart + 1024 * PerWord << 1024;
}

// After the loss the grid keeps its size, shows the words read so far and leaves the rest empty.
// The panel names the last whole word, and the port is closed as verifyClosedAfterLoss describes.
void FlashOpsTest::adapterPulledMidRead()
{
    QFETCH(int, pullAfter);
    QFETCH(int, wordsRead);
    const QString chipName = QStringLiteral("AT90S2313");
    SimChip &chip = *simulatedChip(chipName);
    for (int address = 0; address < 1024; ++address)
        chip.flash()[size_t(address)] = quint16(address * 0x9E37 + 0x1234);
    findChip(chipName);
    // Counted from here, so the find's operations are not included.
    pullSimulatedAdapter(*state.PortHandle, quint64(pullAfter));

    Form1->Button10->click();

    QCOMPARE(Form1->grid->gridRowCount(), 65);
    for (int address = 0; address < 1024; ++address)
        QCOMPARE(Form1->grid->wordText(address), address < wordsRead ? hex4(chip.flash()[size_t(address)]) : QString());
    const QString lastWord =
        wordsRead == 0 ? QString()
                       : QStringLiteral("R:%1: %2").arg(hex4(wordsRead - 1), hex4(chip.flash()[size_t(wordsRead - 1)]));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), lastWord);
    verifyClosedAfterLoss(program_->messages, chipName);
}

// flashWrites counts byte writes or page-buffer loads the chip took before the pull. Three whole
// words give 6. One more instruction into word 3 gives 7, leaving the high byte 10 with the low
// byte still FF. The paged chip takes 10 loads but has no page write, so its flash stays blank.
// The panel names the last whole word.
void FlashOpsTest::adapterPulledMidWrite_data()
{
    QTest::addColumn<QString>("chipName");
    QTest::addColumn<int>("pullAfter");
    QTest::addColumn<int>("flashWrites");       // byte writes or page buffer loads the chip took
    QTest::addColumn<QList<quint16>>("flash");  // its first words afterwards
    QTest::addColumn<QString>("lastProgress");

    using Words = QList<quint16>;
    QTest::newRow("between words") << "AT90S1200" << FrameStart + 3 * PerWord << 6
                                   << Words{0x1000, 0x1001, 0x1002, 0xFFFF} << "W:0002: 1002";
    QTest::newRow("after a word's high byte") << "AT90S1200" << FrameStart + 3 * PerWord + int(OpsPerInstruction) << 7
                                              << Words{0x1000, 0x1001, 0x1002, 0x10FF} << "W:0002: 1002";
    QTest::newRow("paged chip, before its page is written") << "ATmega103" << FrameStart + 5 * PerWord + 10 << 10
                                                            << Words{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF} << "W:0004: 1004";
}

void FlashOpsTest::adapterPulledMidWrite()
{
    QFETCH(QString, chipName);
    QFETCH(int, pullAfter);
    QFETCH(int, flashWrites);
    QFETCH(QList<quint16>, flash);
    QFETCH(QString, lastProgress);
    SimChip &chip = findChip(chipName);
    for (int address = 0; address < 10; ++address)
        Form1->grid->setWordText(address, hex4(0x1000 + address));
    pullSimulatedAdapter(*state.PortHandle, quint64(pullAfter));

    Form1->Button11->click();

    // No page write on any row: the paged row is pulled before its first page is full.
    QCOMPARE(chip.counters.flashWrites, quint64(flashWrites));
    QCOMPARE(chip.counters.pageWrites, quint64(0));
    for (int address = 0; address < flash.size(); ++address)
        QCOMPARE(chip.flash()[size_t(address)], flash[address]);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), lastProgress);
    // A lost write must not alter the image in the grid.
    QCOMPARE(Form1->grid->wordText(9), QStringLiteral("1009"));  // the grid stays as it was
    verifyClosedAfterLoss(program_->messages, chipName);
}

void FlashOpsTest::adapterPulledMidVerify_data()
{
    QTest::addColumn<QString>("cell0");
    QTest::addColumn<int>("pullAfter");
    QTest::addColumn<QString>("lastProgress");

    QTest::newRow("image equal to the chip") << "FFFF" << FrameStart + 5 * PerWord + 50 << "V:0004: FFFF";
    QTest::newRow("image with a difference") << "1234" << FrameStart + 5 * PerWord + 50 << "V:0004: FFFF";
    // The verify covers what a write would: 19 words of an image of FFFF.
    QTest::newRow("at the release of RESET") << "FFFF" << FrameStart + 19 * PerWord << "V:0012: FFFF";
}

// A verify cut short shows no result window, even with a difference already found at word 0. Its
// panel ends at the last whole word, and the loss closes the port.
void FlashOpsTest::adapterPulledMidVerify()
{
    QFETCH(QString, cell0);
    QFETCH(int, pullAfter);
    QFETCH(QString, lastProgress);
    const QString chipName = QStringLiteral("AT90S1200");
    findChip(chipName);
    // A first, complete verify puts "verify ok" on the panel, so the check below proves that the
    // broken verify replaced it.
    Form1->Button5Click();
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    Form1->grid->setWordText(0, cell0);
    pullSimulatedAdapter(*state.PortHandle, quint64(pullAfter));

    ResultWindowWatch watch;
    Form1->Button5->click();

    QCOMPARE(watch.shown, 0);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), lastProgress);
    verifyClosedAfterLoss(program_->messages, chipName);
}

// The find reads three signature bytes with one instruction each, so a pull anywhere up to the
// release of RESET makes the find fail. The erase takes effect only if the Chip Erase instruction
// completed before the pull. A pull within it leaves word 0 as it was.
void FlashOpsTest::adapterPulledDuringFindOrErase_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("pullAfter");
    QTest::addColumn<bool>("erased");

    // Finding reads the three signature bytes, an instruction each.
    constexpr int Instruction = int(OpsPerInstruction);
    QTest::newRow("find µC, in the second signature read") << "find" << FrameStart + Instruction + 40 << false;
    QTest::newRow("find µC, at the release of RESET") << "find" << FrameStart + 3 * Instruction << false;
    QTest::newRow("erase µC, in Chip Erase") << "erase" << FrameStart + 40 << false;
    QTest::newRow("erase µC, at the release of RESET") << "erase" << FrameStart + Instruction << true;
}

void FlashOpsTest::adapterPulledDuringFindOrErase()
{
    QFETCH(QString, command);
    QFETCH(int, pullAfter);
    QFETCH(bool, erased);
    const QString chipName = QStringLiteral("AT90S2313");
    SimChip &chip = *simulatedChip(chipName);
    chip.flash()[0] = 0x1234;
    state.ComPort = SimPortPrefix + chipName;
    // Opens the port directly rather than through findChip. Only the erase rows also run the &Chip
    // command before the pull.
    Form1->Button2Click();
    if (command == QLatin1String("erase"))
        Form1->Chip1Click();
    Form1->grid->setWordText(1, QStringLiteral("5678"));
    pullSimulatedAdapter(*state.PortHandle, quint64(pullAfter));

    (command == QLatin1String("erase") ? Form1->Button1 : Form1->Button4)->click();

    QCOMPARE(chip.flash()[0], erased ? quint16(0xFFFF) : quint16(0x1234));
    // Neither find nor erase may touch the grid when the adapter is lost.
    QCOMPARE(Form1->grid->wordText(1), QStringLiteral("5678"));
    verifyClosedAfterLoss(program_->messages, chipName);
}

// A job of open, write, verify and close loses the adapter three words into its write. The job
// must stop there, with no verify, and end with the port closed as after any loss. Timer1 must be
// running again.
void FlashOpsTest::adapterPulledMidJobStopsTheJob()
{
    const QString chipName = QStringLiteral("AT90S1200");
    SimChip &chip = findChip(chipName);
    // Stopped first, so the check at the end shows that the lost job restarted it.
    Form1->Timer1.stop();
    for (int address = 0; address < 10; ++address)
        Form1->grid->setWordText(address, hex4(0x1000 + address));
    // Open the port (kept open), write, verify, close the port.
    state.AutomatikMode = (1 << OpenCommStep) | (1 << WriteFlashStep) | (1 << VerifyFlashStep) | (1 << CloseComStep);
    // The open's two line operations, then three words of the write.
    pullSimulatedAdapter(*state.PortHandle, quint64(2 + FrameStart + 3 * PerWord + 10));

    ResultWindowWatch watch;
    Form1->autoprog->click();

    // Three whole words, 6 byte writes: word 3 had not yet given the chip its first byte when the
    // adapter was lost.
    QCOMPARE(chip.counters.flashWrites, quint64(6));
    QCOMPARE(chip.counters.programmingEnables, quint64(2));  // find, write: the verify never ran
    QCOMPARE(chip.counters.flashReads, quint64(0));
    QCOMPARE(watch.shown, 0);
    QVERIFY(Form1->panelText(TForm1::ProgressPanel) != QStringLiteral("verify ok"));
    QVERIFY(Form1->Timer1.isActive());
    verifyClosedAfterLoss(program_->messages, chipName);
}

void FlashOpsTest::readKeepsTheWordsReadSoFar()
{
    // Stopping in word 5 still completes that word. The grid holds words 0 to 5, word 6 is not
    // read, the panel names 0005, and the title loses its banner.
    SimChip &chip = chipStoppedAtWord();
    Form1->Button10Click();
    for (qint32 address = 0; address <= StopWord; ++address)
        QCOMPARE(Form1->grid->wordText(address), hexWordText(quint16(address)));
    QVERIFY(Form1->grid->wordText(StopWord + 1) != hexWordText(quint16(StopWord + 1)));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("R:0005: 0005"));
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    QVERIFY(!chip.inProgrammingMode());  // RESET released as at any end
    // A stop is not reported in an information box after a read.
    QVERIFY(program_->messages.informations.isEmpty());
}

void FlashOpsTest::writeSaysTheChipHoldsPartOfTheImage()
{
    SimChip &chip = chipStoppedAtWord();
    // Erased, so every word the write reached reads back as 1234 and every other word stays FFFF.
    std::fill(chip.flash().begin(), chip.flash().end(), quint16(0xFFFF));  // erased
    for (qint32 address = 0; address < 16; ++address)
        Form1->grid->setWordText(address, QStringLiteral("1234"));
    Form1->Button11Click();
    // The message names 0006, the first word not written. Word 5 holds 1234 and word 6 is still
    // blank.
    QCOMPARE(program_->messages.informations,
             QStringList{QStringLiteral("write stopped at 0006: the chip holds only part of the image")});
    QCOMPARE(chip.flash()[StopWord], quint16(0x1234));
    QCOMPARE(chip.flash()[StopWord + 1], quint16(0xFFFF));
    QVERIFY(!chip.inProgrammingMode());
}

void FlashOpsTest::verifyShowsNoResult()
{
    SimChip &chip = chipStoppedAtWord();
    // Every cell is set to FFFF, while the chip holds its addresses. So every word differs except
    // the one whose address is FFFF.
    Form1->generateGrid(Form1->FlashEnd());  // every cell FFFF: all but word FFFF differ
    Form1->Button5Click();
    // The panel shows the verify stopped in word 5.
    QVERIFY(Form1->panelText(TForm1::ProgressPanel).startsWith(QStringLiteral("V:0005")));
    // A stopped verify opens no result window, despite its differences.
    QVERIFY(Form6->isHidden());
    QVERIFY(!chip.inProgrammingMode());
}

void FlashOpsTest::escapeStopsAJobAsAWhole()
{
    // Open, find, erase, write, verify, close: Escape, pressed as soon as
    // the window's messages run during the write, ends the job there; the
    // port is closed as its last step would.
    state.ComPort = SimPortPrefix + StopChip;
    // The job's steps as the comment above lists them.
    state.AutomatikMode = 0x2B6;
    state.ProgrammAll = true;
    Form1->show();
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    // The key press is delivered when the job first lets messages run, which happens during the
    // write.
    QTimer::singleShot(0, [] { QTest::keyClick(Form1, Qt::Key_Escape); });
    Form1->autoprogClick();

    // The write was stopped after word 0, so word 1 is named as the first word not written.
    QCOMPARE(program_->messages.informations,
             QStringList{QStringLiteral("write stopped at 0001: the chip holds only part of the image")});
    QVERIFY(!state.PortOpen);
    QVERIFY(Form1->panelText(TForm1::ProgressPanel) != QStringLiteral("verify ok"));
    SimChip &chip = *simulatedChip(StopChip);
    // No byte read means the verify step never ran.
    QCOMPARE(chip.counters.flashReads, quint64(0));  // no verify
    QVERIFY(!chip.inProgrammingMode());
}

void FlashOpsTest::timeLeftFollowsTheSpeedSoFar()
{
    // Each line call takes 100 µs, as over a USB converter, on a clock that
    // moves 10 µs at each reading: half way through a read of 1024 words,
    // the other half is about 512 x 196 calls of 110 µs away.
    qputenv("FERROWICK_SIM_LINE_COST_US", "100");
    // The guard unsets the variable however the test ends, so later tests run at full speed.
    const auto restore = qScopeGuard([] { qunsetenv("FERROWICK_SIM_LINE_COST_US"); });
    quint64 now = 0;
    // Each reading of the clock moves it by 10 µs. The override is undone when clock leaves scope.
    const ScopedOverride clock{replaceableMicrosecondSource(), MicrosecondSource([&now] { return now += 10; })};
    // The port is opened after the line cost is set, and it is driven directly, without the
    // window.
    auto port = openSimulatedPort(StopChip);

    // Records only the estimate given at the step where done equals half of total. It stays −1 if
    // no step ever matches.
    struct HalfWay : MemoryProgress {
        void started(MemoryOperation, qint32) override {}
        void wordDone(const ProgressStep &step) override
        {
            if (step.done == step.total / 2)
                seconds = step.secondsLeft();
        }
        qint64 seconds = -1;
    } progress;
    FlashGrid grid;
    // 1023 is the last address, so 1024 words are read.
    AVR_READ_FLASH(*port, grid, progress, 1023);
    // 512 words × OpsPerWordRead calls × 110 µs. That is the 100 µs line cost plus 10 µs of clock
    // per call, which comes to about 11 s. Up to 2 s more is allowed for rounding and the frame's
    // own operations.
    const qint64 expected = 512 * qint64(OpsPerWordRead) * 110 / 1'000'000;  // 11 s
    QVERIFY2(progress.seconds >= expected && progress.seconds <= expected + 2,
             qPrintable(QString::number(progress.seconds)));
}

QTEST_MAIN(FlashOpsTest)
#include "test_flashops.moc"
