// The job runner's order of steps, its guarantees on the error path and
// its refusal of a file that changes around the reload, the file date
// stamp, and the file-date trigger's decisions.
#include "auto/filestamp.h"
#include "auto/filetrigger.h"
#include "auto/jobrunner.h"
#include "auto/wallclock.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/state.h"
#include "support/fixtures.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Commands that only note that they ran (a report in the progress panel
// as its text in brackets); a step can also act on the watched file.
struct StepLog {
    // Names of the commands in the order they ran. Tests join them with spaces and compare the
    // result to whole expected strings, so an extra or missing step fails the comparison.
    QStringList steps;
    // Holds state.SilentLoad as it was inside the reload. This lets a test check that the job sets
    // the flag during the reload and still clears it afterwards.
    bool silentDuringReload = false;
    // When set, the reload throws right after it is logged, so the log stops at "reload".
    bool failOnReload = false;
    // The value verifyPassed returns. Whether "lock" follows "passed?" depends on it.
    bool verifyPasses = true;
    // Runs inside portOpen, which is before any reload. onlyAFileStandingStillIsProgrammed uses it
    // to change the file after the trigger has decided.
    std::function<void()> duringOpen;
    // Runs inside openFile, after the reload is logged. A change made here has to be caught by the
    // check that follows the reload.
    std::function<void()> duringReload;

    // Every lambda captures this, so the StepLog must outlive the JobCommands it returns.
    JobCommands commands()
    {
        // Builds a command that only logs its name. The names are string literals, so the captured
        // pointers stay valid.
        const auto note = [this](const char *name) { return [this, name] { steps << QString::fromLatin1(name); }; };
        return {.portOpen =
                    [this] {
                        steps << QStringLiteral("open");
                        if (duringOpen)
                            duringOpen();
                    },
                .findChip = note("find"),
                .openFile =
                    [this] {
                        steps << QStringLiteral("reload");
                        // Read before the possible throw, so the failing-reload test still sees
                        // the flag as it stood during the step.
                        silentDuringReload = state.SilentLoad;
                        if (failOnReload)
                            throw PlatformError(QStringLiteral("Datei nicht gefunden"));
                        if (duringReload)
                            duringReload();
                    },
                .erase = note("erase"),
                .keepEeprom = note("keep"),
                .restoreEeprom = note("restore"),
                .writeFlash = note("write"),
                .verifyFlash = note("verify"),
                .verifyPassed =
                    [this] {
                        // Logged even when the result is false, so the lock rows can show that the
                        // question was asked.
                        steps << QStringLiteral("passed?");
                        return verifyPasses;
                    },
                .lock = note("lock"),
                .portClose = note("close"),
                .repaint = note("repaint"),
                .showProgress = [this](const QString &text) { steps << u'[' + text + u']'; }};
    }
};

// A wall clock that stands at the time the test sets.
class FakeWallClock {
public:
    // now is in nanoseconds since the epoch, the unit nanoseconds() returns. Tests read it
    // directly to date the file.
    explicit FakeWallClock(qint64 start) : now(start) {}
    qint64 now;

private:
    // The installed lambda reads now on each call, so changing now later moves the clock it
    // reports.
    ScopedOverride<WallClock> installed_{replaceableWallClock(), [this] { return now; }};
};

// Converts the milliseconds QDateTime works in to the nanoseconds the wall clock and file times
// use.
constexpr qint64 NanosecondsPerMs = 1'000'000;

// Every job first clears the progress panel: a "verify ok" of the job
// before must not stand for this one.
const QString JobStart = QStringLiteral("[] ");

// Any part below the millisecond is lost. For example, 10:20:30.500 becomes whole milliseconds
// times 1'000'000, ending in 500'000'000.
qint64 nanoseconds(const QDateTime &when)
{
    return when.toMSecsSinceEpoch() * NanosecondsPerMs;
}

// Sets only the modification time, to the nanosecond; UTIME_OMIT leaves the access time as it is.
// For example, 5'123'456'789 ns is split into 5 s and 123'456'789 ns.
void setWritten(const QString &path, qint64 modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified / 1'000'000'000), long(modified % 1'000'000'000)}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The default WriteOnly mode replaces the contents. Passing Append grows the file instead, which
// the GrownTimeKept case relies on.
void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What happens to the watched file while the job runs.
enum class Change { None, Rewritten, GrownTimeKept, Removed };
// AfterTheDecision hooks the change into portOpen, before the reload. DuringTheReload hooks it
// into openFile.
enum class Moment { AfterTheDecision, DuringTheReload };

