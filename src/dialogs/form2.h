#pragma once

#include "dialogs/fixeddialog.h"

#include <QStringList>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The port selection dialog: the user picks the serial port the adapter
// is on, Com1 to Com8 or any other device ("other:", a device from the list
// or a typed path). "ok" (Enter) stores the choice in ComPort; "cancel"
// (Escape) and the close box keep the old port.
class TForm2 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    static constexpr int ClientWidth = 350;
    static constexpr int ClientHeight = 173;

    // The devices "other:" lists, each shown by its label (by its path
    // where no label is given) with its path as its tooltip. The dialog looks for no devices itself: the
    // main window passes those present before it opens the dialog.
    void setDeviceChoices(const QStringList &devicePaths, const QStringList &labels);
    // The devices behind Com1 to Com8, shown beside their names: "Com1
    // (/dev/ttyS0)". What "ok" stores stays "Com1".
    void showComDevices(const QStringList &devicePaths);

    // Centres the dialog and shows ComPort: Com1 to Com8 in any
    // capitalisation as their radio button, an empty name as Com1, any
    // other name as "other:" with the name in OtherPort, a listed device
    // as the list shows it.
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
    QRadioButton *Other = nullptr;
    QComboBox *OtherPort = nullptr;  // editable: a listed device or a typed path

private:
    QRadioButton *placedPort(const QString &name, const QString &caption, const QRect &geometry);
    void placeOtherPort();
    QString otherPortPath() const;

    QButtonGroup *ports_ = nullptr;  // Com1 to Com8 and Other, one checked at a time
};
