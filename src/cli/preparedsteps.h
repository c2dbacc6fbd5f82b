#pragma once

#include "cli/commandline.h"
#include "cli/runfiles.h"
#include "link/chipmemory.h"
#include "link/configbits.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A memory step with what it writes or compares, read before the chip is
// touched, and what the checks against the chip make of it.
struct PreparedStep {
    explicit PreparedStep(const MemoryStep &step);

    const MemoryStep &given;
    QString name;      // "flash:w:main.elf", or the long option's words, for its lines
    QString fileName;  // the file written or compared with, for its messages
    std::optional<FlashImage> flash;
    std::optional<EepromFile> eeprom;
    std::optional<ConfigFile> config;
    std::optional<ReadTarget> target;
    ChipMemory memory;  // the chip's, once it is identified
    quint8 value = 0;   // a lock or fuse byte as the chip takes it
    std::optional<LockWrite> lock;
    // A write of every fuse byte a file holds: each byte and its value.
    std::vector<std::pair<ConfigByteDescription, quint8>> fuseWrites;
    std::optional<EepromImage> eepromRead;  // what a read of the EEPROM read
    QString note;                           // said in the step's place
    const PreparedStep *write = nullptr;    // a verify without data of its own: the write it checks
    bool leftOut = false;

    MemoryStep::Op op() const { return given.op; }
    MemoryKind kind() const { return given.kind; }
    bool everyFuse() const { return kind() == MemoryKind::Fuse && given.memory.isEmpty(); }
};

// The steps of a run with every file read: what a write or verify takes,
// standard input copied once, the read targets made (so that a place that
// cannot take a read fails first), a verify without data of its own tied
// to the write it checks, and the parts of an image file that hold nothing
// left out. Nothing reaches the chip when a file cannot be read.
struct PreparedSteps {
    std::vector<std::unique_ptr<PreparedStep>> steps;
    bool toStandardOutput = false;  // a read goes to standard output
};
PreparedSteps prepareSteps(const QList<MemoryStep> &given);
