// "program job" and the file-date trigger through the main window, with a
// simulated chip on the port and a watched word-list file.
#include "app/form1.h"
#include "app/forms.h"
#include "buffer/flashgrid.h"
#include "core/errors.h"
#include "core/state.h"
#include "link/form6.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Chip = QStringLiteral("AT90S2313");

// A short program image as a word-list file: words 0 to 3.
const QList<quint16> Image = {0xC00D, 0xEF0F, 0x1234, 0x0001};

void writeImage(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int address = 0; address < Image.size(); ++address)
        file.write(QStringLiteral("%1:%2\r\n")
                       .arg(address, 6, 16, QLatin1Char('0'))
                       .arg(Image[address], 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .toLatin1());
    file.close();
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// One timer tick, through the same entry point the timer uses.
void tick()
{
    runEntryPoint([] { Form1->Timer1Timer(); });
}

// Counts the paint events the main window receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == Form1 && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class JobTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyStepProgramsTheWatchedImage();
    void everyStepProgramsAPagedChip();
    void toolchainHexFileIsProgrammedByteExact();
    void brokenHexFileIsNeverProgrammed();
    void findWithoutReloadWritesTheBlankGrid();
    void eepromAndLockBitsPerformNoStep();
    void programJobIsRefusedWhileAnOperationRuns();
    void firstTickAsksOnceAndNoSkipsTheStamp();
    void withoutQuestionTheTriggerProgramsTheChip();
    void missingFileFailsTheReloadOnceOnly();
    void fileChangeDuringAnOperationWaitsForItsEnd();

private:
    std::unique_ptr<ProgramFixture> program_;
    std::unique_ptr<FakeTicks> ticks_;
    QTemporaryDir dir_;
    QString watched_;
    const QDateTime written_{QDate(2026, 12, 1), QTime(9, 30, 0)};
};

void JobTest::init()
{
    program_ = std::make_unique<ProgramFixture>();
    ticks_ = std::make_unique<FakeTicks>();
    Form1->Timer1.stop();  // the test ticks by hand
    watched_ = dir_.filePath(QStringLiteral("image.rom"));
    QFile::remove(watched_);
    state.ComPort = SimPortPrefix + Chip;
    state.LastFile = watched_;
}

void JobTest::cleanup()
{
    ticks_.reset();
    program_.reset();
}

void JobTest::everyStepProgramsTheWatchedImage()
{
    writeImage(watched_, written_);
    SimChip *chip = simulatedChip(Chip);
    std::fill(chip->flash().begin(), chip->flash().end(), 0x0F0F);  // not erased
    state.AutomatikMode = 0x2BE;
    Form1->autoprog->click();

    for (int address = 0; address < Image.size(); ++address)
        QCOMPARE(chip->flash()[address], Image[address]);
    QCOMPARE(chip->flash()[Image.size()], quint16(0xFFFF));  // erased, then left blank
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QVERIFY(!state.PortOpen);
    QCOMPARE(Form1->panelText(TForm1::PortPanel), QStringLiteral("sim 2313: close"));
    QVERIFY(!state.SilentLoad);
    QVERIFY(Form1->Timer1.isActive());
    QVERIFY(program_->messages.errors.isEmpty());
    QCOMPARE(program_->dialogs.shown, 0);  // the file was reloaded without a dialog
}

