#include "buffer/imagefile.h"

#include "buffer/elffile.h"
#include "buffer/filecontent.h"
#include "buffer/flashimage.h"
#include "buffer/intelhex.h"
#include "buffer/wordlist.h"
#include "core/errors.h"

namespace {

// Word-list lines, from the first character on. A NUL byte in the first
// line that is not empty shows a file that is no text at all (a binary, or
// text in UTF-16): no word would be right.
class WordListFile : public OtherFormatReader {
public:
    explicit WordListFile(FlashImage &image)
        : words_([&image](qint32 address, qint32 word) { image.setWord(address, quint16(word)); })
    {
    }

    void startsAtLine(int line) override { words_.startsAtLine(line); }

    bool read(QByteArrayView bytes) override
    {
        for (qsizetype i = 0; inFirstLine_ && i < bytes.size(); ++i) {
            if (bytes[i] == 0)
                throw PlatformError(QStringLiteral("Keine Textdatei: NUL-Byte in der ersten Zeile"));
            inFirstLine_ = !isLineEnd(bytes[i]);
        }
        return words_.read(bytes);
    }

    void finish() override { words_.finish(); }

private:
    WordListReader words_;
    bool inFirstLine_ = true;
};

} // namespace

FlashImage readImageFile(const QString &path)
{
    if (std::optional<ElfImage> elf = readIfElfFile(path)) {
        elf->flash.builtFor = elf->device;
        return std::move(elf->flash);
    }
    FlashImage image;
    WordListFile words(image);
    readByContent(path, image, words);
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
