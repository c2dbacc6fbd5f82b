#pragma once

#include "link/progress.h"

#include <QString>

#include <functional>
#include <optional>

class TForm1;

// Title banners shown after the program title while an operation runs.
inline const QString ReadBanner = QStringLiteral("       >>>>> FLASH READ <<<<<");
inline const QString WriteBanner = QStringLiteral("       >>>>> FLASH WRITE <<<<<");
inline const QString VerifyBanner = QStringLiteral("       >>>>> FLASH VERIFY <<<<<");
inline const QString EepromReadBanner = QStringLiteral("       >>>>> EEPROM READ <<<<<");
inline const QString EepromWriteBanner = QStringLiteral("       >>>>> EEPROM WRITE <<<<<");
inline const QString EepromVerifyBanner = QStringLiteral("       >>>>> EEPROM VERIFY <<<<<");

// How a flash command ended: stopped (by Escape) before the word at this
// address, or not stopped; and its last unit as panel 2 showed it
// ("V:0023: FFFF"), empty before the first.
struct ChipCommandEnd {
    std::optional<qint32> stoppedBefore;
    QString lastUnit;
};

// What an operation handles: flash words, shown in four hex digits, or
// EEPROM bytes, in two.
enum class ChipUnit { Word, Byte };

// What a read or write that ran to its end did: "read: 16384 words",
// "write: 1 byte".
QString finishedText(MemoryOperation operation, ChipUnit unit, qint32 count);
// What a verify that ran to its end found: "verify: 3 differences".
QString differencesText(qsizetype count);
// Its differencesText in status panel 2, its last unit as the tooltip.
void showDifferencesFound(TForm1 &form, qsizetype count, const QString &lastUnit);

// The frame of the "read flash", "write flash" and "verify flash"
// commands, and of the EEPROM window's: status panel 2 cleared, then
// nothing more without a usable chip (FlashEnd 0 or less); otherwise the
// banner in the title, the operation as work of the main window (other
// commands refused and greyed, grids read-only), the last unit done in
// status panel 2 ("R:01A0: 940C", an EEPROM byte: "R:01A0: 94"), the share
// done, the time left and "Esc stops" after the banner and in the progress
// lines, window messages about every 5 ms so that Escape stops the
// operation at the next word, then the title back and the lines hidden,
// however the operation ends. A read or write that ran to its end leaves
// its finishedText in panel 2 (the last unit as its tooltip), a verify
// "verify ok" when it found no difference. An operation that finds the
// port's device gone ends the command as closePortIfLost does.
ChipCommandEnd runChipCommand(TForm1 &form, const QString &banner,
                              const std::function<void(MemoryProgress &)> &operation, ChipUnit unit = ChipUnit::Word);

// A chip locked against reading reads as erased: a read or verify of its
// memory ("flash", "EEPROM") is refused with a PlatformError instead.
void refuseIfReadLocked(const TForm1 &form, const QString &memory);

// Ends a command on the port once the port's device has gone away (a USB
// adapter pulled out): the port is closed as "Port close" closes it, and a
// PlatformError names the port and the system's reason ("The connection to
// /dev/ttyUSB0 was lost: Input/output error"), so that the error box
// shows it and a running job stops. Nothing happens while the device is
// there.
void closePortIfLost(TForm1 &form);
