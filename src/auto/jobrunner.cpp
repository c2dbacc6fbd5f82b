#include "auto/jobrunner.h"

#include "auto/filestamp.h"
#include "auto/filetrigger.h"
#include "auto/wallclock.h"
#include "core/delay.h"
#include "core/state.h"
#include "core/stoprequest.h"

#include <QTimer>

namespace {

constexpr qint32 WaitAfterErase = 100;
// How long the file must have stood still before the reload, in
// nanoseconds: a writer pausing between two writes leaves it half written.
constexpr qint64 QuietBeforeReload = 1'000'000'000;

// SilentLoad is set only while the job reloads the file, so that the open
// command shows its dialog again afterwards, whatever happened.
class SilentLoadScope {
public:
    SilentLoadScope() { state.SilentLoad = true; }
    ~SilentLoadScope() { state.SilentLoad = false; }
    SilentLoadScope(const SilentLoadScope &) = delete;
    SilentLoadScope &operator=(const SilentLoadScope &) = delete;
};

// Whether the last write lies less than a second away from now. A time
// further ahead of the clock (a file dated in the future) tells nothing
// about when the file was written.
bool writtenJustNow(const FileSnapshot &file, qint64 now)
{
    const qint64 age = now - file.modified;
    return file.regular && age < QuietBeforeReload && age > -QuietBeforeReload;
}

// Reloads the watched file, unless it changed since the trigger decided to
// run the job or was written just now; true when the reload ran and the
// file was the same before and after it.
bool reloadStillFile(const std::function<void()> &openFile)
{
    const FileSnapshot before = fileSnapshot(state.LastFile);
    const std::optional<FileSnapshot> actedOn = fileActedOn();
    if ((actedOn && before != *actedOn) || writtenJustNow(before, wallClockNow()))
        return false;
    {
        SilentLoadScope silent;
        openFile();
    }
    return fileSnapshot(state.LastFile) == before;
}

}  // namespace

bool IsBitSet(qint32 word, quint8 bit)
{
    return (quint32(word) >> (bit % 32)) & 1u;
}

TimerPause::TimerPause(QTimer &timer) : timer_(timer)
{
    timer_.stop();
}

TimerPause::~TimerPause()
{
    timer_.start();
}

void runJob(const JobCommands &commands, QTimer &timer)
{
    TimerPause paused(timer);
    // A "verify ok" of an earlier job must not stand for this one.
    commands.showProgress(QString());
    // A stop (Escape) ends the job as a whole: no further step runs but
    // "close Com", which leaves the port as the job's end would.
    const auto selected = [](JobBit bit) { return IsBitSet(state.AutomatikMode, bit) && !StopRequest::requested(); };

    if (selected(OpenCommStep))
        commands.portOpen();
    commands.repaint();
    if (selected(FindAvrStep))
        commands.findChip();
    commands.repaint();
    if (selected(ReloadFileStep) && !reloadStillFile(commands.openFile)) {
        forgetFileStamp();
        commands.showProgress(FileChangingText);
        commands.repaint();
        if (IsBitSet(state.AutomatikMode, CloseComStep))
            commands.portClose();
        return;
    }
    commands.repaint();
    const bool keepEeprom = selected(ClearAvrStep) && IsBitSet(state.AutomatikMode, KeepEepromOption);
    if (selected(ClearAvrStep)) {
        if (keepEeprom)
            commands.keepEeprom();
        if (!StopRequest::requested()) {
            commands.erase();
            Delay(WaitAfterErase);
        }
    }
    commands.repaint();
    if (selected(WriteFlashStep))
        commands.writeFlash();
    if (keepEeprom)
        commands.restoreEeprom();
    commands.repaint();
    if (selected(VerifyFlashStep)) {
        commands.verifyFlash();
        // The last step: only a chip whose verify found no difference is
        // locked.
        if (state.JobLockMode > 1 && !StopRequest::requested() && commands.verifyPassed())
            commands.lock();
    }
    commands.repaint();
    if (IsBitSet(state.AutomatikMode, CloseComStep))
        commands.portClose();
}
