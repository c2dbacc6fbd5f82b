#include "buffer/filecontent.h"

#include "buffer/fileaccess.h"
#include "buffer/intelhex.h"
#include "buffer/srecord.h"
#include "core/errors.h"

#include <array>
#include <functional>
#include <optional>

namespace {

constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

bool isBlankOrLineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The lines of a file that is no Intel HEX by its first character, watched
// for one that is a whole Intel HEX record.
class RecordLineWatch {
public:
    // Raises the Intel HEX error of the file's first line, which is no
    // record, when these bytes end a record line.
    void read(QByteArrayView bytes, int firstLine)
    {
        for (const char c : bytes) {
            if (isLineEnd(c)) {
                if (inRecordLine_ && isIntelHexRecord(line_))
                    raiseIntelHexError(firstLine);
                lineStart_ = true;
                inRecordLine_ = false;
                line_.resize(0);
            } else if (lineStart_ && (c == ' ' || c == '\t')) {
                continue;
            } else {
                if (lineStart_)
                    inRecordLine_ = c == ':';
                lineStart_ = false;
                if (inRecordLine_ && line_.size() <= LongestIntelHexRecord)
                    line_ += c;
            }
        }
    }

private:
    bool lineStart_ = false;  // the first line is never a record here
    bool inRecordLine_ = false;
    QByteArray line_;
};

// A file's bytes as they come, handed to the reader of its format once its
// first character other than blanks and line ends shows it.
class ContentReader {
public:
    ContentReader(HexByteSink &hex, OtherFormatReader &other) : sink_(hex), other_(other) {}

    // The next bytes; false once the reader wants no more.
    bool read(QByteArrayView bytes)
    {
        if (hex_)
            return hex_->read(bytes);
        if (otherStarted_)
            return readOther(bytes);
        const qsizetype first = skipBlankLines(bytes);
        if (first == bytes.size())
            return true;
        if (bytes[first] == ':') {
            hex_.emplace(sink_, linesBefore_, blanksBefore_);
            // The line that a CR ended may still end in an LF.
            return hex_->read(afterCr_ ? QByteArrayView("\r") : QByteArrayView()) && hex_->read(bytes.sliced(first));
        }
        otherStarted_ = true;
        // A line that a CR ended is a line before.
        firstLine_ = linesBefore_ + (afterCr_ ? 1 : 0) + 1;
        other_.startsAtLine(firstLine_);
        return readOther(bytes.sliced(first));
    }

    void finish()
    {
        if (hex_) {
            hex_->finish();
            return;
        }
        recordLines_.read("\n", firstLine_);
        other_.finish();
    }

    bool isIntelHex() const { return hex_.has_value(); }

private:
    bool readOther(QByteArrayView bytes)
    {
        recordLines_.read(bytes, firstLine_);
        return other_.read(bytes);
    }

    // Counts the lines that hold nothing but blanks, as the eye sees them
    // (CR LF is one line end), but for a last one that a CR ended, which may
    // still end in an LF; gives where they end, and counts the blanks of the
    // line they end in. Quick, in locals: a file may start with millions of
    // them.
    qsizetype skipBlankLines(QByteArrayView bytes)
    {
        int lines = linesBefore_;
        bool afterCr = afterCr_;
        qsizetype blanks = blanksBefore_;
        qsizetype i = 0;
        for (; i < bytes.size() && isBlankOrLineEnd(bytes[i]); ++i) {
            const char c = bytes[i];
            blanks = c == ' ' || c == '\t' ? blanks + 1 : 0;
            if (afterCr) {
                ++lines;
                afterCr = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\r')
                afterCr = true;
            else if (c == '\n')
                ++lines;
        }
        linesBefore_ = lines;
        afterCr_ = afterCr;
        blanksBefore_ = blanks;
        return i;
    }

    HexByteSink &sink_;
    OtherFormatReader &other_;
    int linesBefore_ = 0;         // blank lines before the first character
    bool afterCr_ = false;        // and one more, that a CR ended
    qsizetype blanksBefore_ = 0;  // blanks before it in its own line
    std::optional<IntelHexReader> hex_;
    bool otherStarted_ = false;
    int firstLine_ = 1;  // of the other format's bytes
    RecordLineWatch recordLines_;
};

// Hands the file's bytes on in pieces, the byte-order marks at its start
// left out (editors on Windows start UTF-8 text with one, and text put
// together from such files may start with more; a regular file's first
// read gives all the bytes it has asked for), until the end or until take
// wants no more. raw sees every piece whole first.
void readPieces(const QString &path, const std::function<bool(QByteArrayView)> &take,
                const std::function<void(QByteArrayView)> &raw = {})
{
    InputFile file(path);
    std::array<char, 64 * 1024> buffer;
    for (bool first = true;; first = false) {
        const qsizetype count = file.read(buffer.data(), qsizetype(buffer.size()));
        QByteArrayView bytes(buffer.data(), count);
        if (raw)
            raw(bytes);
        while (first && bytes.startsWith(ByteOrderMark))
            bytes = bytes.sliced(ByteOrderMark.size());
        if (count == 0 || !take(bytes))
            break;
    }
    file.close();
}

// An Intel HEX file asked for, whose content is something else.
class NoIntelHex : public OtherFormatReader {
public:
    bool read(QByteArrayView) override { refuseOther(); }
    void finish() override { refuseOther(); }

private:
    [[noreturn]] static void refuseOther() { throw PlatformError(QStringLiteral("The file is not an Intel HEX file")); }
};

}  // namespace

bool isRawBinaryName(const QString &path)
{
    return path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
}

QByteArray firstContentLine(const QString &path)
{
    // Longer than any Intel HEX record or S-record.
    constexpr qsizetype Longest = 1024;
    QByteArray line;
    bool started = false;
    readPieces(path, [&](QByteArrayView bytes) {
        for (const char c : bytes) {
            started = started || !isBlankOrLineEnd(c);
            if (!started)
                continue;
            if (isLineEnd(c) || line.size() == Longest)
                return false;
            line += c;
        }
        return true;
    });
    return line;
}

void readIntelHexFile(const QString &path, HexByteSink &sink)
{
    NoIntelHex other;
    readByContent(path, sink, other);
}

void readSRecordFile(const QString &path, HexByteSink &sink)
{
    SRecordReader reader(sink);
    readPieces(path, [&reader](QByteArrayView bytes) { return reader.read(bytes); });
    reader.finish();
}

bool readByContent(const QString &path, HexByteSink &hex, OtherFormatReader &other)
{
    ContentReader reader(hex, other);
    readPieces(
        path, [&reader](QByteArrayView bytes) { return reader.read(bytes); },
        [&other](QByteArrayView bytes) { other.rawBytes(bytes); });
    reader.finish();
    return reader.isIntelHex();
}
