#include "buffer/hexword.h"

#include "core/hexdigits.h"

#include <array>

namespace {

// Every hex word text is made once, as a view into one static block of
// characters, and then shared: filling and reading large grids allocates
// nothing per word.
const std::array<QString, 65536> &hexWordTable()
{
    static char16_t characters[65536 * 4];
    static const std::array<QString, 65536> table = [] {
        std::array<QString, 65536> texts;
        for (int word = 0; word < 65536; ++word) {
            char16_t *text = characters + word * 4;
            for (int i = 0; i < 4; ++i)
                text[i] = char16_t(HexDigits[(word >> (12 - 4 * i)) & 0xF]);
            texts[word] = QString::fromRawData(reinterpret_cast<const QChar *>(text), 4);
        }
        return texts;
    }();
    return table;
}

}  // namespace

QString hexWordText(quint16 word)
{
    return hexWordTable()[word];
}

void appendHexDigits(QByteArray &out, quint32 value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += HexDigits[(value >> shift) & 0xF];
}

QString hexText(quint32 value, int digits)
{
    QByteArray text;
    appendHexDigits(text, value, digits);
    return QString::fromLatin1(text);
}

std::optional<quint16> typedWord(const QString &text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 4)
        return std::nullopt;
    quint16 word = 0;
    for (const QChar c : digits) {
        const int value = hexDigitValue(c.unicode());
        if (value < 0)
            return std::nullopt;
        word = quint16(word << 4 | value);
    }
    return word;
}

qint32 HexToWord(const QString &text)
{
    qint32 value = 0;
    const qsizetype first = qMax<qsizetype>(0, text.size() - 4);
    for (qsizetype i = first; i < text.size(); ++i)
        value = value * 16 + qMax(0, hexDigitValue(text.at(i).unicode()));
    return value;
}
