#pragma once

#include "buffer/eepromimage.h"
#include "core/lines.h"
#include "link/chipid.h"
#include "link/progress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Keeping the EEPROM through an erase that erases it with the flash: read
// before the erase, written back and verified after it. Both fronts follow
// this rule; each shows its parts in its own way (the window's banner and
// panel, the terminal's progress line) and makes its own words of the
// outcome. The parts raise only what the lines raise.

// Runs one EEPROM operation of the rule with the progress sink the front
// shows it through.
using ShowEepromStep =
    std::function<void(MemoryOperation operation, const std::function<void(MemoryProgress &)> &work)>;

// What the read before the erase gave: every byte, or why the EEPROM cannot
// be kept (then the erase must not run), or neither when a stop was asked
// for during the read.
struct EepromKeepRead {
    std::optional<EepromImage> kept;
    std::optional<QString> refusal;
};
inline const QString EepromNotKnownText = QStringLiteral("the EEPROM of this chip is not known, so it cannot be kept");

// Refuses a chip whose EEPROM is not known before any line moves, and one
// whose lock keeps the EEPROM from being read (readLockedReason's text);
// reads it otherwise. The lock check and the read are one step (Read).
EepromKeepRead readEepromToKeep(Lines &lines, const ChipIdentity &chip, const ShowEepromStep &show);

// What putting the kept bytes back gave: cut short by a stop asked for
// meanwhile (then not verified), or the differences the verify found
// ("address;chip;kept"), none when every byte is back.
struct EepromPutBack {
    bool stopped = false;
    QStringList differences;
};

// Writes the kept bytes back (Write), a stop asked for before held aside;
// true when a new one cut it short. A front that verifies in a later step
// of its own uses this part alone.
bool writeBackKeptEeprom(Lines &lines, const ChipIdentity &chip, const EepromImage &kept, const ShowEepromStep &show);

// Writes the kept bytes back (Write) and verifies them (Verify). A stop
// asked for before is held aside meanwhile, since the bytes are in memory
// only, and holds again at the end; a new one ends the put-back.
EepromPutBack putBackKeptEeprom(Lines &lines, const ChipIdentity &chip, const EepromImage &kept,
                                const ShowEepromStep &show);
