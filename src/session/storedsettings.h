#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// The port and the write settings as a run without a window takes them
// from the settings store, which it only reads: the start values where the
// store holds nothing yet (a first run). A value the store has but that
// cannot be read (edited by hand, or the store unreadable) is told to
// unreadable, by its name and the reason, and its start value used
// instead; for the port there is none to use, and an empty port is one
// that cannot be read.
struct StoredChipSettings {
    // None on a first run (the window's Com1 is not one the user chose) and
    // when the stored one cannot be read.
    std::optional<QString> port;
    quint8 maxBlank;
    bool programAll;
    quint8 writeWait;
    quint32 lineDelay;  // missing (stored by no earlier version): 0
    bool firstRun;      // the store holds nothing yet
};

StoredChipSettings
readStoredChipSettings(const std::function<void(const QString &name, const QString &reason)> &unreadable);
