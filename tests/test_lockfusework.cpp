// The command line's lock and fuse steps, run as a user runs them: the
// program itself against simulated chips whose lock and fuse bytes a test
// sees before and after the run.

#include "link/chiptable.h"
#include "support/files.h"
#include "support/programrun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// The hex image that every write and verify row loads; the rows expect 79 words, 0000 to 004E,
// since 0x4E is 78 and the range counts both ends.
const QString Blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");

// Builds the line the program prints once it has identified a chip, so whole-output comparisons
// need not spell it out; for example chipLine("AT90S2313", 1024) gives "chip: AT90S2313, 1024
// words of flash\n".
QString chipLine(const QString &chip, int words)
{
    return QStringLiteral("chip: %1, %2 words of flash\n").arg(chip).arg(words);
}

}  // namespace

class LockFuseWorkTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, and again for each data row, so emplace
    // destroys the previous runner and every run starts with a newly constructed one.
    void init() { runner_.emplace(); }
    void lockIsTheLastStep_data();
    void lockIsTheLastStep();
    void bitsAreReadWithTheirNames();
    void memoriesAreReadByName_data();
    void memoriesAreReadByName();
    void fuseWrites_data();
    void fuseWrites();
    void aLockedChipIsErasedAndFoundAgain();
    void aLockedEepromIsNotKept_data();
    void aLockedEepromIsNotKept();
    void lockBytesAsUsersWriteThem_data();
    void lockBytesAsUsersWriteThem();

private:
    // Kept in an optional so that init can rebuild it in place.
    std::optional<ProgramRunner> runner_;
    // Created once with the test object, so the flipped word file written by a data function stays
    // on disk for all its rows; the directory is removed with the object.
    QTemporaryDir files_;
};

void LockFuseWorkTest::lockIsTheLastStep_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outEnd");  // how standard output ends
    QTest::addColumn<QString>("err");     // what standard error must contain
    // A test given -1 expects chipLock to return an empty byte array; any other value expects
    // exactly that one byte.
    QTest::addColumn<int>("lock");        // the lock byte afterwards; -1: no file

    // The program's words with one flipped.
    const QString flipped = files_.filePath(QStringLiteral("flipped.rom"));
    // The "a failed verify never locks" row needs this replacement to change word 0005; if the
    // text "0005:C019" were not in the words file, the verify file would match the image.
    writeFile(flipped,
              readFile(QStringLiteral(FERROWICK_TEST_DATA "/blink2313.words")).replace("0005:C019", "0005:1234"));
    // 0xF9 is 1111 1001: bits 1 and 2 read 0 (programmed), which on this chip are LB1 and LB2, so
    // mode 3.
    QTest::newRow("mode 3 after the verify, seen by the signature")
        << "AT90S2313" << QStringList{"--erase", "--write", Blink, "--verify", "--lock", "3"} << 0
        << "verify: 79 words ok\nlock: mode 3 (programming and verification of the flash and EEPROM disabled)\n"
        << "" << 0xF9;
    // 0xFD is 1111 1101: only bit 1, LB1, is programmed, so mode 2.
    QTest::newRow("mode 2, read back")
        << "AT90S4433" << QStringList{"--erase", "--write", Blink, "--verify", "--lock", "2"} << 0
        << "verify: 79 words ok\nlock: mode 2 (further programming of the flash and EEPROM disabled)\n"
        << "" << 0xFD;
    // The verify fails, so status 1, and standard output stops after the write line; the lock byte
    // reads 0xFF, so the chip was never locked.
    QTest::newRow("a failed verify never locks")
        << "AT90S2313" << QStringList{"--erase", "--write", Blink, "--verify-file", flipped, "--lock", "3"} << 1
        << "write: 79 words (0000-004E)\n"
        << "not locked: verify failed" << 0xFF;
    // Rows with status 2 are refused with nothing on standard output and, by their -1, leave no
    // lock byte for the simulated chip.
    QTest::newRow("a write without its verify is refused")
        << "AT90S2313" << QStringList{"--erase", "--write", Blink, "--lock", "3"} << 2 << ""
        << "--lock after --write needs --verify" << -1;
    QTest::newRow("an EEPROM write without its verify is refused")
        << "AT90S2313" << QStringList{"--eeprom-write", Blink, "--lock", "2"} << 2 << ""
        << "--lock after --eeprom-write needs --eeprom-verify" << -1;
    // Only modes 1 to 3 exist, so 4 is refused as an argument before any port work.
    QTest::newRow("mode 4") << "AT90S2313" << QStringList{"--lock", "4"} << 2 << ""
                            << "--lock takes a mode from 1 to 3, not '4'" << -1;
}

