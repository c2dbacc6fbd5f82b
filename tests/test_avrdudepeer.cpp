// Ferrowick and avrdude (-c ponyser, the same adapter wiring) on the same
// simulated chip: what one writes, the other reads. avrdude reaches the
// chip through the serial port shim tests/peer/simtty.cpp, Ferrowick
// through its sim: port; both find the chip's memories in the runner's
// chip directory. What must be read back is what avr-objcopy extracts
// from the avr-gcc program that was written.

#include "link/chiptable.h"
#include "support/files.h"
#include "support/programrun.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <optional>

namespace {

enum class Peer { Ferrowick, Avrdude };

// A program built for a chip, and what avr-objcopy extracts from it.
struct Program {
    QString elf;
    QString hex;        // .text and .data as Intel HEX
    QString eep;        // .eeprom as Intel HEX
    QByteArray flash;   // .text and .data
    QByteArray eeprom;  // .eeprom
    QByteArray fuses;   // low, high, extended
    QByteArray lock;
};

// The chips programmed both ways: the ATmega328P at 8 MHz, EESAVE
// programmed, brown-out at 2.7 V, its application section kept from SPM
// writes and its boot loader section locked as the Arduino boot loader's;
// the ATtiny85 at 8 MHz, EESAVE and SELFPRGEN programmed. Both in lock
// mode 2, which leaves the flash readable.
struct Target {
    const char *chip;
    const char *part;
    const char *mcu;
    const char *fuses;
    const char *lock;
};
constexpr Target Targets[] = {
    {"ATmega328P", "m328p", "atmega328p", "{.low = 0xE2, .high = 0xD1, .extended = 0xFD}",
     "LB_MODE_2 & BLB0_MODE_2 & BLB1_MODE_3"},
    {"ATtiny85", "t85", "attiny85", "{.low = 0xE2, .high = 0xD7, .extended = 0xFE}", "LB_MODE_2"},
};

// EEPROM data, initialised RAM data (which goes into the flash), and fuses
// that keep the adapter's way in (internal oscillator, RSTDISBL, DWEN
// unprogrammed).
const QByteArray Source = "#include <avr/io.h>\n#include <avr/eeprom.h>\n#include <avr/fuse.h>\n#include <avr/lock.h>\n"
                          "#include <stdint.h>\n"
                          "uint8_t settings[6] EEMEM = {0x42, 0x17, 0x00, 0xA5, 0x5A, 0x81};\n"
                          "volatile uint8_t pattern[4] = {0x11, 0x22, 0x33, 0x44};\n";

QString hexValue(quint8 value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

// Bytes printed one per line (avrdude's and Ferrowick's :h format: "0xe2",
// a signature "0x1e,0x95,0xf").
QByteArray printedBytes(const QString &out)
{
    QByteArray bytes;
    for (const QString &value : out.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
        bytes += char(value.toUInt(nullptr, 0));
    return bytes;
}

// The memory as read: the program's bytes, then erased ones.
void compareRead(const QByteArray &read, const QByteArray &written)
{
    QCOMPARE(read.left(written.size()), written);
    QCOMPARE(read.mid(written.size()), QByteArray(qMax(qsizetype(0), read.size() - written.size()), char(0xFF)));
}

}  // namespace

class AvrdudePeerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { runner_.emplace(); }
    void whatOneWritesTheOtherReads_data();
    void whatOneWritesTheOtherReads();
    void everyPagedProtocolChipAgrees_data();
    void everyPagedProtocolChipAgrees();
    void eachWiringAsAvrdudeDrivesIt_data();
    void eachWiringAsAvrdudeDrivesIt();
    void textFormatsAsAvrdudeWritesThem_data();
    void textFormatsAsAvrdudeWritesThem();
    void theArduinoBootLoadersLockReadsTheSame();
    void aBootLoaderAddedWithoutAnEraseReadsBackBesideTheApplication();
    void sRecordsAvrdudeReadGoBackIntoTheChip();

private:
    QString port(Peer peer, const QString &chip) const;
    ProgramRunner::Run run(Peer peer, const QStringList &arguments) const;
    QByteArray objcopy(const QString &elf, const QStringList &options) const;
    Program build(const Target &target);

    QString avrdude_;
    QString gcc_;
    QString objcopy_;
    std::map<QString, Program> programs_;  // by chip
    std::optional<ProgramRunner> runner_;
    QTemporaryDir files_;
};

void AvrdudePeerTest::initTestCase()
{
    avrdude_ = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
    gcc_ = QStandardPaths::findExecutable(QStringLiteral("avr-gcc"));
    objcopy_ = QStandardPaths::findExecutable(QStringLiteral("avr-objcopy"));
    if (avrdude_.isEmpty())
        QSKIP("avrdude is not installed (Debian package avrdude)");
    if (gcc_.isEmpty() || objcopy_.isEmpty())
        QSKIP("avr-gcc is not installed (Debian packages gcc-avr, avr-libc, binutils-avr)");
    for (const Target &target : Targets)
        programs_[target.chip] = build(target);
}

QString AvrdudePeerTest::port(Peer peer, const QString &chip) const
{
    return (peer == Peer::Ferrowick ? QStringLiteral("sim:") : QStringLiteral("/dev/ferrowick-sim/")) + chip;
}

// Ferrowick as the runner runs it; avrdude with the shim, on the runner's
// chips.
ProgramRunner::Run AvrdudePeerTest::run(Peer peer, const QStringList &arguments) const
{
    if (peer == Peer::Ferrowick)
        return runner_->run(arguments);
    QProcess avrdude;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FERROWICK_SIMTTY));
    environment.insert(QStringLiteral("FERROWICK_SIM_DIR"), runner_->chipDirectory());
    avrdude.setProcessEnvironment(environment);
    avrdude.start(avrdude_, arguments);
    return ProgramRunner::finished(avrdude);
}

