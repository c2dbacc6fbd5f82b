#include "support/dialogdriver.h"

#include <QDialog>
#include <QTimer>

bool driveModal(QDialog *dialog, const std::function<void()> &open, const std::function<void()> &whileOpen)
{
    bool closedByAction = false;
    QTimer step;
    step.setSingleShot(true);
    QObject::connect(&step, &QTimer::timeout, dialog, [&] {
        if (!dialog->isVisible())
            return;
        whileOpen();
        closedByAction = !dialog->isVisible();
        if (!closedByAction)
            dialog->reject();
    });
    step.start(0);
    open();
    step.stop();
    return closedByAction;
}

QRect shownFrame(QDialog *dialog, const std::function<void()> &open)
{
    QRect frame;
    driveModal(dialog, open, [&] {
        frame = dialog->frameGeometry();
        dialog->close();
    });
    return frame;
}
