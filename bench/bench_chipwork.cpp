// The command line's chip work on a simulated ATmega103 and ATmega328P: a
// full write (with its page writes) and a full read, each reported as words
// per second and line operations per word, and for the ATmega328P the RDY/BSY
// polls per page written. Then a small program on a large chip: its write
// and verify in line operations, beside what the whole chip costs. The
// chip's waits pass at once (FakeTicks, one millisecond a reading), so the
// figures are the program's own. Exits with 1 when a budget is missed.

#include "buffer/hexword.h"
#include "cli/chipwork.h"
#include "cli/commandline.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/lineops.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr qint32 Words = 65536;
constexpr double WordsPerSecondBudget = 1e6 / 6.0;  // 6 µs per word, as in the window

// One run on the chip of the line's port: its figures, and whether it kept
// to at most the line operations given.
bool measure(const char *name, const CommandLine &line, qint32 words, quint64 mostLines, std::FILE *quiet)
{
    SimChip &chip = *simulatedChip(line.port->mid(4));
    const SimChip::Counters before = chip.counters;
    QElapsedTimer timer;
    timer.start();
    const int status = runChipWork(line, quiet, quiet);
    const double wordsPerSecond = words / (double(timer.nsecsElapsed()) / 1e9);
    const quint64 lines = chip.counters.lineOperations - before.lineOperations;
    const bool met = status == 0 && wordsPerSecond >= WordsPerSecondBudget && lines <= mostLines;
    std::printf("%-18s %10.0f words/s (budget >= %.0f)   %8.3f line operations per word (budget <= %.3f)   %s\n", name,
                wordsPerSecond, WordsPerSecondBudget, double(lines) / words, double(mostLines) / words,
                met ? "ok" : "MISSED");
    if (const quint64 pages = chip.counters.pageWrites - before.pageWrites; pages > 0 && chip.hasFuseBytes())
        std::printf("%-18s %10.2f RDY/BSY polls per page\n", name,
                    double(chip.counters.readyPolls - before.readyPolls) / double(pages));
    return met;
}