QByteArray AvrdudePeerTest::objcopy(const QString &elf, const QStringList &options) const
{
    const QString out = files_.filePath(QStringLiteral("objcopy.out"));
    if (QProcess::execute(objcopy_, options + QStringList{elf, out}) != 0)
        return QByteArray("(avr-objcopy failed)");
    return readFile(out);
}

Program AvrdudePeerTest::build(const Target &target)
{
    const QString mcu = QLatin1String(target.mcu);
    const QString source = files_.filePath(mcu + QStringLiteral(".c"));
    const QString elf = files_.filePath(mcu + QStringLiteral(".elf"));
    writeFile(source, Source + "FUSES = " + target.fuses + ";\nLOCKBITS = " + target.lock
                          + ";\nint main(void) { PORTB = eeprom_read_byte(&settings[1]) ^ "
                            "pattern[2]; for (;;) {} }\n");
    if (QProcess::execute(gcc_, {"-mmcu=" + mcu, "-Os", "-o", elf, source}) != 0)
        return {};
    const QStringList flash{"-j", ".text", "-j", ".data"};
    const QStringList eeprom{"-j", ".eeprom", "--change-section-lma", ".eeprom=0"};
    Program program{.elf = elf,
                    .hex = files_.filePath(mcu + QStringLiteral(".hex")),
                    .eep = files_.filePath(mcu + QStringLiteral(".eep")),
                    .flash = objcopy(elf, QStringList{"-O", "binary"} + flash),
                    .eeprom = objcopy(elf, QStringList{"-O", "binary"} + eeprom),
                    .fuses = objcopy(elf, {"-O", "binary", "-j", ".fuse"}),
                    .lock = objcopy(elf, {"-O", "binary", "-j", ".lock"})};
    writeFile(program.hex, objcopy(elf, QStringList{"-O", "ihex"} + flash));
    writeFile(program.eep, objcopy(elf, QStringList{"-O", "ihex"} + eeprom));
    return program;
}

// Ferrowick programs the ELF file with --program --fuses; avrdude writes
// avr-objcopy's Intel HEX files and the fuse and lock bytes, verifying as
// it goes. Then the other reads everything back with the same -U steps.
void AvrdudePeerTest::whatOneWritesTheOtherReads_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("part");
    QTest::addColumn<Peer>("writer");
    QTest::addColumn<Peer>("reader");
    for (const Target &target : Targets) {
        const QString chip = QLatin1String(target.chip);
        const QString part = QLatin1String(target.part);
        QTest::addRow("%s: Ferrowick writes, avrdude reads", target.chip)
            << chip << part << Peer::Ferrowick << Peer::Avrdude;
        QTest::addRow("%s: avrdude writes, Ferrowick reads", target.chip)
            << chip << part << Peer::Avrdude << Peer::Ferrowick;
    }
}

