#pragma once

#include <QString>

#include <functional>
#include <optional>

class MemoryProgress;
class TForm1;

// Title banners shown after the program title while an operation runs.
inline const QString ReadBanner = QStringLiteral("       >>>>> FLASH READ <<<<<");
inline const QString WriteBanner = QStringLiteral("       >>>>> FLASH WRITE <<<<<");
inline const QString VerifyBanner = QStringLiteral("       >>>>> FLASH VERIFY <<<<<");
inline const QString EepromReadBanner = QStringLiteral("       >>>>> EEPROM READ <<<<<");
inline const QString EepromWriteBanner = QStringLiteral("       >>>>> EEPROM WRITE <<<<<");
inline const QString EepromVerifyBanner = QStringLiteral("       >>>>> EEPROM VERIFY <<<<<");

// How a flash command ended: stopped (by Escape) before the word at this
// address, or not stopped.
struct ChipCommandEnd {
    std::optional<qint32> stoppedBefore;
};

// The frame of the "read flash", "write flash" and "verify flash"
// commands, and of the EEPROM window's: status panel 2 cleared, then
// nothing more without a usable chip (FlashEnd 0 or less); otherwise the
// banner in the title, the operation as work of the main window (other
// commands refused, grids read-only), the last unit done in status panel 2
// ("R:01A0: 940C", an EEPROM byte in valueDigits 2: "R:01A0: 94"), the
// share done, the time left and "Esc stops" after the banner, window
// messages about every 5 ms so that Escape stops the operation at the next
// word, then the title back. An operation that finds the port's device
// gone ends the command as closePortIfLost does, with the title back.
ChipCommandEnd runChipCommand(TForm1 &form, const QString &banner,
                              const std::function<void(MemoryProgress &)> &operation, int valueDigits = 4);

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
