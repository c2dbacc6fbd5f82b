#pragma once

#include "buffer/recordlines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

class FlashGrid;

// Intel HEX files, as AVR toolchains write them: records of the form
// ":LLAAAATT<data>CC", LL data bytes at the 16-bit offset AAAA, record type
// TT, checksum CC that makes all bytes add up to 0 (mod 256). Bytes are
// byte addresses; a flash word is little-endian (even byte = low byte).

// Where the data bytes of an Intel HEX file go, by byte address: a flash
// image, or the EEPROM file's sorting of them.
class HexByteSink {
public:
    virtual void setByte(quint64 address, quint8 byte) = 0;

protected:
    ~HexByteSink() = default;
};

// Reads Intel HEX from bytes that arrive in pieces into a sink: data
// records (00), end of file (01), extended segment (02) and extended linear
// (04) addresses; start addresses (03, 05) are accepted and ignored. Lines
// end at a CR, an LF or both; empty lines are skipped; a Ctrl-Z ends the
// file. A bad record (checksum, length, unknown type, a character that is
// not a hex digit, a NUL byte, a line longer than the longest record
// whatever its blanks, anything after the end record) or a missing end record
// raises PlatformError "Intel HEX error in line %d", with the line
// counted from 1 (for a missing end record, the line after the last).
class IntelHexReader {
public:
    // linesBefore: lines of the file that came before the bytes it is
    // given, counted for the line numbers of its errors; blanksBefore:
    // blanks of the first line that came before them, which count toward
    // its length.
    explicit IntelHexReader(HexByteSink &sink, int linesBefore = 0, qsizetype blanksBefore = 0);

    // The next bytes of the file. False once a Ctrl-Z has ended it.
    bool read(QByteArrayView bytes);
    // The end of the file: the end record must have come.
    void finish();

private:
    void endLine(QByteArrayView line, qsizetype length);
    void take(QByteArrayView line);
    [[noreturn]] void fail(int line) const;

    HexByteSink &sink_;
    RecordLines lines_;
    int lineNumber_ = 0;  // lines ended so far
    bool endRecordSeen_ = false;
    quint64 base_ = 0;        // from the last 02 or 04 record
    bool segmented_ = false;  // 02: offsets wrap within the 64 KB segment
};

// The longest record: 255 data bytes and five more, two digits each, and
// the colon. A longer line is no record, blanks or not.
constexpr qsizetype LongestIntelHexRecord = 1 + 2 * (255 + 5);

// Whether a line, blanks around it aside, is a whole Intel HEX record
// whose checksum fits.
bool isIntelHexRecord(QByteArrayView line);

// Raises the Intel HEX error of a line, counted from 1.
[[noreturn]] void raiseIntelHexError(int line);

// Writes Intel HEX of the bytes it is given in rising address order: data
// records of up to 16 bytes that never cross a 16-byte boundary (a gap
// ends one), an extended linear address record (04) wherever the address
// passes a 64 KB boundary, then the end record; CR LF line ends.
class IntelHexWriter {
public:
    void add(quint32 address, quint8 byte);
    // The records, the end record last; the writer is done then.
    QByteArray finish();

private:
    void flush();

    QByteArray out_;
    QByteArray pending_;        // bytes of the record being gathered
    quint32 pendingStart_ = 0;  // byte address of its first byte
    quint32 upper_ = 0;         // the 64 KB block the last 04 record named
};

// The grid's word cells that are not empty as Intel HEX, in address order.
QByteArray formatIntelHex(const FlashGrid &grid);