void AvrdudePeerTest::whatOneWritesTheOtherReads()
{
    QFETCH(QString, chip);
    QFETCH(QString, part);
    QFETCH(Peer, writer);
    QFETCH(Peer, reader);
    const Program &program = programs_.at(chip);
    QVERIFY2(!program.flash.isEmpty() && program.fuses.size() == 3 && program.lock.size() == 1, "avr-gcc failed");

    QStringList write{"--port", port(writer, chip), "--program", program.elf, "--fuses"};
    if (writer == Peer::Avrdude) {
        write = QStringList{"-c", "ponyser",
                            "-p", part,
                            "-P", port(writer, chip),
                            "-U", "flash:w:" + program.hex + ":i",
                            "-U", "eeprom:w:" + program.eep + ":i"};
        const char *fuseNames[] = {"lfuse", "hfuse", "efuse"};
        for (int which = 0; which < 3; ++which)
            write << "-U" << QStringLiteral("%1:w:%2:m").arg(fuseNames[which], hexValue(quint8(program.fuses[which])));
        write << "-U"
              << "lock:w:" + hexValue(quint8(program.lock[0])) + ":m";
    }
    const ProgramRunner::Run written = run(writer, write);
    QVERIFY2(written.status == 0, qPrintable(written.out + written.err));

    const QString flash = files_.filePath(QStringLiteral("read.flash"));
    const QString eeprom = files_.filePath(QStringLiteral("read.eeprom"));
    const ProgramRunner::Run read = run(reader,
                                        {"-c", "ponyser", "-p", part, "-P", port(reader, chip), "-U",
                                         "flash:r:" + flash + ":r", "-U", "eeprom:r:" + eeprom + ":r", "-U",
                                         "lfuse:r:-:h", "-U", "hfuse:r:-:h", "-U", "efuse:r:-:h", "-U", "lock:r:-:h"});
    QVERIFY2(read.status == 0, qPrintable(read.out + read.err));
    compareRead(readFile(flash), program.flash);
    compareRead(readFile(eeprom), program.eeprom);
    QCOMPARE(printedBytes(read.out), program.fuses + program.lock);
}

// Every paged-protocol chip of the table (the ATmega8 on): avrdude's part finds the
// signature the table gives, and writes and verifies flash across a page
// edge and EEPROM bytes, which Ferrowick then reads back. avrdude's part
// data is its own, so a row's page size, waits or instructions that differ
// from the chip's show here.
void AvrdudePeerTest::everyPagedProtocolChipAgrees_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QByteArray>("signature");
    for (const ChipRow &row : chipRows()) {
        if (row.description.protocol.echoChecked)
            QTest::newRow(qPrintable(row.description.name))
                << row.description.name << row.partId
                << QByteArray(reinterpret_cast<const char *>(row.signature.data()), qsizetype(row.signature.size()));
    }
}

void AvrdudePeerTest::everyPagedProtocolChipAgrees()
{
    QFETCH(QString, chip);
    QFETCH(QString, part);
    QFETCH(QByteArray, signature);
    QByteArray flash;
    for (int i = 0; i < 300; ++i)
        flash += char(i * 7 + 3);
    const QByteArray eeprom("\x12\x34\x56\x78\x9A", 5);
    const QString flashHex = files_.filePath(QStringLiteral("pattern.hex"));
    const QString eepromHex = files_.filePath(QStringLiteral("pattern.eep"));
    writeFile(flashHex, intelHexRecords(0, flash) + IntelHexEndRecord);
    writeFile(eepromHex, intelHexRecord(0, eeprom) + IntelHexEndRecord);

    const ProgramRunner::Run written = run(Peer::Avrdude, {"-c", "ponyser", "-p", part, "-P", port(Peer::Avrdude, chip),
                                                           "-U", "signature:r:-:h", "-U", "flash:w:" + flashHex + ":i",
                                                           "-U", "eeprom:w:" + eepromHex + ":i"});
    QVERIFY2(written.status == 0, qPrintable(written.err));
    QCOMPARE(printedBytes(written.out), signature);
    // avrdude released RESET and closed the port as it ended.
    QCOMPARE(runner_->chipReset(chip), QStringLiteral("high"));
    QCOMPARE(runner_->chipPort(chip), QStringLiteral("closed"));

    const QString flashRead = files_.filePath(QStringLiteral("read.flash"));
    const QString eepromRead = files_.filePath(QStringLiteral("read.eeprom"));
    const ProgramRunner::Run read = run(Peer::Ferrowick,
                                        {"-p", part, "-P", port(Peer::Ferrowick, chip), "-U",
                                         "flash:r:" + flashRead + ":r", "-U", "eeprom:r:" + eepromRead + ":r"});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    compareRead(readFile(flashRead), flash);
    compareRead(readFile(eepromRead), eeprom);
}

