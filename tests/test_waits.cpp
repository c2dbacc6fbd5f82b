// Waits that run out: a chip slower than its datasheet is waited for up to
// the polled limit, and one still busy after it stops the run, from the
// command line and in the window, with no later step and no lock after it.

#include "auto/jobrunner.h"
#include "buffer/eepromgrid.h"
#include "buffer/flashgrid.h"
#include "core/state.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/programrun.h"
#include "support/windowchip.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// A flash image of `words` words, word n being 0x0100 + n, as Intel HEX.
QByteArray flashImageHex(int words)
{
    QByteArray hex;
    for (int first = 0; first < words; first += 8) {
        QByteArray record;
        for (int word = first; word < qMin(words, first + 8); ++word)
            record.append(char(word)).append(char(0x01));
        hex += intelHexRecord(quint16(first * 2), record);
    }
    return hex + IntelHexEndRecord;
}

SimChip chipModel(const QString &chip)
{
    return *simulatedChipNamed(chip);
}

// What a chip holds before each run: neither erased nor any file's data.
QByteArray heldFlash(const QString &chip)
{
    return QByteArray(chipModel(chip).flashWords() * 2, '\x3C');
}

QByteArray heldEeprom(const QString &chip)
{
    return QByteArray(qsizetype(chipModel(chip).eeprom().size()), '\x11');
}

constexpr int ImageWords = 284;
const QString Mega1284 = QStringLiteral("ATmega1284P");
const QString Elf8515 = QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.elf");

}  // namespace

class WaitsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { runner_.emplace(); }
    void cleanup() { qunsetenv("FERROWICK_SIM_BUSY_MS"); }
    void aSlowChipIsWaitedForUpToTheLimit_data();
    void aSlowChipIsWaitedForUpToTheLimit();
    void theWindowShowsAWaitThatRanOut_data();
    void theWindowShowsAWaitThatRanOut();
    void theJobStopsAtAWaitThatRanOut();

private:
    QString file(const char *name, const QByteArray &bytes) { return writeFileIn(files_, QLatin1String(name), bytes); }

    std::optional<ProgramRunner> runner_;
    QTemporaryDir files_;
};

void WaitsTest::aSlowChipIsWaitedForUpToTheLimit_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("busy");           // FERROWICK_SIM_BUSY_MS
    QTest::addColumn<QStringList>("arguments");  // IMAGE: the flash image; EEPROM: 20 bytes of 0x5A
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");  // in the errors; empty: no error at all
    QTest::addColumn<QVariant>("flash");   // the chip's flash afterwards; none: not looked at
    QTest::addColumn<QVariant>("eeprom");  // the same for its EEPROM

    QByteArray image(65536 * 2, '\xFF');
    for (int word = 0; word < ImageWords; ++word)
        image.replace(2 * word, 2, QByteArray().append(char(word)).append(char(0x01)));
    const QByteArray erased(65536 * 2, '\xFF');
    QByteArray eepromWritten = heldEeprom(QStringLiteral("AT90S8535"));
    eepromWritten.replace(0, 20, QByteArray(20, '\x5A'));
    const QStringList avrdudeWrite{"-c", "ponyser",        "-p", "m1284p", "-P", "sim:ATmega1284P", "-V",
                                   "-U", "flash:w:IMAGE:i"};

    // Its datasheet gives the erase 9 ms, the peers' part data up to 55.
    QTest::newRow("ATmega1284P erase of 50 ms") << Mega1284 << "erase=50" << avrdudeWrite << 0 << QString()
                                                << QVariant(image) << QVariant(QByteArray(4096, '\xFF'));
    QTest::newRow("ATmega1284P erase past the limit")
        << Mega1284 << "erase=5000" << avrdudeWrite << 1 << "sim:ATmega1284P: the chip stayed busy after the erase"
        << QVariant(erased) << QVariant();
    QTest::newRow("ATmega1284P page write past the limit, then a lock")
        << Mega1284 << "page=5000"
        << QStringList{"--port", "sim:ATmega1284P", "--erase", "--write", "IMAGE", "--verify", "--lock", "3"} << 1
        << "sim:ATmega1284P: the chip stayed busy after the page write at 0000" << QVariant() << QVariant();
    QTest::newRow("ATmega328P fuse write past the limit")
        << "ATmega328P"
        << "config=5000" << QStringList{"--port", "sim:ATmega328P", "--fuse-write", "low=0xE2"} << 1
        << "sim:ATmega328P: the chip stayed busy after the low fuse write"
        << QVariant(heldFlash(QStringLiteral("ATmega328P"))) << QVariant(heldEeprom(QStringLiteral("ATmega328P")));
    // The peers' part data gives this chip's EEPROM up to 20 ms, its datasheet 9.
    QTest::newRow("AT90S8535 EEPROM write of 15 ms")
        << "AT90S8535"
        << "eeprom=15" << QStringList{"--port", "sim:AT90S8535", "--eeprom-write", "EEPROM"} << 0 << QString()
        << QVariant(heldFlash(QStringLiteral("AT90S8535"))) << QVariant(eepromWritten);
    QTest::newRow("AT90S8535 EEPROM write never done, then a lock")
        << "AT90S8535"
        << "eeprom=100000"
        << QStringList{"--port", "sim:AT90S8535", "--eeprom-write", "EEPROM", "--eeprom-verify", "--lock", "3"} << 1
        << "sim:AT90S8535: EEPROM byte at 0000 still reads 0x00 after 0x5A was written" << QVariant() << QVariant();
    // The ELF's LOCKBITS lock the chip after its EEPROM bytes are in.
    QTest::newRow("AT90S8515 --program of an ELF with a lock, EEPROM never done")
        << "AT90S8515"
        << "eeprom=100000" << QStringList{"--port", "sim:AT90S8515", "--program", Elf8515} << 1
        << "sim:AT90S8515: EEPROM byte at 0000 still reads 0x80 after 0x12 was written" << QVariant() << QVariant();
}

