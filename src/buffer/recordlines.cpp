#include "buffer/recordlines.h"

namespace {

constexpr char CtrlZ = 0x1A;

}  // namespace

QByteArrayView trimmed(QByteArrayView line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.isEmpty() && blank(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && blank(line.back()))
        line.chop(1);
    return line;
}

RecordLines::RecordLines(qsizetype longest, LineEnded lineEnded, qsizetype charsBefore)
    : longest_(longest), lineEnded_(std::move(lineEnded)), length_(charsBefore)
{
}

bool RecordLines::read(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (stopped_)
            break;
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            endLine();
        } else if (c == CtrlZ) {
            endLine();
            stopped_ = true;
        } else if (++length_ <= longest_) {
            line_ += c;
        }
    }
    return !stopped_;
}

void RecordLines::finish()
{
    if (length_ > 0)
        endLine();
}

void RecordLines::endLine()
{
    const qsizetype length = std::exchange(length_, 0);
    lineEnded_(line_, length);
    line_.resize(0);  // keeps its room for the next line
}