// The other adapters' wirings: on a chip whose socket is wired as the
// adapter, what avrdude writes through it Ferrowick reads back through
// it, and what Ferrowick writes avrdude verifies.
void AvrdudePeerTest::eachWiringAsAvrdudeDrivesIt_data()
{
    QTest::addColumn<QString>("wiring");
    for (const char *wiring : {"dasa", "dasa3", "c2n232i"})
        QTest::newRow(wiring) << QString::fromLatin1(wiring);
}

void AvrdudePeerTest::eachWiringAsAvrdudeDrivesIt()
{
    QFETCH(QString, wiring);
    qputenv("FERROWICK_SIM_WIRING", wiring.toLatin1());
    const auto unset = qScopeGuard([] { qunsetenv("FERROWICK_SIM_WIRING"); });
    const QString chip = QStringLiteral("ATmega328P");
    QByteArray first, second;
    for (int i = 0; i < 300; ++i) {
        first += char(i * 7 + 3);
        second += char(i * 5 + 1);
    }
    const QString firstHex = files_.filePath(QStringLiteral("first.hex"));
    const QString secondHex = files_.filePath(QStringLiteral("second.hex"));
    writeFile(firstHex, intelHexRecords(0, first) + IntelHexEndRecord);
    writeFile(secondHex, intelHexRecords(0, second) + IntelHexEndRecord);
    const auto line = [&](Peer peer, const QString &step) {
        return QStringList{"-c", wiring, "-p", "m328p", "-P", port(peer, chip), "-U", step};
    };

    const ProgramRunner::Run avrdudeWrote = run(Peer::Avrdude, line(Peer::Avrdude, "flash:w:" + firstHex + ":i"));
    QVERIFY2(avrdudeWrote.status == 0, qPrintable(avrdudeWrote.err));
    const QString flashRead = files_.filePath(QStringLiteral("read.flash"));
    const ProgramRunner::Run read = run(Peer::Ferrowick, line(Peer::Ferrowick, "flash:r:" + flashRead + ":r"));
    QVERIFY2(read.status == 0, qPrintable(read.err));
    compareRead(readFile(flashRead), first);

    const ProgramRunner::Run wrote = run(Peer::Ferrowick, line(Peer::Ferrowick, "flash:w:" + secondHex + ":i"));
    QVERIFY2(wrote.status == 0, qPrintable(wrote.err));
    const ProgramRunner::Run verified = run(Peer::Avrdude, line(Peer::Avrdude, "flash:v:" + secondHex + ":i"));
    QVERIFY2(verified.status == 0, qPrintable(verified.err));
}