void LockFuseWorkTest::lockIsTheLastStep()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, outEnd);
    QFETCH(QString, err);
    QFETCH(int, lock);
    // Every row runs against the simulated chip named in its row, so the lock byte checked at the
    // end belongs to the same chip.
    const ProgramRunner::Run result = runner_->run(QStringList{"--port", "sim:" + chip} + arguments);
    QCOMPARE(result.status, status);
    // endsWith("") is always true, so an empty expected ending is checked as an empty standard
    // output instead.
    QVERIFY2(outEnd.isEmpty() ? result.out.isEmpty() : result.out.endsWith(outEnd), qPrintable(result.out));
    // contains("") is always true, so rows with an empty err place no demand on standard error.
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(runner_->chipLock(chip), lock < 0 ? QByteArray() : QByteArray(1, char(lock)));
}

void LockFuseWorkTest::bitsAreReadWithTheirNames()
{
    // 0xFD programs LB1 alone, which the output below decodes as mode 2; a bit reading 0 is shown
    // as programmed.
    runner_->setChipLock(QStringLiteral("AT90S8535"), 0xFD);
    ProgramRunner::Run result = runner_->run({"--port", "sim:AT90S8535", "--lock-read", "--fuse-read"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, chipLine("AT90S8535", 4096)
                             + "lock: 0xFD\n  LB1=0 (programmed): further programming disabled\n"
                               "  LB2=1 (unprogrammed): with LB1: verification disabled too\n"
                               "  mode 2: further programming of the flash and EEPROM disabled\n"
                               "fuse: 0xDF\n  SPIEN=0 (programmed): serial programming enabled\n"
                               "  FSTRT=1 (unprogrammed): short start-up time (for a ready clock)\n");
    // A chip with a boot loader section: the boot lock mode of each section.
    runner_->setChipLock(QStringLiteral("ATmega328P"), 0xCF);
    result = runner_->run({"--port", "sim:ATmega328P", "--lock-read"});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.endsWith(
                 "  mode 1: no lock\n  application section: boot lock mode 1: no restrictions for SPM or "
                 "LPM on the application section\n  boot loader section: boot lock mode 3: SPM may not "
                 "write to the boot loader section, LPM in the application section may not read it\n"),
             qPrintable(result.out));
    // Besides the summary at the end, each boot lock bit is listed with its own state.
    QVERIFY(result.out.contains(QStringLiteral("  BLB12=0 (programmed): boot loader section: LPM from the application "
                                               "disabled\n")));
    // A chip that cannot report its lock bits says so.
    result = runner_->run({"--port", "sim:AT90S8515", "--lock-read"});
    // Reading the lock bits fails while the chip is being read, with status 1.
    QCOMPARE(result.status, 1);
    QVERIFY(result.err.contains(QStringLiteral("the AT90S8515's lock bits cannot be read serially")));
    // The paged-protocol chips' calibration bytes follow their fuses: four on the
    // ATmega8, for its 1, 2, 4 and 8 MHz.
    result = runner_->run({"--port", "sim:ATmega8", "--fuse-read"});
    QCOMPARE(result.status, 0);
    // The ATmega8's high fuse line comes first, then its four calibration bytes in order, one per
    // line.
    QVERIFY2(result.out.contains("high: 0xD9\n")
                 && result.out.endsWith("calibration: 0x9A\ncalibration: 0x9B\ncalibration: 0x9C\ncalibration: 0x9D\n"),
             qPrintable(result.out));
    result = runner_->run({"--port", "sim:AT90S2313", "--fuse-read"});
    QCOMPARE(result.status, 1);
    // A fuse read on a chip without serially readable fuses fails with status 1.
    QVERIFY(result.err.contains(QStringLiteral("the AT90S2313 has no fuse bits that serial programming reads")));
}

