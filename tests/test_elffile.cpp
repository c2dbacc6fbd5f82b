// avr-gcc's ELF files: each memory's bytes as avr-objcopy extracts them,
// found by content whatever the file's name, and refused with the reason
// when they are for another machine, damaged or cut short.

#include "buffer/eepromfile.h"
#include "buffer/elffile.h"
#include "buffer/memoryfile.h"
#include "core/errors.h"
#include "support/files.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstddef>
#include <elf.h>
#include <functional>

namespace {

// Checks that readElfFile, and the flash and EEPROM part readers given the same bytes, return for
// each memory what avr-objcopy extracts into HEX files. The comparison uses checked-in outputs
// and, when the toolchain is installed, outputs built on the spot. Damaged inputs come from the
// fixture, either cut or with one header field patched at an offset taken from elf.h's structures.
// Each damaged input must raise a PlatformError whose text starts with "The ELF file " and names
// the reason. A seeded generator makes 2000 mutated copies, and each must be read or refused with
// a text. Every file written goes to the one QTemporaryDir the test object holds.
QString dataFile(const QString &name)
{
    return QStringLiteral(FERROWICK_TEST_DATA "/") + name;
}

// The checked-in ELF every case starts from; tests that change it write copies into the temporary
// directory and leave this file as it is.
const QString Fixture = dataFile(QStringLiteral("eeprom8515.elf"));

// The bytes avr-objcopy wrote for one section into an Intel HEX file at
// address 0.
std::vector<quint8> sectionBytes(const QString &hexPath)
{
    // The loop runs over every address below end(), so an image with end() 0 gives an empty
    // vector, and gaps come out as byte() reports them.
    const EepromImage image = readEepromPart(hexPath).image;
    std::vector<quint8> bytes;
    for (qint32 address = 0; address < image.end(); ++address)
        bytes.push_back(image.byte(address));
    return bytes;
}

// The same words at every address, given or not.
void compareWords(const FlashImage &read, const FlashImage &expected)
{
    // Both presence and value are compared at all WordCount addresses, so a word given in one
    // image and missing in the other fails even when the values agree.
    for (qint32 address = 0; address < FlashImage::WordCount; ++address) {
        QCOMPARE(read.hasWord(address), expected.hasWord(address));
        QCOMPARE(read.word(address), expected.word(address));
    }
}

// The bytes with a little-endian number of "size" bytes written at "at".
QByteArray patched(QByteArray bytes, size_t at, quint32 value, int size = 4)
{
    // Only the first size bytes of the encoding are used, so size 1 or 2 writes the low byte or
    // bytes; EM_X86_64 with size 2 writes 0x3E 0x00 over e_machine. The size must not exceed 4.
    char number[4];
    qToLittleEndian(value, number);
    // Replacing with the same length keeps the file's size, so no other offset moves.
    bytes.replace(qsizetype(at), size, QByteArray(number, size));
    return bytes;
}

// Where a field of the n-th program header lies in the fixture.
size_t segmentField(QByteArrayView bytes, int segment, size_t field)
{
    // The fixture is 32-bit little-endian, so e_phoff is read that way. If it were 52, then with
    // sizeof(Elf32_Phdr) 32, segment 1's p_paddr (field offset 12) would lie at 52 + 32 + 12 = 96.
    const quint32 table = qFromLittleEndian<quint32>(bytes.data() + offsetof(Elf32_Ehdr, e_phoff));
    return table + size_t(segment) * sizeof(Elf32_Phdr) + field;
}

}  // namespace

class ElfFileTest : public QObject {
    Q_OBJECT
private slots:
    void givesWhatAvrObjcopyExtracts_data();
    void givesWhatAvrObjcopyExtracts();
    void readersOfFlashAndEepromFilesTakeIt_data();
    void readersOfFlashAndEepromFilesTakeIt();
    void refusesWithTheReason_data();
    void refusesWithTheReason();
    void theDeviceNoteIsFoundWithoutSectionHeaders_data();
    void theDeviceNoteIsFoundWithoutSectionHeaders();
    void mutatedCopiesAreReadOrRefused();

private:
    // Writes bytes under name in the shared temporary directory and returns the path, so each data
    // row can pick the name the readers see.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = directory_.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Lives as long as the test object, so the "built now" row's files and every row's copies stay
    // until the run ends.
    QTemporaryDir directory_;
};

