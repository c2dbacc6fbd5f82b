#pragma once

#include "dialogs/fixeddialog.h"

class QLabel;
class QPushButton;

// The hardware circuit window: the adapter's wiring diagram, which it can
// print on the default printer.
class TForm7 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    static constexpr int ClientWidth = 784;
    static constexpr int ClientHeight = 551;

    // "print": the whole client area, diagram and buttons, fitted to one
    // page. The window stays open, also when printing fails.
    void BitBtn1Click();
    // "close"
    void BitBtn2Click();

    QLabel *Image1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
};
