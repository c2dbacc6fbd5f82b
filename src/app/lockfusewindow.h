#pragma once

#include "dialogs/fixeddialog.h"

#include <QList>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TForm1;
struct ConfigByteDescription;

// The "lock and fuse bits" window for the chip found: its lock modes as
// choices, each with its meaning, and its fuse bits as check boxes (ticked:
// programmed, the bit 0), with "read" where the chip reports them and
// "write". A lock write asks first and says what follows; a fuse write
// that would change a bit serial programming may not touch is refused,
// naming it. The chip commands refuse to start while other work runs, and
// close the port when its device is gone.
class TLockFuseWindow : public FixedDialog {
    Q_OBJECT
public:
    explicit TLockFuseWindow(TForm1 &form);

    static constexpr int ClientWidth = 420;
    static constexpr int ClientHeight = 296;

    // Centres the window and shows the chip's bits: their factory values
    // until "read".
    void FormActivate() override;

    void readLockClick();
    void writeLockClick();
    void readFusesClick();
    void writeFusesClick();

    QString statusText() const;
    // The lock mode chosen (1 to 3).
    int chosenMode() const;

    QList<QRadioButton *> modeButtons;
    QList<QCheckBox *> fuseBoxes;  // every bit of every fuse byte, in the chip data's order
    QPushButton *readLockButton = nullptr;
    QPushButton *writeLockButton = nullptr;
    QPushButton *readFusesButton = nullptr;
    QPushButton *writeFusesButton = nullptr;
    QPushButton *closeButton = nullptr;
    QGroupBox *lockGroup = nullptr;
    QGroupBox *fuseGroup = nullptr;
    QLabel *status = nullptr;

private:
    // Runs a chip command as work of the main window; false (and the status
    // says why) without a chip found.
    bool runChipCommand(const std::function<void()> &command);
    void showFuses(const ConfigByteDescription &fuse, quint8 value);
    quint8 chosenFuseValue(const ConfigByteDescription &fuse, int firstBox) const;
    void showStatus(const QString &text);

    TForm1 &form_;
};
