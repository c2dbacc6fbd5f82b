#include "app/flashcommands.h"

#include "app/form1.h"
#include "core/errors.h"
#include "core/lines.h"
#include "core/state.h"
#include "link/flashops.h"
#include "link/serialport.h"

#include <QCoreApplication>

namespace {

class WindowProgress : public FlashProgress {
public:
    explicit WindowProgress(TForm1 &form) : form_(form) {}
    void showProgress(const QString &text) override { form_.setPanelText(TForm1::ProgressPanel, text); }
    void processEvents() override { QCoreApplication::processEvents(); }

private:
    TForm1 &form_;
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
    throw PlatformError(QStringLiteral("Die Verbindung zu %1 ist abgerissen: %2").arg(port, reason));
}

} // namespace

void runFlashCommand(TForm1 &form, const QString &banner, const std::function<void(FlashProgress &)> &operation)
{
    // A "verify ok" from before no longer holds, also when no chip is known.
    form.setPanelText(TForm1::ProgressPanel, QString());
    if (state.FlashEnd <= 0)
        return;
    TForm1::WorkScope scope(&form);
    form.showTitle(banner);
    WindowProgress progress(form);
    try {
        operation(progress);
    } catch (const LinesLost &lost) {
        form.showTitle();
        closeLostPort(form, lost.reason());
    }
    form.showTitle();
}

void closePortIfLost(TForm1 &form)
{
    const QString reason = portLines().lost();
    if (!reason.isEmpty())
        closeLostPort(form, reason);
}