void WaitsTest::aSlowChipIsWaitedForUpToTheLimit()
{
    QFETCH(QString, chip);
    QFETCH(QString, busy);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QVariant, flash);
    QFETCH(QVariant, eeprom);
    runner_->setChipFlash(chip, heldFlash(chip));
    runner_->setChipEeprom(chip, heldEeprom(chip));
    const QString imagePath = file("image.hex", flashImageHex(ImageWords));
    const QString eepromPath = file("eeprom.bin", QByteArray(20, '\x5A'));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("IMAGE"), imagePath).replace(QStringLiteral("EEPROM"), eepromPath);
    qputenv("FERROWICK_SIM_BUSY_MS", busy.toLatin1());

    const ProgramRunner::Run result = runner_->run(arguments);

    QVERIFY2(result.status == status, qPrintable(result.err));
    // Standard error has the progress ("write: 10%") and the error, if any.
    QStringList errors = result.err.split(u'\n', Qt::SkipEmptyParts);
    errors.removeIf([](const QString &line) { return line.endsWith(u'%'); });
    QCOMPARE(errors, message.isEmpty() ? QStringList() : QStringList{message});
    // Compared as a whole, a difference would print megabytes.
    if (flash.isValid())
        QVERIFY(runner_->chipFlash(chip) == flash.toByteArray());
    if (eeprom.isValid())
        QVERIFY(runner_->chipEeprom(chip) == eeprom.toByteArray());
    // No lock followed, and the chip runs again.
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, '\xFF'));
    QCOMPARE(runner_->chipReset(chip), QStringLiteral("high"));
}

void WaitsTest::theWindowShowsAWaitThatRanOut_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("erase") << "ATmega1284P"
                           << "erase"
                           << "the chip stayed busy after the erase.";
    QTest::newRow("flash write") << "ATmega1284P"
                                 << "write"
                                 << "the chip stayed busy after the page write at 0000.";
    QTest::newRow("EEPROM write") << "AT90S8535"
                                  << "eeprom write"
                                  << "EEPROM byte at 0003 still reads 0x00 after 0xA5 was written.";
}

void WaitsTest::theWindowShowsAWaitThatRanOut()
{
    QFETCH(QString, chip);
    QFETCH(QString, command);
    QFETCH(QString, message);
    ProgramFixture program;
    FakeTicks ticks;  // the waits pass at once
    SimChip &simulated = findChip(chip);
    Form1->showTitle();
    constexpr quint32 Forever = 1'000'000;
    simulated.setEraseBusyTime(Forever);
    simulated.setPageWriteBusyTime(Forever);
    simulated.setEepromWriteBusyTime(Forever);
    if (command == QLatin1String("erase")) {
        Form1->Button1->click();
    } else if (command == QLatin1String("write")) {
        Form1->grid->setWordText(0, QStringLiteral("1234"));
        Form1->Button11->click();
    } else {
        TEepromWindow *window = Form1->eepromWindow();
        window->FormActivate();
        EepromGrid &grid = *Form1->eepromGrid;
        QVERIFY(grid.setData(grid.index(0, 3), QStringLiteral("a5"), Qt::EditRole));
        window->writeButton->click();
        QVERIFY(window->statusText() != QStringLiteral("written: 1 bytes"));
    }
    QCOMPARE(program.messages.errors, QStringList{message});
    QVERIFY(!simulated.inProgrammingMode());
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);  // no banner of the command stays
}

void WaitsTest::theJobStopsAtAWaitThatRanOut()
{
    ProgramFixture program;
    FakeTicks ticks;
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega1284P"));
    chip.setPageWriteBusyTime(1'000'000);
    state.ComPort = QStringLiteral("sim:ATmega1284P");
    state.JobLockMode = 3;
    state.AutomatikMode = (1 << OpenCommStep) | (1 << FindAvrStep) | (1 << ClearAvrStep) | (1 << WriteFlashStep)
                        | (1 << VerifyFlashStep) | (1 << CloseComStep);
    Form1->autoprog->click();
    QCOMPARE(program.messages.errors,
             QStringList{QStringLiteral("the chip stayed busy after the page write at 0000.")});
    QCOMPARE(chip.counters.pageWrites, quint64(1));
    QCOMPARE(chip.counters.flashReads, quint64(0));  // no verify
    QCOMPARE(chip.counters.lockWrites, quint64(0));
    QCOMPARE(chip.lockBits(), quint8(0xFF));
    QVERIFY(!chip.inProgrammingMode());
}

QTEST_MAIN(WaitsTest)
#include "test_waits.moc"
