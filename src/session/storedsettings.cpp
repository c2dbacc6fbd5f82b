/*
 * Reads the chip settings a run without a window uses. The start values come from a SharedState
 * and stay in place unless the store gives its own. An empty store counts as a first run and
 * returns them at once. Each value goes through attempt, which requires the name, runs the read,
 * and on a PlatformError reports the name and reason and keeps the start value.
 */
#include "session/storedsettings.h"

#include "core/errors.h"
#include "core/lines.h"
#include "core/state.h"
#include "session/settingnames.h"
#include "session/settingsstore.h"

StoredChipSettings
readStoredChipSettings(const std::function<void(const QString &name, const QString &reason)> &unreadable)
{
    const SharedState start;
    const SettingsStore store;
    StoredChipSettings stored{std::nullopt,         start.MaxFFFF,   start.ProgrammAll,
                              start.FlashWriteWait, start.LineDelay, store.isEmpty()};
    if (stored.firstRun)
        return stored;
    // A read lambda assigns to stored only after its own reads succeed, except for the port, which
    // is checked after it is assigned.
    const auto attempt = [&](const QString &name, auto read) {
        try {
            store.require(name);
            read();
            return true;
        } catch (const PlatformError &error) {
            unreadable(name, error.text());
            return false;
        }
    };
    // An empty port names none: the window's Com1 is not one the user chose.
    if (!attempt(SettingNames::ComPort, [&] {
            stored.port = store.readPath(SettingNames::ComPort);
            if (stored.port->trimmed().isEmpty())
                throw PlatformError(QStringLiteral("it is empty"));
        }))
        stored.port.reset();
    // The range is checked before the cast, so 300 raises out of range and does not wrap; maxBlank
    // then keeps its start value.
    attempt(SettingNames::MaxFFFF, [&] { stored.maxBlank = quint8(store.readInteger(SettingNames::MaxFFFF, 0, 255)); });
    // Any nonzero integer, negative included, reads as true.
    attempt(SettingNames::ProgrammAll, [&] { stored.programAll = store.readInteger(SettingNames::ProgrammAll) != 0; });
    attempt(SettingNames::FlashWriteWait,
            [&] { stored.writeWait = quint8(store.readInteger(SettingNames::FlashWriteWait, 0, 255)); });
    // A missing LineDelay is not reported, since earlier versions store none; lineDelay then keeps
    // its start value.
    if (store.contains(SettingNames::LineDelay)) {
        attempt(SettingNames::LineDelay, [&] {
            stored.lineDelay = quint32(store.readInteger(SettingNames::LineDelay, 0, qint32(MaxLineDelayUs)));
        });
    }
    return stored;
}
