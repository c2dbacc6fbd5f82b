// Programming everything an avr-gcc ELF file holds from the command line,
// with --program and with avrdude-style -U steps, run as a user runs them:
// the program itself against simulated chips whose memories a test sees
// before and after the run. What the chip must hold is what avr-objcopy
// extracted from the same ELF file (the .hex and .eep beside it).

#include "buffer/eepromfile.h"
#include "buffer/elffile.h"
#include "buffer/flashimage.h"
#include "buffer/memoryfile.h"
#include "support/files.h"
#include "support/programrun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// Path of the prebuilt ELF file most rows program; FERROWICK_TEST_DATA is a string-literal macro,
// joined to the file name by literal concatenation.
const QString Elf = QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.elf");

// The flash as the simulated chip keeps it (each word low byte first), of
// an image's words.
QByteArray chipFlashOf(const FlashImage &image)
{
    QByteArray bytes;
    // The loop runs from word address 0 and stops at the first address without a word, so a gap
    // ends the bytes. For example, word 0x940C at address 0 gives 0x0C, then 0x94.
    for (qint32 address = 0; image.hasWord(address); ++address) {
        bytes += char(image.word(address) & 0xFF);
        bytes += char(image.word(address) >> 8);
    }
    return bytes;
}

// Of the words avr-objcopy's Intel HEX gives.
QByteArray objcopyFlash()
{
    // The file is read anew on each call. Callers call it several times in one row.
    return chipFlashOf(readFlashPart(QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.hex")));
}

// The bytes of avr-objcopy's .eep file, from address 0 up to the image's end, in the order the
// chip's EEPROM holds them.
QByteArray objcopyEeprom()
{
    const EepromImage image = readEepromPart(QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.eep")).image;
    QByteArray bytes;
    // Starts at 0 rather than at the first data byte, so the result lines up with the chip's
    // EEPROM from its first byte.
    for (qint32 address = 0; address < image.end(); ++address)
        bytes += char(image.byte(address));
    return bytes;
}

}  // namespace

// Each test function drives the program through runner_ against a simulated chip named in the port
// ("sim:" plus the chip name). The test presets the chip's memories, runs, then reads them back.
// Files the rows need are made in files_.
class ProgramWorkTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init() before each test function and before each data row, so every row starts
    // with a newly built runner.
    void init() { runner_.emplace(); }
    // Each slot ending in _data adds the rows QTest feeds to the slot of the same name without the
    // suffix, one call per row.
    void theChipHoldsWhatObjcopyExtracts_data();
    void theChipHoldsWhatObjcopyExtracts();
    void refusalsLeaveTheChipUntouched_data();
    void refusalsLeaveTheChipUntouched();
    void fusesGoInWithTheFusesOption_data();
    void fusesGoInWithTheFusesOption();
    void aRefusedFileFuseIsNamedByItsByte_data();
    void aRefusedFileFuseIsNamedByItsByte();
    void libcFuseBytesTakeTheChipsLayout_data();
    void libcFuseBytesTakeTheChipsLayout();
    void hexFilesAreNeverWordLists_data();
    void hexFilesAreNeverWordLists();
    void configDataBesideTheFlashIsNamed();
    void avrdudeStyleLines_data();
    void avrdudeStyleLines();
    void avrdudeStyleReads();
    void onlyForceWritesAFuseThatShutsTheAdapterOut();
    void bootLockBitsOfAnElfFile();
    void bitsAFuseByteLacksReadOne();
    void aVariantsProgramGoesIntoTheChipOfItsSignature_data();
    void aVariantsProgramGoesIntoTheChipOfItsSignature();
    void standardInputForAWriteOrAVerify();
    void linesRefusedBeforeTheChipIsTouched_data();
    void linesRefusedBeforeTheChipIsTouched();

    void anImageEndingInZerosIsWrittenWhole();

private:
    // An avr-gcc build for the MCU with EEPROM data and the lock and fuse
    // lines given; skips the test without avr-gcc.
    QString buildElf(const QString &mcu, const QByteArray &settings);

    // Kept in std::optional so init() can build a new runner in place with emplace(), destroying
    // the previous one.
    std::optional<ProgramRunner> runner_;
    // Lives as long as the test object, so files a _data function writes still exist when its rows
    // run. A _data function runs just before its own test, so when two of them write the same name
    // (cut.elf), each test sees its own version.
    QTemporaryDir files_;
};

// Returns an empty string only when avr-gcc is not on the path, which callers turn into a skip. A
// failed compile returns a non-empty placeholder instead, so the test is not skipped.
QString ProgramWorkTest::buildElf(const QString &mcu, const QByteArray &settings)
{
    // findExecutable searches the directories of PATH. It returns an empty string when nothing is
    // found.
    const QString gcc = QStandardPaths::findExecutable(QStringLiteral("avr-gcc"));
    if (gcc.isEmpty())
        return QString();
    // Both files are named after the MCU, so a second build for the same MCU replaces the first.
    // Each test uses its build right after making it.
    const QString source = files_.filePath(mcu + QStringLiteral(".c"));
    const QString elf = files_.filePath(mcu + QStringLiteral(".elf"));
    // The EEMEM variable puts the byte 0x42 into the EEPROM data, and main reads it so the
    // variable is used. The settings lines land at file scope between the includes and main. Tests
    // later check that the EEPROM starts with 0x42, 0xFF.
    writeFile(source, "#include <avr/io.h>\n#include <avr/eeprom.h>\n#include <avr/fuse.h>\n#include <avr/lock.h>\n"
                      "#include <stdint.h>\nuint8_t value EEMEM = 0x42;\n"
                          + settings + "\nint main(void) { DDRB = eeprom_read_byte(&value); for (;;) {} }\n");
    // QProcess::execute returns the exit code, or a negative value when avr-gcc cannot start or
    // crashes. Anything but 0 gives the placeholder.
    return QProcess::execute(gcc, {"-mmcu=" + mcu, "-Os", "-o", elf, source}) == 0 ? elf
                                                                                   : QStringLiteral("(avr-gcc failed)");
}

void ProgramWorkTest::theChipHoldsWhatObjcopyExtracts_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    // The column is matched with endsWith, so it holds only the tail of standard output, after the
    // lines about the chip.
    QTest::addColumn<QString>("out");  // the lines after the chip's
    // The lock and fuse columns are the single byte each the chip must hold after the run.
    QTest::addColumn<int>("lock");
    QTest::addColumn<int>("fuse");

    QTest::newRow("--program on the chip it was built for")
        << "AT90S8515" << QStringList{"--program", Elf}
        << "erase: flash and EEPROM\nwrite: 81 words (0000-0050)\neeprom write: 4 bytes\nverify: 81 words ok\neeprom "
           "verify ok\nfuses: the file's fuse data are skipped: the AT90S8515 has no serially writable fuses\n"
           "lock: mode 3 (programming and verification of the flash and EEPROM disabled)\n"
        << 0xF9 << 0xFF;
    // Without --force, such a file is refused (see refusalsLeaveTheChipUntouched_data). With
    // --force, the same data go in and the output matches the first row's.
    const QString stripped = files_.filePath(QStringLiteral("stripped.elf"));
    writeFile(stripped, withoutSectionHeaders(readFile(Elf)));
    QTest::newRow("--program a file without section headers, with --force")
        << "AT90S8515" << QStringList{"--program", stripped, "--force"}
        << "erase: flash and EEPROM\nwrite: 81 words (0000-0050)\neeprom write: 4 bytes\nverify: 81 words ok\neeprom "
           "verify ok\nfuses: the file's fuse data are skipped: the AT90S8515 has no serially writable fuses\n"
           "lock: mode 3 (programming and verification of the flash and EEPROM disabled)\n"
        << 0xF9 << 0xFF;
    // LB_MODE_3 is mode 3 on a chip whose lock bits read back, too; the
    // fuse data wait for --fuses.
    QTest::newRow("--program elsewhere with --force")
        << "ATmega103" << QStringList{"--program", Elf, "--force"}
        << "erase: flash and EEPROM\nwrite: 81 words in 1 page (0000-0050)\neeprom write: 4 bytes\nverify: 81 words "
           "ok\neeprom verify ok\nfuses: the file's fuse data are not written without --fuses\n"
           "lock: mode 3 (programming and verification of the flash and EEPROM disabled)\n"
        << 0xF9 << 0xDF;
}

