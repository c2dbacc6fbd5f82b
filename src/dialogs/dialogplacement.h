#pragma once

#include <QRect>

class QDialog;
class QWidget;

// Where a dialog of the given outer size goes to sit centred over the
// main window's bounds: each half is an integer division truncating toward
// zero. The result may lie partly off the screen, like the main window.
QPoint centredOver(const QRect &mainBounds, const QSize &dialogOuterSize);

// Moves a dialog to the centre of MainBounds (the dialogs' activation step).
void centreOverMainWindow(QWidget *dialog);

// The dialog opener: copies the main window's outer bounds into
// MainBounds, then shows the dialog modally and waits until it is closed.
void openDialog(QWidget *mainWindow, QDialog *dialog);