// The full run of job word 0x2BE, as in the matching stepsRunInBitOrder row.
const QString Programmed = QStringLiteral("open repaint find repaint reload repaint erase repaint write repaint verify "
                                          "repaint close");
// The check fails before the reload, so no reload is logged. The warning still reaches the
// progress panel and the close step still runs.
const QString SkippedBeforeReload = QStringLiteral("open repaint find repaint [") + FileChangingText
                                  + QStringLiteral("] repaint close");
// The reload ran, but the change seen after it stops erase, write and verify. Only close follows.
const QString SkippedAfterReload = QStringLiteral("open repaint find repaint reload [") + FileChangingText
                                 + QStringLiteral("] repaint close");

// Opening with ReadWrite creates the file if it is missing. The time is set as a local QDateTime
// at millisecond precision.
void touch(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

// QTest data columns can hold only registered types, so both enums are declared as metatypes.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Moment)

class JobRunnerTest : public QObject {
    Q_OBJECT
private slots:
    // Clears shared state and the recorded questions and answers before each test, so no answer
    // queued by one test leaks into the next.
    void init()
    {
        resetSharedState();
        messages_ = RecordingMessages{};
    }
    void cleanup() { resetSharedState(); }

    void isBitSet_data();
    void isBitSet();
    void stepsRunInBitOrder_data();
    void stepsRunInBitOrder();
    void lockFollowsOnlyAPassedVerify_data();
    void lockFollowsOnlyAPassedVerify();
    void eraseIsFollowedBy100ms();
    void failingStepEndsTheJobButRestoresTimerAndSilentLoad();
    void onlyAFileStandingStillIsProgrammed_data();
    void onlyAFileStandingStillIsProgrammed();

    void dosDateTimePacking_data();
    void dosDateTimePacking();
    void stampOfMissingOrUnnamedFileIsMinusOne();
    void noRegularFileCountsAsMissing_data();
    void noRegularFileCountsAsMissing();
    void snapshotTakesTheWriteTimeToTheNanosecond();
    void stampFollowsTheFilesWriteTime();

    void triggerAsksOncePerStamp();
    void triggerWithoutQuestion();
    void triggerDisarmedChecksNothing();
    void missingFileStartsNothingUntilItAppears();

private:
    // Declared before messagesInstalled_, so it already exists when its address is installed. init
    // assigns it a new value without replacing the object, so the installed pointer stays valid.
    RecordingMessages messages_;
    ScopedOverride<Messages *> messagesInstalled_{replaceableMessages(), &messages_};
};

void JobRunnerTest::isBitSet_data()
{
    QTest::addColumn<qint32>("word");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("set");
    // The last two rows show that the bit index wraps modulo 32. For example, bit 33 of 2 reads
    // bit 1, which is set.
    QTest::newRow("bit 0 of 1") << 1 << 0 << true;
    QTest::newRow("bit 1 of 1") << 1 << 1 << false;
    QTest::newRow("bit 9 of 0x2BE") << 0x2BE << 9 << true;
    QTest::newRow("bit 31 of -1") << -1 << 31 << true;
    QTest::newRow("bit 32 is bit 0") << 1 << 32 << true;
    QTest::newRow("bit 33 is bit 1") << 2 << 33 << true;
}

void JobRunnerTest::isBitSet()
{
    QFETCH(qint32, word);
    QFETCH(int, bit);
    QFETCH(bool, set);
    // The bit is handed over as a quint8, so indexes up to 255 reach IsBitSet unchanged.
    QCOMPARE(IsBitSet(word, quint8(bit)), set);
}

void JobRunnerTest::stepsRunInBitOrder_data()
{
    QTest::addColumn<qint32>("jobWord");
    QTest::addColumn<QString>("expected");
    // Six repaints appear even when no step runs, as in the 0x001 row. A repaint follows each
    // stage whether or not its step ran.
    QTest::newRow("0x2BE: every step")
        << 0x2BE << "open repaint find repaint reload repaint erase repaint write repaint verify repaint close";
    QTest::newRow("0x0A7: no reload, no erase, no close")
        << 0x0A7 << "open repaint find repaint repaint repaint write repaint verify repaint";
    QTest::newRow("0x140: EEPROM and lock bits have no step")
        << 0x140 << "repaint repaint repaint repaint repaint repaint";
    QTest::newRow("0x001: the trigger bit is no step") << 0x001 << "repaint repaint repaint repaint repaint repaint";
    // keep and restore bracket the erase and the write only when the erase bit is also set. The
    // 0x4A6 row without it logs neither.
    QTest::newRow("0x4B6: the erase keeps the EEPROM, back after the flash")
        << 0x4B6 << "open repaint find repaint repaint keep erase repaint write restore repaint verify repaint";
    QTest::newRow("0x4A6: keeping needs the erase step")
        << 0x4A6 << "open repaint find repaint repaint repaint write repaint verify repaint";
}

void JobRunnerTest::stepsRunInBitOrder()
{
    QFETCH(qint32, jobWord);
    QFETCH(QString, expected);
    // Installed so that any wait the job makes reads the fake tick source and no real time passes.
    FakeTicks ticks;
    state.AutomatikMode = jobWord;
    QTimer timer;
    timer.setInterval(1000);
    StepLog log;
    runJob(log.commands(), timer);
    QCOMPARE(log.steps.join(u' '), JobStart + expected);
    // The timer was never started, yet it runs afterwards. The job leaves the timer running
    // whatever its state was before.
    QVERIFY(timer.isActive());
    QVERIFY(!state.SilentLoad);
}

void JobRunnerTest::lockFollowsOnlyAPassedVerify_data()
{
    QTest::addColumn<qint32>("jobWord");
    QTest::addColumn<int>("lockMode");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("expected");
    const QString open = QStringLiteral("open repaint find repaint repaint repaint write repaint ");
    // Only lock mode 3 brings "passed?". The lock comes after that answer and before the last
    // repaint and close.
    QTest::newRow("passed: locked last") << 0x2A6 << 3 << true << open + "verify passed? lock repaint close";
    QTest::newRow("failed: not locked") << 0x2A6 << 3 << false << open + "verify passed? repaint close";
    // With lock modes 0 and 1 the verify result is never asked for at all.
    QTest::newRow("no lock set") << 0x2A6 << 0 << true << open + "verify repaint close";
    QTest::newRow("mode 1 locks nothing") << 0x2A6 << 1 << true << open + "verify repaint close";
}

void JobRunnerTest::lockFollowsOnlyAPassedVerify()
{
    QFETCH(qint32, jobWord);
    QFETCH(int, lockMode);
    QFETCH(bool, passes);
    QFETCH(QString, expected);
    state.AutomatikMode = jobWord;
    state.JobLockMode = lockMode;
    QTimer timer;
    StepLog log;
    log.verifyPasses = passes;
    runJob(log.commands(), timer);
    QCOMPARE(log.steps.join(u' '), JobStart + expected);
}

void JobRunnerTest::eraseIsFollowedBy100ms()
{
    // Each tick reading here advances the fake clock. The 101 readings counted below cover the
    // pause after the erase.
    FakeTicks ticks(0, 1);
    state.AutomatikMode = 1 << ClearAvrStep;
    QTimer timer;
    StepLog log;
    bool timerStoppedDuringStep = false;
    JobCommands commands = log.commands();
    // Replaces the logged erase with a probe of the timer. The job must have stopped the running
    // timer before its steps begin.
    commands.erase = [&] { timerStoppedDuringStep = !timer.isActive(); };
    timer.start(1000);
    runJob(commands, timer);
    QVERIFY(timerStoppedDuringStep);
    QCOMPARE(ticks.readings, 101);
}

void JobRunnerTest::failingStepEndsTheJobButRestoresTimerAndSilentLoad()
{
    // Every step of 0x2BE is enabled, so the log shows exactly where the failure cut the job
    // short.
    state.AutomatikMode = 0x2BE;
    QTimer timer;
    timer.setInterval(1000);
    StepLog log;
    log.failOnReload = true;
    // The exception reaches the caller, and no repaint or close runs after the failing reload.
    QVERIFY_THROWS_EXCEPTION(PlatformError, runJob(log.commands(), timer));
    QCOMPARE(log.steps.join(u' '), JobStart + QStringLiteral("open repaint find repaint reload"));
    QVERIFY(log.silentDuringReload);
    QVERIFY(!state.SilentLoad);
    // Even on the error path the timer runs again and SilentLoad is cleared.
    QVERIFY(timer.isActive());
}

void JobRunnerTest::onlyAFileStandingStillIsProgrammed_data()
{
    QTest::addColumn<bool>("byTrigger");
    // Rows show a window of one second either side of the clock. 999 ms before or ahead skips the
    // job, while 1000 ms before or 5 s ahead programs.
    QTest::addColumn<qint64>("writtenMsBefore");  // negative: ahead of the clock
    QTest::addColumn<Change>("change");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<qint32>("jobWord");
    QTest::addColumn<QString>("expected");
    const auto none = Moment::AfterTheDecision;
    QTest::newRow("still file, program job") << false << 5000LL << Change::None << none << 0x2BE << Programmed;
    QTest::newRow("still file, trigger") << true << 5000LL << Change::None << none << 0x2BE << Programmed;
    QTest::newRow("written 999 ms before") << false << 999LL << Change::None << none << 0x2BE << SkippedBeforeReload;
    QTest::newRow("written 1 s before") << false << 1000LL << Change::None << none << 0x2BE << Programmed;
    QTest::newRow("dated 999 ms ahead") << false << -999LL << Change::None << none << 0x2BE << SkippedBeforeReload;
    QTest::newRow("dated 5 s ahead") << false << -5000LL << Change::None << none << 0x2BE << Programmed;
    QTest::newRow("rewritten during the reload")
        << true << 5000LL << Change::Rewritten << Moment::DuringTheReload << 0x2BE << SkippedAfterReload;
    QTest::newRow("grown during the reload, time kept")
        << false << 5000LL << Change::GrownTimeKept << Moment::DuringTheReload << 0x2BE << SkippedAfterReload;
    QTest::newRow("removed during the reload")
        << false << 5000LL << Change::Removed << Moment::DuringTheReload << 0x2BE << SkippedAfterReload;
    // Job word 0x0BE has no close step, so the skipped job ends with the repaint after the
    // warning.
    QTest::newRow("rewritten during the reload, no close step")
        << false << 5000LL << Change::Rewritten << Moment::DuringTheReload << 0x0BE
        << QStringLiteral("open repaint find repaint reload [") + FileChangingText + QStringLiteral("] repaint");
    // Growth after a trigger decision is caught before the reload. The matching direct-job row,
    // with no decision snapshot, programs instead.
    QTest::newRow("grown after the trigger decided, time kept")
        << true << 5000LL << Change::GrownTimeKept << Moment::AfterTheDecision << 0x2BE << SkippedBeforeReload;
    QTest::newRow("removed after the trigger decided")
        << true << 5000LL << Change::Removed << Moment::AfterTheDecision << 0x2BE << SkippedBeforeReload;
    QTest::newRow("grown before the reload of program job, time kept")
        << false << 5000LL << Change::GrownTimeKept << Moment::AfterTheDecision << 0x2BE << Programmed;
}

void JobRunnerTest::onlyAFileStandingStillIsProgrammed()
{
    QFETCH(bool, byTrigger);
    QFETCH(qint64, writtenMsBefore);
    QFETCH(Change, change);
    QFETCH(Moment, moment);
    QFETCH(qint32, jobWord);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    state.LastFile = dir.filePath(QStringLiteral("image.rom"));
    // A fixed clock with half a second past the minute, so the offsets below land on exact
    // nanoseconds.
    FakeWallClock clock(nanoseconds(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 500))));
    FakeTicks ticks;
    writeFile(state.LastFile, "000000:C00D\r\n");
    // For example, with writtenMsBefore 999 the file is dated 999'000'000 ns before now. A
    // negative value dates it ahead of the clock.
    const qint64 written = clock.now - writtenMsBefore * NanosecondsPerMs;
    setWritten(state.LastFile, written);
    // Taken after the date is set, so it matches what the trigger will read.
    const qint32 stamp = fileDateStamp(state.LastFile);

    StepLog log;
    const std::function<void()> act = [&] {
        switch (change) {
        case Change::None:
            break;
        case Change::Rewritten:
            writeFile(state.LastFile, "000000:C00D\r\n000001:EF0F\r\n");
            setWritten(state.LastFile, clock.now);
            break;
        case Change::GrownTimeKept:
            writeFile(state.LastFile, "000001:EF0F\r\n", QIODevice::Append);
            setWritten(state.LastFile, written);
            break;
        case Change::Removed:
            QVERIFY(QFile::remove(state.LastFile));
            break;
        }
    };
    (moment == Moment::AfterTheDecision ? log.duringOpen : log.duringReload) = act;
    QTimer timer;
    timer.setInterval(1000);
    state.AutomatikMode = jobWord;
    if (byTrigger) {
        // Sets the trigger bit. OhneMeldung skips the question, so the trigger runs the job
        // straight away.
        state.AutomatikMode |= 1 << TriggerArmed;
        state.OhneMeldung = true;
        checkFileTrigger([&] {
            // Inside the trigger's callback the trigger has recorded the file it acted on.
            QVERIFY(fileActedOn().has_value());
            runJob(log.commands(), timer);
        });
    } else {
        state.FileDateSeen = stamp;  // as though the trigger had acted on this file
        runJob(log.commands(), timer);
    }

    QCOMPARE(log.steps.join(u' '), JobStart + expected);
    // A skipped job leaves the trigger to act again, even on the same stamp.
    QCOMPARE(state.FileDateSeen, expected.contains(FileChangingText) ? 0 : stamp);
    // Cleared once the job returns, whether it programmed or skipped.
    QVERIFY(!fileActedOn());
    QVERIFY(!state.SilentLoad);
    QVERIFY(timer.isActive());
}

