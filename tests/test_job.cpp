// "program job" and the file-date trigger through the main window, with a
// simulated chip on the port and a watched word-list file.
#include "auto/jobrunner.h"
#include "auto/wallclock.h"
#include "buffer/flashgrid.h"
#include "core/errors.h"
#include "core/state.h"
#include "dialogs/form6.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Chip = QStringLiteral("AT90S2313");

// A short program image as a word-list file: words 0 to 3.
const QList<quint16> Image = {0xC00D, 0xEF0F, 0x1234, 0x0001};

// Words by address as a word-list file, last written at `when`.
void writeWords(const QString &path, const QMap<int, quint16> &words, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (auto word = words.begin(); word != words.end(); ++word)
        file.write(QStringLiteral("%1:%2\r\n")
                       .arg(word.key(), 6, 16, QLatin1Char('0'))
                       .arg(word.value(), 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .toLatin1());
    file.close();
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The first `count` words of Image.
QMap<int, quint16> imageWords(int count = int(Image.size()))
{
    QMap<int, quint16> words;
    for (int address = 0; address < count; ++address)
        words.insert(address, Image[address]);
    return words;
}

void writeImage(const QString &path, const QDateTime &when)
{
    writeWords(path, imageWords(), when);
}

qint64 nanoseconds(const QDateTime &when)
{
    return when.toMSecsSinceEpoch() * 1'000'000;
}

// A wall clock that stands at the time the test sets.
class FakeWallClock {
public:
    explicit FakeWallClock(const QDateTime &start) : now(nanoseconds(start)) {}
    qint64 now;

private:
    ScopedOverride<WallClock> installed_{replaceableWallClock(), [this] { return now; }};
};

// A build writing the watched file while the reload's information box is
// up (a box waits for the user, and other programs run meanwhile).
class WriterDuringBox : public RecordingMessages {
public:
    void information(const QString &text) override
    {
        RecordingMessages::information(text);
        if (write)
            std::exchange(write, {})();
    }
    std::function<void()> write;
};

// Notes whether anything opens a pipe for reading while the probe lives.
// It opens the writing end again and again, which succeeds only while a
// reader holds the pipe, and so also frees a reader waiting in its open.
class PipeReaderProbe {
public:
    explicit PipeReaderProbe(const QString &path)
        : thread_([this, name = QFile::encodeName(path)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      readerSeen = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    std::atomic<bool> readerSeen = false;

private:
    std::jthread thread_;
};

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

}  // namespace

class JobTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyStepProgramsTheWatchedImage();
    void everyStepProgramsAPagedChip_data();
    void everyStepProgramsAPagedChip();
    void toolchainHexFileIsProgrammedByteExact();
    void brokenHexFileIsNeverProgrammed();
    void findWithoutReloadWritesTheBlankGrid();
    void eepromAndLockBitsPerformNoStep();
    void programJobIsRefusedWhileAnOperationRuns();
    void firstTickAsksOnceAndNoSkipsTheStamp();
    void withoutQuestionTheTriggerProgramsTheChip();
    void missingFileStartsNothingUntilItAppears();
    void pipeAsWatchedFileStartsNothing();
    void fileRewrittenDuringTheReloadIsSkippedThenProgrammed();
    void fileWrittenJustBeforeIsSkippedThenProgrammed();
    void fileChangeDuringAnOperationWaitsForItsEnd();

private:
    std::unique_ptr<ProgramFixture> program_;
    std::unique_ptr<FakeTicks> ticks_;
    std::unique_ptr<FakeWallClock> wall_;
    QTemporaryDir dir_;
    QString watched_;
    const QDateTime written_{QDate(2026, 12, 1), QTime(9, 30, 0)};
};

void JobTest::init()
{
    program_ = std::make_unique<ProgramFixture>();
    ticks_ = std::make_unique<FakeTicks>();
    // A minute after now: the files the tests write stand still already.
    wall_ = std::make_unique<FakeWallClock>(std::max(QDateTime::currentDateTime(), written_).addSecs(60));
    Form1->Timer1.stop();  // the test ticks by hand
    watched_ = dir_.filePath(QStringLiteral("image.rom"));
    QFile::remove(watched_);
    state.ComPort = SimPortPrefix + Chip;
    state.LastFile = watched_;
}

void JobTest::cleanup()
{
    wall_.reset();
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
    QVERIFY(Form1->panelText(TForm1::PortPanel).endsWith(QStringLiteral(": close")));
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
    const WindowLanguage german(germanLocale());  // the specified German texts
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

void JobTest::everyStepProgramsAPagedChip_data()
{
    QTest::addColumn<QString>("paged");
    QTest::newRow("ATmega103") << "ATmega103";
    QTest::newRow("ATmega328P, RDY/BSY polled") << "ATmega328P";
    QTest::newRow("ATtiny85, RDY/BSY polled") << "ATtiny85";
}

void JobTest::everyStepProgramsAPagedChip()
{
    QFETCH(QString, paged);
    writeImage(watched_, written_);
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

void JobTest::missingFileStartsNothingUntilItAppears()
{
    state.AutomatikMode = 0x2BF;
    program_->messages.answers = {true};
    tick();
    tick();
    QVERIFY(program_->messages.questions.isEmpty());
    QVERIFY(program_->messages.errors.isEmpty());
    QVERIFY(!state.PortOpen);
    QCOMPARE(simulatedChip(Chip)->counters.lineOperations, quint64(0));
    QCOMPARE(state.FileDateSeen, -1);
    QVERIFY(Form1->Timer1.isActive());

    writeImage(watched_, written_);
    tick();
    QCOMPARE(program_->messages.questions.size(), 1);
    QCOMPARE(simulatedChip(Chip)->flash()[2], Image[2]);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
}

void JobTest::pipeAsWatchedFileStartsNothing()
{
    QCOMPARE(::mkfifo(QFile::encodeName(watched_).constData(), 0600), 0);
    state.AutomatikMode = 0x2BF;
    state.OhneMeldung = true;
    bool opened = false;
    {
        PipeReaderProbe probe(watched_);
        tick();
        opened = probe.readerSeen;
    }
    QVERIFY(!opened);
    QCOMPARE(state.FileDateSeen, -1);
    QVERIFY(!state.PortOpen);
    QCOMPARE(simulatedChip(Chip)->counters.lineOperations, quint64(0));
    QVERIFY(program_->messages.errors.isEmpty());
    QVERIFY(Form1->Timer1.isActive());
}

void JobTest::fileRewrittenDuringTheReloadIsSkippedThenProgrammed()
{
    // When the reload reads the file it still holds the previous build, one
    // word too long for the chip; while the reload's box about that word is
    // up, the build writes the new image, within the same 2-second stamp.
    QMap<int, quint16> previous{{0, 0xCFFF}, {1, 0x0000}, {0x400, 0x9508}};
    writeWords(watched_, previous, written_);
    WriterDuringBox messages;
    messages.write = [&] { writeImage(watched_, written_.addMSecs(500)); };
    const ScopedOverride installed(replaceableMessages(), static_cast<Messages *>(&messages));
    SimChip *chip = simulatedChip(Chip);
    std::fill(chip->flash().begin(), chip->flash().end(), 0x0F0F);
    state.AutomatikMode = 0x2BF;
    state.OhneMeldung = true;

    tick();
    QCOMPARE(messages.informations.size(), 1);
    QCOMPARE(chip->counters.chipErases, quint64(0));
    QCOMPARE(chip->counters.flashWrites, quint64(0));
    QCOMPARE(chip->flash()[0], quint16(0x0F0F));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), FileChangingText);
    QVERIFY(!state.PortOpen);  // "close Com" ran all the same
    QVERIFY(!state.SilentLoad);
    QVERIFY(Form1->Timer1.isActive());

    tick();  // the same stamp as the one skipped
    for (int address = 0; address < Image.size(); ++address)
        QCOMPARE(chip->flash()[address], Image[address]);
    QCOMPARE(chip->flash()[Image.size()], quint16(0xFFFF));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QCOMPARE(messages.informations.size(), 1);
    QVERIFY(messages.errors.isEmpty());
}

void JobTest::fileWrittenJustBeforeIsSkippedThenProgrammed()
{
    // "program job" a moment after a build has written half the image; the
    // build goes on writing within the same 2-second stamp.
    wall_->now = nanoseconds(written_.addMSecs(900));
    writeWords(watched_, imageWords(2), written_.addMSecs(600));
    SimChip *chip = simulatedChip(Chip);
    std::fill(chip->flash().begin(), chip->flash().end(), 0x0F0F);
    state.AutomatikMode = 0x2BF;
    state.OhneMeldung = true;

    Form1->autoprog->click();
    QCOMPARE(chip->counters.chipErases, quint64(0));
    QCOMPARE(chip->counters.flashWrites, quint64(0));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), FileChangingText);
    QVERIFY(!state.PortOpen);

    writeImage(watched_, written_.addMSecs(800));
    wall_->now += 1'000'000'000;
    tick();
    for (int address = 0; address < Image.size(); ++address)
        QCOMPARE(chip->flash()[address], Image[address]);
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QVERIFY(program_->messages.errors.isEmpty());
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
        tickedDuringRead = Form1->FlashEnd() > 0 && Form1->grid->isReadOnly();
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
