#include "buffer/memoryfile.h"

#include "buffer/elffile.h"
#include "buffer/fileaccess.h"
#include "buffer/filecontent.h"
#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "buffer/intelhex.h"
#include "buffer/srecord.h"
#include "buffer/wordlist.h"
#include "core/errors.h"

#include <QCoreApplication>

#include <map>

namespace {

[[noreturn]] void refuse(const QString &text)
{
    throw PlatformError(QStringLiteral("The file ") + text);
}

// A whole file of at most `largest` bytes, as raw binary.
QByteArray rawBytes(const QString &path, qsizetype largest, const char *what)
{
    const QByteArray bytes = readFileStart(path, largest + 1);
    if (bytes.size() > largest)
        refuse(QStringLiteral("holds more than %1 bytes, more than any %2").arg(largest).arg(QLatin1String(what)));
    if (bytes.isEmpty())
        refuse(QStringLiteral("is empty"));
    return bytes;
}

ElfImage readElf(const QString &path)
{
    std::optional<ElfImage> elf = readIfElfFile(path);
    if (!elf)
        refuse(QStringLiteral("is not an ELF file"));
    return std::move(*elf);
}

// Word-list lines, from the first character on. A NUL byte in the first
// line that is not empty shows a file that is no text at all (a binary, or
// text in UTF-16): no word would be right.
class WordListFile : public OtherFormatReader {
public:
    explicit WordListFile(FlashImage &image)
        : words_([&image](qint32 address, qint32 word) { image.setWord(address, quint16(word)); })
    {
    }

    void startsAtLine(int line) override { words_.startsAtLine(line); }

    bool read(QByteArrayView bytes) override
    {
        for (qsizetype i = 0; inFirstLine_ && i < bytes.size(); ++i) {
            if (bytes[i] == 0)
                throw PlatformError(
                    QCoreApplication::translate("MemoryFile", "Not a text file: NUL byte in the first line"));
            inFirstLine_ = !isLineEnd(bytes[i]);
        }
        return words_.read(bytes);
    }

    void finish() override { words_.finish(); }

private:
    WordListReader words_;
    bool inFirstLine_ = true;
};

// The bytes of a file that is no Intel HEX, as they come.
class RawCollector : public OtherFormatReader {
public:
    explicit RawCollector(qsizetype largest) : largest_(largest) {}
    void rawBytes(QByteArrayView bytes) override
    {
        bytes_ += bytes.first(std::min(bytes.size(), largest_ + 1 - std::min(largest_ + 1, bytes_.size())));
    }
    bool read(QByteArrayView) override { return bytes_.size() <= largest_; }
    void finish() override {}

    std::vector<quint8> bytes(const char *what) const
    {
        if (bytes_.size() > largest_)
            refuse(QStringLiteral("holds more than %1 bytes, more than any %2").arg(largest_).arg(QLatin1String(what)));
        return {bytes_.begin(), bytes_.end()};
    }

private:
    qsizetype largest_;
    QByteArray bytes_;
};

// The bytes of a lock or fuse file in Intel HEX or S-records, from its
// base address.
class ConfigBytes : public HexByteSink {
public:
    explicit ConfigBytes(quint64 sectionAddress) : section_(sectionAddress) {}

    void setByte(quint64 address, quint8 byte) override
    {
        const quint64 offset = address >= section_ ? address - section_ : address;
        if (offset >= 3)
            refuse(QStringLiteral("holds data at byte address %1, which is no lock or fuse byte")
                       .arg(QString::number(address, 16).toUpper()));
        bytes_[offset] = byte;
    }

    std::vector<quint8> bytes() const
    {
        std::vector<quint8> bytes;
        for (const auto &[offset, byte] : bytes_) {
            if (offset != bytes.size())
                refuse(QStringLiteral("gives no byte at address %1").arg(bytes.size()));
            bytes.push_back(byte);
        }
        return bytes;
    }

private:
    quint64 section_;
    std::map<quint64, quint8> bytes_;
};

QByteArray numberText(FileFormat format, QByteArrayView bytes)
{
    QByteArray text;
    for (const char byte : bytes) {
        if (!text.isEmpty())
            text += ',';
        const quint8 value = quint8(byte);
        switch (format) {
        case FileFormat::HexText:
            text += "0x" + QByteArray::number(value, 16);
            break;
        case FileFormat::OctalText:
            text += (value < 8 ? QByteArray() : QByteArray("0")) + QByteArray::number(value, 8);
            break;
        case FileFormat::BinaryText:
            text += "0b" + QByteArray::number(value, 2);
            break;
        default:
            text += QByteArray::number(value);
            break;
        }
    }
    return text + '\n';
}

QByteArray wordList(const MemoryBytes &bytes)
{
    QByteArray out;
    for (qint64 address = 0; address + 1 < bytes.end(); address += 2) {
        if (!bytes.has(address) || !bytes.has(address + 1))
            continue;
        appendHexDigits(out, quint32(address / 2), 6);
        out += ':';
        appendHexDigits(out, quint32(bytes.byte(address + 1)) << 8 | bytes.byte(address), 4);
        out += "\r\n";
    }
    return out;
}

// Intel HEX or S-records of the bytes given.
template <typename Writer>
QByteArray records(const MemoryBytes &bytes)
{
    Writer writer;
    for (qint64 address = 0; address < bytes.end(); ++address) {
        if (bytes.has(address))
            writer.add(quint32(address), bytes.byte(address));
    }
    return writer.finish();
}

constexpr quint64 FuseSectionAddress = FlashImage::ConfigSectionAddresses[FlashImage::Fuses];
constexpr quint64 LockSectionAddress = FlashImage::ConfigSectionAddresses[FlashImage::Lock];

}  // namespace

