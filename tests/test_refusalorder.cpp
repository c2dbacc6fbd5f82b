// A run that refuses leaves the chip as it was, locked chips included; a
// run that goes on after an erase says what the erase did. Run as a user
// runs it: the program itself against simulated chips that already hold a
// program, EEPROM data and a lock.

#include "support/files.h"
#include "support/programrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

const QString Blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");

// What a chip holds: compared before and after a run.
struct ChipContents {
    QByteArray flash;
    QByteArray eeprom;
    QByteArray lock;
    QByteArray fuse;
    bool operator==(const ChipContents &) const = default;
};

ChipContents contentsOf(const ProgramRunner &runner, const QString &chip)
{
    return {runner.chipFlash(chip), runner.chipEeprom(chip), runner.chipLock(chip), runner.chipFuse(chip)};
}

// A chip holding a program and EEPROM data, locked with this lock byte.
ChipContents prepare(const ProgramRunner &runner, const QString &chip, quint8 lock)
{
    QByteArray flash;
    for (int byte = 0; byte < 256; ++byte)
        flash += char(byte * 7 + 3);
    runner.setChipFlash(chip, flash);
    runner.setChipEeprom(chip, QByteArray(64, '\x42'));
    runner.setChipLock(chip, lock);
    // A run that only reads has the simulated chip save all it holds, at
    // its full size.
    runner.run({"--port", "sim:" + chip, "--lock-read"});
    return contentsOf(runner, chip);
}

}  // namespace

class RefusalOrderTest : public QObject {
    Q_OBJECT
private slots:
    void init() { runner_.emplace(); }
    void refusalsLeaveTheChipAsItWas_data();
    void refusalsLeaveTheChipAsItWas();
    void aRefusalAfterAnUnlockingEraseSaysSo_data();
    void aRefusalAfterAnUnlockingEraseSaysSo();
    void aReadOfAChipLockedAgainstReadingFails_data();
    void aReadOfAChipLockedAgainstReadingFails();
    void forceGoesOnWithAnotherChipThanThePartNamed();
    void theEraseOfALockedChipNamesTheLockBits();
    void aReadOnAChipOfUnknownEepromSaysNothingRead();

private:
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = directory_.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    QTemporaryDir directory_;
    std::optional<ProgramRunner> runner_;
};

void RefusalOrderTest::refusalsLeaveTheChipAsItWas_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lock");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    const QString oversized = QStringLiteral("@oversized.bin");  // 200 bytes: more than the 2333's 128
    // Locked in mode 3, an AT90S chip hides its signature: the chip named
    // is the one the checks run against before the erase that unlocks it.
    QTest::newRow("2333: a fuse value that changes SPIEN")
        << "AT90S2333" << 0xF9 << QStringList{"--chip", "AT90S2333", "--erase", "--fuse-write", "fuse=0xFF"} << 2
        << "--fuse-write fuse=0xFF would change SPIEN";
    QTest::newRow("2333: an oversized EEPROM image")
        << "AT90S2333" << 0xF9 << QStringList{"--chip", "AT90S2333", "--erase", "--eeprom-write", oversized} << 1
        << "do not fit into the chip's EEPROM of 128 bytes: nothing erased or written";
    QTest::newRow("2333: a chip the table does not hold")
        << "AT90S2333" << 0xF9 << QStringList{"--chip", "AT90S9999", "--erase", "--write", Blink} << 1
        << "AT90S9999 is no chip of the table";
    // Where the signature stays readable, every check runs before the
    // erase without a name.
    QTest::newRow("328P: a lockout fuse")
        << "ATmega328P" << 0xFC << QStringList{"--erase", "--write", Blink, "--fuse-write", "high=0x5F"} << 2
        << "RSTDISBL";
    QTest::newRow("328P: another chip named")
        << "ATmega328P" << 0xFC << QStringList{"--chip", "ATmega8", "--erase", "--write", Blink} << 1
        << "found ATmega328P, not ATmega8: nothing erased or written";
    QTest::newRow("328P: another part named")
        << "ATmega328P" << 0xFC << QStringList{"-c", "ponyser", "-p", "m8", "-U", "flash:w:" + Blink + ":i"} << 1
        << "found ATmega328P, not ATmega8: nothing erased or written";
    QTest::newRow("328P: -F never writes beyond the flash")
        << "ATmega328P" << 0xFC << QStringList{"-c", "ponyser", "-p", "m1284p", "-F", "-U", "flash:w:@beyond.rom:a"}
        << 1 << "do not fit into the chip: nothing erased or written";
}

void RefusalOrderTest::refusalsLeaveTheChipAsItWas()
{
    QFETCH(QString, chip);
    QFETCH(int, lock);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    const ChipContents before = prepare(*runner_, chip, quint8(lock));
    for (QString &argument : arguments) {
        if (argument == QStringLiteral("@oversized.bin"))
            argument = file(QStringLiteral("oversized.bin"), QByteArray(200, '\x5A'));
        argument.replace(QStringLiteral("@beyond.rom"), file(QStringLiteral("beyond.rom"), "004000:1234\r\n"));
    }
    const QStringList port = arguments.contains(QStringLiteral("-c")) ? QStringList{"-P", "sim:" + chip}
                                                                      : QStringList{"--port", "sim:" + chip};

    const ProgramRunner::Run result = runner_->run(port + arguments);

    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QVERIFY2(!result.out.contains(QStringLiteral("erase:")), qPrintable(result.out));
    QVERIFY(contentsOf(*runner_, chip) == before);
    QCOMPARE(runner_->chipReset(chip), QStringLiteral("high"));
}

