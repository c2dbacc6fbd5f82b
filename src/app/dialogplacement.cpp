#include "app/dialogplacement.h"

#include "app/state.h"

#include <QDialog>

QPoint centredOver(const QRect &mainBounds, const QSize &dialogOuterSize)
{
    return QPoint(mainBounds.left() + mainBounds.width() / 2 - dialogOuterSize.width() / 2,
                  mainBounds.top() + mainBounds.height() / 2 - dialogOuterSize.height() / 2);
}

void centreOverMainWindow(QWidget *dialog)
{
    QSize outer = dialog->frameGeometry().size();
    // Before its first showing a window does not know its frame yet; the
    // window manager gives it the same frame as its parent's.
    const QWidget *parent = dialog->parentWidget();
    if (outer == dialog->size() && parent && parent->isVisible())
        outer += parent->frameGeometry().size() - parent->size();
    dialog->move(centredOver(state.MainBounds, outer));
}

void openDialog(QWidget *mainWindow, QDialog *dialog)
{
    state.MainBounds = mainWindow->frameGeometry();
    dialog->exec();
}
