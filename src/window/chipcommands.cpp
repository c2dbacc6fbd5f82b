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
#include "window/statuspanels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStringBuilder>

namespace {

// Window messages run about this often during an operation: Escape and the
// close box answer at once, and the words in between cost what they cost
// on the command line.
constexpr qint64 EventsEveryNs = 5'000'000;
constexpr qint64 FrameNs = 16'000'000;

// The window's view of an operation: the last word in status panel 2
// ("R:01A0: 940C"), the share done and the time left in the title and the
// progress lines, at most once per frame.
class WindowProgress : public MemoryProgress {
public:
    WindowProgress(TForm1 &form, ChipUnit unit) : form_(form), unit_(unit) {}

    void started(MemoryOperation operation, qint32) override
    {
        operation_ = operation;
        letter_ = operation == MemoryOperation::Read   ? QLatin1StringView("R:")
                : operation == MemoryOperation::Verify ? QLatin1StringView("V:")
                                                       : QLatin1StringView("W:");
        last_.reset();
        shown_ = true;
        form_.setPanelText(TForm1::ProgressPanel, QString());
        clock_.start();
        // Messages run right after the first word, then every few ms.
        eventsAt_ = -EventsEveryNs;
        progressAt_ = -FrameNs;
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
        if (now - progressAt_ >= FrameNs) {
            form_.showOperationProgress(step);
            progressAt_ = now;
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
        form_.setPanelText(TForm1::ProgressPanel, lastUnitText());
    }

    // A read or write that ran to its end: what it did, and its last unit
    // as the tooltip. A verify has said its result already.
    void showFinished()
    {
        if (!operation_ || *operation_ == MemoryOperation::Verify)
            return;
        shown_ = true;
        const QString text = finishedText(*operation_, unit_, last_ ? last_->done : 0);
        form_.StatusBar1->setPanelText(TForm1::ProgressPanel, text,
                                       last_ ? text + QStringLiteral("; ") + lastUnitText() : QString());
    }

    const std::optional<ProgressStep> &last() const { return last_; }

    // The last unit done, as panel 2 shows it; empty before the first.
    QString lastUnitText() const
    {
        if (!last_)
            return {};
        return letter_ % hexWordText(quint16(last_->address)) % QLatin1StringView(": ")
             % hexWordText(last_->word).right(unit_ == ChipUnit::Word ? 4 : 2);
    }

private:
    TForm1 &form_;
    ChipUnit unit_;
    std::optional<MemoryOperation> operation_;  // none before it started
    QLatin1StringView letter_;
    std::optional<ProgressStep> last_;
    bool shown_ = true;
    QElapsedTimer clock_;
    qint64 eventsAt_ = 0;
    qint64 progressAt_ = 0;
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

QString finishedText(MemoryOperation operation, ChipUnit unit, qint32 count)
{
    const char *units = unit == ChipUnit::Word ? (count == 1 ? QT_TRANSLATE_NOOP("ChipCommands", "1 word")
                                                             : QT_TRANSLATE_NOOP("ChipCommands", "%1 words"))
                                               : (count == 1 ? QT_TRANSLATE_NOOP("ChipCommands", "1 byte")
                                                             : QT_TRANSLATE_NOOP("ChipCommands", "%1 bytes"));
    const char *done = operation == MemoryOperation::Read ? QT_TRANSLATE_NOOP("ChipCommands", "read: %1")
                                                          : QT_TRANSLATE_NOOP("ChipCommands", "write: %1");
    return QCoreApplication::translate("ChipCommands", done)
        .arg(QCoreApplication::translate("ChipCommands", units).arg(count));
}

QString differencesText(qsizetype count)
{
    return (count == 1 ? QCoreApplication::translate("ChipCommands", "verify: 1 difference")
                       : QCoreApplication::translate("ChipCommands", "verify: %1 differences"))
        .arg(count);
}

void showDifferencesFound(TForm1 &form, qsizetype count, const QString &lastUnit)
{
    const QString text = differencesText(count);
    form.StatusBar1->setPanelText(TForm1::ProgressPanel, text, text + QStringLiteral("; ") + lastUnit);
}

ChipCommandEnd runChipCommand(TForm1 &form, const QString &banner,
                              const std::function<void(MemoryProgress &)> &operation, ChipUnit unit)
{
    // A "verify ok" from before no longer holds, also when no chip is known.
    form.setPanelText(TForm1::ProgressPanel, QString());
    if (form.FlashEnd() <= 0)
        return {};
    TForm1::WorkScope scope(&form);
    WindowProgress progress(form, unit);
    form.showOperationStart(banner);
    // Also when the error box says why the operation ended early.
    const auto ended = qScopeGuard([&] {
        progress.show();
        form.showOperationEnd();
    });
    try {
        operation(progress);
    } catch (const LinesLost &lost) {
        closeLostPort(form, lost.reason());
    }
    if (!StopRequest::requested()) {
        progress.showFinished();
        return {.stoppedBefore = std::nullopt, .lastUnit = progress.lastUnitText()};
    }
    if (!progress.last())
        return {};
    return {.stoppedBefore = progress.last()->address + 1, .lastUnit = progress.lastUnitText()};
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
