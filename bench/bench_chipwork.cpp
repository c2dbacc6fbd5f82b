// The command line's chip work on a simulated ATmega103: a full write (with
// its page writes) and a full read, each reported as words per second and
// line operations per word. The chip's waits pass at once (FakeTicks), so
// the figures are the program's own. Exits with 1 when a budget is missed.

#include "app/chipwork.h"
#include "app/commandline.h"
#include "buffer/hexword.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint32 Words = 65536;
constexpr double WordsPerSecondBudget = 1e6 / 6.0;  // 6 µs per word, as in the window

bool measure(const char *name, const CommandLine &line, quint64 expectedLines, std::FILE *quiet)
{
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    const quint64 linesBefore = chip.counters.lineOperations;
    QElapsedTimer timer;
    timer.start();
    const int status = runChipWork(line, quiet, quiet);
    const double wordsPerSecond = Words / (double(timer.nsecsElapsed()) / 1e9);
    const double linesPerWord = double(chip.counters.lineOperations - linesBefore) / Words;
    const bool met = status == 0 && wordsPerSecond >= WordsPerSecondBudget
        && chip.counters.lineOperations - linesBefore == expectedLines;
    std::printf("%-8s %10.0f words/s (budget >= %.0f)   %8.3f line operations per word   %s\n", name,
                wordsPerSecond, WordsPerSecondBudget, linesPerWord, met ? "ok" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    qputenv("XDG_CONFIG_HOME", directory.path().toLocal8Bit());  // no stored settings
    FakeTicks ticks;
    std::FILE *quiet = std::fopen("/dev/null", "w");

    QByteArray image;
    for (qint32 address = 0; address < Words; ++address) {
        appendHexDigits(image, quint32(address), 6);
        image += ':' + hexWordText(quint16(address * 40503u)).toLatin1() + "\r\n";
    }
    const QString imagePath = directory.filePath(QStringLiteral("image.rom"));
    QFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return 2;
    file.close();

    // Every run drives MOSI and SCK low and identifies the chip (RESET
    // twice and 4 instructions).
    constexpr quint64 Identify = 2 + 2 + 4 * 98;
    constexpr quint64 Frame = 100;  // RESET low, Programming Enable, RESET high
    CommandLine write;
    write.port = QStringLiteral("sim:ATmega103");
    write.writeFile = imagePath;
    write.programAll = true;
    write.writeWait = 0;
    bool allMet = measure("write", write, Identify + Frame + 196ull * Words + 98ull * (Words / 128), quiet);

    CommandLine read;
    read.port = write.port;
    read.readFile = directory.filePath(QStringLiteral("read.hex"));
    allMet = measure("read", read, Identify + Frame + 196ull * Words, quiet) && allMet;
    std::fclose(quiet);
    return allMet ? 0 : 1;
}
