#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// A run of word addresses, first to last, both included.
struct WordRange {
    qint32 first = 0;
    qint32 last = -1;
    qint32 words() const { return last - first + 1; }
    bool operator==(const WordRange &) const = default;
};

// Runs in address order, apart from each other.
using WordRanges = std::vector<WordRange>;

// The addresses from first to last for which taken holds, as runs.
WordRanges rangesWhere(qint32 first, qint32 last, const std::function<bool(qint32)> &taken);
qint32 wordCount(const WordRanges &ranges);
// "0000-011B, 3F00-3F3F"; a run of one word is its address alone.
QString rangesText(const WordRanges &ranges);
