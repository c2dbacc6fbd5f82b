#include "buffer/elffile.h"

#include "buffer/fileaccess.h"
#include "core/errors.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr QByteArrayView Magic(ELFMAG, SELFMAG);

[[noreturn]] void refuse(const QString &text)
{
    throw PlatformError(QStringLiteral("The ELF file ") + text);
}

[[noreturn]] void refuseAsDamaged()
{
    refuse(QStringLiteral("is damaged or cut short (%1)").arg(QString::fromUtf8(elf_errmsg(-1))));
}

QString hexText(quint64 number)
{
    return QString::number(number, 16).toUpper();
}

// The chip's memories at the physical addresses avr-gcc links them to: the
// MEMORY regions of its linker scripts (/usr/lib/avr/lib/ldscripts/avr*.x)
// put the EEPROM at 0x810000, the fuses at 0x820000, the lock byte at
// 0x830000 and the signature at 0x840000; the flash lies below the data
// region's 0x800000, and the SRAM at 0x800000 on is no memory a programmer
// writes.
enum class Memory { Flash, Eeprom, Fuses, Lock, Signature };

struct Region {
    quint64 start;
    quint64 end;
    Memory memory;
};

constexpr std::array<Region, 5> Regions{{
    {0, 0x800000, Memory::Flash},
    {FlashImage::EepromSectionAddress, FlashImage::EepromSectionAddress + EepromImage::MaxBytes, Memory::Eeprom},
    {0x820000, 0x830000, Memory::Fuses},
    // One lock byte: nothing follows it on any chip.
    {0x830000, 0x830001, Memory::Lock},
    {0x840000, 0x850000, Memory::Signature},
}};

const Region &regionOf(quint64 start, quint64 size)
{
    for (const Region &region : Regions) {
        if (start >= region.start && start < region.end) {
            if (size > region.end - start)
                refuse(QStringLiteral("holds %1 bytes from address %2 on, which run past the end of its memory at %3")
                           .arg(size)
                           .arg(hexText(start), hexText(region.end)));
            return region;
        }
    }
    refuse(QStringLiteral("holds data at address %1, in no memory a programmer writes").arg(hexText(start)));
}

// avr-libc's start-up code writes the note "AVR", type 1, whose descriptor
// holds little-endian 32-bit words: the flash's, the SRAM's and the
// EEPROM's start and size, then the length of a string offset table
// counted from that length word on (8 for its one entry), the device
// name's offset in the string table that follows the offset table.
QString deviceOfNote(QByteArrayView desc)
{
    constexpr qsizetype TableLengthAt = 24;
    constexpr qsizetype NameOffsetAt = 28;
    if (desc.size() < NameOffsetAt + 4)
        refuse(QStringLiteral("has a device note too short for its fields"));
    const quint64 strings = TableLengthAt + quint64(qFromLittleEndian<quint32>(desc.data() + TableLengthAt));
    const quint64 name = strings + qFromLittleEndian<quint32>(desc.data() + NameOffsetAt);
    const qsizetype end = name < quint64(desc.size()) ? desc.indexOf('\0', qsizetype(name)) : -1;
    if (end < 0)
        refuse(QStringLiteral("has a device note whose name lies outside it"));
    return QString::fromLatin1(desc.sliced(qsizetype(name), end - qsizetype(name)));
}

// The device that a block of notes names; nothing when none is avr-libc's.
std::optional<QString> deviceOfNotes(Elf_Data *data)
{
    const char *bytes = static_cast<const char *>(data->d_buf);
    GElf_Nhdr note;
    size_t nameAt = 0;
    size_t descAt = 0;
    for (size_t at = 0; (at = gelf_getnote(data, at, &note, &nameAt, &descAt)) != 0;) {
        if (note.n_type == 1 && QByteArrayView(bytes + nameAt, note.n_namesz) == QByteArrayView("AVR", 4))
            return deviceOfNote(QByteArrayView(bytes + descAt, qsizetype(note.n_descsz)));
    }
    return std::nullopt;
}

std::optional<QString> deviceOfSections(Elf *elf)
{
    size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0)
        refuseAsDamaged();
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            refuseAsDamaged();
        const char *name = elf_strptr(elf, names, header.sh_name);
        if (header.sh_type != SHT_NOTE || !name || std::strcmp(name, ".note.gnu.avr.deviceinfo") != 0)
            continue;
        Elf_Data *data = elf_getdata(section, nullptr);
        if (!data)
            refuseAsDamaged();
        if (std::optional<QString> device = deviceOfNotes(data))
            return device;
    }
    return std::nullopt;
}

// avr-gcc's linker scripts put the note in no segment; another linking
// may, and a file stripped of its section headers keeps only that way to it.
std::optional<QString> deviceOfSegments(Elf *elf, size_t segments)
{
    for (size_t i = 0; i < segments; ++i) {
        GElf_Phdr segment;
        if (!gelf_getphdr(elf, int(i), &segment))
            refuseAsDamaged();
        if (segment.p_type != PT_NOTE || segment.p_filesz == 0)
            continue;
        Elf_Data *data = elf_getdata_rawchunk(elf, qint64(segment.p_offset), segment.p_filesz, ELF_T_NHDR);
        if (!data)
            refuseAsDamaged();
        if (std::optional<QString> device = deviceOfNotes(data))
            return device;
    }
    return std::nullopt;
}

// Flash byte addresses [start, end) of each segment, each address counted
// once however the segments overlap.
qint64 distinctBytes(std::vector<std::pair<quint64, quint64>> spans)
{
    std::sort(spans.begin(), spans.end());
    qint64 count = 0;
    quint64 reached = 0;
    for (const auto &[start, end] : spans) {
        const quint64 from = std::max(start, reached);
        if (end > from)
            count += qint64(end - from);
        reached = std::max(reached, end);
    }
    return count;
}