void LockFuseWorkTest::memoriesAreReadByName_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");  // standard output, or the end of the error
    // The signatures as the datasheets give them.
    QTest::newRow("AT90S2313 signature") << QStringList{"-p", "2313", "-U", "signature:r:-:h"} << 0
                                         << "0x1e,0x91,0x1\n";
    // "sig" is accepted as a prefix of "signature".
    QTest::newRow("ATtiny85 signature by a prefix")
        << QStringList{"-p", "t85", "-U", "sig:r:-:h"} << 0 << "0x1e,0x93,0xb\n";
    QTest::newRow("ATmega1284P signature")
        << QStringList{"-p", "m1284p", "-U", "signature:r:-:h"} << 0 << "0x1e,0x97,0x5\n";
    QTest::newRow("ATmega8 calibration, all four")
        << QStringList{"-p", "m8", "-U", "calibration:r:-:h"} << 0 << "0x9a,0x9b,0x9c,0x9d\n";
    QTest::newRow("ATmega328P extended fuse") << QStringList{"-p", "m328p", "-U", "efuse:r:-:h"} << 0 << "0xff\n";
    // -F goes on with another chip, which may lack the memory named.
    QTest::newRow("a memory the chip found lacks")
        << QStringList{"-p", "m8", "-F", "-P", "sim:AT90S2313", "-U", "calibration:r:-:h"} << 1
        << "calibration:r:-: the AT90S2313 has no calibration bytes that serial programming reads: nothing "
           "read\n";
}

// Each memory of a chip is read by its name, as its kind reads it.
void LockFuseWorkTest::memoriesAreReadByName()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    // Every row without -P has -p and its part first, so index 1 is the part; it is mapped to the
    // simulated chip of that part, for example t85 to an ATtiny85.
    if (!arguments.contains(QStringLiteral("-P"))) {
        const QString part = arguments.at(1);
        const QString chip = QStringLiteral("sim:") + *chipNameForPart(part);
        arguments << QStringLiteral("-P") << chip;
    }
    const ProgramRunner::Run result = runner_->run(arguments);
    QCOMPARE(result.status, status);
    // A successful read must print exactly the bytes; a failed one is checked by how its error
    // message ends.
    if (status == 0)
        QCOMPARE(result.out, output);
    else
        QVERIFY2(result.err.endsWith(output), qPrintable(result.err));
}

void LockFuseWorkTest::fuseWrites_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("fuses");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // what standard output must contain
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("fuse");  // the fuse byte afterwards; -1: no file

    QTest::newRow("ATmega103 EESAVE, read back") << "ATmega103"
                                                 << "fuse=0xD7" << 0 << "fuse: 0xD7 written\n"
                                                 << "" << 0xD7;
    // 219 is 0xDB (13 × 16 + 11), and the name is written in capitals, so the row shows decimal
    // values and a fuse name in any case are accepted.
    QTest::newRow("AT90S4433: in effect at the next power-up")
        << "AT90S4433"
        << "FUSE=219" << 0 << "fuse: 0xDB written; it takes effect when the target's supply is switched off and on\n"
        << "" << 0xDB;
    // The refusal text says nothing was erased, although the run also asks for --erase.
    QTest::newRow("SPIEN is out of reach")
        << "AT90S4433"
        << "fuse=0xFA" << 2 << ""
        << "--fuse-write fuse=0xFA would change SPIEN, which serial programming cannot change: nothing erased or "
           "written"
        << -1;
    QTest::newRow("a byte the chip does not have") << "AT90S4433"
                                                   << "high=0xD9" << 2 << ""
                                                   << "the AT90S4433 has no fuse byte 'high'" << -1;
    QTest::newRow("a chip without fuses") << "AT90S2313"
                                          << "fuse=0xDA" << 2 << ""
                                          << "the AT90S2313 has no fuse byte 'fuse'" << -1;
    // 0x1DA is 474, beyond 255.
    QTest::newRow("a value beyond a byte") << "AT90S4433"
                                           << "fuse=0x1DA" << 2 << ""
                                           << "--fuse-write takes NAME=VALUE with a value from 0 to 255" << -1;
    QTest::newRow("no value") << "AT90S4433"
                              << "fuse" << 2 << ""
                              << "--fuse-write takes NAME=VALUE" << -1;
    // Values that would shut the adapter out wait for --force.
    QTest::newRow("RSTDISBL") << "ATmega328P"
                              << "high=0x59" << 2 << ""
                              << "--fuse-write high=0x59 would shut this adapter out: RSTDISBL makes the RESET pin "
                                 "an I/O pin"
                              << -1;
    QTest::newRow("DWEN") << "ATtiny85"
                          << "high=0x9F" << 2 << ""
                          << "--fuse-write high=0x9F would shut this adapter out: DWEN" << -1;
    QTest::newRow("a clock the board may not have")
        << "ATmega328P"
        << "low=0xE0" << 2 << ""
        << "would shut this adapter out: this clock select needs an external clock" << -1;
    // The 128 kHz oscillator is accepted; its -1 only skips the comparison of the byte afterwards.
    QTest::newRow("the internal 128 kHz oscillator") << "ATmega328P"
                                                     << "low=0xE3" << 0 << "low: 0xE3 written\n"
                                                     << "" << -1;
}