void ElfFileTest::givesWhatAvrObjcopyExtracts_data()
{
    QTest::addColumn<bool>("buildNow");
    QTest::newRow("checked-in files") << false;
    QTest::newRow("built now with avr-gcc") << true;
}

// Each memory of the ELF as avr-objcopy writes it out; the source built
// now keeps the comparison true for the toolchain at hand.
void ElfFileTest::givesWhatAvrObjcopyExtracts()
{
    QFETCH(bool, buildNow);
    QString elfPath = Fixture;
    QString base = dataFile(QStringLiteral("eeprom8515"));
    // Building needs both tools on PATH; without them this row is skipped, not failed.
    if (buildNow) {
        const QString gcc = QStandardPaths::findExecutable(QStringLiteral("avr-gcc"));
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("avr-objcopy"));
        if (gcc.isEmpty() || objcopy.isEmpty())
            QSKIP("avr-gcc and avr-objcopy are not installed (Debian packages gcc-avr, binutils-avr, avr-libc)");
        base = directory_.filePath(QStringLiteral("built"));
        elfPath = base + QStringLiteral(".elf");
        // A QVERIFY inside the lambda returns only from the lambda, so later steps still run after
        // a failure; the currentTestFailed check below ends the row.
        const auto run = [](const QString &program, const QStringList &arguments) {
            QProcess process;
            // The compiler's or objcopy's messages go to one channel, so a failure shows them as
            // the reason.
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            QVERIFY(process.waitForFinished(60000));
            QVERIFY2(process.exitCode() == 0, process.readAll().constData());
        };
        run(gcc, {QStringLiteral("-mmcu=at90s8515"), QStringLiteral("-Os"), QStringLiteral("-o"), elfPath,
                  dataFile(QStringLiteral("eeprom8515.c"))});
        const QStringList ihex{QStringLiteral("-O"), QStringLiteral("ihex"), elfPath};
        // The flash file takes .text and .data only, the two sections the ELF reader is to place
        // in flash.
        run(objcopy, QStringList{"-j", ".text", "-j", ".data"} + ihex + QStringList{base + ".hex"});
        // Each section is moved to load address 0, so its HEX file holds it from address 0 as
        // sectionBytes expects. EEPROM goes to .eep and the others to .fuse.hex and .lock.hex.
        for (const char *section : {"eeprom", "fuse", "lock"}) {
            const QString name = QLatin1String(section);
            const QString target = base + (name == QLatin1String("eeprom") ? ".eep" : "." + name + ".hex");
            run(objcopy,
                QStringList{"-j", "." + name, "--change-section-lma", "." + name + "=0"} + ihex + QStringList{target});
        }
        if (QTest::currentTestFailed())
            return;
    }

    const ElfImage elf = readElfFile(elfPath);
    const FlashImage flash = readFlashPart(base + QStringLiteral(".hex"));

    // Without this check, an empty flash file would let compareWords pass when both images are
    // empty.
    QVERIFY(flash.hasWords());
    compareWords(elf.flash, flash);
    QCOMPARE(elf.eeprom, readEepromPart(base + QStringLiteral(".eep")).image);
    QCOMPARE(elf.fuses, sectionBytes(base + QStringLiteral(".fuse.hex")));
    // The lock is optional; value_or(0) turns it into a one-byte vector that can be compared with
    // the lock HEX file's bytes.
    QCOMPARE(std::vector<quint8>{elf.lock.value_or(0)}, sectionBytes(base + QStringLiteral(".lock.hex")));
    // The source's values: LB_MODE_3 and a programmed SPIEN.
    QCOMPARE(elf.lock, std::optional<quint8>(0xFC));
    QCOMPARE(elf.fuses, std::vector<quint8>{0xFD});
    QCOMPARE(elf.device, QStringLiteral("at90s8515"));
}

void ElfFileTest::readersOfFlashAndEepromFilesTakeIt_data()
{
    // The same fixture bytes under four names; the readers must tell the format from the content,
    // not from the extension.
    QTest::addColumn<QString>("name");
    QTest::newRow(".elf") << "program.elf";
    QTest::newRow(".hex") << "program.hex";
    QTest::newRow(".eep") << "program.eep";
    QTest::newRow("no extension") << "program";
}

