#include "window/chipcommands.h"

#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/lines.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "link/chipid.h"
#include "link/flashops.h"
#include "link/isp.h"
#include "link/serialport.h"
#include "session/chiprules.h"
#include "window/form1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringBuilder>

namespace {

// Window messages run about this often during an operation: Escape and the
// close box answer at once, and the words in between cost what they cost
// on the command line.
constexpr qint64 EventsEveryNs = 5'000'000;
constexpr qint64 FrameNs = 16'000'000;

QString timeText(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The window's view of an operation: the last word in status panel 2
// ("R:01A0: 940C"), the share done and the time left in the title.
class WindowProgress : public MemoryProgress {
public:
    WindowProgress(TForm1 &form, int valueDigits) : form_(form), valueDigits_(valueDigits) {}

    void started(MemoryOperation operation, qint32) override
    {
        letter_ = operation == MemoryOperation::Read   ? QLatin1StringView("R:")
                : operation == MemoryOperation::Verify ? QLatin1StringView("V:")
                                                       : QLatin1StringView("W:");
        last_.reset();
        shown_ = true;
        form_.setPanelText(TForm1::ProgressPanel, QString());
        clock_.start();
        // Messages run right after the first word, then every few ms.
        eventsAt_ = -EventsEveryNs;
        titleAt_ = -FrameNs;
    }

    void wordDone(const ProgressStep &step) override
    {
        last_ = step;
        shown_ = false;
        // On the monotonic clock, not the tick counter: its waits are the
        // chip's, and tests replace it.
        const qint64 now = clock_.nsecsElapsed();
        if (now - eventsAt_ < EventsEveryNs)
            return;
        show();
        if (now - titleAt_ >= FrameNs) {
            form_.showTitleProgress(titleText(step));
            titleAt_ = now;
        }
        QCoreApplication::processEvents();
        eventsAt_ = clock_.nsecsElapsed();
    }

    void verifyOk() override
    {
        shown_ = true;
        form_.setPanelText(TForm1::ProgressPanel, QStringLiteral("verify ok"));
    }

    bool stopRequested() const override { return StopRequest::requested(); }

    // The last word done, in panel 2, unless it is there already.
    void show()
    {
        if (shown_ || !last_)
            return;
        shown_ = true;
        form_.setPanelText(TForm1::ProgressPanel, letter_ % hexWordText(quint16(last_->address))
                                                      % QLatin1StringView(": ")
                                                      % hexWordText(last_->word).right(valueDigits_));
    }

    const std::optional<ProgressStep> &last() const { return last_; }

private:
    static QString titleText(const ProgressStep &step)
    {
        const qint64 left = step.secondsLeft();
        return QStringLiteral("  %1 %").arg(step.percent())
             + (left < 0 ? QString() : QCoreApplication::translate("ChipCommands", "  %1 left").arg(timeText(left)))
             + QCoreApplication::translate("ChipCommands", "  (Esc stops)");
    }

    TForm1 &form_;
    int valueDigits_;
    QLatin1StringView letter_;
    std::optional<ProgressStep> last_;
    bool shown_ = true;
    QElapsedTimer clock_;
    qint64 eventsAt_ = 0;
    qint64 titleAt_ = 0;
};

// The port as the user chose it, with the device behind it where the name
// is not the device's own ("Com1 (/dev/ttyS0)").
QString portDescription()
{
    const QString device = devicePathForPort(state.ComPort);
    return device == state.ComPort ? device : state.ComPort + QStringLiteral(" (") + device + u')';
}

[[noreturn]] void closeLostPort(TForm1 &form, const QString &reason)
{
    const QString port = portDescription();
    form.Button3Click();
    throw PlatformError(
        QCoreApplication::translate("ChipCommands", "The connection to %1 was lost: %2").arg(port, reason));
}

}  // namespace

ChipCommandEnd runChipCommand(TForm1 &form, const QString &banner,
                              const std::function<void(MemoryProgress &)> &operation, int valueDigits)
{
    // A "verify ok" from before no longer holds, also when no chip is known.
    form.setPanelText(TForm1::ProgressPanel, QString());
    if (form.FlashEnd() <= 0)
        return {};
    TForm1::WorkScope scope(&form);
    form.showTitle(banner);
    WindowProgress progress(form, valueDigits);
    const auto showEnd = [&] {
        progress.show();
        form.showTitle();
    };
    try {
        operation(progress);
    } catch (const LinesLost &lost) {
        showEnd();
        closeLostPort(form, lost.reason());
    } catch (const ChipSideError &) {
        showEnd();  // the error box says why the operation ended there
        throw;
    }
    showEnd();
    if (!StopRequest::requested() || !progress.last())
        return {};
    return {.stoppedBefore = progress.last()->address + 1};
}

void refuseIfReadLocked(const TForm1 &form, const QString &memory)
{
    if (!form.foundChip())
        return;
    if (const std::optional<QString> locked = readLockedReason(portLines(), *form.foundChip(), memory))
        throw PlatformError(*locked
                            + QCoreApplication::translate("ChipCommands", ". \"erase\" unlocks it, erasing it."));
}

void closePortIfLost(TForm1 &form)
{
    const QString reason = portLines().lost();
    if (!reason.isEmpty())
        closeLostPort(form, reason);
}