void JobRunnerTest::dosDateTimePacking_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<qint32>("stamp");
    // Stamps keep time in two-second slots. Dates outside the years 1980 to 2107 give -1.
    QTest::newRow("1980-01-01 00:00:00") << QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0)) << qint32(0x00210000);
    // 0x5D8E2DD9 is 2026-12-14 05:46:50 (and :51).
    QTest::newRow("2026-12-14 05:46:51") << QDateTime(QDate(2026, 12, 14), QTime(5, 46, 51)) << qint32(0x5D8E2DD9);
    QTest::newRow("odd second shares the slot")
        << QDateTime(QDate(2026, 12, 14), QTime(5, 46, 50)) << qint32(0x5D8E2DD9);
    QTest::newRow("before 1980") << QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)) << -1;
    QTest::newRow("after 2107") << QDateTime(QDate(2108, 1, 1), QTime(0, 0, 0)) << -1;
}

void JobRunnerTest::dosDateTimePacking()
{
    QFETCH(QDateTime, local);
    QFETCH(qint32, stamp);
    QCOMPARE(dosDateTime(local), stamp);
}

void JobRunnerTest::stampOfMissingOrUnnamedFileIsMinusOne()
{
    QTemporaryDir dir;
    // An empty name, a missing file and a directory all give -1.
    QCOMPARE(fileDateStamp(QString()), -1);
    QCOMPARE(fileDateStamp(dir.filePath(QStringLiteral("missing.rom"))), -1);
    // Asking for the stamp does not create the file.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.rom"))));
    QCOMPARE(fileDateStamp(dir.path()), -1);
}