void ElfFileTest::readersOfFlashAndEepromFilesTakeIt()
{
    QFETCH(QString, name);
    const QString path = file(name, readFile(Fixture));
    const QString base = dataFile(QStringLiteral("eeprom8515"));

    const FlashImage flash = readFlashPart(path);
    compareWords(flash, readFlashPart(base + QStringLiteral(".hex")));
    // The flash reader also reports the file's 4 EEPROM bytes, placed from EepromSectionAddress
    // on, and no bytes beyond flash.
    QCOMPARE(flash.eepromData().bytes, 4);
    QCOMPARE(flash.eepromData().firstByteAddress, FlashImage::EepromSectionAddress);
    QCOMPARE(flash.beyondFlash().bytes, 0);

    const EepromFile eeprom = readEepromPart(path);
    QCOMPARE(eeprom.image, readEepromPart(base + QStringLiteral(".eep")).image);
    QCOMPARE(eeprom.format, FileFormat::Elf);
    // .text's 158 bytes and .data's 4.
    QCOMPARE(eeprom.flashBytes, 162);
}

void ElfFileTest::refusesWithTheReason_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray elf = readFile(Fixture);
    const QString cut = QStringLiteral("cut short");
    // Within the identification, the header, the program headers, the
    // flash segment, the section headers.
    for (const qsizetype size : {qsizetype(10), qsizetype(30), qsizetype(100), qsizetype(0x100), elf.size() - 20})
        QTest::addRow("cut to %lld bytes", qlonglong(size)) << elf.first(size) << cut;
    // EI_CLASS and EI_DATA are single bytes of e_ident, hence size 1.
    QTest::newRow("64-bit") << patched(elf, EI_CLASS, ELFCLASS64, 1) << QStringLiteral("is a 64-bit file");
    QTest::newRow("big-endian") << patched(elf, EI_DATA, ELFDATA2MSB, 1) << QStringLiteral("is big-endian");
    // elf.h gives EM_X86_64 as 62 and EM_AVR as 83, the two numbers the reason quotes.
    QTest::newRow("another machine (x86-64)") << patched(elf, offsetof(Elf32_Ehdr, e_machine), EM_X86_64, 2)
                                              << QStringLiteral("is for machine 62, not for the AVR (83)");
    // The literal is split so that "\x7F" ends there; otherwise the hex escape would also swallow
    // the E and F that follow.
    QTest::newRow("garbage after the magic") << QByteArray("\x7F"
                                                           "ELF garbage, no header at all")
                                             << QStringLiteral("no valid identification bytes");
    // With e_phnum 0 no program header is read, although the section headers remain.
    QTest::newRow("no program headers") << patched(elf, offsetof(Elf32_Ehdr, e_phnum), 0, 2)
                                        << QStringLiteral("holds no loadable data");
    // Segment 0's file offset moved to 0xFFFFF0, far past the fixture's end.
    QTest::newRow("a segment beyond the file")
        << patched(elf, segmentField(elf, 0, offsetof(Elf32_Phdr, p_offset)), 0xFFFFF0)
        << QStringLiteral("runs past its end");
    QTest::newRow("a segment in SRAM") << patched(elf, segmentField(elf, 1, offsetof(Elf32_Phdr, p_paddr)), 0x800060)
                                       << QStringLiteral("at address 800060, in no memory a programmer writes");
    QTest::newRow("a segment at an unknown address")
        << patched(elf, segmentField(elf, 1, offsetof(Elf32_Phdr, p_paddr)), 0x12345678)
        << QStringLiteral("at address 12345678, in no memory");
    // The segment's 4 bytes from 0x81FFFE would end at 0x820002, 2 bytes past the memory's end at
    // 0x820000.
    QTest::newRow("EEPROM data past the EEPROM's end")
        << patched(elf, segmentField(elf, 2, offsetof(Elf32_Phdr, p_paddr)), 0x81FFFE)
        << QStringLiteral("4 bytes from address 81FFFE on, which run past the end of its memory at 820000");
    QTest::newRow("a second lock byte") << patched(elf, segmentField(elf, 4, offsetof(Elf32_Phdr, p_paddr)), 0x830001)
                                        << QStringLiteral("at address 830001, in no memory");
}

