// A write programs the words its file names and a verify reads those: a
// boot loader goes in beside the application already on the chip, the
// words between a file's records keep what the chip held, and a small
// program on a large chip costs its own words, not the chip's.

#include "buffer/flashgrid.h"
#include "cli/chipwork.h"
#include "cli/commandline.h"
#include "core/state.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/lineops.h"
#include "support/programrun.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Bytes that differ from erased flash and from each other.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char(i * 7 + seed);
    return bytes;
}

// The flash as a chip file holds it: these bytes at these byte addresses,
// erased (0xFF) elsewhere.
QByteArray flashHolding(int flashBytes, const QList<std::pair<int, QByteArray>> &parts)
{
    QByteArray flash(flashBytes, char(0xFF));
    for (const auto &[byteAddress, bytes] : parts)
        flash.replace(byteAddress, bytes.size(), bytes);
    return flash;
}

// Before a verify, a frame checks that the lock bits let the flash be read.
constexpr quint64 OpsToCheckTheLock = OpsPerCheckedFrame + OpsPerInstruction;

}  // namespace

class NamedWordsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { runner_.emplace(); }
    void aBootLoaderGoesInBesideTheApplication_data();
    void aBootLoaderGoesInBesideTheApplication();
    void wordsBetweenRecordsKeepWhatTheChipHeld_data();
    void wordsBetweenRecordsKeepWhatTheChipHeld();
    void aSmallProgramOnALargeChipCostsItsOwnWords();
    void theWindowsVerifyCoversWhatItsWriteCovered_data();
    void theWindowsVerifyCoversWhatItsWriteCovered();

private:
    QString file(const QString &name, const QByteArray &bytes) { return writeFileIn(files_, name, bytes); }

    std::optional<ProgramRunner> runner_;
    QTemporaryDir files_;
};

// The application is written with an erase; the boot loader, 64 bytes at
// 0x7E00, without one. The chip then holds both, and the boot loader's
// verify reads its own words.
void NamedWordsTest::aBootLoaderGoesInBesideTheApplication_data()
{
    QTest::addColumn<QStringList>("bootLine");
    QTest::newRow("-D -U flash:w") << QStringList{"-c", "ponyser", "-p", "m328p", "-D", "-U", "flash:w:%1:i", "-P"};
    QTest::newRow("--write --verify") << QStringList{"--chip", "ATmega328P", "--write", "%1", "--verify", "--port"};
}

void NamedWordsTest::aBootLoaderGoesInBesideTheApplication()
{
    QFETCH(QStringList, bootLine);
    const QString chip = QStringLiteral("ATmega328P");
    const QByteArray application = pattern(600, 3);
    const QByteArray bootLoader = pattern(64, 11);
    const QString app = file(QStringLiteral("app.hex"), intelHexRecords(0, application) + IntelHexEndRecord);
    const QString boot = file(QStringLiteral("boot.hex"), intelHexRecords(0x7E00, bootLoader) + IntelHexEndRecord);

    ProgramRunner::Run result = runner_->run({"-p", "m328p", "-P", "sim:" + chip, "-U", "flash:w:" + app + ":i"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains("write: 300 words in 5 pages (0000-012B)\nverify: 300 words ok\n"),
             qPrintable(result.out));

    bootLine.replaceInStrings(QStringLiteral("%1"), boot);
    result = runner_->run(bootLine << "sim:" + chip);
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    QVERIFY2(!result.out.contains(QStringLiteral("erase")), qPrintable(result.out));
    QVERIFY2(result.out.contains("write: 32 words in 1 page (3F00-3F1F)\nverify: 32 words ok\n"),
             qPrintable(result.out));
    QCOMPARE(runner_->chipFlash(chip), flashHolding(0x8000, {{0, application}, {0x7E00, bootLoader}}));
}

// A file naming words 0 to 3 and 8 to 11, written without an erase over a
// chip that holds a table at words 4 to 7: the table stays, and the verify
// reads the file's words only. On a paged chip all of them share a page.
void NamedWordsTest::wordsBetweenRecordsKeepWhatTheChipHeld_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("flashBytes");
    QTest::addColumn<QString>("written");
    QTest::newRow("byte by byte") << "AT90S8515" << 0x2000 << "write: 8 words (0000-0003, 0008-000B)";
    QTest::newRow("in a page") << "ATmega328P" << 0x8000 << "write: 8 words in 1 page (0000-0003, 0008-000B)";
}

void NamedWordsTest::wordsBetweenRecordsKeepWhatTheChipHeld()
{
    QFETCH(QString, chip);
    QFETCH(int, flashBytes);
    QFETCH(QString, written);
    const QByteArray first = pattern(8, 1);
    const QByteArray table = pattern(8, 40);
    const QByteArray second = pattern(8, 90);
    runner_->setChipFlash(chip, flashHolding(flashBytes, {{8, table}}));
    const QString gaps = file(QStringLiteral("gaps.hex"),
                              intelHexRecords(0, first) + intelHexRecords(16, second) + IntelHexEndRecord);

    const ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--write", gaps, "--verify"});

    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    QVERIFY2(result.out.contains(written + "\nverify: 8 words ok\n"), qPrintable(result.out));
    QCOMPARE(runner_->chipFlash(chip), flashHolding(flashBytes, {{0, first}, {8, table}, {16, second}}));
}

