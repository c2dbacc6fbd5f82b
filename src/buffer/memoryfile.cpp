#include "buffer/memoryfile.h"

#include "buffer/elffile.h"
#include "buffer/fileaccess.h"
#include "buffer/filecontent.h"
#include "buffer/imagefile.h"
#include "buffer/intelhex.h"
#include "core/errors.h"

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

// A ".bin" name chooses raw binary before the content does.
FileFormat byName(const QString &path, FileFormat format)
{
    return format == FileFormat::Auto && isRawBinaryName(path) ? FileFormat::Raw : format;
}

bool startsElf(const QString &path)
{
    return isElf(readFileStart(path, 4));
}

// An Intel HEX file asked for, whose content is something else.
class NoIntelHex : public OtherFormatReader {
public:
    bool read(QByteArrayView) override { refuse(QStringLiteral("is not an Intel HEX file")); }
    void finish() override { refuse(QStringLiteral("is not an Intel HEX file")); }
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

class Ignored : public HexByteSink {
public:
    void setByte(quint64, quint8) override {}
};

void readIntelHex(const QString &path, HexByteSink &sink)
{
    NoIntelHex other;
    readByContent(path, sink, other);
}

ElfImage readElf(const QString &path)
{
    if (!startsElf(path))
        refuse(QStringLiteral("is not an ELF file"));
    return readElfFile(path);
}

// The bytes of an Intel HEX lock or fuse file, from its base address.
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

QByteArray numberText(OutputFormat format, QByteArrayView bytes)
{
    QByteArray text;
    for (const char byte : bytes) {
        if (!text.isEmpty())
            text += ',';
        const quint8 value = quint8(byte);
        switch (format) {
        case OutputFormat::HexText:
            text += "0x" + QByteArray::number(value, 16);
            break;
        case OutputFormat::OctalText:
            text += (value < 8 ? QByteArray() : QByteArray("0")) + QByteArray::number(value, 8);
            break;
        case OutputFormat::BinaryText:
            text += "0b" + QByteArray::number(value, 2);
            break;
        default:
            text += QByteArray::number(value);
            break;
        }
    }
    return text + '\n';
}

constexpr quint64 FuseSectionAddress = FlashImage::ConfigSectionAddresses[FlashImage::Fuses];
constexpr quint64 LockSectionAddress = FlashImage::ConfigSectionAddresses[FlashImage::Lock];

} // namespace

FlashImage readFlashPart(const QString &path, FileFormat format)
{
    switch (byName(path, format)) {
    case FileFormat::Auto:
    case FileFormat::WordList:
        return readImageFile(path);
    case FileFormat::IntelHex: {
        FlashImage image;
        readIntelHex(path, image);
        return image;
    }
    case FileFormat::Elf: {
        ElfImage elf = readElf(path);
        elf.flash.builtFor = elf.device;
        return std::move(elf.flash);
    }
    case FileFormat::Raw:
        break;
    }
    FlashImage image;
    const QByteArray bytes = rawBytes(path, 2 * FlashImage::WordCount, "flash");
    for (qsizetype address = 0; address < bytes.size(); ++address)
        image.setByte(quint64(address), quint8(bytes[address]));
    return image;
}

EepromFile readEepromPart(const QString &path, FileFormat format)
{
    switch (byName(path, format)) {
    case FileFormat::Auto:
        return readEepromFile(path);
    case FileFormat::WordList:
        refuse(QStringLiteral("format of word lists holds flash words, not EEPROM data"));
    case FileFormat::IntelHex: {
        // Taken apart as the content says, once it is known to be Intel HEX.
        Ignored sink;
        readIntelHex(path, sink);
        return readEepromFile(path);
    }
    case FileFormat::Elf:
        readElf(path);
        return readEepromFile(path);
    case FileFormat::Raw:
        break;
    }
    return readRawEepromFile(path);
}

ConfigFile readConfigPart(const QString &path, FileFormat givenFormat, ConfigPart part)
{
    const FileFormat format = byName(path, givenFormat);
    const bool lock = part == ConfigPart::Lock;
    ConfigFile file;
    if (format == FileFormat::Elf || (format == FileFormat::Auto && startsElf(path))) {
        const ElfImage elf = readElf(path);
        if (lock && elf.lock)
            file.bytes = {*elf.lock};
        else if (!lock)
            file.bytes = elf.fuses;
        file.fromElf = true;
        file.builtFor = elf.device;
    } else if (format == FileFormat::Raw) {
        const QByteArray bytes = rawBytes(path, 3, lock ? "lock byte" : "set of fuse bytes");
        file.bytes.assign(bytes.begin(), bytes.end());
    } else if (format == FileFormat::WordList) {
        refuse(QStringLiteral("format of word lists holds flash words, not lock or fuse bytes"));
    } else {
        ConfigBytes hex(lock ? LockSectionAddress : FuseSectionAddress);
        RawCollector raw(3);
        NoIntelHex onlyHex;
        if (readByContent(path, hex, format == FileFormat::IntelHex ? static_cast<OtherFormatReader &>(onlyHex) : raw))
            file.bytes = hex.bytes();
        else
            file.bytes = raw.bytes(lock ? "lock byte" : "set of fuse bytes");
    }
    if (file.bytes.empty() || (lock && file.bytes.size() > 1))
        refuse(lock ? QStringLiteral("holds no single lock byte") : QStringLiteral("holds no fuse bytes"));
    return file;
}

QByteArray formatMemoryBytes(OutputFormat format, QByteArrayView bytes)
{
    switch (format) {
    case OutputFormat::Raw:
        return bytes.toByteArray();
    case OutputFormat::HexText:
    case OutputFormat::DecimalText:
    case OutputFormat::OctalText:
    case OutputFormat::BinaryText:
        return numberText(format, bytes);
    case OutputFormat::IntelHex:
        break;
    }
    IntelHexWriter writer;
    for (qsizetype address = 0; address < bytes.size(); ++address)
        writer.add(quint32(address), quint8(bytes[address]));
    return writer.finish();
}
