#pragma once

#include <QRect>

#include <functional>

class QDialog;

// Opens a modal dialog through `open` (which returns once the dialog has
// closed) and runs `whileOpen` inside the dialog's modal loop. Returns true
// when `whileOpen` ran with the dialog shown and closed it. A dialog left
// open is closed afterwards, so that a failing test ends instead of hanging.
bool driveModal(QDialog *dialog, const std::function<void()> &open, const std::function<void()> &whileOpen);

// The outer bounds the dialog had while it was open through `open` (it is
// then closed), or an empty rectangle when it never showed.
QRect shownFrame(QDialog *dialog, const std::function<void()> &open);