void ProgramWorkTest::theChipHoldsWhatObjcopyExtracts()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(int, lock);
    QFETCH(int, fuse);
    // EEPROM bytes of 0x5A, not the erased 0xFF, so the 0xFF check past the file's bytes shows
    // that the erase ran over them.
    runner_->setChipEeprom(chip, QByteArray(16, char(0x5A)));
    // The "sim:" port selects the simulated chip of that name, and the row's arguments follow it.
    const ProgramRunner::Run result = runner_->run(QStringList{"--port", "sim:" + chip} + arguments);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.endsWith(out), qPrintable(result.out));
    const QByteArray flash = runner_->chipFlash(chip);
    QCOMPARE(flash.left(objcopyFlash().size()), objcopyFlash());
    // Every flash byte past the program must read 0xFF. Stale words left by an earlier image would
    // show here.
    QCOMPARE(flash.mid(objcopyFlash().size()), QByteArray(flash.size() - objcopyFlash().size(), char(0xFF)));
    // The erase took the old bytes; the file's went in.
    const QByteArray eeprom = runner_->chipEeprom(chip);
    QCOMPARE(eeprom.left(objcopyEeprom().size()), objcopyEeprom());
    QCOMPARE(eeprom.mid(objcopyEeprom().size()), QByteArray(eeprom.size() - objcopyEeprom().size(), char(0xFF)));
    // The lock and fuse are each compared as a one-byte array, as the chip keeps one byte of each.
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, char(lock)));
    QCOMPARE(runner_->chipFuse(chip), QByteArray(1, char(fuse)));
}

void ProgramWorkTest::refusalsLeaveTheChipUntouched_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    // The exit status is matched exactly. In these rows, 2 marks a file or option refused and 1 a
    // chip other than the file's.
    QTest::addColumn<int>("status");
    // Matched as a substring of standard error.
    QTest::addColumn<QString>("err");

    const QByteArray elf = readFile(Elf);
    const QString cut = files_.filePath(QStringLiteral("cut.elf"));
    // Only the first half of the file, so reading it runs past its end.
    writeFile(cut, elf.left(elf.size() / 2));
    QTest::newRow("a damaged ELF file") << "AT90S8515" << QStringList{"--program", cut} << 2
                                        << "cut.elf: The ELF file is cut short";
    const QString stripped = files_.filePath(QStringLiteral("stripped.elf"));
    writeFile(stripped, withoutSectionHeaders(elf));
    // Without --force, a file without section headers names no chip, so it cannot match the chip
    // found: status 1, with nothing erased.
    QTest::newRow("an ELF file without section headers")
        << "AT90S8515" << QStringList{"--program", stripped} << 1
        << "was built for the unknown chip (the file has no section headers), not the AT90S8515 found: nothing erased";
    QTest::newRow("another chip") << "AT90S2313" << QStringList{"--program", Elf} << 1
                                  << "was built for the at90s8515, not the AT90S2313 found: nothing erased or written";
    // The file's fuse byte leaves SPIEN unprogrammed in the AT90S4433's
    // layout: never written.
    QTest::newRow("a fuse byte that would shut the adapter out")
        << "AT90S4433" << QStringList{"--program", Elf, "--force", "--fuses"} << 2
        << "eeprom8515.elf: fuse byte = 0xFD would change SPIEN, which serial programming cannot change";
    // --fuses without --program has no file to take fuse data from, so it is refused as a usage
    // error.
    QTest::newRow("--fuses alone") << "ATmega103" << QStringList{"--fuses", "--erase"} << 2
                                   << "--fuses writes the fuse data of the --program file";
    QTest::newRow("--program with --write") << "AT90S8515" << QStringList{"--program", Elf, "--write", Elf} << 2
                                            << "--program writes and verifies everything its file holds";
    // The file sets mode 3 and --lock asks for mode 2. Two different modes on one line are refused
    // rather than one being picked.
    QTest::newRow("another lock mode") << "AT90S8515" << QStringList{"--program", Elf, "--lock", "2"} << 2
                                       << "sets lock mode 3, --lock mode 2: give one";
}

