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

    // A stored integer. Missing: "Konnte Daten für '%s' nicht holen";
    // present but not a whole 32-bit number: "Ungültiger Datentyp für '%s'".
    qint32 readInteger(const QString &name) const;
    // A stored text, cut at its first zero character. Missing reads as the
    // empty text; a value of another type raises "Ungültiger Datentyp für '%s'".
    QString readString(const QString &name) const;

    // Stores one value at once, so that a failure names the first value
    // that could not be stored: "Konnte Daten für '%s' nicht setzen".
    void writeInteger(const QString &name, qint32 value);
    void writeString(const QString &name, const QString &text);

private:
    void write(const QString &name, const QVariant &value);

    QSettings settings_;
};

// The time stamp of a save: the current date in the system's short date
// format, two blanks, the current time in its long time format.
QString lastUsedText();