void JobRunnerTest::noRegularFileCountsAsMissing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("unnamed") << QString();
    QTest::newRow("missing") << QStringLiteral("missing.rom");
    QTest::newRow("directory") << QStringLiteral(".");
    QTest::newRow("device") << QStringLiteral("/dev/null");
    QTest::newRow("pipe") << QStringLiteral("pipe");
}

void JobRunnerTest::noRegularFileCountsAsMissing()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // The pipe is made in every row, though only the "pipe" row watches it.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Held open at both ends, so that a read opening it would not wait for
    // a writer: the test ends either way.
    const int bothEnds = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(bothEnds >= 0);
    // Empty and absolute paths are kept as they are. Others are placed in the temporary directory,
    // so "." means the directory itself.
    const QString watched = path.isEmpty() || path.startsWith(u'/') ? path : dir.filePath(path);

    // Anything that is not a regular file gives the default snapshot, the same as a missing file.
    QCOMPARE(fileSnapshot(watched), FileSnapshot{});
    QCOMPARE(fileDateStamp(watched), -1);
    ::close(bothEnds);
}

void JobRunnerTest::snapshotTakesTheWriteTimeToTheNanosecond()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.rom"));
    writeFile(path, "000000:C00D\r\n");
    const qint64 written = nanoseconds(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30))) + 123'456'789;
    setWritten(path, written);
    // The snapshot keeps the full nanoseconds and the byte size, 13 for the one line with its CR
    // LF. The stamp below drops them.
    QCOMPARE(fileSnapshot(path), (FileSnapshot{.regular = true, .modified = written, .size = 13}));
    QCOMPARE(fileDateStamp(path), 0x5C64528F);  // 2026-03-04 10:20:30
}