// Presets the flash, EEPROM and lock, runs the refused line, then requires the exact status, the
// message and every preset byte unchanged.
void ProgramWorkTest::refusalsLeaveTheChipUntouched()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    // A pattern unlike the erased 0xFF, so any erase or write would show.
    const QByteArray flash(512, char(0x3C));
    runner_->setChipFlash(chip, flash);
    runner_->setChipEeprom(chip, QByteArray(16, char(0x5A)));
    runner_->setChipLock(chip, 0xFF);
    const ProgramRunner::Run result = runner_->run(QStringList{"--port", "sim:" + chip} + arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(runner_->chipFlash(chip).left(flash.size()), flash);
    QCOMPARE(runner_->chipEeprom(chip).left(16), QByteArray(16, char(0x5A)));
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, char(0xFF)));
}

// A file's fuse byte that is refused is named as --fuse-read and
// --fuse-write name it; a file with more fuse bytes than the chip is
// refused whole.
void ProgramWorkTest::aRefusedFileFuseIsNamedByItsByte_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("err");
    // Expected fuse bytes, which the test never sets: they are what a fresh runner's chip starts
    // with, since the refused run must not change them.
    QTest::addColumn<QByteArray>("fuses");  // the factory's, left as they are
    // The file's high byte 0x59 is refused by name ("high fuse byte") because of RSTDISBL. Without
    // --force, nothing is written.
    QTest::newRow("the high byte") << "ATmega328P" << QStringList{}
                                   << "atmega328p.elf: high fuse byte = 0x59 would shut this adapter out: RSTDISBL"
                                   << QByteArray("\x62\xD9\xFF");
    // Three fuse bytes against the AT90S4433's one are refused even with --force, before the chip
    // is erased.
    QTest::newRow("more bytes than the chip's")
        << "AT90S4433" << QStringList{"--force"}
        << "atmega328p.elf holds 3 fuse bytes, the AT90S4433 has 1: nothing erased "
           "or written"
        << QByteArray("\xDA");
}

void ProgramWorkTest::aRefusedFileFuseIsNamedByItsByte()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, options);
    QFETCH(QString, err);
    QFETCH(QByteArray, fuses);
    // The same FUSES line serves both rows. Only the chip and options differ.
    const QString elf = buildElf(QStringLiteral("atmega328p"),
                                 "FUSES = {.low = 0xE2, .high = 0x59, .extended = 0xFD};");
    if (elf.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc)");
    // Flash preset to 0x3C so the check below shows nothing was erased or written.
    runner_->setChipFlash(chip, QByteArray(64, char(0x3C)));
    const ProgramRunner::Run result =
        runner_->run(QStringList{"--port", "sim:" + chip, "--program", elf, "--fuses"} + options);
    // Both refusals exit with 2, unlike the status 1 of a chip other than the file's.
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(runner_->chipFlash(chip).left(64), QByteArray(64, char(0x3C)));
    QCOMPARE(runner_->chipFuse(chip), fuses);
}

// Programs built now with avr-gcc for the chip, with EEPROM data, fuses
// and a lock: the fuses go in with --fuses after the verifies, the lock
// last. avr-libc's LOCKBITS byte names the mode on every chip.
void ProgramWorkTest::fusesGoInWithTheFusesOption_data()
{
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<QString>("chip");
    // Inserted by buildElf at file scope. The ELF file's fuse and lock data come from these lines.
    QTest::addColumn<QByteArray>("settings");  // the program's lock and fuse lines
    QTest::addColumn<QString>("out");          // how the run ends
    QTest::addColumn<QByteArray>("fuses");     // the chip's fuse bytes afterwards
    // The chip's lock byte after the run.
    QTest::addColumn<int>("lock");

    const QString mode2 = QStringLiteral("lock: mode 2 (further programming of the flash and EEPROM disabled)\n");
    const QString mode3 =
        QStringLiteral("lock: mode 3 (programming and verification of the flash and EEPROM disabled)\n");
    // iom103.h's default byte sets SUT1..0 to 00 at its bits 5 and 4, and
    // names no EESAVE: it stays as the factory left it.
    QTest::newRow("ATmega103, avr-libc's default byte")
        << "atmega103"
        << "ATmega103" << QByteArray("LOCKBITS = LB_MODE_2;\nFUSES = {.byte = LFUSE_DEFAULT};")
        << "fuse: 0xDC written\n" + mode2 << QByteArray("\xDC") << 0xFD;
    // Three bytes given by field are written in the order low, high, extended. Each one is
    // reported by its name.
    QTest::newRow("ATmega328P, three fuse bytes")
        << "atmega328p"
        << "ATmega328P" << QByteArray("LOCKBITS = LB_MODE_3;\nFUSES = {.low = 0xE2, .high = 0xD1, .extended = 0xFD};")
        << "low: 0xE2 written\nhigh: 0xD1 written\nextended: 0xFD written\n" + mode3 << QByteArray("\xE2\xD1\xFD")
        << 0xFC;
    QTest::newRow("ATtiny85, 8 MHz without the divider")
        << "attiny85"
        << "ATtiny85" << QByteArray("LOCKBITS = LB_MODE_2;\nFUSES = {.low = 0xE2, .high = 0xDF, .extended = 0xFF};")
        << "low: 0xE2 written\nhigh: 0xDF written\nextended: 0xFF written\n" + mode2 << QByteArray("\xE2\xDF\xFF")
        << 0xFE;
    // The boot lock bits go in with the lock mode.
    QTest::newRow("ATmega168, boot lock bits")
        << "atmega168"
        << "ATmega168"
        << QByteArray("LOCKBITS = LB_MODE_2 & BLB0_MODE_4 & BLB1_MODE_3;\nFUSES = {.low = 0xE2, .high = 0xDF, "
                      ".extended = 0xF9};")
        << "low: 0xE2 written\nhigh: 0xDF written\nextended: 0xF9 written\nlock: mode 2 (further programming of "
           "the flash and EEPROM disabled); application section: boot lock mode 4 (LPM in the boot loader section "
           "may not read the application section); boot loader section: boot lock mode 3 (SPM may not write to the "
           "boot loader section, LPM in the application section may not read it)\n"
        << QByteArray("\xE2\xDF\xF9") << 0xC6;
}

// Builds the row's program, runs --program with --fuses, then checks the order of the output and
// the chip's fuses, lock and first EEPROM bytes.
void ProgramWorkTest::fusesGoInWithTheFusesOption()
{
    QFETCH(QString, mcu);
    QFETCH(QString, chip);
    QFETCH(QByteArray, settings);
    QFETCH(QString, out);
    QFETCH(QByteArray, fuses);
    QFETCH(int, lock);
    const QString elf = buildElf(mcu, settings);
    if (elf.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc)");
    const ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--program", elf, "--fuses"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // Putting "eeprom verify ok" right before the row's lines requires the fuse writes after the
    // verifies and the lock line last.
    QVERIFY2(result.out.endsWith("eeprom verify ok\n" + out), qPrintable(result.out));
    QCOMPARE(runner_->chipFuse(chip), fuses);
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, char(lock)));
    // 0x42 is buildElf's EEMEM byte. The 0xFF after it shows the erase reached the rest of the
    // EEPROM.
    QCOMPARE(runner_->chipEeprom(chip).left(2), QByteArray("\x42\xFF", 2));
}

