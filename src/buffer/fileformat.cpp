#include "buffer/fileformat.h"

#include "buffer/elffile.h"
#include "buffer/fileaccess.h"
#include "buffer/filecontent.h"
#include "buffer/srecord.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr FileFormatRow Rows[] = {
    {FileFormat::WordList, 0, "word list", "", true, true},
    {FileFormat::IntelHex, 'i', "Intel HEX", ".hex .eep .ihex", true, true},
    {FileFormat::SRecord, 's', "Motorola S-record", ".srec .s19 .s28 .s37 .mot", true, true},
    {FileFormat::Raw, 'r', "raw binary", ".bin", true, true},
    {FileFormat::Elf, 'e', "ELF", "", true, false},
    {FileFormat::HexText, 'h', "hex text", "", false, true},
    {FileFormat::DecimalText, 'd', "decimal text", "", false, true},
    {FileFormat::OctalText, 'o', "octal text", "", false, true},
    {FileFormat::BinaryText, 'b', "binary text", "", false, true},
};

FileFormat defaultFormat(FileMemory memory)
{
    return memory == FileMemory::Flash ? FileFormat::WordList : FileFormat::Raw;
}

std::optional<FileFormat> byContent(const QString &path)
{
    if (isElf(readFileStart(path, 4)))
        return FileFormat::Elf;
    const QByteArray line = firstContentLine(path);
    if (line.startsWith(':'))
        return FileFormat::IntelHex;
    if (isSRecord(line))
        return FileFormat::SRecord;
    return std::nullopt;
}

}  // namespace

std::span<const FileFormatRow> fileFormatRows()
{
    return Rows;
}

DetectedFormat detectFormat(const QString &path, std::optional<FileFormat> given, FileMemory memory)
{
    if (given)
        return {*given};
    if (isRawBinaryName(path))
        return {FileFormat::Raw};
    if (const std::optional<FileFormat> format = byContent(path))
        return {*format};
    return {defaultFormat(memory), true};
}

FileFormat savedFormat(const QString &path, std::optional<FileFormat> given, FileMemory memory)
{
    if (given)
        return *given;
    for (const FileFormatRow &row : Rows) {
        const QStringList endings = QString::fromLatin1(row.endings).split(u' ', Qt::SkipEmptyParts);
        const auto named = [&path](const QString &ending) { return path.endsWith(ending, Qt::CaseInsensitive); };
        if (row.written && std::any_of(endings.begin(), endings.end(), named))
            return row.format;
    }
    return defaultFormat(memory);
}
