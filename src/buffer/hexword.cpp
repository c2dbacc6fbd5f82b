#include "buffer/hexword.h"

#include <array>

namespace {

// Every hex word text is made once and then shared, which keeps filling
// and reading large grids cheap.
const std::array<QString, 65536> &hexWordTable()
{
    static const std::array<QString, 65536> table = [] {
        std::array<QString, 65536> texts;
        static const char digits[] = "0123456789ABCDEF";
        for (int word = 0; word < 65536; ++word) {
            const QChar chars[4] = {QLatin1Char(digits[(word >> 12) & 0xF]), QLatin1Char(digits[(word >> 8) & 0xF]),
                                    QLatin1Char(digits[(word >> 4) & 0xF]), QLatin1Char(digits[word & 0xF])};
            texts[word] = QString(chars, 4);
        }
        return texts;
    }();
    return table;
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return 0;
}

} // namespace

QString hexWordText(quint16 word)
{
    return hexWordTable()[word];
}

qint32 HexToWord(const QString &text)
{
    qint32 value = 0;
    const qsizetype first = qMax<qsizetype>(0, text.size() - 4);
    for (qsizetype i = first; i < text.size(); ++i)
        value = value * 16 + hexDigitValue(text.at(i));
    return value;
}
