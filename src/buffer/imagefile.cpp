#include "buffer/imagefile.h"

#include "buffer/fileaccess.h"
#include "buffer/flashimage.h"
#include "buffer/intelhex.h"
#include "buffer/wordlist.h"
#include "core/errors.h"

#include <array>
#include <optional>

namespace {

constexpr char CtrlZ = 0x1A;
constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

bool isBlankOrLineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == CtrlZ;
}

// An image file's bytes as they come, handed to the reader of its format:
// Intel HEX when its first character other than blanks and line ends is a
// colon, else word-list lines. Deciding on that one character keeps a file
// with a damaged first record an Intel HEX file; the blank lines before it
// are only counted.
class ImageFileReader {
public:
    explicit ImageFileReader(FlashImage &image) : image_(image) {}

    // The next bytes; false once a Ctrl-Z has ended the file.
    bool read(QByteArrayView bytes)
    {
        if (hex_)
            return hex_->read(bytes);
        if (words_)
            return readWords(bytes);
        const qsizetype first = skipBlankLines(bytes);
        if (first == bytes.size())
            return true;
        if (bytes[first] == ':') {
            hex_.emplace(image_, linesBefore_);
            // The line that a CR ended may still end in an LF.
            return hex_->read(afterCr_ ? QByteArrayView("\r") : QByteArrayView())
                && hex_->read(bytes.sliced(first));
        }
        // Blank lines give no word.
        words_.emplace([this](qint32 address, qint32 word) { image_.setWord(address, quint16(word)); });
        return readWords(bytes.sliced(first));
    }

    void finish()
    {
        if (hex_)
            hex_->finish();
        else if (words_)
            words_->finish();
    }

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

    // A NUL byte in the first line that is not empty shows a file that is
    // no text at all (a binary, or text in UTF-16): no word would be right.
    bool readWords(QByteArrayView bytes)
    {
        for (qsizetype i = 0; inFirstLine_ && i < bytes.size(); ++i) {
            if (bytes[i] == 0)
                throw PlatformError(QStringLiteral("Keine Textdatei: NUL-Byte in der ersten Zeile"));
            inFirstLine_ = !isLineEnd(bytes[i]);
        }
        return words_->read(bytes);
    }

    FlashImage &image_;
    int linesBefore_ = 0;   // blank lines before the first character
    bool afterCr_ = false;  // and one more, that a CR ended
    std::optional<IntelHexReader> hex_;
    std::optional<WordListReader> words_;
    bool inFirstLine_ = true;
};

} // namespace

FlashImage readImageFile(const QString &path)
{
    InputFile file(path);
    FlashImage image;
    ImageFileReader reader(image);
    std::array<char, 64 * 1024> buffer;
    for (bool first = true;; first = false) {
        const qsizetype count = file.read(buffer.data(), qsizetype(buffer.size()));
        QByteArrayView bytes(buffer.data(), count);
        // Editors on Windows start UTF-8 text with a byte-order mark. A
        // regular file's first read gives all the bytes it has asked for.
        if (first && bytes.startsWith(ByteOrderMark))
            bytes = bytes.sliced(ByteOrderMark.size());
        if (count == 0 || !reader.read(bytes))
            break;
    }
    reader.finish();
    file.close();
    return image;
}

ImageFormat imageFormatFor(const QString &path)
{
    return path.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive) ? ImageFormat::IntelHex : ImageFormat::WordList;
}

QByteArray formatImage(ImageFormat format, const FlashGrid &grid)
{
    return format == ImageFormat::IntelHex ? formatIntelHex(grid) : formatWordList(grid);
}
