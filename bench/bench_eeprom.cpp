// Speed of the EEPROM operations on a simulated AT90S8515 (512 bytes):
// the line operations per byte a read makes (one instruction, 98 line
// operations, per byte), and the time a write takes per byte against the
// chip's time. The simulated chip is busy for 3 ms after each byte, as a
// chip at 5 V is (well within the datasheet's 9 ms over the supply range),
// on the real tick counter: a polled write must take about the chip's
// time, not the datasheet's; a value that cannot be polled waits the
// datasheet's 9 ms. Prints each figure next to its budget and exits
// non-zero when one is missed.
//   ninja -C <build> bench_eeprom && <build>/bench_eeprom

#include "buffer/eepromimage.h"
#include "core/lines.h"
#include "link/chipid.h"
#include "link/eepromops.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/benchreport.h"
#include "support/lineops.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr qint32 Bytes = 512;
constexpr quint32 ChipBusyMs = 3;
constexpr quint64 FrameLineOperations = 100;  // RESET low, Programming Enable, RESET high
constexpr quint64 LineOperationsPerByte = OpsPerInstruction;
constexpr double PolledSlackMs = 1.0;  // beyond the chip's own time: the tick counter's step, the readings
constexpr int UnpollableBytes = 32;

class NoProgress : public MemoryProgress {
public:
    void started(MemoryOperation, qint32) override {}
    void wordDone(const ProgressStep &) override {}
};

EepromImage filled(qint32 bytes, quint8 value)
{
    EepromImage image;
    for (qint32 address = 0; address < bytes; ++address)
        image.setByte(address, value);
    return image;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString name = QStringLiteral("AT90S8515");
    useChipTableForSimulatedChips();
    const std::unique_ptr<Lines> port = openSimulatedPort(name);
    SimChip &chip = *simulatedChip(name);
    chip.setEepromWriteBusyTime(ChipBusyMs);
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    NoProgress progress;

    quint64 before = chip.counters.lineOperations;
    EepromImage read;
    QElapsedTimer timer;
    timer.start();
    AVR_READ_EEPROM(*port, eeprom, read, progress);
    const double readUs = double(timer.nsecsElapsed()) / 1000.0 / Bytes;
    const double readLines = double(chip.counters.lineOperations - before - FrameLineOperations) / Bytes;
    report("read: line operations per byte", readLines, "=", double(LineOperationsPerByte), "",
           readLines == double(LineOperationsPerByte));
    report("read: time per byte", readUs, "<=", 5.0, "us", readUs <= 5.0);

    before = chip.counters.lineOperations;
    timer.start();
    AVR_WRITE_EEPROM(*port, eeprom, filled(Bytes, 0x5A), progress);
    const double polledMs = double(timer.nsecsElapsed()) / 1e6 / Bytes;
    const double polledLines = double(chip.counters.lineOperations - before - FrameLineOperations) / Bytes;
    std::printf("%-44s %10.0f\n", "polled write: line operations per byte", polledLines);
    report("polled write: time per byte", polledMs, "<=", ChipBusyMs + PolledSlackMs, "ms",
           polledMs <= ChipBusyMs + PolledSlackMs);
    report("polled write: below the datasheet's time", polledMs, "<", double(eeprom.writeWaitMs), "ms",
           polledMs < eeprom.writeWaitMs);

    // 0x80 is the AT90S8515's P1: reading back tells nothing.
    timer.start();
    AVR_WRITE_EEPROM(*port, eeprom, filled(UnpollableBytes, 0x80), progress);
    const double unpollableMs = double(timer.nsecsElapsed()) / 1e6 / UnpollableBytes;
    report("unpollable write: time per byte", unpollableMs, "<=", eeprom.writeWaitMs + PolledSlackMs, "ms",
           unpollableMs >= eeprom.writeWaitMs && unpollableMs <= eeprom.writeWaitMs + PolledSlackMs);

    const bool written = AVR_VERIFY_EEPROM(*port, eeprom, filled(UnpollableBytes, 0x80), progress).isEmpty();
    report("all bytes written", written ? 1 : 0, "=", 1, "", written);
    return benchmarkStatus();
}
