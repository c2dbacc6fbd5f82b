/*
 * Parses typed integers by hand: leading blanks, then a sign or "$", then digits summed in 64
 * bits. Overflow is caught before it can happen. The ranged form adds a bound check on top.
 */
#include "core/integertext.h"

#include "core/errors.h"
#include "core/hexdigits.h"

#include <QCoreApplication>

#include <limits>

namespace {

// The digit's value in the given base (10 or 16), or -1 when it is no
// digit of it.
int digitValue(QChar c, int base)
{
    // hexDigitValue knows every hex digit, and any value not below the base is refused, so "A"
    // (10) is no digit in base 10.
    const int value = hexDigitValue(c.unicode());
    return value < base ? value : -1;
}

}  // namespace

qint32 integerFromText(const QString &text)
{
    const PlatformError rejected(QCoreApplication::translate("IntegerText", "'%1' is not a valid integer").arg(text));

    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    int base = 10;
    // A sign and "$" exclude each other: "-$10" fails on the "$", which is no digit.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    } else if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    }
    // When nothing is left, as for "", "  " or "-", the text is no number.
    if (i == text.size())
        throw rejected;

    // The magnitude may reach 2^31 for the most negative value; stop
    // accumulating as soon as it leaves that range.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            throw rejected;
        magnitude = magnitude * base + digit;
        // Because this check runs after each digit, the magnitude is at most 2^31 before the next
        // multiply, far inside 64 bits.
        if (magnitude > limit)
            throw rejected;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    // Only a negative value may reach 2^31: "-2147483648" passes, while "2147483648" and
    // "$80000000" fail here.
    if (value > std::numeric_limits<qint32>::max())
        throw rejected;
    return static_cast<qint32>(value);
}

qint32 integerFromText(const QString &text, const QString &field, qint32 lowest, qint32 highest)
{
    const qint32 value = integerFromText(text);
    if (value < lowest || value > highest)
        throw PlatformError(outOfRangeText(field, lowest, highest));
    return value;
}

QString outOfRangeText(const QString &name, qint32 lowest, qint32 highest)
{
    return QCoreApplication::translate("IntegerText", "The value of '%1' must lie between %2 and %3")
        .arg(name)
        .arg(lowest)
        .arg(highest);
}