// A word-list image that fills a flash of this many words.
bool writeImage(const QString &path, qint32 words)
{
    QByteArray image;
    for (qint32 address = 0; address < words; ++address) {
        appendHexDigits(image, quint32(address), 6);
        image += ':' + hexWordText(quint16(address * 40503u)).toLatin1() + "\r\n";
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
}

// A 300-word program and a 64-word boot loader at FE00 on an ATmega1284P
// (65,536 words in pages of 128): the write loads the 4 pages that hold
// them, the verify reads their 364 words (after a check that the flash is
// readable). Beside them what the whole chip costs.
bool measureSmallProgram(const QTemporaryDir &directory, std::FILE *quiet)
{
    constexpr quint64 ProgramWords = 300;
    constexpr quint64 BootWords = 64;
    constexpr quint64 PageWords = 128;
    constexpr quint64 ChipWords = 65536;
    constexpr quint64 LoadLinesPerWord = 200;  // two loads of 98, with room
    constexpr quint64 MostPollsPerPage = 6;    // the page write takes at most 4.5 ms
    constexpr quint64 PageWriteLines = OpsPerPageWrite + MostPollsPerPage * OpsPerPoll;
    constexpr quint64 ReadLinesPerWord = OpsPerWordRead;
    constexpr quint64 LockCheck = OpsPerCheckedFrame + OpsPerInstruction;
    constexpr quint64 Pages = (ProgramWords + PageWords - 1) / PageWords + 1;
    QByteArray program(int(ProgramWords * 2), char(0x5A));
    QByteArray bootLoader(int(BootWords * 2), char(0xA5));
    const QString image = directory.filePath(QStringLiteral("small.hex"));
    writeFile(image, intelHexRecords(0, program) + intelHexRecords(0x1FC00, bootLoader) + IntelHexEndRecord);

    CommandLine write;
    write.port = QStringLiteral("sim:ATmega1284P");
    write.writeFile = image;
    CommandLine verify;
    verify.port = write.port;
    verify.verifyFile = image;
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega1284P"));
    const auto linesOf = [&chip, quiet](const CommandLine &line) -> std::optional<quint64> {
        const quint64 before = chip.counters.lineOperations;
        if (runChipWork(line, quiet, quiet) != 0)
            return std::nullopt;
        return chip.counters.lineOperations - before;
    };
    const std::optional<quint64> written = linesOf(write);
    const std::optional<quint64> verified = linesOf(verify);
    const quint64 writeBudget = OpsToIdentify + OpsPerCheckedFrame + LoadLinesPerWord * Pages * PageWords
                              + PageWriteLines * Pages;
    const quint64 verifyBudget = OpsToIdentify + OpsPerCheckedFrame + LockCheck
                               + ReadLinesPerWord * (ProgramWords + BootWords);
    const quint64 wholeChipWrite = OpsToIdentify + OpsPerCheckedFrame + 2 * OpsPerInstruction * ChipWords
                                 + PageWriteLines * (ChipWords / PageWords);
    const quint64 wholeChipVerify = OpsToIdentify + OpsPerCheckedFrame + LockCheck + ReadLinesPerWord * ChipWords;
    const bool met = written && verified && *written <= writeBudget && *verified <= verifyBudget;
    std::printf("ATmega1284P, a 300-word program and a 64-word boot loader page:\n"
                "  write  %9llu line operations (budget <= %llu; the whole chip: %llu)\n"
                "  verify %9llu line operations (budget <= %llu; the whole chip: %llu)   %s\n",
                static_cast<unsigned long long>(written.value_or(0)), static_cast<unsigned long long>(writeBudget),
                static_cast<unsigned long long>(wholeChipWrite), static_cast<unsigned long long>(verified.value_or(0)),
                static_cast<unsigned long long>(verifyBudget), static_cast<unsigned long long>(wholeChipVerify),
                met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    qputenv("XDG_CONFIG_HOME", directory.path().toLocal8Bit());  // no stored settings
    FakeTicks ticks;
    std::FILE *quiet = std::fopen("/dev/null", "w");

    useChipTableForSimulatedChips();

    // The ATmega328P's page writes poll RDY/BSY (an instruction each)
    // for at most its 5 ms page time.
    constexpr quint64 MostPollsPerPage = 6;
    struct Chip {
        const char *name;
        qint32 words;
        qint32 pageWords;
        quint64 frame;
        quint64 pageWriteLines;
    };
    bool allMet = true;
    for (const Chip &chip :
         {Chip{"ATmega103", Words, 128, OpsPerFrame, OpsPerPageWrite},
          Chip{"ATmega328P", 16384, 64, OpsPerCheckedFrame, OpsPerPageWrite + MostPollsPerPage * OpsPerPoll}}) {
        const QString imagePath = directory.filePath(QLatin1String(chip.name) + QStringLiteral(".rom"));
        if (!writeImage(imagePath, chip.words))
            return 2;
        CommandLine write;
        write.port = QStringLiteral("sim:") + QLatin1String(chip.name);
        write.writeFile = imagePath;
        write.programAll = true;
        write.writeWait = 0;
        const QByteArray name(chip.name);
        const quint64 words = quint64(chip.words);
        allMet = measure(name + " write", write, chip.words,
                         OpsToIdentify + chip.frame + OpsPerWordRead * words
                             + chip.pageWriteLines * (words / quint64(chip.pageWords)),
                         quiet)
              && allMet;
        CommandLine read;
        read.port = write.port;
        read.readFile = directory.filePath(QStringLiteral("read.hex"));
        // Before the read a frame checks that the lock bits let the flash be read.
        const quint64 lockCheck = chip.frame + OpsPerInstruction;
        allMet = measure(name + " read", read, chip.words,
                         OpsToIdentify + lockCheck + chip.frame + OpsPerWordRead * words, quiet)
              && allMet;
    }
    allMet = measureSmallProgram(directory, quiet) && allMet;
    std::fclose(quiet);
    return allMet ? 0 : 1;
}