// io8535.h and iom103.h number their FUSES bits otherwise than the serial
// fuse byte: the bits both name move to the serial byte's places, a bit
// only avr-libc names must hold its default unless forced.
void ProgramWorkTest::libcFuseBytesTakeTheChipsLayout_data()
{
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<QByteArray>("fuses");       // the FUSES line
    // Every "ELF" inside these strings is replaced by the built file's path before the run.
    QTest::addColumn<QStringList>("arguments");  // "ELF" for the file
    QTest::addColumn<int>("status");
    // A substring looked up in standard output when the row succeeds and in standard error when it
    // is refused.
    QTest::addColumn<QString>("said");  // on standard output, or error when refused
    QTest::addColumn<int>("fuse");      // the chip's afterwards

    // The --program line shared by most rows.
    const QStringList program{"--program", "ELF", "--fuses"};
    QTest::newRow("AT90S8535: FSTRT programmed, SPIEN kept")
        << "at90s8535" << QByteArray("FUSES = {.byte = FUSE_FSTRT & FUSE_SPIEN};") << program << 0
        << "fuse: 0xDE written" << 0xDE;
    QTest::newRow("AT90S8535: SPIEN unprogrammed")
        << "at90s8535" << QByteArray("FUSES = {.byte = FUSE_FSTRT};") << program << 2 << "would change SPIEN" << 0xDF;
    QTest::newRow("ATmega103: SUT0 from bit 4, SUT1 from bit 5")
        << "atmega103" << QByteArray("FUSES = {.byte = LFUSE_DEFAULT | (uint8_t)~FUSE_SUT0};") << program << 0
        << "fuse: 0xDD written" << 0xDD;
    // The avrdude-style ":e" format takes the fuse byte from the ELF file. It must give the same
    // 0xDC as --program does.
    QTest::newRow("ATmega103: avr-libc's default byte with -U")
        << "atmega103" << QByteArray("FUSES = {.byte = LFUSE_DEFAULT};")
        << QStringList{"-p", "m103", "-U", "fuse:w:ELF:e"} << 0 << "fuse: 0xDC written" << 0xDC;
    QTest::newRow("ATmega103: BODEN, which the serial byte lacks")
        << "atmega103" << QByteArray("FUSES = {.byte = LFUSE_DEFAULT & FUSE_BODEN};") << program << 2
        << "sets BODEN in avr-libc's layout, a bit the ATMega103's serial fuse byte does not have" << 0xDF;
    // With --force, the BODEN bit is dropped and the rest is written: the byte equals the default
    // row's 0xDC.
    QTest::newRow("ATmega103: BODEN, forced")
        << "atmega103" << QByteArray("FUSES = {.byte = LFUSE_DEFAULT & FUSE_BODEN};")
        << program + QStringList{"--force"} << 0 << "fuse: 0xDC written" << 0xDC;
}

void ProgramWorkTest::libcFuseBytesTakeTheChipsLayout()
{
    QFETCH(QString, mcu);
    QFETCH(QByteArray, fuses);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(int, fuse);
    const QString elf = buildElf(mcu, fuses);
    if (elf.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc)");
    // Only "at90s8535" maps to the AT90S8535. Every other MCU in the rows runs on the ATmega103.
    const QString chip = mcu == QStringLiteral("at90s8535") ? QStringLiteral("AT90S8535") : QStringLiteral("ATmega103");
    const QByteArray flash(512, char(0x3C));
    runner_->setChipFlash(chip, flash);
    // Fuse preset to 0xDF so refused rows can show it unchanged.
    runner_->setChipFuse(chip, 0xDF);
    // replaceInStrings works on substrings, so "fuse:w:ELF:e" becomes "fuse:w:" plus the path plus
    // ":e".
    arguments.replaceInStrings(QStringLiteral("ELF"), elf);
    // Rows starting with -p use the avrdude style, which takes -P for the port. The others use
    // --port.
    const bool avrdudeStyle = arguments.first() == QStringLiteral("-p");
    const ProgramRunner::Run result =
        runner_->run(QStringList{avrdudeStyle ? "-P" : "--port", "sim:" + chip} + arguments);
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    QVERIFY2((status == 0 ? result.out : result.err).contains(said), qPrintable(result.out + result.err));
    QCOMPARE(runner_->chipFuse(chip), QByteArray(1, char(fuse)));
    // The flash is checked only for refusals. A successful run writes the program over the preset.
    if (status != 0)
        QCOMPARE(runner_->chipFlash(chip).left(flash.size()), flash);
}

// Intel HEX records after a line that is none, or a first line longer than
// any record by its blanks: refused, never word-list lines or records that
// all land at address 0.
void ProgramWorkTest::hexFilesAreNeverWordLists_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    // The expected start of the chip's flash: the preset pattern when refused, the program's words
    // when accepted.
    QTest::addColumn<QByteArray>("flash");  // what the chip's flash starts with afterwards

    const QString blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");
    const QByteArray good = readFile(blink);
    // The longest record Intel HEX allows: count 0xFF, address 0000, type 00, 255 zero bytes as
    // 510 digits. The checksum 01 is 0x100 minus the byte sum 0xFF.
    const QByteArray longest = ":FF000000" + QByteArray(2 * 255, '0') + "01\r\n";
    // The preset flash, which refused rows must leave in place.
    const QByteArray held(512, char(0x3C));
    QTest::newRow("a comment line first")
        << "; made by some tool\r\n" + good << 2 << "Intel HEX error in line 1" << held;
    QTest::newRow("three blanks before the longest record")
        << "   " + longest + IntelHexEndRecord << 2 << "Intel HEX error in line 1" << held;
    QTest::newRow("a word list with a line that names no address")
        << QByteArray("000000:C00D\r\n:0000\r\n") << 2 << "Word-list error in line 2" << held;
    // Two byte-order marks are skipped and the file is taken as Intel HEX. Status 0 with an empty
    // expected message matches any standard error.
    QTest::newRow("two byte-order marks")
        << "\xEF\xBB\xBF\xEF\xBB\xBF" + good << 0 << "" << chipFlashOf(readFlashPart(blink));
}

