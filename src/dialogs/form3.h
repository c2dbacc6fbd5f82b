#pragma once

#include "dialogs/fixeddialog.h"

class QLabel;
class QPushButton;

// The about box: the program's name and version and the credit lines.
class TForm3 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    static constexpr int ClientWidth = 190;
    static constexpr int ClientHeight = 134;

    // Shows the credit text Author, composed when the main window was created.
    void FormCreate();
    void Button1Click();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QPushButton *Button1 = nullptr;
};