FlashImage readFlashPart(const QString &path, std::optional<FileFormat> given)
{
    FlashImage image;
    switch (detectFormat(path, given, FileMemory::Flash).format) {
    case FileFormat::Elf: {
        ElfImage elf = readElf(path);
        elf.flash.builtFor = elf.device;
        return std::move(elf.flash);
    }
    case FileFormat::IntelHex:
        readIntelHexFile(path, image);
        return image;
    case FileFormat::SRecord:
        readSRecordFile(path, image);
        return image;
    case FileFormat::Raw: {
        const QByteArray bytes = rawBytes(path, 2 * FlashImage::WordCount, "flash");
        for (qsizetype address = 0; address < bytes.size(); ++address)
            image.setByte(quint64(address), quint8(bytes[address]));
        return image;
    }
    default: {
        WordListFile words(image);
        readByContent(path, image, words);
        return image;
    }
    }
}

EepromFile readEepromPart(const QString &path, std::optional<FileFormat> given)
{
    return readEepromFile(path, detectFormat(path, given, FileMemory::Eeprom));
}

ConfigFile readConfigPart(const QString &path, std::optional<FileFormat> given, ConfigPart part)
{
    const DetectedFormat detected = detectFormat(path, given, FileMemory::Other);
    const bool lock = part == ConfigPart::Lock;
    const char *what = lock ? "lock byte" : "set of fuse bytes";
    ConfigBytes records(lock ? LockSectionAddress : FuseSectionAddress);
    ConfigFile file;
    switch (detected.format) {
    case FileFormat::Elf: {
        const ElfImage elf = readElf(path);
        if (lock && elf.lock)
            file.bytes = {*elf.lock};
        else if (!lock)
            file.bytes = elf.fuses;
        file.fromElf = true;
        file.builtFor = elf.device;
        break;
    }
    case FileFormat::IntelHex:
        readIntelHexFile(path, records);
        file.bytes = records.bytes();
        break;
    case FileFormat::SRecord:
        readSRecordFile(path, records);
        file.bytes = records.bytes();
        break;
    case FileFormat::WordList:
        refuse(QStringLiteral("format of word lists holds flash words, not lock or fuse bytes"));
    default:
        if (detected.byDefault) {
            // Read by content: a later Intel HEX record shows a broken file.
            RawCollector raw(3);
            readByContent(path, records, raw);
            file.bytes = raw.bytes(what);
        } else {
            const QByteArray bytes = rawBytes(path, 3, what);
            file.bytes.assign(bytes.begin(), bytes.end());
        }
        break;
    }
    if (file.bytes.empty() || (lock && file.bytes.size() > 1))
        refuse(lock ? QStringLiteral("holds no single lock byte") : QStringLiteral("holds no fuse bytes"));
    return file;
}

MemoryBytes::MemoryBytes(QByteArrayView bytes) : bytes_(bytes.begin(), bytes.end())
{
    for (qint16 &byte : bytes_)
        byte = qint16(quint8(byte));
}

MemoryBytes::MemoryBytes(const EepromImage &image)
{
    for (qint32 address = 0; address < image.end(); ++address) {
        if (image.hasByte(address))
            set(address, image.byte(address));
    }
}

MemoryBytes::MemoryBytes(const FlashGrid &grid)
{
    for (int row = 1; row < grid.gridRowCount(); ++row) {
        for (int column = 1; column <= 16; ++column) {
            const QString text = grid.cell(column, row);
            if (text.isEmpty())
                continue;
            const qint64 address = qint64((row - 1) * 16 + column - 1) * 2;
            const qint32 word = HexToWord(text);
            set(address, quint8(word));
            set(address + 1, quint8(word >> 8));
        }
    }
}

void MemoryBytes::set(qint64 address, quint8 byte)
{
    if (address >= end())
        bytes_.resize(size_t(address + 1), -1);
    bytes_[size_t(address)] = byte;
}

QByteArray formatFile(FileFormat format, const MemoryBytes &bytes)
{
    QByteArray whole;
    whole.reserve(bytes.end());
    for (qint64 address = 0; address < bytes.end(); ++address)
        whole += char(bytes.byte(address));
    switch (format) {
    case FileFormat::WordList:
        return wordList(bytes);
    case FileFormat::IntelHex:
        return records<IntelHexWriter>(bytes);
    case FileFormat::SRecord:
        return records<SRecordWriter>(bytes);
    case FileFormat::Raw:
        return whole;
    case FileFormat::HexText:
    case FileFormat::DecimalText:
    case FileFormat::OctalText:
    case FileFormat::BinaryText:
        return numberText(format, whole);
    case FileFormat::Elf:
        break;
    }
    throw PlatformError(QStringLiteral("ELF files are only read, not written"));
}