void ProgramWorkTest::hexFilesAreNeverWordLists()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(QByteArray, flash);
    const QString chip = QStringLiteral("ATmega328P");
    const QString path = files_.filePath(QStringLiteral("c.hex"));
    writeFile(path, bytes);
    runner_->setChipFlash(chip, QByteArray(512, char(0x3C)));
    // The file goes through --erase, --write and --verify.
    const ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--erase", "--write", path, "--verify"});
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    // An empty expected message matches any standard error, as in the accepted row.
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(runner_->chipFlash(chip).left(flash.size()), flash);
}

// avr-objcopy's Intel HEX of an ELF file with FUSES, LOCKBITS and a
// signature keeps them beside the flash: each is named for what it is.
void ProgramWorkTest::configDataBesideTheFlashIsNamed()
{
    // Writes an Intel HEX file laid out like avr-objcopy's output with fuse, lock and signature
    // data, programs its flash, then tries it as an EEPROM file.
    const QString path = files_.filePath(QStringLiteral("all.hex"));
    // The record's two data bytes 00 and upper set the upper 16 bits of the byte address for the
    // records after it. For example, block(0x82) makes the following record's offset 0 land at
    // 0x820000, as the messages below report.
    const auto block = [](quint8 upper) { return intelHexRecord(0, QByteArray(1, '\0') + char(upper), 4); };
    // Two flash words, low byte first, as the chip keeps them.
    const QByteArray words("\x0C\x94\x34\x00", 4);
    // Flash at 0, three fuse bytes at 0x820000, one lock byte at 0x830000 and three signature
    // bytes at 0x840000.
    writeFile(path, intelHexRecord(0, words) + block(0x82) + intelHexRecord(0, "\x62\xD9\xFF") + block(0x83)
                        + intelHexRecord(0, "\xFC") + block(0x84) + intelHexRecord(0, "\x0F\x95\x1E")
                        + IntelHexEndRecord);
    const QString chip = QStringLiteral("ATmega328P");
    ProgramRunner::Run result = runner_->run({"--port", "sim:" + chip, "--erase", "--write", path});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains(path
                                 + " also holds 3 bytes of fuse data (from byte address 820000 on), which "
                                   "--program --fuses and -U fuse write from the ELF file)"),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(path
                                 + " also holds 1 byte of lock data (from byte address 830000 on), which "
                                   "--program and -U lock write from the ELF file)"),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(path
                                 + " also holds 3 bytes of signature data (from byte address 840000 on), which "
                                   "names the chip the file was made for, is never written and not checked "
                                   "here)"),
             qPrintable(result.out));
    // The file holds nothing at the EEPROM's address, so no line may name EEPROM data.
    QVERIFY2(!result.out.contains("EEPROM data"), qPrintable(result.out));
    QCOMPARE(runner_->chipFlash(chip).left(4), words);
    QCOMPARE(runner_->chipFuse(chip), QByteArray("\x62\xD9\xFF", 3));
    // The lock data 0xFC is only named, so the lock stays 0xFF.
    QCOMPARE(runner_->chipLock(chip), QByteArray("\xFF"));

    runner_->setChipEeprom(chip, QByteArray(16, char(0x5A)));
    // The same file as EEPROM data is refused at its first byte past the EEPROM, the fuse data at
    // 0x820000.
    result = runner_->run({"--port", "sim:" + chip, "--eeprom-write", path});
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains("holds data at byte address 820000 (in avr-gcc's section of fuse data), which is no "
                                 "EEPROM data"),
             qPrintable(result.err));
    // The refusal comes before any EEPROM write: the preset 0x5A bytes remain.
    QCOMPARE(runner_->chipEeprom(chip).left(16), QByteArray(16, char(0x5A)));
}

void ProgramWorkTest::avrdudeStyleLines_data()
{
    QTest::addColumn<QStringList>("arguments");  // after -P sim:AT90S8515
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // what standard output must contain
    QTest::addColumn<QString>("err");  // what standard error must contain
    // Also selects the checks: -1 means no erase line, flash unchanged and lock 0xFF.
    QTest::addColumn<int>("lock");     // after the run; -1: the chip is untouched

    const QString dir = QStringLiteral(FERROWICK_TEST_DATA "/");
    const QString flipped = files_.filePath(QStringLiteral("flipped.hex"));
    // Two bytes that differ from the program's first word, so verifying the flash against this
    // file fails.
    writeFile(flipped, intelHexRecord(0, "\x12\x34") + IntelHexEndRecord);
    const QByteArray elf = readFile(Elf);
    const QString cut = files_.filePath(QStringLiteral("cut.elf"));
    // The last 40 bytes are cut off, unlike the half kept in refusalsLeaveTheChipUntouched_data.
    writeFile(cut, elf.left(elf.size() - 40));

    // One ELF file serves the flash, EEPROM (":e") and lock steps. The output must show one erase
    // before the first write.
    QTest::newRow("the ELF file for each memory, one erase first")
        << QStringList{"-c", "ponyser",      "-p", "8515", "-U", "flash:w:" + Elf, "-U", "eeprom:w:" + Elf + ":e",
                       "-U", "lock:w:" + Elf}
        << 0
        << "erase: flash and EEPROM\nflash:w:" + Elf + ": write: 81 words (0000-0050)\nverify: 81 words ok\neeprom:w:"
               + Elf + ": 4 bytes written\neeprom verify ok\nlock: mode 3"
        << "" << 0xF9;
    // -p and -U joined to their values, as avrdude also accepts.
    QTest::newRow("avr-objcopy's files and the lock byte given whole")
        << QStringList{"-pAT90S8515", "-Uflash:w:" + dir + "eeprom8515.hex:i", "-Ueeprom:w:" + dir + "eeprom8515.eep",
                       "-U", "lock:w:0xF9:m"}
        << 0 << "lock: mode 3"
        << "" << 0xF9;
    // Bit 0 is no lock bit of the chip: LB1 alone is programmed.
    QTest::newRow("avr-libc's mode 3 byte given whole is the chip's mode 2")
        << QStringList{"-p", "8515", "-U", "flash:w:" + Elf, "-U", "lock:w:0xFC:m"} << 0
        << "lock: mode 2 (further programming of the flash and EEPROM disabled)\n"
        << "" << 0xFD;
    // The flash write and its verify pass. The later verify against flipped.hex fails, so the lock
    // step is skipped: exit 1 and lock 0xFF.
    QTest::newRow("a failed verify ends the line before the lock")
        << QStringList{"-p", "8515", "-U", "flash:w:" + Elf, "-U", "flash:v:" + flipped, "-U", "lock:w:0xF9:m"} << 1
        << "verify: 81 words ok\n"
        << "not locked: an earlier step failed" << 0xFF;
    // A part other than the chip found is refused before the erase.
    QTest::newRow("another part") << QStringList{"-p", "m103", "-U", "flash:w:" + Elf} << 1 << ""
                                  << "found AT90S8515, not ATMega103: nothing erased or written" << -1;
    QTest::newRow("a damaged ELF file") << QStringList{"-p", "8515", "-U", "flash:w:" + cut} << 2 << ""
                                        << "cut.elf: The ELF file" << -1;
    // An option of the program's own style on an avrdude-style line is refused.
    QTest::newRow("the styles mixed") << QStringList{"-p", "8515", "--erase"} << 2 << ""
                                      << "--erase" << -1;
    QTest::newRow("another programmer")
        << QStringList{"-c", "stk500v1", "-p", "8515", "-e"} << 2 << ""
        << "this program drives serial adapters wired as ponyser, siprog, dasa, dasa3, c2n232i only" << -1;
    // -D leaves out the erase, so no "erase:" line appears. The row uses -1 although the run
    // succeeds: only the EEPROM is written, so the flash and lock keep their presets.
    QTest::newRow("-b is noted and ignored")
        << QStringList{"-p", "8515", "-b", "115200", "-D", "-U", "eeprom:w:" + dir + "eeprom8515.eep"} << 0
        << "eeprom verify ok\n"
        << "-b" << -1;
}