void LockFuseWorkTest::fuseWrites()
{
    QFETCH(QString, chip);
    QFETCH(QString, fuses);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, fuse);
    // --erase is always given so that a refused write can be shown to have stopped the run before
    // the erase step.
    const ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--erase", "--fuse-write", fuses});
    QCOMPARE(result.status, status);
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    if (status != 0)
        QVERIFY(!result.out.contains(QStringLiteral("erase:")));  // refused before anything was done
    // The fuse column's -1 skips the byte check; unlike the lock test, it does not check that the
    // chip has no fuse file.
    if (fuse >= 0)
        QCOMPARE(runner_->chipFuse(chip), QByteArray(1, char(fuse)));
}

void LockFuseWorkTest::aLockedChipIsErasedAndFoundAgain()
{
    const QString chip = QStringLiteral("AT90S2313");
    // 0xF9 puts the AT90S2313 in mode 3.
    runner_->setChipLock(chip, 0xF9);
    ProgramRunner::Run result = runner_->run({"--port", "sim:AT90S2313", "--write", Blink});
    // Without --erase the write cannot go on: status 1, only the locked-chip line on standard
    // output, and the lock byte stays 0xF9.
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QStringLiteral("chip: locked chip (erase to unlock)\n"));
    QVERIFY(result.err.contains(QStringLiteral("the chip is locked: --erase unlocks it")));
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, '\xF9'));

    result = runner_->run({"--port", "sim:AT90S2313", "--erase", "--write", Blink, "--verify"});
    QCOMPARE(result.status, 0);
    // The erase comes first, then the chip is identified afresh and its 1024-word line printed,
    // then the write and verify run on it.
    QCOMPARE(result.out, QStringLiteral("chip: locked chip (erase to unlock)\nerase: flash, EEPROM and lock bits\n")
                             + chipLine("AT90S2313", 1024) + "write: 79 words (0000-004E)\nverify: 79 words ok\n");
    // The erase has cleared every lock bit, so the byte reads 0xFF.
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, '\xFF'));
}

void LockFuseWorkTest::aLockedEepromIsNotKept_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("err");
    // The ATmega103 keeps its signature in mode 3 and tells its lock bits;
    // an AT90S chip shows neither.
    QTest::newRow("ATmega103") << "ATmega103"
                               << "--keep-eeprom: the chip is locked (mode 3), so its EEPROM cannot be read back: "
                                  "nothing erased";
    QTest::newRow("AT90S4433") << "AT90S4433"
                               << "a locked chip cannot be read: nothing erased";
}

void LockFuseWorkTest::aLockedEepromIsNotKept()
{
    QFETCH(QString, chip);
    QFETCH(QString, err);
    // Mode 3 plus known EEPROM contents, so the test can see that neither was touched.
    runner_->setChipLock(chip, 0xF9);
    runner_->setChipEeprom(chip, QByteArray(16, '\x42'));
    const ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--erase", "--keep-eeprom"});
    // --keep-eeprom needs to read the EEPROM back before erasing; a locked chip cannot give it, so
    // the run stops with status 1 before erasing.
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, '\xF9'));
    // Only the 16 bytes set here are checked.
    QVERIFY(runner_->chipEeprom(chip).startsWith(QByteArray(16, '\x42')));
}

