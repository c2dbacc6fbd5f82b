#include "auto/jobrunner.h"

#include "core/delay.h"
#include "core/state.h"

#include <QTimer>

namespace {

constexpr qint32 WaitAfterErase = 100;

// SilentLoad is set only while the job reloads the file, so that the open
// command shows its dialog again afterwards, whatever happened.
class SilentLoadScope {
public:
    SilentLoadScope() { state.SilentLoad = true; }
    ~SilentLoadScope() { state.SilentLoad = false; }
    SilentLoadScope(const SilentLoadScope &) = delete;
    SilentLoadScope &operator=(const SilentLoadScope &) = delete;
};

} // namespace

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
    const auto selected = [](JobBit bit) { return IsBitSet(state.AutomatikMode, bit); };

    if (selected(OpenCommStep))
        commands.portOpen();
    commands.repaint();
    if (selected(FindAvrStep))
        commands.findChip();
    commands.repaint();
    if (selected(ReloadFileStep)) {
        SilentLoadScope silent;
        commands.openFile();
    }
    commands.repaint();
    if (selected(ClearAvrStep)) {
        commands.erase();
        Delay(WaitAfterErase);
    }
    commands.repaint();
    if (selected(WriteFlashStep))
        commands.writeFlash();
    commands.repaint();
    if (selected(VerifyFlashStep))
        commands.verifyFlash();
    commands.repaint();
    if (selected(CloseComStep))
        commands.portClose();
}
