#pragma once

#include "dialogs/fixeddialog.h"

#include <QString>

class EepromImage;
class ProgressLine;
class QLabel;
class QPushButton;
class QTableView;
class TForm1;
struct MemoryDescription;

// The "eeprom" window: the EEPROM buffer (the main window's eepromGrid) of
// the chip found, its chip commands and its files. Its chip commands run in
// the frame of the flash commands (banner, progress in status panel 2 and
// in its own progress line, Escape, refused while other work runs, the
// port closed when its device is gone), and act only while a chip with
// EEPROM is found. The write needs no chip erase: each EEPROM byte erases
// itself as it is written. Escape stops a running operation; with none
// running it closes the window.
class TEepromWindow : public FixedDialog {
    Q_OBJECT
public:
    explicit TEepromWindow(TForm1 &form);

    static constexpr int ClientWidth = 548;
    static constexpr int ClientHeight = 306;

    // Centres the window and sizes the buffer for the chip's EEPROM; the
    // bytes that fit stay as the buffer was left.
    void FormActivate() override;

    void readClick();    // "read"
    void writeClick();   // "write"
    void verifyClick();  // "verify"
    void openClick();    // "open": Intel HEX (.eep, .hex) or raw binary (.bin)
    void saveClick();    // "save": the format by the name's ending
    void closeClick();   // "close"

    // Puts a file's EEPROM bytes into the buffer as "open" does, sized for
    // them while it is sized for no chip; "open" starts with this file next
    // time. The line that tells the bytes that do not fit; empty when all
    // fit.
    QString takeFile(const QString &path, const EepromImage &image);

    // What the last command did, or why it did nothing.
    QString statusText() const;

    // The chip commands enabled while a chip with EEPROM is found; these
    // and the file commands greyed while work runs.
    void enableChipCommands();

    QTableView *grid = nullptr;
    QPushButton *readButton = nullptr;
    QPushButton *writeButton = nullptr;
    QPushButton *verifyButton = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *status = nullptr;
    ProgressLine *progressLine = nullptr;  // over the status line while an operation runs

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpGridView();
    // The EEPROM of the chip found, or nothing (and the status says so)
    // when no chip with EEPROM is found now: a job may have closed the port
    // since the window opened.
    const MemoryDescription *chipEeprom();
    bool chipWithEepromFound() const;
    // Sizes the buffer for an EEPROM of this many bytes, keeping the bytes
    // that fit.
    void fitBufferTo(qint32 size);
    void showStatus(const QString &text);

    TForm1 &form_;
    QString lastFile_;  // where "open" starts next time
};
