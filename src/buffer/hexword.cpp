#include "buffer/hexword.h"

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
        static const char16_t digits[] = u"0123456789ABCDEF";
        for (int word = 0; word < 65536; ++word) {
            char16_t *text = characters + word * 4;
            for (int i = 0; i < 4; ++i)
                text[i] = digits[(word >> (12 - 4 * i)) & 0xF];
            texts[word] = QString::fromRawData(reinterpret_cast<const QChar *>(text), 4);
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
