#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// One of the program's modal windows: a fixed client area, a title bar with
// the close box only, and no default or cancel button, so Enter and Escape
// close nothing; the close box acts as the window's "cancel" or "close".
// Each time it is shown it centres itself over the main window.
class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(QWidget *parent, const QString &caption, int clientWidth, int clientHeight);

    // The activation step, run each time the window is shown: centres it
    // over MainBounds. Windows that load their controls then extend it.
    virtual void FormActivate();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Controls at their designed place. Buttons are never default buttons, so
// Enter in a field does not press them.
QPushButton *placedButton(QWidget *container, const QString &caption, const QRect &geometry);
QCheckBox *placedCheckBox(QWidget *container, const QString &caption, const QRect &geometry);
// Labels size themselves to their text.
QLabel *placedLabel(QWidget *container, const QString &text, int left, int top);

// Sets the keyboard focus order: each widget follows the one before it.
void chainTabOrder(std::initializer_list<QWidget *> widgets);
