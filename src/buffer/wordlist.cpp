#include "buffer/wordlist.h"

#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/hexdigits.h"

#include <cstring>

namespace {

constexpr char CtrlZ = 0x1A;
constexpr int LineLength = 13;  // "AAAAAA:WWWW" CR LF

}  // namespace

void WordListReader::Tail::add(char c)
{
    if (size < 4) {
        chars[size++] = c;
        return;
    }
    std::memmove(chars, chars + 1, 3);
    chars[3] = c;
}

qint32 WordListReader::Tail::value() const
{
    return HexToWord(QString::fromLatin1(chars, size));
}

WordListReader::WordListReader(Sink sink) : sink_(std::move(sink)) {}

bool WordListReader::read(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (ended_)
            break;
        const bool lfOfCrLf = c == '\n' && afterCr_;
        afterCr_ = c == '\r';
        switch (c) {
        case CtrlZ:
            finish();
            break;
        case '\r':
        case '\n':
            if (!lfOfCrLf)
                endLine();
            break;
        case ':':
            if (!colonSeen_) {
                colonSeen_ = true;
                break;
            }
            [[fallthrough]];
        default:
            if (colonSeen_) {
                word_.add(c);
                break;
            }
            address_.add(c);
            if (hexDigitValue(char16_t(quint8(c))) >= 0)
                addressDigits_ = true;
            else if (c != ' ' && c != '\t')
                addressOther_ = true;
        }
    }
    return !ended_;
}

void WordListReader::finish()
{
    if (ended_)
        return;
    endLine();
    ended_ = true;
}

void WordListReader::endLine()
{
    ++lineNumber_;
    if (colonSeen_ && (!addressDigits_ || addressOther_))
        throw PlatformError(
            QStringLiteral("Word-list error in line %1: no word address before the colon").arg(lineNumber_));
    if (colonSeen_)
        sink_(address_.value(), word_.value());
    colonSeen_ = false;
    addressDigits_ = false;
    addressOther_ = false;
    address_.size = 0;
    word_.size = 0;
}

QByteArray formatWordList(const FlashGrid &grid)
{
    QByteArray out;
    out.reserve(qsizetype(grid.gridRowCount() - 1) * 16 * LineLength);
    for (int row = 1; row < grid.gridRowCount(); ++row) {
        for (int column = 1; column <= 16; ++column) {
            const QString text = grid.cell(column, row);
            if (text.isEmpty())
                continue;
            appendHexDigits(out, quint32((row - 1) * 16 + column - 1), 6);
            out += ':';
            out += hexWordText(quint16(HexToWord(text))).toLatin1();
            out += "\r\n";
        }
    }
    return out;
}