void ProgramWorkTest::avrdudeStyleLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, lock);
    const QString chip = QStringLiteral("AT90S8515");
    const QByteArray flash(512, char(0x3C));
    runner_->setChipFlash(chip, flash);
    runner_->setChipEeprom(chip, QByteArray(16, char(0x5A)));
    runner_->setChipLock(chip, 0xFF);
    const ProgramRunner::Run result = runner_->run(QStringList{"-P", "sim:" + chip} + arguments);
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // Exactly one erase in runs that change the chip and none in the others. A second erase would
    // take the earlier steps' data.
    QCOMPARE(result.out.count(QStringLiteral("erase:")), lock < 0 ? 0 : 1);
    if (lock < 0) {
        QCOMPARE(runner_->chipFlash(chip).left(flash.size()), flash);
    } else {
        QCOMPARE(runner_->chipFlash(chip).left(objcopyFlash().size()), objcopyFlash());
        // Only the rows ending with lock 0xF9 write the EEPROM, so only they compare it.
        if (lock == 0xF9)
            QCOMPARE(runner_->chipEeprom(chip).left(objcopyEeprom().size()), objcopyEeprom());
    }
    // -1 maps to the preset 0xFF.
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, char(lock < 0 ? 0xFF : lock)));
}

// Reads in the formats asked for, in the order given; "-" is standard
// output, and the step lines go to standard error then.
void ProgramWorkTest::avrdudeStyleReads()
{
    const QString chip = QStringLiteral("ATmega103");
    // 3 + 4093 = 4096 EEPROM bytes. Only the first three are not 0xFF.
    runner_->setChipEeprom(chip, QByteArray("\x01\x02\x03", 3) + QByteArray(4093, char(0xFF)));
    runner_->setChipFlash(chip, QByteArray("\x0C\x94", 2));
    runner_->setChipFuse(chip, 0xD7);
    const QString flash = files_.filePath(QStringLiteral("flash.bin"));
    const QString eeprom = files_.filePath(QStringLiteral("eeprom.hex"));
    // -q with "fuse:r:-:h" puts the fuse value on standard output. The last step verifies the fuse
    // against an immediate value.
    const ProgramRunner::Run result = runner_->run({"-p", "m103", "-P", "sim:" + chip, "-q", "-U", "flash:r:" + flash,
                                                    "-U", "eeprom:r:" + eeprom + ":i", "-U", "fuse:r:-:h", "-U",
                                                    "fuse:v:0xd7:m"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // Standard output holds nothing but the read value, as the step lines go to standard error.
    QCOMPARE(result.out, QStringLiteral("0xd7\n"));
    QVERIFY2(result.err.contains("fuse:v:0xd7: verify ok"), qPrintable(result.err));
    // The whole flash is read, 65536 words of 2 bytes each, not only the 2 bytes preset.
    QCOMPARE(readFile(flash).size(), 2 * 65536);
    QCOMPARE(readFile(flash).left(4), QByteArray("\x0C\x94\xFF\xFF"));
    // The first record holds 16 bytes: the three preset bytes, then 13 bytes of 0xFF.
    QVERIFY(readFile(eeprom).startsWith(intelHexRecord(0, QByteArray("\x01\x02\x03", 3) + QByteArray(13, char(0xFF)))));
}

void ProgramWorkTest::onlyForceWritesAFuseThatShutsTheAdapterOut()
{
    const QString chip = QStringLiteral("ATmega328P");
    // The lfuse step is harmless and comes first. The hfuse step carries 0x59, which is refused.
    const QStringList line{"-p", "m328p", "-P", "sim:" + chip, "-U", "lfuse:w:0xE2:m", "-U", "hfuse:w:0x59:m"};
    // Without -F, the whole line is refused before any step runs.
    ProgramRunner::Run result = runner_->run(line);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains("hfuse:w:0x59 would shut this adapter out: RSTDISBL"), qPrintable(result.err));
    QVERIFY2(result.err.contains("(-F writes it all the same)"), qPrintable(result.err));  // this style's option
    // Not even the harmless step before it ran: the factory fuses.
    QCOMPARE(runner_->chipFuse(chip), QByteArray("\x62\xD9\xFF", 3));
    result = runner_->run(line + QStringList{"-F"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // With -F, both steps write. The extended byte keeps the fresh chip's 0xFF.
    QCOMPARE(runner_->chipFuse(chip), QByteArray("\xE2\x59\xFF", 3));
}

// An Arduino-style lock from avr-libc's LOCKBITS, written as an avrdude
// user writes it: the boot loader section locked, the lock mode 1.
void ProgramWorkTest::bootLockBitsOfAnElfFile()
{
    // Only a lock line. The flash and EEPROM come from buildElf's program.
    const QString elf = buildElf(QStringLiteral("atmega328p"), "LOCKBITS = LB_MODE_1 & BLB1_MODE_3;");
    if (elf.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc)");
    const QString chip = QStringLiteral("ATmega328P");
    const ProgramRunner::Run result =
        runner_->run({"-p", "m328p", "-P", "sim:" + chip, "-U", "flash:w:" + elf + ":e", "-U", "lock:w:" + elf + ":e"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.endsWith(
                 "verify: 80 words ok\nlock: mode 1 (no lock); boot loader section: boot lock mode 3 (SPM may "
                 "not write to the boot loader section, LPM in the application section may not read "
                 "it)\n"),
             qPrintable(result.out));
    QCOMPARE(runner_->chipLock(chip), QByteArray("\xCF"));
    // The read-back of the same file compares the bits the chip has.
    const ProgramRunner::Run verified =
        runner_->run({"-p", "m328p", "-P", "sim:" + chip, "-U", "lock:v:" + elf + ":e", "-U", "lock:v:0x0F:m"});
    QVERIFY2(verified.status == 0, qPrintable(verified.err));
}

// avrdude users give the ATmega328P's extended byte as 0x05 or 0xFD alike:
// its bits 7..3 are no fuses and read 1, so both write and verify the same.
void ProgramWorkTest::bitsAFuseByteLacksReadOne()
{
    // 0x05 and 0xFD differ only in bits 7 to 3. Writing one and verifying the other must pass.
    const QString chip = QStringLiteral("ATmega328P");
    const ProgramRunner::Run result =
        runner_->run({"-p", "m328p", "-P", "sim:" + chip, "-U", "efuse:w:0x05:m", "-U", "efuse:v:0xFD:m"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains("extended: 0x05 written (the chip reads 0xFD: the bits the byte does not have read "
                                 "1)\nefuse:v:0xFD: verify ok\n"),
             qPrintable(result.out));
    // The low and high bytes keep the fresh chip's values. Only the extended byte is written.
    QCOMPARE(runner_->chipFuse(chip), QByteArray("\x62\xD9\xFD", 3));
    // A bit the byte has still counts.
    QCOMPARE(runner_->run({"-p", "m328p", "-P", "sim:" + chip, "-U", "efuse:v:0xFC:m"}).status, 1);
}

// An initialised array of zeros ends the image avr-gcc links: its zero
// words are written like any other, on every way a file reaches the flash,
// with the chip holding another program before.
void ProgramWorkTest::anImageEndingInZerosIsWrittenWhole()
{
    // "hi" in a 64-byte array leaves 62 zero bytes after it in the initialised data.
    const QString elf = buildElf(QStringLiteral("atmega328p"), "volatile char buffer[64] = \"hi\";");
    if (elf.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc)");
    // The ELF file's flash image in the chip's byte order, the same bytes each line must leave in
    // the chip.
    const QByteArray program = chipFlashOf(readElfFile(elf).flash);
    QVERIFY(program.endsWith(QByteArray(60, '\0')));  // a longer run than the end trigger's 20 words
    const QString chip = QStringLiteral("ATmega328P");
    // Three ways into the flash: --erase with --write and --verify, --program, and an
    // avrdude-style -U step.
    const QList<QStringList> lines{
        {"--port", "sim:" + chip, "--erase", "--write", elf, "--verify"},
        {"--port", "sim:" + chip, "--program", elf},
        {"-p", "m328p", "-P", "sim:" + chip, "-U", "flash:w:" + elf},
    };
    for (const QStringList &line : lines) {
        // The preset reaches 64 bytes past the program. Zero words left out of the write would
        // read 0xFF rather than 0.
        runner_->setChipFlash(chip, QByteArray(program.size() + 64, char(0x3C)));
        const ProgramRunner::Run result = runner_->run(line);
        QVERIFY2(result.status == 0, qPrintable(line.join(u' ') + u'\n' + result.err));
        QCOMPARE(runner_->chipFlash(chip).left(program.size()), program);
        // The 64 bytes past the image must read 0xFF: erased and not written.
        QCOMPARE(runner_->chipFlash(chip).mid(program.size(), 64), QByteArray(64, '\xFF'));
    }
}

// An A or PA chip answers with its predecessor's signature: its part id,
// its name and avr-gcc's -mmcu name in the ELF file are taken for that
// chip, and for no other.
void ProgramWorkTest::aVariantsProgramGoesIntoTheChipOfItsSignature_data()
{
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<QString>("partId");
    QTest::addColumn<QString>("name");
    // The simulated chip answers with this chip's signature. The variant's part id, name and MCU
    // must all be taken for it.
    QTest::addColumn<QString>("chip");  // the simulated chip of that signature

    QTest::newRow("ATtiny13A") << "attiny13a"
                               << "t13a"
                               << "ATtiny13A"
                               << "ATtiny13";
    QTest::newRow("ATmega8A") << "atmega8a"
                              << "m8a"
                              << "ATmega8A"
                              << "ATmega8";
    QTest::newRow("ATmega168PA") << "atmega168pa"
                                 << "m168pa"
                                 << "ATmega168PA"
                                 << "ATmega168P";
    QTest::newRow("ATmega644PA") << "atmega644pa"
                                 << "m644pa"
                                 << "ATmega644PA"
                                 << "ATmega644P";
}

void ProgramWorkTest::aVariantsProgramGoesIntoTheChipOfItsSignature()
{
    QFETCH(QString, mcu);
    QFETCH(QString, partId);
    QFETCH(QString, name);
    QFETCH(QString, chip);
    // Empty settings: a program with only buildElf's EEPROM byte.
    const QString elf = buildElf(mcu, {});
    if (elf.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc)");
    const QByteArray program = chipFlashOf(readElfFile(elf).flash);
    const QByteArray held(512, char(0x3C));
    // Three lines: avrdude style with the part id, avrdude style with the full name, and the
    // program's own --chip with the lowercase name.
    const QList<QStringList> lines{
        {"-c", "ponyser", "-p", partId, "-P", "sim:" + chip, "-U", "flash:w:" + elf, "-U", "eeprom:w:" + elf + ":e"},
        {"-p", name, "-P", "sim:" + chip, "-U", "flash:w:" + elf + ":e", "-U", "eeprom:w:" + elf},
        {"--port", "sim:" + chip, "--chip", name.toLower(), "--program", elf},
    };
    for (const QStringList &line : lines) {
        runner_->setChipFlash(chip, held);
        // Only 4 EEPROM bytes are preset. The check below looks at the first 2.
        runner_->setChipEeprom(chip, QByteArray(4, char(0x5A)));
        const ProgramRunner::Run result = runner_->run(line);
        QVERIFY2(result.status == 0, qPrintable(line.join(u' ') + u'\n' + result.err));
        QCOMPARE(runner_->chipFlash(chip).left(program.size()), program);
        QCOMPARE(runner_->chipEeprom(chip).left(2), QByteArray("\x42\xFF", 2));  // erased, then written
    }

    // Another chip is still another chip.
    const QString other = QStringLiteral("ATtiny85");
    runner_->setChipFlash(other, held);
    // Without --chip, the file's MCU names the chip, and the ATtiny85 is refused with status 1.
    ProgramRunner::Run result = runner_->run({"--port", "sim:" + other, "--write", elf});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(elf + " was built for the " + mcu + ", not the ATtiny85 found"),
             qPrintable(result.err));
    // The part id maps to the chip of its signature, which the ATtiny85 found is not.
    result = runner_->run({"-p", partId, "-P", "sim:" + other, "-U", "flash:w:" + elf});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("found ATtiny85, not " + chip), qPrintable(result.err));
    // Neither refused run changed the other chip's flash.
    QCOMPARE(runner_->chipFlash(other).left(held.size()), held);
}

// "-" as the file of a write or verify step is standard input, as avrdude
// users pipe it.
void ProgramWorkTest::standardInputForAWriteOrAVerify()
{
    const QString chip = QStringLiteral("ATmega328P");
    // Starts the program with one -U step and writes the input. Closing the write channel lets the
    // program see the end of standard input, then finished() collects the result.
    const auto runWithInput = [this, &chip](const QString &step, const QByteArray &input) {
        QProcess program;
        runner_->start(program, {"-p", "m328p", "-P", "sim:" + chip, "-U", step});
        program.write(input);
        program.closeWriteChannel();
        return ProgramRunner::finished(program);
    };
    const QByteArray words("\x0C\x94\x34\x00", 4);
    // One record of 4 bytes gives 2 words at word addresses 0 and 1, within one page.
    ProgramRunner::Run result = runWithInput("flash:w:-:i", intelHexRecord(0, words) + IntelHexEndRecord);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY2(result.out.endsWith("write: 2 words in 1 page (0000-0001)\nverify: 2 words ok\n"), qPrintable(result.out));
    // The word after the two written ones reads 0xFFFF: erased before the write.
    QCOMPARE(runner_->chipFlash(chip).left(6), words + "\xFF\xFF");

    const QByteArray eeprom("\x11\x22\x33", 3);
    // 3 + 1021 = 1024 bytes, the three compared bytes first.
    runner_->setChipEeprom(chip, eeprom + QByteArray(1021, char(0xFF)));
    result = runWithInput("eeprom:v:-:r", eeprom);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // The second byte differs (0x23 against 0x22), so the verify finds 1 difference and exits with
    // 1.
    result = runWithInput("eeprom:v:-:r", "\x11\x23\x33");
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("1 difference"), qPrintable(result.err));
    // Standard input that is no Intel HEX is named as such.
    result = runWithInput("ee:w:-:i", "not a record\n");
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.startsWith("standard input: "), qPrintable(result.err));
    // The refused write left the EEPROM as preset.
    QCOMPARE(runner_->chipEeprom(chip).left(4), eeprom + char(0xFF));
}

// Lines whose steps the chip could not carry out in their order, or that
// do not say what they mean, are refused before the port is opened: the
// chip keeps its memories, its fuses and its lock, and no file is made.
void ProgramWorkTest::linesRefusedBeforeTheChipIsTouched_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("err");

    const QString eep = files_.filePath(QStringLiteral("e.bin"));
    writeFile(eep, QByteArray(16, char(0x5A)));
    const QString out = files_.filePath(QStringLiteral("out.hex"));
    // The lock write has to come last. Any step after it, here a fuse write, refuses the whole
    // line.
    QTest::newRow("a fuse write after the lock write")
        << QStringList{"-c", "ponyser", "-U", "lock:w:0xFC:m", "-U", "lfuse:w:0xE2:m"}
        << "The lock write -U lock:w:0xFC comes before -U lfuse:w:0xE2";
    QTest::newRow("a verify after the lock write") << QStringList{"-U", "lock:w:0xFC:m", "-U", "eeprom:v:" + eep + ":r"}
                                                   << "The lock write -U lock:w:0xFC comes before -U eeprom:v:" + eep;
    QTest::newRow("a mistyped format") << QStringList{"-U", "flash:r:" + out + ":ii"} << "no format 'ii'";
    QTest::newRow("an empty format") << QStringList{"-U", "eeprom:w:" + eep + ":"} << "no format ''";
    QTest::newRow("a memory prefix of two") << QStringList{"-U", "e:r:" + out} << "eeprom and efuse begin with 'e'";
}

