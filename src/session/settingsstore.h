#pragma once

#include <QSettings>
#include <QString>

// The program's settings between runs: on Windows the machine's registry
// key "SOFTWARE\Zandrel\Ferrowick" under HKEY_LOCAL_MACHINE; elsewhere the
// user's file Zandrel/Ferrowick.conf in the configuration directory
// (XDG_CONFIG_HOME, usually ~/.config), since a machine-wide file there
// needs root and a save that always fails would keep the main window from
// closing. Opened for one load or one save, released when it goes.
//
// Every failure raises a PlatformError naming the value.
class SettingsStore {
public:
    SettingsStore();

    // Whether the store holds no value at all, as before the program's
    // first close. A store that exists but cannot be read is not empty.
    bool isEmpty() const;
    bool contains(const QString &name) const;
    // Raises "Konnte Daten für '%s' nicht holen" when the value is missing
    // (also when the store cannot be read at all).
    void require(const QString &name) const;

    // A stored integer. Missing, or a whole number beyond 32 bits (like a
    // registry value too large for the buffer it is read into): "Konnte
    // Daten für '%s' nicht holen"; anything else that is not a whole number:
    // "Ungültiger Datentyp für '%s'".
    qint32 readInteger(const QString &name) const;
    // The same for a value that takes lowest to highest only; a number
    // outside that range raises "Der Wert für '%s' muss zwischen ... liegen".
    qint32 readInteger(const QString &name, qint32 lowest, qint32 highest) const;
    // A stored text, cut at its first zero character. Missing reads as the
    // empty text; a value of another type raises "Ungültiger Datentyp für '%s'".
    // A hand-written text with commas, which a settings file returns as a
    // list, reads as it was written.
    QString readString(const QString &name) const;
    // A stored path or device name: as readString, but a name longer than
    // the system takes (PATH_MAX bytes with its closing zero) raises "Konnte
    // Daten für '%s' nicht holen".
    QString readPath(const QString &name) const;

    // Stores one value at once, so that a failure names the first value
    // that could not be stored: "Konnte Daten für '%s' nicht setzen".
    void writeInteger(const QString &name, qint32 value);
    void writeString(const QString &name, const QString &text);

private:
    void write(const QString &name, const QVariant &value);
    QString joinedAsWritten(const QString &name, const QStringList &pieces) const;

    QSettings settings_;
};

// The time stamp of a save: the current date in the system's short date
// format, two blanks, the current time in its long time format.
QString lastUsedText();