// Lock writes on chips that hold a program, data and a lock: a byte given
// whole sets every lock bit the chip has (the boot lock bits too) and
// ignores the others; a write that would clear a lock bit is refused before
// anything is changed, unless the run erases first.
void LockFuseWorkTest::lockBytesAsUsersWriteThem_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lockBefore");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // what standard output must contain
    QTest::addColumn<QString>("err");  // what standard error must contain
    QTest::addColumn<int>("lockAfter");
    // True when the run should leave 0xFF in the flash and EEPROM bytes set before it, false when
    // they must be unchanged.
    QTest::addColumn<bool>("erased");  // else the flash and EEPROM are as they were

    const QString mode1 = QStringLiteral("lock: mode 1 (no lock)");
    const QString bootLoaderMode3 = QStringLiteral("; boot loader section: boot lock mode 3 (SPM may not write to the "
                                                   "boot loader section, LPM in the application section may not "
                                                   "read it)\n");
    // Builds an avrdude-style line that writes the given lock value directly from the command line
    // (the "m" format).
    const auto line = [](const char *part, const char *lock) {
        return QStringList{"-p", part, "-U", QStringLiteral("lock:w:%1:m").arg(QLatin1String(lock))};
    };
    // The boot lock bits, as avrdude users give them; bits 6 and 7 are no
    // lock bits of these chips.
    QTest::newRow("the Arduino boot loader's 0xCF")
        << "ATmega328P" << 0xFF << line("m328p", "0xCF") << 0 << mode1 + bootLoaderMode3 << "" << 0xCF << false;
    // 0x0F differs from 0xCF only in bits 6 and 7; those are stored as 1, so the chip ends with
    // 0xCF as in the row above.
    QTest::newRow("0x0F: the same without bits 6 and 7")
        << "ATmega328P" << 0xFF << line("m328p", "0x0F") << 0 << mode1 + bootLoaderMode3 << "" << 0xCF << false;
    // 0x2F programs bit 4 (BLB11) alone, giving boot loader mode 2; with bits 6 and 7 set to 1 it
    // is stored as 0xEF.
    QTest::newRow("0x2F: boot loader mode 2")
        << "ATmega328P" << 0xFF << line("m328p", "0x2F") << 0
        << mode1 + "; boot loader section: boot lock mode 2 (SPM may not write to the boot loader section)\n"
        << "" << 0xEF << false;
    // 0x3F with bits 6 and 7 set is 0xFF: no lock bit is programmed.
    QTest::newRow("0x3F: nothing programmed") << "ATmega328P" << 0xFF << line("m328p", "0x3F") << 0 << mode1 + "\n"
                                              << "" << 0xFF << false;
    // 0xF6 is 1111 0110: bit 0 (LB1) gives mode 2 and bit 3 gives application section mode 4; bits
    // 6 and 7 are already 1, so the byte is stored as given.
    QTest::newRow("application section mode 4 and lock mode 2 on the ATmega8")
        << "ATmega8" << 0xFF << line("m8", "0xF6") << 0
        << "lock: mode 2 (further programming of the flash and EEPROM disabled); application section: boot lock "
           "mode 4 (LPM in the boot loader section may not read the application section)\n"
        << "" << 0xF6 << false;
    // 0xCC programs LB1 and LB2 (mode 3) and bits 4 and 5, which the ATmega48 has no use for;
    // those are set to 1, so 0xFC is stored.
    QTest::newRow("a chip without a boot loader section ignores those bits")
        << "ATmega48" << 0xFF << line("m48", "0xCC") << 0
        << "lock: mode 3 (programming and verification of the flash and EEPROM disabled)\n"
        << "" << 0xFC << false;
    // The AT90S chips' own byte has LB1 at bit 1 and LB2 at bit 2.
    QTest::newRow("0xFC on the AT90S8515 is mode 2")
        << "AT90S8515" << 0xFF << line("8515", "0xFC") << 0
        << "lock: mode 2 (further programming of the flash and EEPROM disabled)\n"
        << "" << 0xFD << false;
    // 0xFD programs bit 1, LB2, without bit 0, LB1; no mode has that combination, so the write is
    // refused and the byte stays 0xFF.
    QTest::newRow("LB2 without LB1 is no mode")
        << "ATmega328P" << 0xFF << line("m328p", "0xFD") << 2 << ""
        << "lock:w:0xFD: 0xFD is no lock mode of the ATmega328P: it programs LB2 without LB1" << 0xFF << false;

    // Only an erase clears lock bits.
    QTest::newRow("--lock 1 on a chip in mode 2")
        << "AT90S4433" << 0xFD << QStringList{"--lock", "1"} << 2 << ""
        << "--lock 1 would clear LB1 (the chip's lock byte reads 0xFD): lock bits are cleared only by an erase: add "
           "--erase. Nothing erased or written"
        << 0xFD << false;
    // The AT90S8515 cannot report its lock byte, so the program assumes it may be in mode 2 and
    // refuses in the same way.
    QTest::newRow("--lock 1 on a chip that cannot report its lock bits")
        << "AT90S8515" << 0xFD << QStringList{"--lock", "1"} << 2 << ""
        << "--lock 1 may have to clear LB1: the AT90S8515 cannot report its lock bits and may be in mode 2: lock "
           "bits are cleared only by an erase: add --erase"
        << 0xFD << false;
    // With --erase first, mode 1 needs nothing more: the lock byte reads 0xFF and the flash and
    // EEPROM are erased.
    QTest::newRow("--lock 1 after --erase")
        << "AT90S8515" << 0xFD << QStringList{"--erase", "--lock", "1"} << 0 << mode1 << "" << 0xFF << true;
    // Mode 2 only programs LB1, so it cannot clear anything, even on a chip whose lock byte cannot
    // be read; 0xFD stays.
    QTest::newRow("--lock 2 on such a chip clears nothing")
        << "AT90S8515" << 0xFD << QStringList{"--lock", "2"} << 0
        << "lock: mode 2 (further programming of the flash and EEPROM disabled)\n"
        << "" << 0xFD << false;
    // 0xFC has LB2 programmed; mode 2 would leave it unprogrammed.
    QTest::newRow("--lock 2 on a chip in mode 3")
        << "ATmega328P" << 0xFC << QStringList{"--lock", "2"} << 2 << ""
        << "--lock 2 would clear LB2 (the chip's lock byte reads 0xFC)" << 0xFC << false;
    // --lock sets LB1 and LB2; the boot lock bits stay as they are.
    QTest::newRow("--lock 3 keeps the boot lock bits")
        << "ATmega328P" << 0xCF << QStringList{"--lock", "3"} << 0
        << "lock: mode 3 (programming and verification of the flash and EEPROM disabled)" + bootLoaderMode3 << ""
        << 0xCC << false;
    // 0xFC leaves bits 4 and 5 at 1, but 0xCF has them programmed; the message names the
    // avrdude-style -e, matching how the write was given.
    QTest::newRow("a byte that would clear boot lock bits")
        << "ATmega328P" << 0xCF << line("m328p", "0xFC") << 2 << ""
        << "lock:w:0xFC would clear BLB11, BLB12 (the chip's lock byte reads 0xCF): lock bits are cleared only by an "
           "erase: add -e. Nothing erased or written"
        << 0xCF << false;
    // The -e comes after the -U on the line, yet the erase is done before the write: the lock byte
    // ends as the written 0xFC and both memories are erased.
    QTest::newRow("the same after -e") << "ATmega328P" << 0xCF << line("m328p", "0xFC") + QStringList{"-e"} << 0
                                       << "lock: mode 3 (programming and verification of the flash and EEPROM "
                                          "disabled)\n"
                                       << "" << 0xFC << true;
}

