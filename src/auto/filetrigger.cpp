#include "auto/filetrigger.h"

#include "auto/filestamp.h"
#include "auto/jobrunner.h"
#include "core/delay.h"
#include "core/messages.h"
#include "core/state.h"

namespace {
constexpr qint32 WaitBeforeJob = 2000;
}

void checkFileTrigger(const std::function<void()> &runJob)
{
    if (!IsBitSet(state.AutomatikMode, TriggerArmed))
        return;
    state.FileDateNow = fileDateStamp(state.LastFile);
    if (state.FileDateNow == state.FileDateSeen)
        return;
    state.FileDateSeen = state.FileDateNow;
    if (state.OhneMeldung || messages().warningYesNo(QStringLiteral("AVR overwrite?"))) {
        Delay(WaitBeforeJob);
        runJob();
    }
}
