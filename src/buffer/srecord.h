#pragma once

#include "buffer/recordlines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <utility>
#include <vector>

class HexByteSink;

// Motorola S-record files, as avr-objcopy -O srec and avrdude write them:
// lines "S" T CC AAAA.. DD.. KK, record type T, the count CC of the bytes
// after it (address, data, checksum), the address big-endian (2, 3 or 4
// bytes), the checksum KK that makes those bytes add up to 0xFF (mod 256).

// Reads S-records from bytes that arrive in pieces into a sink: data
// records S1, S2 and S3 (16, 24 and 32-bit addresses), the header S0
// ignored, the record counts S5 and S6 checked against the data records
// before them, and the end records S7, S8 and S9. Lines end at a CR, an LF
// or both; empty lines are skipped; a Ctrl-Z ends the file. A bad record
// (checksum, count, unknown type, a character that is not a hex digit, a
// count that does not match, anything after the end record) or a missing
// end record raises PlatformError "S-record error in line %d", with the
// line counted from 1 (for a missing end record, the line after the last).
class SRecordReader {
public:
    explicit SRecordReader(HexByteSink &sink);

    // The next bytes of the file. False once a Ctrl-Z has ended it.
    bool read(QByteArrayView bytes);
    // The end of the file: the end record must have come.
    void finish();

private:
    void endLine(QByteArrayView line, qsizetype length);
    [[noreturn]] void fail(int line) const;

    HexByteSink &sink_;
    RecordLines lines_;
    int lineNumber_ = 0;  // lines ended so far
    bool ended_ = false;  // an end record came
    quint32 dataRecords_ = 0;
};

// Whether a line, blanks around it aside, is a whole S-record of type 0 to
// 9 whose count and checksum fit.
bool isSRecord(QByteArrayView line);

// Writes S-records of the bytes it is given in rising address order: a
// header S0 without text, data records of up to 16 bytes that never cross
// a 16-byte boundary (a gap ends one), then the end record; CR LF line
// ends. As avr-objcopy does, one record type serves the whole file, the
// shortest that takes its highest address: S1 and S9 up to 0xFFFF, S2 and
// S8 up to 0xFFFFFF, else S3 and S7.
class SRecordWriter {
public:
    void add(quint32 address, quint8 byte);
    // The records, the end record last; the writer is done then.
    QByteArray finish();

private:
    // The record type comes from the highest address, known at the end.
    std::vector<std::pair<quint32, quint8>> bytes_;
};