void LockFuseWorkTest::lockBytesAsUsersWriteThem()
{
    QFETCH(QString, chip);
    QFETCH(int, lockBefore);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, lockAfter);
    QFETCH(bool, erased);
    // Known flash and EEPROM contents that differ from the erased 0xFF, so the last two checks can
    // tell whether the run erased them.
    const QByteArray flash(512, char(0x3C));
    const QByteArray eeprom(16, char(0x5A));
    runner_->setChipFlash(chip, flash);
    runner_->setChipEeprom(chip, eeprom);
    runner_->setChipLock(chip, quint8(lockBefore));
    // Rows given as --lock get --port; avrdude-style rows, which start with -p, get -P.
    const QString portOption = arguments.first().startsWith(QStringLiteral("--")) ? "--port" : "-P";
    const ProgramRunner::Run result = runner_->run(QStringList{portOption, "sim:" + chip} + arguments);
    // QVERIFY2 rather than QCOMPARE so that a wrong status prints both outputs.
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // Every row here gives a lockAfter of zero or more, so the lock byte must exist with that one
    // value.
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, char(lockAfter)));
    // Only the bytes set before the run are compared; an erase must have left each of them at
    // 0xFF.
    QCOMPARE(runner_->chipFlash(chip).left(flash.size()), erased ? QByteArray(flash.size(), char(0xFF)) : flash);
    QCOMPARE(runner_->chipEeprom(chip).left(eeprom.size()), erased ? QByteArray(eeprom.size(), char(0xFF)) : eeprom);
}

QTEST_MAIN(LockFuseWorkTest)
#include "test_lockfusework.moc"
