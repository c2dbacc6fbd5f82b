#include "buffer/srecord.h"

#include "buffer/hexword.h"
#include "buffer/intelhex.h"
#include "core/errors.h"
#include "core/hexdigits.h"

#include <optional>
#include <utility>

namespace {

// The longest record: a count of 255 bytes, two digits each, after "S" and
// its type. A longer line is not kept whole.
constexpr qsizetype LongestRecord = 4 + 2 * 255;
constexpr int BytesPerRecord = 16;

struct Record {
    int type = 0;
    quint32 address = 0;
    QByteArray data;
};

// The address bytes of each record type; 0 for S4, which has no use.
constexpr int AddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

std::optional<Record> parseRecord(QByteArrayView line)
{
    line = trimmed(line);
    if (line.size() < 4 || line.size() > LongestRecord || line.size() % 2 != 0 || line[0] != 'S' || line[1] < '0'
        || line[1] > '9')
        return std::nullopt;
    const int type = line[1] - '0';
    QByteArray bytes;  // the count, the address, the data and the checksum
    bytes.reserve((line.size() - 2) / 2);
    quint8 sum = 0;
    for (qsizetype i = 2; i < line.size(); i += 2) {
        const int high = hexDigitValue(char16_t(quint8(line[i])));
        const int low = hexDigitValue(char16_t(quint8(line[i + 1])));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high << 4 | low);
        sum = quint8(sum + quint8(bytes.back()));
    }
    const int addressBytes = AddressBytes[type];
    if (addressBytes == 0 || quint8(bytes[0]) != bytes.size() - 1 || bytes.size() < addressBytes + 2 || sum != 0xFF)
        return std::nullopt;
    Record record{.type = type, .address = 0, .data = bytes.mid(1 + addressBytes, bytes.size() - 2 - addressBytes)};
    for (int i = 1; i <= addressBytes; ++i)
        record.address = record.address << 8 | quint8(bytes[i]);
    return record;
}

void appendRecord(QByteArray &out, int type, quint32 address, QByteArrayView data)
{
    const int addressBytes = AddressBytes[type];
    const quint8 count = quint8(addressBytes + data.size() + 1);
    quint8 sum = count;
    out += 'S';
    out += char('0' + type);
    appendHexDigits(out, count, 2);
    for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
        appendHexDigits(out, quint8(address >> shift), 2);
        sum = quint8(sum + quint8(address >> shift));
    }
    for (const char byte : data) {
        appendHexDigits(out, quint8(byte), 2);
        sum = quint8(sum + quint8(byte));
    }
    appendHexDigits(out, quint8(~sum), 2);
    out += "\r\n";
}

}  // namespace

SRecordReader::SRecordReader(HexByteSink &sink)
    : sink_(sink), lines_(LongestRecord, [this](QByteArrayView line, qsizetype length) { endLine(line, length); })
{
}

bool SRecordReader::read(QByteArrayView bytes)
{
    return lines_.read(bytes);
}

void SRecordReader::finish()
{
    lines_.finish();
    if (!ended_)
        fail(lineNumber_ + 1);
}

void SRecordReader::endLine(QByteArrayView line, qsizetype length)
{
    ++lineNumber_;
    if (trimmed(line).isEmpty())
        return;
    const std::optional<Record> record = length > LongestRecord ? std::nullopt : parseRecord(line);
    if (!record || ended_)
        fail(lineNumber_);
    switch (record->type) {
    case 1:
    case 2:
    case 3:
        ++dataRecords_;
        for (qsizetype i = 0; i < record->data.size(); ++i)
            sink_.setByte(quint64(record->address) + quint64(i), quint8(record->data[i]));
        return;
    case 5:
    case 6:
        if (!record->data.isEmpty() || record->address != dataRecords_)
            fail(lineNumber_);
        return;
    case 7:
    case 8:
    case 9:
        ended_ = true;
        return;
    default:  // the header
        return;
    }
}

void SRecordReader::fail(int line) const
{
    throw PlatformError(QStringLiteral("S-record error in line %1").arg(line));
}

bool isSRecord(QByteArrayView line)
{
    return parseRecord(line).has_value();
}

void SRecordWriter::add(quint32 address, quint8 byte)
{
    bytes_.emplace_back(address, byte);
}

QByteArray SRecordWriter::finish()
{
    const quint32 highest = bytes_.empty() ? 0 : bytes_.back().first;
    const int dataType = highest <= 0xFFFF ? 1 : highest <= 0xFFFFFF ? 2 : 3;
    QByteArray out;
    appendRecord(out, 0, 0, {});
    QByteArray pending;
    quint32 pendingStart = 0;
    const auto flush = [&] {
        if (!pending.isEmpty())
            appendRecord(out, dataType, pendingStart, pending);
        pending.clear();
    };
    for (const auto &[address, byte] : bytes_) {
        if (!pending.isEmpty() && (address != pendingStart + quint32(pending.size()) || address % BytesPerRecord == 0))
            flush();
        if (pending.isEmpty())
            pendingStart = address;
        pending += char(byte);
    }
    flush();
    appendRecord(out, 10 - dataType, 0, {});
    bytes_.clear();
    return out;
}
