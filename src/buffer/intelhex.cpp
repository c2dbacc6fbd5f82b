#include "buffer/intelhex.h"

#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/hexdigits.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

namespace {

// A longer line is not kept whole.
constexpr qsizetype LongestRecord = LongestIntelHexRecord;

enum RecordType : quint8 {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

struct Record {
    quint8 type = 0;
    quint16 offset = 0;
    QByteArray data;

    quint32 value() const  // an address record's big-endian value
    {
        quint32 value = 0;
        for (const char byte : data)
            value = value << 8 | quint8(byte);
        return value;
    }
};

std::optional<Record> parseRecord(QByteArrayView line)
{
    line = trimmed(line);
    if (line.size() < 11 || line.size() > LongestRecord || line.front() != ':' || line.size() % 2 == 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve((line.size() - 1) / 2);
    quint8 sum = 0;
    for (qsizetype i = 1; i < line.size(); i += 2) {
        const int high = hexDigitValue(char16_t(quint8(line[i])));
        const int low = hexDigitValue(char16_t(quint8(line[i + 1])));
        if (high < 0 || low < 0)
            return std::nullopt;
        const quint8 byte = quint8(high << 4 | low);
        bytes += char(byte);
        sum = quint8(sum + byte);
    }
    const int length = quint8(bytes[0]);
    if (length != bytes.size() - 5 || sum != 0)
        return std::nullopt;
    return Record{quint8(bytes[3]), quint16(quint8(bytes[1]) << 8 | quint8(bytes[2])), bytes.mid(4, length)};
}

void appendRecord(QByteArray &out, RecordType type, quint16 offset, QByteArrayView data)
{
    quint8 sum = quint8(data.size()) + quint8(offset >> 8) + quint8(offset) + type;
    out += ':';
    appendHexDigits(out, quint32(data.size()), 2);
    appendHexDigits(out, offset, 4);
    appendHexDigits(out, type, 2);
    for (const char byte : data) {
        appendHexDigits(out, quint8(byte), 2);
        sum = quint8(sum + quint8(byte));
    }
    appendHexDigits(out, quint8(-sum), 2);
    out += "\r\n";
}

}  // namespace

IntelHexReader::IntelHexReader(HexByteSink &sink, int linesBefore, qsizetype blanksBefore)
    : sink_(sink),
      lines_(
          LongestRecord, [this](QByteArrayView line, qsizetype length) { endLine(line, length); }, blanksBefore),
      lineNumber_(linesBefore)
{
}

bool IntelHexReader::read(QByteArrayView bytes)
{
    return lines_.read(bytes);
}

void IntelHexReader::finish()
{
    lines_.finish();
    if (!endRecordSeen_)
        fail(lineNumber_ + 1);
}

void IntelHexReader::endLine(QByteArrayView line, qsizetype length)
{
    ++lineNumber_;
    if (length > LongestRecord)
        fail(lineNumber_);
    if (!trimmed(line).isEmpty())
        take(line);
}

void IntelHexReader::take(QByteArrayView line)
{
    const std::optional<Record> record = parseRecord(line);
    if (!record || endRecordSeen_)
        fail(lineNumber_);
    const qsizetype length = record->data.size();
    switch (record->type) {
    case Data:
        for (qsizetype i = 0; i < length; ++i) {
            const quint64 offset = record->offset + quint64(i);
            sink_.setByte(base_ + (segmented_ ? offset & 0xFFFF : offset), quint8(record->data[i]));
        }
        return;
    case EndOfFile:
        if (length != 0)
            fail(lineNumber_);
        endRecordSeen_ = true;
        return;
    case ExtendedSegmentAddress:
    case ExtendedLinearAddress:
        if (length != 2)
            fail(lineNumber_);
        segmented_ = record->type == ExtendedSegmentAddress;
        base_ = segmented_ ? quint64(record->value()) << 4 : quint64(record->value()) << 16;
        return;
    case StartSegmentAddress:
    case StartLinearAddress:
        if (length != 4)
            fail(lineNumber_);
        return;
    default:
        fail(lineNumber_);
    }
}

void IntelHexReader::fail(int line) const
{
    raiseIntelHexError(line);
}

void raiseIntelHexError(int line)
{
    throw PlatformError(QCoreApplication::translate("IntelHex", "Intel HEX error in line %1").arg(line));
}

bool isIntelHexRecord(QByteArrayView line)
{
    return parseRecord(line).has_value();
}

void IntelHexWriter::add(quint32 address, quint8 byte)
{
    if (!pending_.isEmpty() && (address != pendingStart_ + quint32(pending_.size()) || address % 16 == 0))
        flush();
    if (pending_.isEmpty())
        pendingStart_ = address;
    pending_ += char(byte);
}

void IntelHexWriter::flush()
{
    if (pending_.isEmpty())
        return;
    if (pendingStart_ >> 16 != upper_) {
        upper_ = pendingStart_ >> 16;
        const char value[2] = {char(upper_ >> 8), char(upper_)};
        appendRecord(out_, ExtendedLinearAddress, 0, QByteArrayView(value, 2));
    }
    appendRecord(out_, Data, quint16(pendingStart_), pending_);
    pending_.clear();
}

QByteArray IntelHexWriter::finish()
{
    flush();
    appendRecord(out_, EndOfFile, 0, {});
    return std::move(out_);
}

QByteArray formatIntelHex(const FlashGrid &grid)
{
    IntelHexWriter writer;
    for (int row = 1; row < grid.gridRowCount(); ++row) {
        for (int column = 1; column <= 16; ++column) {
            const QString text = grid.cell(column, row);
            if (text.isEmpty())
                continue;
            const quint32 address = quint32((row - 1) * 16 + column - 1) * 2;
            const qint32 word = HexToWord(text);
            writer.add(address, quint8(word));
            writer.add(address + 1, quint8(word >> 8));
        }
    }
    return writer.finish();
}