void takeSegment(ElfImage &image, const Region &region, quint64 address, QByteArrayView bytes)
{
    for (const char c : bytes) {
        const quint8 byte = quint8(c);
        const quint64 offset = address - region.start;
        switch (region.memory) {
        case Memory::Flash:
            image.flash.setByte(address, byte);
            break;
        case Memory::Eeprom:
            image.eeprom.setByte(qint32(offset), byte);
            // Counted in the flash part, as a combined Intel HEX file's are.
            image.flash.setByte(address, byte);
            break;
        case Memory::Fuses:
            if (offset >= image.fuses.size())
                image.fuses.resize(size_t(offset) + 1, 0xFF);
            image.fuses[size_t(offset)] = byte;
            break;
        case Memory::Lock:
            image.lock = byte;
            break;
        case Memory::Signature:
            // Newer toolchains record the chip's signature bytes here, to be
            // compared, never written.
            break;
        }
        ++address;
    }
}

ElfImage readElf(QByteArray bytes)
{
    // The identification bytes tell what libelf would read in another way.
    if (bytes.size() < EI_NIDENT)
        refuse(QStringLiteral("is cut short within its identification bytes"));
    if (bytes[EI_CLASS] == ELFCLASS64)
        refuse(QStringLiteral("is a 64-bit file; AVR programs are 32-bit files"));
    if (bytes[EI_DATA] == ELFDATA2MSB)
        refuse(QStringLiteral("is big-endian; AVR programs are little-endian"));
    if (bytes[EI_CLASS] != ELFCLASS32 || bytes[EI_DATA] != ELFDATA2LSB)
        refuse(QStringLiteral("has no valid identification bytes after its magic"));

    if (elf_version(EV_CURRENT) == EV_NONE)
        refuseAsDamaged();
    const std::unique_ptr<Elf, decltype(&elf_end)> elf(elf_memory(bytes.data(), size_t(bytes.size())), &elf_end);
    GElf_Ehdr header;
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || !gelf_getehdr(elf.get(), &header))
        refuseAsDamaged();
    if (header.e_machine != EM_AVR)
        refuse(QStringLiteral("is for machine %1, not for the AVR (%2)").arg(header.e_machine).arg(EM_AVR));
    // libelf takes a file whose section headers are cut off for one with
    // none; the header still counts them (or, past 0xFF00 of them, the
    // first section header does).
    size_t sections = 0;
    if (elf_getshdrnum(elf.get(), &sections) != 0)
        refuseAsDamaged();
    const bool sectionHeaders = sections > 0;
    sections = std::max<size_t>(sections, header.e_shnum);
    if (sections > 0
        && (header.e_shoff > quint64(bytes.size())
            || sections * header.e_shentsize > quint64(bytes.size()) - header.e_shoff))
        refuse(QStringLiteral("is cut short within its section headers"));

    ElfImage image;
    size_t segments = 0;
    if (elf_getphdrnum(elf.get(), &segments) != 0)
        refuseAsDamaged();
    std::vector<std::pair<quint64, quint64>> flashSpans;
    for (size_t i = 0; i < segments; ++i) {
        GElf_Phdr segment;
        if (!gelf_getphdr(elf.get(), int(i), &segment))
            refuseAsDamaged();
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        if (segment.p_offset > quint64(bytes.size()) || segment.p_filesz > quint64(bytes.size()) - segment.p_offset)
            refuse(QStringLiteral("is cut short: a segment of %1 bytes at offset %2 runs past its end at %3")
                       .arg(segment.p_filesz)
                       .arg(segment.p_offset)
                       .arg(bytes.size()));
        const Region &region = regionOf(segment.p_paddr, segment.p_filesz);
        takeSegment(image, region, segment.p_paddr,
                    QByteArrayView(bytes).sliced(qsizetype(segment.p_offset), qsizetype(segment.p_filesz)));
        if (region.memory == Memory::Flash)
            flashSpans.emplace_back(segment.p_paddr, segment.p_paddr + segment.p_filesz);
    }
    image.flashBytes = distinctBytes(std::move(flashSpans));
    if (image.flashBytes == 0 && image.eeprom.isEmpty() && image.fuses.empty() && !image.lock)
        refuse(QStringLiteral("holds no loadable data"));
    std::optional<QString> device = deviceOfSections(elf.get());
    if (!device)
        device = deviceOfSegments(elf.get(), segments);
    image.device = device.value_or(sectionHeaders ? QString() : UnknownElfDevice);
    return image;
}

// The whole file, or only its first bytes when they are no ELF magic.
QByteArray readWhenElf(const QString &path)
{
    InputFile file(path);
    QByteArray bytes(Magic.size(), Qt::Uninitialized);
    bytes.resize(file.read(bytes.data(), bytes.size()));
    if (isElf(bytes)) {
        std::array<char, 64 * 1024> buffer;
        while (const qsizetype count = file.read(buffer.data(), qsizetype(buffer.size())))
            bytes.append(buffer.data(), count);
    }
    file.close();
    return bytes;
}

}  // namespace

bool isElf(QByteArrayView firstBytes)
{
    return firstBytes.startsWith(Magic);
}

ElfImage readElfFile(const QString &path)
{
    QByteArray bytes = readWhenElf(path);
    if (!isElf(bytes))
        throw PlatformError(QStringLiteral("The file is no ELF file: it does not start with \\x7F ELF"));
    return readElf(std::move(bytes));
}

std::optional<ElfImage> readIfElfFile(const QString &path)
{
    QByteArray bytes = readWhenElf(path);
    if (!isElf(bytes))
        return std::nullopt;
    return readElf(std::move(bytes));
}
