#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// One of the program's modal windows: a fixed client area and a title bar
// with the close box only, which acts as the window's "cancel" or "close".
// Escape presses the button set with setEscapeButton, and nothing in a
// window without one. Each time it is shown it centres itself over the
// main window.
class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(QWidget *parent, const QString &caption, int clientWidth, int clientHeight);

    // The activation step, run each time the window is shown: centres it
    // over MainBounds. Windows that load their controls then extend it.
    virtual void FormActivate();

    // The button Escape presses: the window's "cancel" or "close".
    void setEscapeButton(QPushButton *button) { escapeButton_ = button; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *escapeButton_ = nullptr;
};

// Controls at their designed place. Buttons are not default buttons, so
// Enter in a field does not press them unless a window makes one so.
QPushButton *placedButton(QWidget *container, const QString &caption, const QRect &geometry);
QCheckBox *placedCheckBox(QWidget *container, const QString &caption, const QRect &geometry);
// Labels size themselves to their text.
QLabel *placedLabel(QWidget *container, const QString &text, int left, int top);

// Sets the keyboard focus order: each widget follows the one before it.
void chainTabOrder(std::initializer_list<QWidget *> widgets);
