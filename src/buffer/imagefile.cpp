#include "buffer/imagefile.h"

#include "buffer/fileaccess.h"
#include "buffer/flashimage.h"
#include "buffer/intelhex.h"
#include "buffer/wordlist.h"

#include <array>

namespace {

// The first line that holds more than blanks and tabs, once it has ended;
// empty while the bytes so far do not show it whole. A line longer than
// any Intel HEX record is no record, so it decides as well.
QByteArrayView firstNonEmptyLine(QByteArrayView bytes, bool atEnd, bool &decided)
{
    constexpr qsizetype Decisive = 1024;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != 0x1A)
            ++end;
        const QByteArrayView line = bytes.sliced(start, end - start);
        const bool blank = line.trimmed().isEmpty();
        if (end == bytes.size() && !atEnd && line.size() < Decisive) {
            decided = false;
            return {};
        }
        if (!blank || end == bytes.size() || bytes[end] == 0x1A) {
            decided = true;
            return line;
        }
        start = end + 1;
    }
}

// Reads the file in pieces into a reader (a WordListReader or an
// IntelHexReader), starting with the bytes already read.
template <typename Reader>
void readRest(InputFile &file, QByteArrayView head, Reader &reader)
{
    if (reader.read(head)) {
        std::array<char, 64 * 1024> buffer;
        for (;;) {
            const qsizetype count = file.read(buffer.data(), qsizetype(buffer.size()));
            if (count == 0 || !reader.read(QByteArrayView(buffer.data(), count)))
                break;
        }
    }
    reader.finish();
}

} // namespace

FlashImage readImageFile(const QString &path)
{
    InputFile file(path);
    QByteArray head;
    QByteArrayView firstLine;
    bool decided = false;
    std::array<char, 4096> buffer;
    while (!decided) {
        const qsizetype count = file.read(buffer.data(), qsizetype(buffer.size()));
        head.append(buffer.data(), count);
        firstLine = firstNonEmptyLine(head, count == 0, decided);
    }

    FlashImage image;
    if (isIntelHexRecord(firstLine)) {
        IntelHexReader reader(image);
        readRest(file, head, reader);
    } else {
        WordListReader reader([&image](qint32 address, qint32 word) { image.setWord(address, quint16(word)); });
        readRest(file, head, reader);
    }
    file.close();
    return image;
}

QByteArray formatImageFile(const QString &path, const FlashGrid &grid)
{
    return path.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive) ? formatIntelHex(grid) : formatWordList(grid);
}