void JobRunnerTest::stampFollowsTheFilesWriteTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.rom"));
    const QDateTime when(QDate(2026, 3, 4), QTime(10, 20, 30));
    // 0x5C64528F is 2026-03-04 10:20:30 (and :31), 0x5C645290 is 10:20:32.
    touch(path, when);
    QCOMPARE(fileDateStamp(path), 0x5C64528F);
    // touch sets local times, as the stamp reads them.
    touch(path, when.addSecs(1));  // same 2-second slot
    QCOMPARE(fileDateStamp(path), 0x5C64528F);
    touch(path, when.addSecs(2));
    QCOMPARE(fileDateStamp(path), 0x5C645290);
}

void JobRunnerTest::triggerAsksOncePerStamp()
{
    QTemporaryDir dir;
    state.LastFile = dir.filePath(QStringLiteral("image.rom"));
    state.AutomatikMode = 1;
    const QDateTime when(QDate(2026, 3, 4), QTime(10, 20, 30));
    touch(state.LastFile, when);
    int jobs = 0;
    FakeTicks ticks;

    // The first answer is No: the stamp is recorded, but no job runs.
    messages_.answers = {false};
    checkFileTrigger([&] { ++jobs; });  // the first check always counts as a change
    QCOMPARE(messages_.questions, QStringList{QStringLiteral("AVR overwrite?")});
    QCOMPARE(state.FileDateSeen, 0x5C64528F);  // 2026-03-04 10:20:30
    QCOMPARE(jobs, 0);

    checkFileTrigger([&] { ++jobs; });  // "&No" skipped this stamp for good
    QCOMPARE(messages_.questions.size(), 1);

    touch(state.LastFile, when.addSecs(1));  // the same 2-second slot
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(messages_.questions.size(), 1);

    // Four seconds later lies in a new slot, so the trigger asks again, and this time the answer
    // is Yes.
    touch(state.LastFile, when.addSecs(4));
    messages_.answers = {true};
    // Reset so that only the wait before this job is counted.
    ticks.readings = 0;
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(messages_.questions.size(), 2);
    QCOMPARE(jobs, 1);
    QCOMPARE(ticks.readings, 2001);  // the 2 s wait before the job
}

