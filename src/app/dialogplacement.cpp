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
    dialog->move(centredOver(state.MainBounds, dialog->frameGeometry().size()));
}

void openDialog(QWidget *mainWindow, QDialog *dialog)
{
    state.MainBounds = mainWindow->frameGeometry();
    dialog->exec();
}
