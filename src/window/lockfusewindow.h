#pragma once

#include "dialogs/fixeddialog.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TForm1;
struct ChipIdentity;
struct ConfigByteDescription;

// The lock and fuse bytes of an ELF file, as avr-gcc puts them there.
struct FileConfigBytes {
    QString fileName;            // without its folder: "main.elf"
    QString builtFor;            // the MCU the file names ("at90s8515"); empty when none
    std::optional<quint8> lock;  // in avr-libc's layout (LB1 bit 0, LB2 bit 1)
    std::vector<quint8> fuses;   // by index: 0 the low or only fuse byte
    bool isEmpty() const { return !lock && fuses.empty(); }
};

// The "lock and fuse bits" window for the chip found: its lock modes as
// choices, each with its meaning, its boot lock bits and fuse bits as
// check boxes (ticked: programmed, the bit 0), with "read" where the chip
// reports them and "write". A lock write that would have to clear lock
// bits is refused (only "erase µC" clears them); else it asks first and
// says what follows. A fuse write that would change a bit serial
// programming may not touch is refused, naming it. The chip commands refuse to start while other work runs, and
// close the port when its device is gone. The lock and fuse bytes of the
// ELF file opened last are preset, and named in the status line, but only
// written by "write" as any other choice.
class TLockFuseWindow : public FixedDialog {
    Q_OBJECT
public:
    explicit TLockFuseWindow(TForm1 &form);

    static constexpr int ClientWidth = 460;  // room for "I know the risk" beside the fuse bits
    static constexpr int GroupWidth = ClientWidth - 16;
    static constexpr int StatusWidth = ClientWidth - 100;  // beside "close"
    static constexpr int ClientHeight = 296;               // for chips whose fuse bits fit the fuse box
    static constexpr int FuseGroupHeight = 136;
    static constexpr int LockGroupHeight = 104;  // for chips without boot lock bits

    // Centres the window and shows the chip's bits: their factory values
    // until "read", or the file's where it gives them for this chip.
    void FormActivate() override;

    // The bytes of the file the main window opened last (none: a file
    // without them), preset at each activation from now on: the lock mode
    // their lock byte is, and the writable bits of the chip's fuse bytes
    // when the file gives exactly those, for this chip or none named.
    void presetFromFile(FileConfigBytes bytes) { fileBytes_ = std::move(bytes); }

    void readLockClick();
    void writeLockClick();
    void readFusesClick();
    void writeFusesClick();

    QString statusText() const;
    // The lock mode chosen (1 to 3).
    int chosenMode() const;

    QList<QRadioButton *> modeButtons;
    QList<QCheckBox *> bootLockBoxes;  // BLB01, BLB02, BLB11, BLB12 where the chip has them
    QLabel *bootLockModes = nullptr;   // the boot lock mode of each section, their meanings its tooltip
    QList<QCheckBox *> fuseBoxes;      // every bit of every fuse byte, in the chip data's order
    QPushButton *readLockButton = nullptr;
    QPushButton *writeLockButton = nullptr;
    QPushButton *readFusesButton = nullptr;
    QPushButton *writeFusesButton = nullptr;
    QPushButton *closeButton = nullptr;
    QCheckBox *iKnowBox = nullptr;  // lets a fuse write shut the adapter out
    QGroupBox *lockGroup = nullptr;
    QGroupBox *fuseGroup = nullptr;
    QLabel *status = nullptr;

private:
    void fitStatus();
    int grow_ = 0;                    // what the chip's bits add to the designed height
    QList<QLabel *> fuseByteLabels_;  // "low", "high", "extended" over their columns
    QList<int> bootLockPositions_;    // each boot lock box's bit in the lock byte
    // Lays out the lock box for the chip's boot lock bits; how much it grew.
    int showBootLockBoxes(const ChipIdentity *chip);
    // Chooses the mode and ticks the boot lock bits of a lock byte.
    void showLock(const ConfigByteDescription &lock, quint8 value);
    // The lock byte chosen: the mode and the boot lock bits ticked.
    quint8 chosenLockValue(const ConfigByteDescription &lock) const;
    void showBootLockModes();
    // Runs a chip command as work of the main window; false (and the status
    // says why) without a chip found.
    bool runChipCommand(const std::function<void()> &command);
    void showFuses(const ConfigByteDescription &fuse, quint8 value);
    quint8 chosenFuseValue(const ConfigByteDescription &fuse, int firstBox) const;
    void showStatus(const QString &text);
    // Chooses what the file gives for the chip found; the status line says
    // what it chose and what not.
    void presetFileBytes();
    // Ticks the fuse boxes by the file's fuse bytes; what it says of them.
    QString presetFileFuses();

    TForm1 &form_;
    FileConfigBytes fileBytes_;
};
