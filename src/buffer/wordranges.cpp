#include "buffer/wordranges.h"

#include "buffer/hexword.h"

#include <QStringList>

#include <numeric>

WordRanges rangesWhere(qint32 first, qint32 last, const std::function<bool(qint32)> &taken)
{
    WordRanges ranges;
    for (qint32 address = first; address <= last; ++address) {
        if (!taken(address))
            continue;
        if (!ranges.empty() && ranges.back().last == address - 1)
            ranges.back().last = address;
        else
            ranges.push_back({address, address});
    }
    return ranges;
}

qint32 wordCount(const WordRanges &ranges)
{
    return std::accumulate(ranges.begin(), ranges.end(), qint32(0),
                           [](qint32 sum, const WordRange &range) { return sum + range.words(); });
}

QString rangesText(const WordRanges &ranges)
{
    QStringList texts;
    for (const WordRange &range : ranges) {
        const QString first = hexWordText(quint16(range.first));
        texts << (range.words() == 1 ? first : first + QLatin1Char('-') + hexWordText(quint16(range.last)));
    }
    return texts.join(QStringLiteral(", "));
}