void ElfFileTest::refusesWithTheReason()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = file(QStringLiteral("refused.elf"), bytes);

    // The readers of flash and EEPROM files pass the reason on.
    const std::function<void()> reads[] = {[&] { readElfFile(path); }, [&] { readFlashPart(path); },
                                           [&] { readEepromPart(path); }};
    for (const auto &read : reads) {
        try {
            read();
            // QFAIL ends the whole row at the first reader that accepts the file.
            QFAIL("the file was read");
        } catch (const PlatformError &refused) {
            // Both checks together require the ELF reader's own message, not only some error that
            // happens to contain the words.
            QVERIFY2(refused.text().startsWith(QStringLiteral("The ELF file ")), qPrintable(refused.text()));
            QVERIFY2(refused.text().contains(reason), qPrintable(refused.text()));
        }
    }
}

// Damage of every kind ends in a reason, never in a crash.
// A strip of the section headers hides the note section; a note segment
// still leads to it, and without one the device cannot be told from none.
void ElfFileTest::theDeviceNoteIsFoundWithoutSectionHeaders_data()
{
    QTest::addColumn<QByteArray>("elf");
    QTest::addColumn<QString>("device");

    const QByteArray elf = readFile(Fixture);
    QTest::newRow("section headers") << elf << "at90s8515";
    // The note segment is added only by the second call's true argument.
    QTest::newRow("section headers stripped") << withoutSectionHeaders(elf) << UnknownElfDevice;
    QTest::newRow("section headers stripped, a note segment") << withoutSectionHeaders(elf, true) << "at90s8515";
}

void ElfFileTest::theDeviceNoteIsFoundWithoutSectionHeaders()
{
    QFETCH(QByteArray, elf);
    QFETCH(QString, device);
    const ElfImage image = readElfFile(file(QStringLiteral("stripped.elf"), elf));
    QCOMPARE(image.device, device);
    // The segments still give every memory's bytes.
    const ElfImage whole = readElfFile(Fixture);
    compareWords(image.flash, whole.flash);
    QCOMPARE(image.eeprom, whole.eeprom);
    QCOMPARE(image.fuses, whole.fuses);
    QCOMPARE(image.lock, whole.lock);
}

void ElfFileTest::mutatedCopiesAreReadOrRefused()
{
    const QByteArray elf = readFile(Fixture);
    // The fixed seed makes the 2000 copies the same on every run, so a failing copy number can be
    // reproduced.
    QRandomGenerator random(8515);
    const QString path = directory_.filePath(QStringLiteral("mutated.elf"));
    for (int copy = 0; copy < 2000; ++copy) {
        QByteArray bytes = elf;
        // Mutation 0 overwrites 1 to 8 random bytes, 1 truncates, and 2 inserts a piece of the
        // file into itself.
        const int mutation = random.bounded(3);
        switch (mutation) {
        case 0:
            for (int flip = random.bounded(1, 9); flip > 0; --flip)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            break;
        case 1:
            // bounded(size) is below size, so at least one byte is always cut, and the copy may
            // end up empty.
            bytes.truncate(random.bounded(bytes.size()));
            break;
        default: {
            const qsizetype from = random.bounded(bytes.size());
            // Near the end, mid gives fewer than length bytes; the insertion point is below size,
            // so the piece never lands at the very end.
            const qsizetype length = random.bounded(1, 65);
            bytes.insert(random.bounded(bytes.size()), bytes.mid(from, length));
        }
        }
        // Every copy overwrites the same path.
        writeFile(path, bytes);
        const QByteArray which = QByteArray("copy ") + QByteArray::number(copy);
        try {
            readElfFile(path);
            // The section headers come last: any cut reaches them.
            QVERIFY2(mutation != 1, which + " was read although cut short");
        } catch (const PlatformError &error) {
            // A refusal must carry a text, even for damage no specific check names.
            QVERIFY2(!error.text().isEmpty(), which);
        }
    }
}

QTEST_MAIN(ElfFileTest)
#include "test_elffile.moc"
