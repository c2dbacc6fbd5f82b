#include "dialogs/dialogplacement.h"

#include "core/state.h"

#include <QDialog>

namespace {

// Each half is an integer division truncating toward zero. The result may
// lie partly off the screen, like the main window.
QPoint centredOver(const QRect &mainBounds, const QSize &dialogOuterSize)
{
    return QPoint(mainBounds.left() + mainBounds.width() / 2 - dialogOuterSize.width() / 2,
                  mainBounds.top() + mainBounds.height() / 2 - dialogOuterSize.height() / 2);
}

}  // namespace

void centreOverMainWindow(QWidget *dialog)
{
    QSize outer = dialog->frameGeometry().size();
    QPoint clientOffset;
    // Before its first showing a window has no frame yet: the window
    // manager will give it the same frame as its parent's, and a move then
    // places its client area rather than its frame.
    const QWidget *parent = dialog->parentWidget();
    if (outer == dialog->size() && parent && parent->isVisible()) {
        outer += parent->frameGeometry().size() - parent->size();
        clientOffset = parent->geometry().topLeft() - parent->frameGeometry().topLeft();
    }
    dialog->move(centredOver(state.MainBounds, outer) + clientOffset);
}

void openDialog(QWidget *mainWindow, QDialog *dialog)
{
    state.MainBounds = mainWindow->frameGeometry();
    dialog->exec();
}
