#pragma once

#include "dialogs/fixeddialog.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The port selection dialog: the user picks the serial port the adapter
// is on. "ok" stores the choice in ComPort; "cancel" and the close box
// keep the old port.
class TForm2 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    static constexpr int ClientWidth = 171;
    static constexpr int ClientHeight = 141;

    // Centres the dialog and selects the radio button named exactly like
    // ComPort, or Com1 when no button has that name.
    void FormActivate() override;
    void okClick();
    void cancelClick();

    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QGroupBox *Port_ = nullptr;
    QRadioButton *Com1 = nullptr;
    QRadioButton *Com2 = nullptr;
    QRadioButton *Com3 = nullptr;
    QRadioButton *Com4 = nullptr;
    QRadioButton *Com5 = nullptr;
    QRadioButton *Com6 = nullptr;
    QRadioButton *Com7 = nullptr;
    QRadioButton *Com8 = nullptr;

private:
    QRadioButton *placedPort(const QString &name, const QRect &geometry);

    QButtonGroup *ports_ = nullptr;  // Com1 to Com8, one checked at a time
};