void JobTest::toolchainHexFileIsProgrammedByteExact()
{
    // avr-gcc's output for an AT90S2313, and the words avr-objcopy makes of it.
    const QString hex = dir_.filePath(QStringLiteral("blink2313.hex"));
    QVERIFY(QFile::copy(QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex"), hex));
    QFile wordsFile(QStringLiteral(FERROWICK_TEST_DATA "/blink2313.words"));
    QVERIFY(wordsFile.open(QIODevice::ReadOnly));
    std::vector<quint16> words;
    for (const QByteArray &line : wordsFile.readAll().split('\n')) {
        if (!line.isEmpty())
            words.push_back(quint16(line.mid(5, 4).toUInt(nullptr, 16)));
    }
    QCOMPARE(words.size(), size_t(79));
    state.LastFile = hex;
    SimChip *chip = simulatedChip(Chip);
    std::fill(chip->flash().begin(), chip->flash().end(), 0x0F0F);  // not erased
    state.AutomatikMode = 0x2BE;

    Form1->autoprog->click();

    QVERIFY(program_->messages.errors.isEmpty());
    for (size_t address = 0; address < chip->flash().size(); ++address)
        QCOMPARE(chip->flash()[address], address < words.size() ? words[address] : quint16(0xFFFF));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
}

void JobTest::brokenHexFileIsNeverProgrammed()
{
    // Cut short by a build still writing it: no end record.
    const QString hex = dir_.filePath(QStringLiteral("cut.hex"));
    {
        QFile file(hex);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(":0400000001020304F2\r\n:0400040005060708DE\r\n");
    }
    state.LastFile = hex;
    SimChip *chip = simulatedChip(Chip);
    std::fill(chip->flash().begin(), chip->flash().end(), 0x0F0F);
    state.AutomatikMode = 0x2BE;

    emit Form1->autoprog->clicked();

    QCOMPARE(program_->messages.errors, QStringList{QStringLiteral("Intel-HEX-Fehler in Zeile 3.")});
    QCOMPARE(chip->counters.chipErases, quint64(0));
    QCOMPARE(chip->counters.flashWrites, quint64(0));
    QCOMPARE(chip->flash()[0], quint16(0x0F0F));
    QVERIFY(Form1->panelText(TForm1::ProgressPanel) != QStringLiteral("verify ok"));
}

void JobTest::everyStepProgramsAPagedChip()
{
    writeImage(watched_, written_);
    const QString paged = QStringLiteral("ATmega103");
    state.ComPort = SimPortPrefix + paged;
    SimChip *chip = simulatedChip(paged);
    std::fill(chip->flash().begin(), chip->flash().end(), 0x0F0F);  // not erased
    // Open, find, reload, erase, write, verify.
    state.AutomatikMode = 0x0BE;
    // A difference opens the modal result window: close it, so that the
    // test reports it instead of waiting.
    QTimer closeResult;
    QObject::connect(&closeResult, &QTimer::timeout, [] { Form6->close(); });
    closeResult.start(10);
    Form1->autoprog->click();

    for (int address = 0; address < Image.size(); ++address)
        QCOMPARE(chip->flash()[address], Image[address]);
    QCOMPARE(chip->counters.pageWrites, quint64(1));
    QCOMPARE(chip->counters.ignoredInstructions, quint64(0));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QVERIFY(program_->messages.errors.isEmpty());
}

void JobTest::findWithoutReloadWritesTheBlankGrid()
{
    writeImage(watched_, written_);
    state.AutomatikMode = 0x0A7;
    Form1->autoprog->click();

    SimChip *chip = simulatedChip(Chip);
    QCOMPARE(chip->flash()[0], quint16(0xFFFF));  // the file's image never reached the chip
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("FFFF"));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QVERIFY(state.PortOpen);  // no "close Com" step
}

void JobTest::eepromAndLockBitsPerformNoStep()
{
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCoreApplication::processEvents();
    PaintCounter counter;
    Form1->installEventFilter(&counter);
    state.AutomatikMode = 0x140;
    Form1->autoprog->click();
    Form1->removeEventFilter(&counter);

    QCOMPARE(counter.paints, 6);
    QVERIFY(!state.PortOpen);
    QCOMPARE(Form1->panelText(TForm1::PortPanel), QString());
    QCOMPARE(simulatedChip(Chip)->counters.lineOperations, quint64(0));
}

void JobTest::programJobIsRefusedWhileAnOperationRuns()
{
    state.AutomatikMode = 0x002;
    {
        TForm1::WorkScope work(Form1);
        Form1->autoprog->click();
    }
    QVERIFY(!state.PortOpen);
    Form1->autoprog->click();
    QVERIFY(state.PortOpen);
}

void JobTest::firstTickAsksOnceAndNoSkipsTheStamp()
{
    writeImage(watched_, written_);
    state.AutomatikMode = 0x2BF;
    program_->messages.answers = {false};
    tick();
    tick();
    QCOMPARE(program_->messages.questions, QStringList{QStringLiteral("AVR overwrite?")});
    QVERIFY(!state.PortOpen);
    QCOMPARE(simulatedChip(Chip)->counters.lineOperations, quint64(0));

    // Written anew: asked again; yes programs the chip.
    writeImage(watched_, written_.addSecs(10));
    program_->messages.answers = {true};
    tick();
    QCOMPARE(program_->messages.questions.size(), 2);
    QCOMPARE(simulatedChip(Chip)->flash()[0], Image[0]);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QVERIFY(Form1->Timer1.isActive());
}

void JobTest::withoutQuestionTheTriggerProgramsTheChip()
{
    writeImage(watched_, written_);
    state.AutomatikMode = 0x2BF;
    state.OhneMeldung = true;
    ticks_->readings = 0;
    tick();
    QVERIFY(program_->messages.questions.isEmpty());
    QCOMPARE(simulatedChip(Chip)->flash()[1], Image[1]);
    QVERIFY(ticks_->readings >= 2001);  // the 2 s wait came first
}

void JobTest::missingFileFailsTheReloadOnceOnly()
{
    state.AutomatikMode = 0x2BF;
    program_->messages.answers = {true};
    tick();
    QCOMPARE(program_->messages.questions.size(), 1);
    QCOMPARE(program_->messages.errors, QStringList{QStringLiteral("Datei nicht gefunden.")});
    QVERIFY(state.PortOpen);                             // opened before the failing step
    QCOMPARE(simulatedChip(Chip)->counters.chipErases, quint64(0));  // nothing after it ran
    QVERIFY(!state.SilentLoad);
    QVERIFY(Form1->Timer1.isActive());

    tick();
    QCOMPARE(program_->messages.questions.size(), 1);
    QCOMPARE(program_->messages.errors.size(), 1);

    writeImage(watched_, written_);
    program_->messages.answers = {true};
    tick();
    QCOMPARE(program_->messages.questions.size(), 2);
    QCOMPARE(simulatedChip(Chip)->flash()[2], Image[2]);
}

void JobTest::fileChangeDuringAnOperationWaitsForItsEnd()
{
    writeImage(watched_, written_);
    state.AutomatikMode = 0x2BF;
    state.OhneMeldung = true;
    Form1->Button2Click();
    Form1->Chip1Click();
    const quint64 erasesBefore = simulatedChip(Chip)->counters.chipErases;

    bool tickedDuringRead = false;
    QTimer::singleShot(0, [&] {
        tickedDuringRead = state.FlashEnd > 0 && Form1->grid->isReadOnly();
        tick();
    });
    Form1->Button10->click();
    QVERIFY(tickedDuringRead);
    QCOMPARE(simulatedChip(Chip)->counters.chipErases, erasesBefore);
    QCOMPARE(state.FileDateSeen, 0);

    tick();  // the first tick after the read
    QCOMPARE(simulatedChip(Chip)->counters.chipErases, erasesBefore + 1);
    QCOMPARE(simulatedChip(Chip)->flash()[3], Image[3]);
}

QTEST_MAIN(JobTest)
#include "test_job.moc"