void JobRunnerTest::triggerWithoutQuestion()
{
    QTemporaryDir dir;
    state.LastFile = dir.filePath(QStringLiteral("image.rom"));
    touch(state.LastFile, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    state.AutomatikMode = 1;
    // With OhneMeldung set, the job runs without any question.
    state.OhneMeldung = true;
    FakeTicks ticks;
    int jobs = 0;
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 1);
    QVERIFY(messages_.questions.isEmpty());
}

void JobRunnerTest::triggerDisarmedChecksNothing()
{
    // Bit 0, the trigger bit, is clear in 0x2BE. The trigger therefore reads no file date and
    // leaves both fields at 0.
    state.AutomatikMode = 0x2BE;
    state.OhneMeldung = true;
    int jobs = 0;
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 0);
    QCOMPARE(state.FileDateNow, 0);
    QCOMPARE(state.FileDateSeen, 0);
}

void JobRunnerTest::missingFileStartsNothingUntilItAppears()
{
    QTemporaryDir dir;
    state.LastFile = dir.filePath(QStringLiteral("later.rom"));
    state.AutomatikMode = 1;
    FakeTicks ticks;
    int jobs = 0;
    checkFileTrigger([&] { ++jobs; });
    // -1 records the missing file. The second check sees no change, so it asks nothing and does
    // not wait.
    QCOMPARE(state.FileDateSeen, -1);
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 0);
    QVERIFY(messages_.questions.isEmpty());
    QCOMPARE(ticks.readings, 0);  // no wait either

    // The file's appearance is a change, so it brings a question and, after Yes, a job.
    touch(state.LastFile, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    messages_.answers = {true};
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(messages_.questions.size(), 1);
    QCOMPARE(jobs, 1);

    // Gone again, and back with the same stamp: a change all the same.
    QVERIFY(QFile::remove(state.LastFile));
    // This check records the missing state as -1. That is why the file's return with its old stamp
    // counts as a change.
    checkFileTrigger([&] { ++jobs; });
    touch(state.LastFile, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    messages_.answers = {true};
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 2);
}

QTEST_MAIN(JobRunnerTest)
#include "test_jobrunner.moc"
