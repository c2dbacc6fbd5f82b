#include "buffer/eepromfile.h"

#include "buffer/elffile.h"
#include "buffer/fileaccess.h"
#include "buffer/filecontent.h"
#include "buffer/flashimage.h"
#include "buffer/intelhex.h"
#include "core/errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

constexpr quint64 SectionStart = FlashImage::EepromSectionAddress;
constexpr quint64 SectionEnd = SectionStart + EepromImage::MaxBytes;

[[noreturn]] void refuse(const QString &text)
{
    throw PlatformError(QStringLiteral("The file ") + text);
}

[[noreturn]] void refuseAsEmpty()
{
    refuse(QStringLiteral("holds no EEPROM data"));
}

QString addressText(quint64 address)
{
    return QString::number(address, 16).toUpper();
}

// Where avr-gcc puts a byte above the EEPROM's section: " (in avr-gcc's
// section of fuse data)", and as well for the lock and the signature.
QString sectionText(quint64 address)
{
    const auto &sections = FlashImage::ConfigSectionAddresses;
    const auto above = std::upper_bound(sections.begin(), sections.end(), address);
    if (above == sections.begin())
        return QString();
    return QStringLiteral(" (in avr-gcc's section %1)")
        .arg(QLatin1String(FlashImage::ConfigDataTexts[size_t(above - sections.begin() - 1)]));
}

// Sorts the bytes of Intel HEX or S-records: avr-gcc's EEPROM section, and what lies
// below it, which is flash data beside a section and the EEPROM's data
// without one.
class EepromSections : public HexByteSink {
public:
    void setByte(quint64 address, quint8 byte) override
    {
        if (address >= SectionEnd)
            refuse(QStringLiteral("holds data at byte address %1%2, which is no EEPROM data")
                       .arg(addressText(address), sectionText(address)));
        if (address >= SectionStart) {
            section_.setByte(qint32(address - SectionStart), byte);
            return;
        }
        // Each address counts once, however often the file names it.
        if (lowSeen_.empty())
            lowSeen_.resize(size_t(SectionStart));
        if (!lowSeen_[size_t(address)]) {
            lowSeen_[size_t(address)] = true;
            ++lowBytes_;
        }
        if (address < quint64(EepromImage::MaxBytes))
            low_.setByte(qint32(address), byte);
        else
            firstBeyond_ = std::min(firstBeyond_.value_or(address), address);
    }

    EepromFile file(FileFormat format) const
    {
        if (!section_.isEmpty())
            return {.image = section_, .format = format, .flashBytes = lowBytes_, .builtFor = {}};
        if (firstBeyond_)
            refuse(QStringLiteral("holds data at byte address %1, beyond any EEPROM").arg(addressText(*firstBeyond_)));
        if (low_.isEmpty())
            refuseAsEmpty();
        return {.image = low_, .format = format, .flashBytes = 0, .builtFor = {}};
    }

private:
    EepromImage section_;
    EepromImage low_;
    std::vector<bool> lowSeen_;
    qint64 lowBytes_ = 0;
    std::optional<quint64> firstBeyond_;  // the lowest low address beyond any EEPROM
};

// A file that is no Intel HEX: raw binary, unless its first line that is
// not empty is a word-list line.
class RawBinary : public OtherFormatReader {
public:
    // A byte more than any EEPROM takes shows a file that is too long.
    void rawBytes(QByteArrayView bytes) override
    {
        const qsizetype room = std::max<qsizetype>(0, EepromImage::MaxBytes + 1 - bytes_.size());
        bytes_ += bytes.first(std::min(room, bytes.size()));
    }

    bool read(QByteArrayView bytes) override
    {
        for (qsizetype i = 0; firstLineOpen_ && i < bytes.size(); ++i) {
            if (isLineEnd(bytes[i]))
                endFirstLine();
            else if (firstLine_.size() <= LongestWordListLine)
                firstLine_ += bytes[i];
        }
        return firstLineOpen_ || bytes_.size() <= EepromImage::MaxBytes;
    }

    void finish() override
    {
        if (firstLineOpen_)
            endFirstLine();
    }

    const QByteArray &bytes() const { return bytes_; }

private:
    // Longer than any word-list line, blanks and all.
    static constexpr qsizetype LongestWordListLine = 64;

    // "000000:940C", as this program and other AVR programmers write flash
    // words, blanks around the parts aside.
    void endFirstLine()
    {
        firstLineOpen_ = false;
        static const QRegularExpression wordListLine(
            QStringLiteral("^[ \t]*[0-9A-Fa-f]+[ \t]*:[ \t]*[0-9A-Fa-f]+[ \t]*$"));
        if (firstLine_.size() <= LongestWordListLine && wordListLine.match(QString::fromLatin1(firstLine_)).hasMatch())
            refuse(QStringLiteral("is a word-list file of flash words, not EEPROM data"));
    }

    QByteArray bytes_;
    QByteArray firstLine_;
    bool firstLineOpen_ = true;
};

// Raw binary bytes, up to a byte more than any EEPROM takes, as a file.
EepromFile rawEepromFile(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        refuseAsEmpty();
    if (bytes.size() > EepromImage::MaxBytes)
        refuse(QStringLiteral("holds more than %1 bytes, more than any EEPROM").arg(EepromImage::MaxBytes));
    return {.image = EepromImage::fromBytes(std::vector<quint8>(bytes.begin(), bytes.end())),
            .format = FileFormat::Raw,
            .flashBytes = 0,
            .builtFor = {}};
}

}  // namespace

EepromFile readEepromFile(const QString &path, DetectedFormat detected)
{
    switch (detected.format) {
    case FileFormat::Elf: {
        std::optional<ElfImage> elf = readIfElfFile(path);
        if (!elf)
            refuse(QStringLiteral("is not an ELF file"));
        if (elf->eeprom.isEmpty())
            refuseAsEmpty();
        return {.image = std::move(elf->eeprom),
                .format = FileFormat::Elf,
                .flashBytes = elf->flashBytes,
                .builtFor = elf->device};
    }
    case FileFormat::IntelHex: {
        EepromSections sections;
        readIntelHexFile(path, sections);
        return sections.file(FileFormat::IntelHex);
    }
    case FileFormat::SRecord: {
        EepromSections sections;
        readSRecordFile(path, sections);
        return sections.file(FileFormat::SRecord);
    }
    case FileFormat::WordList:
        refuse(QStringLiteral("format of word lists holds flash words, not EEPROM data"));
    default:
        break;
    }
    if (!detected.byDefault)
        return rawEepromFile(readFileStart(path, EepromImage::MaxBytes + 1));
    // Read by content, it is no Intel HEX, but may be a word list.
    EepromSections sections;
    RawBinary binary;
    readByContent(path, sections, binary);
    return rawEepromFile(binary.bytes());
}
