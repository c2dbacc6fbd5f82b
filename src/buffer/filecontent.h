#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class HexByteSink;

// Image files whose content chooses their format: Intel HEX when the first
// character other than blanks and line ends is a colon (after the UTF-8
// byte-order marks, if any), else the other format of the file's kind.
// Deciding on that one character keeps a file with a damaged first record
// an Intel HEX file; the blank lines before it are only counted. A file
// that another line shows to be Intel HEX (a whole record, as a tool that
// puts a comment first writes it) is no file of the other format either:
// read as Intel HEX, its first line fails.

// A file whose name ends in ".bin" (any case) is raw binary, whatever its
// bytes look like: a memory's dump may start with a colon or "10:00".
bool isRawBinaryName(const QString &path);

// A line ends at a CR or an LF; a Ctrl-Z ends the file, and so its line.
constexpr bool isLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == 0x1A;
}

// The file's first line from its first character other than blanks and
// line ends on (after the UTF-8 byte-order marks, if any), without its line
// end; at most the longest line a record of any format takes.
QByteArray firstContentLine(const QString &path);

// What reads a file that is no Intel HEX.
class OtherFormatReader {
public:
    // Every byte of the file as it comes, before read sees any: the
    // byte-order mark and the blank lines included.
    virtual void rawBytes(QByteArrayView) {}
    // The line of the file, counted from 1, that the first byte read gives
    // starts; told before the first read.
    virtual void startsAtLine(int) {}
    // The file's bytes from its first character other than blanks and line
    // ends on. False when the rest of the file is not wanted.
    virtual bool read(QByteArrayView bytes) = 0;
    // The end of the file, also of one that has no such character.
    virtual void finish() = 0;

protected:
    ~OtherFormatReader() = default;
};

// Reads the whole file as Intel HEX, or S-records, into the sink. Raises
// PlatformError for a file that cannot be read or a bad record, and "is not
// an Intel HEX file" for a file whose first character is no colon.
void readIntelHexFile(const QString &path, HexByteSink &sink);
void readSRecordFile(const QString &path, HexByteSink &sink);

// Reads the whole file: Intel HEX data bytes into the sink, anything else
// through the other reader. True for Intel HEX. Raises PlatformError for a
// file that cannot be read, a bad Intel HEX record, or whatever the other
// reader refuses.
bool readByContent(const QString &path, HexByteSink &hex, OtherFormatReader &other);
