#pragma once

#include <QRect>

class QDialog;
class QWidget;

// Moves a dialog so that it sits centred over the main window's bounds
// (MainBounds): the dialogs' activation step.
void centreOverMainWindow(QWidget *dialog);

// The dialog opener: copies the main window's outer bounds into
// MainBounds, then shows the dialog modally and waits until it is closed.
void openDialog(QWidget *mainWindow, QDialog *dialog);