// 300 words at 0 and a 64-word boot loader at FE00 on an ATmega1284P
// (65,536 words, pages of 128): the write loads the four pages that hold
// them and the verify reads their 364 words.
void NamedWordsTest::aSmallProgramOnALargeChipCostsItsOwnWords()
{
    QTemporaryDir store;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    resetSimulatedChips();
    useChipTableForSimulatedChips();
    FakeTicks ticks;
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega1284P"));
    const QByteArray program = pattern(600, 5);
    const QByteArray bootLoader = pattern(128, 9);
    const QString image = file(QStringLiteral("small.hex"),
                               intelHexRecords(0, program) + intelHexRecords(0x1FC00, bootLoader) + IntelHexEndRecord);
    char *said = nullptr;
    size_t saidSize = 0;
    std::FILE *out = ::open_memstream(&said, &saidSize);
    std::FILE *err = std::fopen("/dev/null", "w");

    const int status = runChipWork(parseCommandLine({QStringLiteral("ferrowick"), QStringLiteral("--port"),
                                                     QStringLiteral("sim:ATmega1284P"), QStringLiteral("--write"),
                                                     image, QStringLiteral("--verify")}),
                                   out, err);
    std::fclose(err);
    std::fclose(out);
    const QString text = QString::fromLocal8Bit(said, qsizetype(saidSize));
    std::free(said);

    QCOMPARE(status, 0);
    QVERIFY2(text.endsWith(
                 QStringLiteral("write: 364 words in 4 pages (0000-012B, FE00-FE3F)\nverify: 364 words ok\n")),
             qPrintable(text));
    constexpr quint64 NamedWords = 300 + 64;
    constexpr quint64 Pages = 3 + 1;
    constexpr quint64 LoadedWords = Pages * 128;
    QCOMPARE(chip.counters.flashWrites, 2 * LoadedWords);
    QCOMPARE(chip.counters.pageWrites, Pages);
    QCOMPARE(chip.counters.flashReads, 2 * NamedWords);
    QCOMPARE(chip.counters.lineOperations, OpsToIdentify + 2 * OpsPerCheckedFrame + OpsPerWordWritten * LoadedWords
                                               + OpsPerPageWrite * Pages + OpsPerPoll * chip.counters.readyPolls
                                               + OpsToCheckTheLock + OpsPerWordRead * NamedWords);
    QCOMPARE(chip.flash()[0x12B], quint16(quint8(program[0x257]) << 8 | quint8(program[0x256])));
    QCOMPARE(chip.flash()[0xFE3F], quint16(quint8(bootLoader[0x7F]) << 8 | quint8(bootLoader[0x7E])));
    QCOMPARE(chip.flash()[0x12C], quint16(0xFFFF));
}

// The window's write ends at the end trigger; its verify reads up to the
// same word, whatever the paging loaded, and "program ALL" covers the chip.
void NamedWordsTest::theWindowsVerifyCoversWhatItsWriteCovered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("programAll");
    QTest::addColumn<int>("verified");

    const QByteArray gaps = intelHexRecords(0, pattern(8, 1)) + intelHexRecords(0x200, pattern(8, 2))
                          + IntelHexEndRecord;
    QByteArray words;
    for (int address : {0, 1, 2, 0x40, 0x41})
        words += QByteArray::number(address, 16).rightJustified(6, '0') + ':'
               + QByteArray::number(0x1000 + address, 16).rightJustified(4, '0') + "\r\n";
    // The last image word, then 19 blank words.
    QTest::newRow("a file with a gap") << "gaps.hex" << gaps << false << 0x103 + 20;
    QTest::newRow("a word-list image") << "words.rom" << words << false << 0x41 + 20;
    QTest::newRow("program ALL") << "words.rom" << words << true << 16384;
}

void NamedWordsTest::theWindowsVerifyCoversWhatItsWriteCovered()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, programAll);
    QFETCH(int, verified);
    resetSimulatedChips();
    ProgramFixture program;
    FakeTicks ticks;
    SimChip &chip = findChip(QStringLiteral("ATmega328P"));
    program.dialogs.openAnswers.push_back(file(name, content));
    Form1->ffne1->trigger();
    state.ProgrammAll = programAll;

    Form1->Button1Click();
    Form1->Button11Click();
    const QString written = Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel);
    const quint64 readsBefore = chip.counters.flashReads;
    Form1->Button5Click();

    QVERIFY(program.messages.errors.isEmpty());
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    QCOMPARE(chip.counters.flashReads - readsBefore, quint64(2 * verified));
    // The write loaded whole pages of 64 words.
    QVERIFY2(written.startsWith(QStringLiteral("write: "))
                 && written.contains(
                     QStringLiteral("; W:%1:").arg((verified + 63) / 64 * 64 - 1, 4, 16, QLatin1Char('0')).toUpper()),
             qPrintable(written));
    QCOMPARE(chip.flash()[0x41], quint16(name == QStringLiteral("gaps.hex") ? 0xFFFF : 0x1041));
}

QTEST_MAIN(NamedWordsTest)
#include "test_namedwords.moc"