// Presets every memory, the lock and a fuse, runs the refused line, then requires each to be
// unchanged, the port never opened and no output file made.
void ProgramWorkTest::linesRefusedBeforeTheChipIsTouched()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, err);
    const QString chip = QStringLiteral("ATmega328P");
    const QByteArray flash(512, char(0x3C));
    runner_->setChipFlash(chip, flash);
    runner_->setChipEeprom(chip, QByteArray(16, char(0x5A)));
    runner_->setChipLock(chip, 0xFF);
    runner_->setChipFuse(chip, 0x62);
    const ProgramRunner::Run result = runner_->run(QStringList{"-p", "m328p", "-P", "sim:" + chip} + steps);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(runner_->chipPort(chip), QString());  // never opened
    QCOMPARE(runner_->chipFlash(chip), flash);
    QCOMPARE(runner_->chipEeprom(chip), QByteArray(16, char(0x5A)));
    QCOMPARE(runner_->chipLock(chip), QByteArray(1, char(0xFF)));
    QCOMPARE(runner_->chipFuse(chip), QByteArray(1, char(0x62)));
    // The name filter "out.hex*" also catches any file the read step might start beside out.hex.
    QCOMPARE(QDir(files_.path()).entryList({QStringLiteral("out.hex*")}), QStringList());
}

// Builds main with a QCoreApplication. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(ProgramWorkTest)
#include "test_programwork.moc"
