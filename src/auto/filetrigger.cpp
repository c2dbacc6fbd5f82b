#include "auto/filetrigger.h"

#include "auto/jobrunner.h"
#include "core/delay.h"
#include "core/messages.h"
#include "core/state.h"

namespace {

constexpr qint32 WaitBeforeJob = 2000;
// No file has this stamp: month and day are never 0.
constexpr qint32 NoStamp = 0;

// Keeps the file as the trigger saw it for the job it starts, and only for
// that job, whichever way it ends.
class ActedOnScope {
public:
    explicit ActedOnScope(const FileSnapshot &file)
    {
        state.FileActedOnSet = true;
        state.FileTimeActedOn = file.modified;
        state.FileSizeActedOn = file.size;
    }
    ~ActedOnScope() { state.FileActedOnSet = false; }
    ActedOnScope(const ActedOnScope &) = delete;
    ActedOnScope &operator=(const ActedOnScope &) = delete;
};

}  // namespace

void checkFileTrigger(const std::function<void()> &runJob)
{
    if (!IsBitSet(state.AutomatikMode, TriggerArmed))
        return;
    const FileSnapshot file = fileSnapshot(state.LastFile);
    state.FileDateNow = fileDateStamp(file);
    if (state.FileDateNow == state.FileDateSeen)
        return;
    state.FileDateSeen = state.FileDateNow;
    // A missing file starts nothing: the job could only fail at its reload.
    if (!file.regular)
        return;
    if (state.OhneMeldung || messages().warningYesNo(QStringLiteral("AVR overwrite?"))) {
        Delay(WaitBeforeJob);
        const ActedOnScope actedOn(file);
        runJob();
    }
}

std::optional<FileSnapshot> fileActedOn()
{
    if (!state.FileActedOnSet)
        return std::nullopt;
    return FileSnapshot{.regular = true, .modified = state.FileTimeActedOn, .size = state.FileSizeActedOn};
}

void forgetFileStamp()
{
    state.FileDateSeen = NoStamp;
}
