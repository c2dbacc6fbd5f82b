#include "app/flashcommands.h"

#include "app/form1.h"
#include "core/state.h"
#include "link/flashops.h"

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

} // namespace

void runFlashCommand(TForm1 &form, const QString &banner, const std::function<void(FlashProgress &)> &operation)
{
    if (state.FlashEnd <= 0)
        return;
    TForm1::WorkScope scope(&form);
    form.setWindowTitle(state.ProgramTitle + banner);
    WindowProgress progress(form);
    operation(progress);
    form.setWindowTitle(state.ProgramTitle);
}
