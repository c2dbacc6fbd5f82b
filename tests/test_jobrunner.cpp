// The job runner's order of steps and its guarantees on the error path,
// the file date stamp, and the file-date trigger's decisions.
#include "auto/filestamp.h"
#include "auto/filetrigger.h"
#include "auto/jobrunner.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/state.h"
#include "support/fixtures.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Commands that only note that they ran.
struct StepLog {
    QStringList steps;
    bool silentDuringReload = false;
    bool failOnReload = false;

    JobCommands commands()
    {
        const auto note = [this](const char *name) { return [this, name] { steps << QString::fromLatin1(name); }; };
        return {.portOpen = note("open"),
                .findChip = note("find"),
                .openFile =
                    [this] {
                        steps << QStringLiteral("reload");
                        silentDuringReload = state.SilentLoad;
                        if (failOnReload)
                            throw PlatformError(QStringLiteral("Datei nicht gefunden"));
                    },
                .erase = note("erase"),
                .writeFlash = note("write"),
                .verifyFlash = note("verify"),
                .portClose = note("close"),
                .repaint = note("repaint")};
    }
};

void touch(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

class JobRunnerTest : public QObject {
    Q_OBJECT
private slots:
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
    void eraseIsFollowedBy100ms();
    void failingStepEndsTheJobButRestoresTimerAndSilentLoad();

    void dosDateTimePacking_data();
    void dosDateTimePacking();
    void stampOfMissingOrUnnamedFileIsMinusOne();
    void stampFollowsTheFilesWriteTime();

    void triggerAsksOncePerStamp();
    void triggerWithoutQuestion();
    void triggerDisarmedChecksNothing();
    void missingFileTriggersOnceThenAgainWhenCreated();

private:
    RecordingMessages messages_;
    ScopedOverride<Messages *> messagesInstalled_{replaceableMessages(), &messages_};
};

void JobRunnerTest::isBitSet_data()
{
    QTest::addColumn<qint32>("word");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("set");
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
    QCOMPARE(IsBitSet(word, quint8(bit)), set);
}

void JobRunnerTest::stepsRunInBitOrder_data()
{
    QTest::addColumn<qint32>("jobWord");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0x2BE: every step")
        << 0x2BE << "open repaint find repaint reload repaint erase repaint write repaint verify repaint close";
    QTest::newRow("0x0A7: no reload, no erase, no close")
        << 0x0A7 << "open repaint find repaint repaint repaint write repaint verify repaint";
    QTest::newRow("0x140: EEPROM and lock bits have no step")
        << 0x140 << "repaint repaint repaint repaint repaint repaint";
    QTest::newRow("0x001: the trigger bit is no step") << 0x001 << "repaint repaint repaint repaint repaint repaint";
}

void JobRunnerTest::stepsRunInBitOrder()
{
    QFETCH(qint32, jobWord);
    QFETCH(QString, expected);
    FakeTicks ticks;
    state.AutomatikMode = jobWord;
    QTimer timer;
    timer.setInterval(1000);
    StepLog log;
    runJob(log.commands(), timer);
    QCOMPARE(log.steps.join(u' '), expected);
    QVERIFY(timer.isActive());
    QVERIFY(!state.SilentLoad);
}

void JobRunnerTest::eraseIsFollowedBy100ms()
{
    FakeTicks ticks(0, 1);
    state.AutomatikMode = 1 << ClearAvrStep;
    QTimer timer;
    StepLog log;
    bool timerStoppedDuringStep = false;
    JobCommands commands = log.commands();
    commands.erase = [&] { timerStoppedDuringStep = !timer.isActive(); };
    timer.start(1000);
    runJob(commands, timer);
    QVERIFY(timerStoppedDuringStep);
    QCOMPARE(ticks.readings, 101);
}

void JobRunnerTest::failingStepEndsTheJobButRestoresTimerAndSilentLoad()
{
    state.AutomatikMode = 0x2BE;
    QTimer timer;
    timer.setInterval(1000);
    StepLog log;
    log.failOnReload = true;
    QVERIFY_THROWS_EXCEPTION(PlatformError, runJob(log.commands(), timer));
    QCOMPARE(log.steps.join(u' '), QStringLiteral("open repaint find repaint reload"));
    QVERIFY(log.silentDuringReload);
    QVERIFY(!state.SilentLoad);
    QVERIFY(timer.isActive());
}

void JobRunnerTest::dosDateTimePacking_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<qint32>("stamp");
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
    QCOMPARE(fileDateStamp(QString()), -1);
    QCOMPARE(fileDateStamp(dir.filePath(QStringLiteral("missing.rom"))), -1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.rom"))));
    QCOMPARE(fileDateStamp(dir.path()), -1);
}

void JobRunnerTest::stampFollowsTheFilesWriteTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.rom"));
    const QDateTime when(QDate(2026, 3, 4), QTime(10, 20, 30));
    // 0x5C64528F is 2026-03-04 10:20:30 (and :31), 0x5C645290 is 10:20:32.
    touch(path, when);
    QCOMPARE(fileDateStamp(path), 0x5C64528F);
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

    messages_.answers = {false};
    checkFileTrigger([&] { ++jobs; });  // the first check always counts as a change
    QCOMPARE(messages_.questions, QStringList{QStringLiteral("AVR overwrite?")});
    QCOMPARE(state.FileDateSeen, 0x5C64528F);  // 2026-03-04 10:20:30
    QCOMPARE(jobs, 0);

    checkFileTrigger([&] { ++jobs; });  // "&Nein" skipped this stamp for good
    QCOMPARE(messages_.questions.size(), 1);

    touch(state.LastFile, when.addSecs(1));  // the same 2-second slot
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(messages_.questions.size(), 1);

    touch(state.LastFile, when.addSecs(4));
    messages_.answers = {true};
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
    state.OhneMeldung = true;
    FakeTicks ticks;
    int jobs = 0;
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 1);
    QVERIFY(messages_.questions.isEmpty());
}

void JobRunnerTest::triggerDisarmedChecksNothing()
{
    state.AutomatikMode = 0x2BE;
    state.OhneMeldung = true;
    int jobs = 0;
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 0);
    QCOMPARE(state.FileDateNow, 0);
    QCOMPARE(state.FileDateSeen, 0);
}

void JobRunnerTest::missingFileTriggersOnceThenAgainWhenCreated()
{
    QTemporaryDir dir;
    state.LastFile = dir.filePath(QStringLiteral("later.rom"));
    state.AutomatikMode = 1;
    state.OhneMeldung = true;
    FakeTicks ticks;
    int jobs = 0;
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(state.FileDateSeen, -1);
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 1);
    touch(state.LastFile, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    checkFileTrigger([&] { ++jobs; });
    QCOMPARE(jobs, 2);
}

QTEST_MAIN(JobRunnerTest)
#include "test_jobrunner.moc"
