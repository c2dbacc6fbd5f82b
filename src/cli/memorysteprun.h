#pragma once

#include "cli/chipops.h"
#include "cli/commandline.h"
#include "cli/preparedsteps.h"
#include "cli/runfiles.h"
#include "cli/runoutput.h"
#include "session/storedsettings.h"

#include <memory>
#include <vector>

// A chip run of memory steps, from either style of line (runsteps.h): its
// files read, then the chip identified and every step checked against it
// before anything is erased or written, then the steps in their order. The
// first step that fails ends the run; bytes kept through an erase go back
// all the same.
class MemoryStepRun {
public:
    MemoryStepRun(const CommandLine &line, QList<MemoryStep> steps, const StoredChipSettings &stored, std::FILE *out,
                  std::FILE *err);
    ~MemoryStepRun();

    // The exit status, as runChipWork gives it; failures raise Failure.
    int run(const QString &portName);

private:
    void readFiles();
    bool changesChip() const;
    bool erasedBefore(const PreparedStep &step) const;
    void checkAll();
    void check(PreparedStep &step);
    void findMemory(PreparedStep &step) const;
    void checkConfig(PreparedStep &step);
    void checkFuseData(PreparedStep &step);
    void runStep(PreparedStep &step);
    void readStep(PreparedStep &step);
    void showStep(PreparedStep &step);
    void keepStep(PreparedStep &step);
    FlashWriteSettings writeSettings() const;
    void writeStep(PreparedStep &step);
    void verifyStep(PreparedStep &step);
    QByteArray readBytes(PreparedStep &step);
    QString otherDataNotes(const PreparedStep &step) const;

    const CommandLine &line_;
    const QList<MemoryStep> given_;
    const StoredChipSettings &stored_;
    std::FILE *out_;
    std::FILE *err_;
    std::vector<std::unique_ptr<PreparedStep>> steps_;
    std::optional<EepromImage> kept_;  // what the EEPROM held before the erase
    std::unique_ptr<Lines> portHandle_;
    ChipSession session_{portHandle_};
    ChipOps ops_{session_, err_};
};