void RefusalOrderTest::aRefusalAfterAnUnlockingEraseSaysSo_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    // Unnamed, a chip that hides its signature is erased first, as asked;
    // what follows says so and never "nothing erased".
    QTest::newRow("unnamed: a fuse value that changes SPIEN")
        << "AT90S2333" << QStringList{"--erase", "--fuse-write", "fuse=0xFF"} << 2
        << "erased to unlock the chip; then: --fuse-write fuse=0xFF would change SPIEN, which serial programming "
           "cannot change: nothing written";
    // Named, the chip found after the erase must be the one named.
    QTest::newRow("named: another chip behind the lock")
        << "AT90S2313" << QStringList{"--chip", "AT90S8515", "--erase", "--write", Blink} << 1
        << "erased to unlock the chip; then: found AT90S2313, not AT90S8515: stopped";
}

void RefusalOrderTest::aRefusalAfterAnUnlockingEraseSaysSo()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    const ChipContents before = prepare(*runner_, chip, 0xF9);

    const ProgramRunner::Run result = runner_->run(QStringList{"--port", "sim:" + chip} + arguments);

    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QVERIFY(!result.err.contains(QStringLiteral("nothing erased")));
    QVERIFY(result.out.contains(QStringLiteral("erase: flash, EEPROM and lock bits\n")));
    // Erased and unlocked, and nothing written after the refusal.
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, '\xFF'));
    QCOMPARE(runner_->chipFlash(chip), QByteArray(before.flash.size(), '\xFF'));
    QVERIFY(runner_->chipFlash(chip) != before.flash);
    QCOMPARE(runner_->chipFuse(chip), before.fuse);
}

void RefusalOrderTest::aReadOfAChipLockedAgainstReadingFails_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lock");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");
    QTest::newRow("ATmega103 flash") << "ATmega103" << 0xF9 << QStringList{"--read", "@out"}
                                     << "the chip is locked (mode 3), so its flash cannot be read back: nothing read "
                                        "(--erase unlocks it, erasing it)";
    QTest::newRow("ATmega103 EEPROM") << "ATmega103" << 0xF9 << QStringList{"--eeprom-read", "@out"}
                                      << "the chip is locked (mode 3), so its EEPROM cannot be read back";
    QTest::newRow("ATmega328P flash, -U")
        << "ATmega328P" << 0xFC << QStringList{"-c", "ponyser", "-p", "m328p", "-U", "flash:r:@out:r"}
        << "so its flash cannot be read back: nothing read (-e unlocks it";
    QTest::newRow("ATmega328P verify") << "ATmega328P" << 0xFC << QStringList{"--verify-file", Blink}
                                       << "so its flash cannot be read back";
}

void RefusalOrderTest::aReadOfAChipLockedAgainstReadingFails()
{
    QFETCH(QString, chip);
    QFETCH(int, lock);
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    const ChipContents before = prepare(*runner_, chip, quint8(lock));
    const QString out = directory_.filePath(QStringLiteral("out.bin"));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("@out"), out);
    const QStringList port = arguments.contains(QStringLiteral("-c")) ? QStringList{"-P", "sim:" + chip}
                                                                      : QStringList{"--port", "sim:" + chip};

    const ProgramRunner::Run result = runner_->run(port + arguments);

    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QVERIFY(!QFile::exists(out));  // no file of 0xFF pretends to be the chip's
    QVERIFY(contentsOf(*runner_, chip) == before);
}

void RefusalOrderTest::forceGoesOnWithAnotherChipThanThePartNamed()
{
    const QString chip = QStringLiteral("ATmega328P");
    prepare(*runner_, chip, 0xFF);
    const ProgramRunner::Run result =
        runner_->run({"-c", "ponyser", "-p", "m8", "-F", "-P", "sim:" + chip, "-U", "flash:w:" + Blink + ":i"});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(QStringLiteral("found ATmega328P, not ATmega8: -F goes on\n")),
             qPrintable(result.out));
    QVERIFY(result.out.contains(QStringLiteral("verify: 79 words ok")));
}

void RefusalOrderTest::theEraseOfALockedChipNamesTheLockBits()
{
    // The ATmega103 shows its signature in mode 3; its lock bits are read.
    const QString chip = QStringLiteral("ATmega103");
    prepare(*runner_, chip, 0xF9);
    const ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--erase"});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(QStringLiteral("erase: flash, EEPROM and lock bits\n")), qPrintable(result.out));
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, '\xFF'));
}

void RefusalOrderTest::aReadOnAChipOfUnknownEepromSaysNothingRead()
{
    // An AT90S-generation signature the table does not hold: its EEPROM's
    // size is not known.
    const ProgramRunner::Run result = runner_->run(
        {"--port", "sim:sig-1E9102", "--force", "--eeprom-read", directory_.filePath(QStringLiteral("e.bin"))});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("the EEPROM of this chip is not known: nothing read")),
             qPrintable(result.err));
}

QTEST_MAIN(RefusalOrderTest)
#include "test_refusalorder.moc"
