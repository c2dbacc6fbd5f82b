#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The flash verify result window: lists the words in which the chip
// differs from the grid, one "address;chip word;cell text" line each. It
// sits at its designed place, not centred over the main window, and has
// no border icons: its "close" button closes it (Escape does too).
class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    static constexpr int ClientWidth = 184;
    static constexpr int ClientHeight = 175;

    // Replaces the list with the differences of the last verify.
    void setDifferences(const QStringList &lines);

    void Button1Click();

    QLabel *Label1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
};
