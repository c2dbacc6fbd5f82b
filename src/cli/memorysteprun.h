#pragma once

#include "cli/chipops.h"
#include "cli/commandline.h"
#include "cli/runfiles.h"
#include "cli/runoutput.h"
#include "session/storedsettings.h"

#include <memory>
#include <vector>

// The chip work of an avrdude-style line: its files read and its steps
// checked against the chip before anything is erased or written, then one
// erase (-e, or when a step writes the flash, unless -D) and the -U steps
// in the order given, each write verified unless -V. The first step that
// fails ends the run.
class MemoryStepRun {
public:
    MemoryStepRun(const CommandLine &line, const StoredChipSettings &stored, std::FILE *out, std::FILE *err);
    ~MemoryStepRun();

    // The exit status, as runChipWork gives it; failures raise Failure.
    int run(const QString &portName);

private:
    struct Step;
    void readFiles();
    void readInput(Step &step, const QString &path);
    // erasesFirst: the chip is erased before the first step.
    void check(Step &step, bool erasesFirst);
    void findMemory(Step &step) const;
    void checkConfig(Step &step, bool erasesFirst);
    void runStep(Step &step);
    void readStep(Step &step);
    FlashWriteSettings writeSettings() const;
    void writeStep(Step &step);
    void verifyStep(Step &step);
    QByteArray readBytes(const Step &step);

    const CommandLine &line_;
    const StoredChipSettings &stored_;
    std::FILE *out_;
    std::FILE *err_;
    std::vector<std::unique_ptr<Step>> steps_;
    std::unique_ptr<Lines> portHandle_;
    ChipSession session_{portHandle_};
    ChipOps ops_{session_, err_};
};
