#include "buffer/filecontent.h"

#include "buffer/fileaccess.h"
#include "buffer/intelhex.h"

#include <array>
#include <optional>

namespace {

constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

bool isBlankOrLineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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
            return other_.read(bytes);
        const qsizetype first = skipBlankLines(bytes);
        if (first == bytes.size())
            return true;
        if (bytes[first] == ':') {
            hex_.emplace(sink_, linesBefore_);
            // The line that a CR ended may still end in an LF.
            return hex_->read(afterCr_ ? QByteArrayView("\r") : QByteArrayView()) && hex_->read(bytes.sliced(first));
        }
        otherStarted_ = true;
        return other_.read(bytes.sliced(first));
    }

    void finish()
    {
        if (hex_)
            hex_->finish();
        else
            other_.finish();
    }

    bool isIntelHex() const { return hex_.has_value(); }

private:
    // Counts the lines that hold nothing but blanks, as the eye sees them
    // (CR LF is one line end), but for a last one that a CR ended, which may
    // still end in an LF; gives where they end. Quick, in locals: a file
    // may start with millions of them.
    qsizetype skipBlankLines(QByteArrayView bytes)
    {
        int lines = linesBefore_;
        bool afterCr = afterCr_;
        qsizetype i = 0;
        for (; i < bytes.size() && isBlankOrLineEnd(bytes[i]); ++i) {
            const char c = bytes[i];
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
        return i;
    }

    HexByteSink &sink_;
    OtherFormatReader &other_;
    int linesBefore_ = 0;   // blank lines before the first character
    bool afterCr_ = false;  // and one more, that a CR ended
    std::optional<IntelHexReader> hex_;
    bool otherStarted_ = false;
};

} // namespace

bool readByContent(const QString &path, HexByteSink &hex, OtherFormatReader &other)
{
    InputFile file(path);
    ContentReader reader(hex, other);
    std::array<char, 64 * 1024> buffer;
    for (bool first = true;; first = false) {
        const qsizetype count = file.read(buffer.data(), qsizetype(buffer.size()));
        QByteArrayView bytes(buffer.data(), count);
        other.rawBytes(bytes);
        // Editors on Windows start UTF-8 text with a byte-order mark. A
        // regular file's first read gives all the bytes it has asked for.
        if (first && bytes.startsWith(ByteOrderMark))
            bytes = bytes.sliced(ByteOrderMark.size());
        if (count == 0 || !reader.read(bytes))
            break;
    }
    reader.finish();
    file.close();
    return reader.isIntelHex();
}