// Both read the same memories into standard output as hex, decimal, octal
// and binary text, the memories named by prefixes, and print the same.
void AvrdudePeerTest::textFormatsAsAvrdudeWritesThem_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : {"h", "d", "o", "b"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void AvrdudePeerTest::textFormatsAsAvrdudeWritesThem()
{
    QFETCH(QString, format);
    const QString chip = QStringLiteral("ATmega328P");
    QByteArray eeprom;
    for (int i = 0; i < 1024; ++i)
        eeprom += char(i * 37 + 5);
    runner_->setChipEeprom(chip, eeprom);
    QStringList steps;
    for (const char *memory : {"ee", "lf", "cal", "lo"})
        steps << "-U" << QLatin1String(memory) + ":r:-:" + format;
    QString printed[2];
    for (const Peer peer : {Peer::Ferrowick, Peer::Avrdude}) {
        const ProgramRunner::Run read =
            run(peer, QStringList{"-c", "ponyser", "-p", "m328p", "-P", port(peer, chip)} + steps);
        QVERIFY2(read.status == 0, qPrintable(read.err));
        printed[int(peer)] = read.out;
    }
    QCOMPARE(printed[int(Peer::Ferrowick)], printed[int(Peer::Avrdude)]);
    QCOMPARE(printed[0].count(u'\n'), 4);
}

// avrdude reads the chip into S-records; Ferrowick, taking them by their
// content, writes them into an erased chip.
void AvrdudePeerTest::sRecordsAvrdudeReadGoBackIntoTheChip()
{
    const QString chip = QStringLiteral("ATmega328P");
    const Program &program = programs_.at(chip);
    QVERIFY2(!program.flash.isEmpty(), "avr-gcc failed");
    runner_->setChipFlash(chip, program.flash);
    const QString srec = files_.filePath(QStringLiteral("avrdude.srec"));
    const ProgramRunner::Run read = run(Peer::Avrdude, {"-c", "ponyser", "-p", "m328p", "-P", port(Peer::Avrdude, chip),
                                                        "-U", "flash:r:" + srec + ":s"});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    QVERIFY(readFile(srec).startsWith("S"));
    runner_->setChipFlash(chip, QByteArray(program.flash.size(), '\0'));
    const ProgramRunner::Run written = run(Peer::Ferrowick, {"-c", "ponyser", "-p", "m328p", "-P",
                                                             port(Peer::Ferrowick, chip), "-U", "flash:w:" + srec});
    QVERIFY2(written.status == 0, qPrintable(written.out + written.err));
    compareRead(runner_->chipFlash(chip), program.flash);
}

// The lock byte Arduino boot loaders are written with, given as avrdude
// users give it: avrdude reads back the byte written.
void AvrdudePeerTest::theArduinoBootLoadersLockReadsTheSame()
{
    const QString chip = QStringLiteral("ATmega328P");
    const ProgramRunner::Run written = run(Peer::Ferrowick, {"-c", "ponyser", "-p", "m328p", "-P",
                                                             port(Peer::Ferrowick, chip), "-U", "lock:w:0xCF:m"});
    QVERIFY2(written.status == 0, qPrintable(written.err));
    const ProgramRunner::Run read =
        run(Peer::Avrdude, {"-c", "ponyser", "-p", "m328p", "-P", port(Peer::Avrdude, chip), "-U", "lock:r:-:h"});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    QCOMPARE(printedBytes(read.out), QByteArray("\xCF"));
}

// Ferrowick writes the application, then the boot loader's page with -D
// (no erase), as boot loaders are added; avrdude reads both back.
void AvrdudePeerTest::aBootLoaderAddedWithoutAnEraseReadsBackBesideTheApplication()
{
    const QString chip = QStringLiteral("ATmega328P");
    const Program &application = programs_.at(chip);
    QVERIFY2(!application.flash.isEmpty(), "avr-gcc failed");
    QByteArray bootLoader;
    for (int i = 0; i < 64; ++i)
        bootLoader += char(i * 5 + 1);
    const QString boot = files_.filePath(QStringLiteral("boot.hex"));
    writeFile(boot, intelHexRecords(0x7E00, bootLoader) + IntelHexEndRecord);

    for (const QString &file : {application.hex, boot}) {
        QStringList line{"-c", "ponyser", "-p", "m328p", "-P", port(Peer::Ferrowick, chip)};
        if (file == boot)
            line << "-D";
        const ProgramRunner::Run written = run(Peer::Ferrowick, line << "-U"
                                                                     << "flash:w:" + file + ":i");
        QVERIFY2(written.status == 0, qPrintable(written.out + written.err));
    }

    const QString flash = files_.filePath(QStringLiteral("read.flash"));
    const ProgramRunner::Run read = run(Peer::Avrdude, {"-c", "ponyser", "-p", "m328p", "-P", port(Peer::Avrdude, chip),
                                                        "-U", "flash:r:" + flash + ":r"});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    QByteArray expected(0x8000, char(0xFF));
    expected.replace(0, application.flash.size(), application.flash);
    expected.replace(0x7E00, bootLoader.size(), bootLoader);
    // avrdude leaves the erased end of the flash out of a raw file.
    QCOMPARE(readFile(flash), expected.left(0x7E00 + bootLoader.size()));
}

QTEST_GUILESS_MAIN(AvrdudePeerTest)
#include "test_avrdudepeer.moc"
