#pragma once

#include <QString>

// The names of the values in the settings store, exactly as stored. They
// are read by a program run and written by an earlier one (or by hand), so
// they never change.
namespace SettingNames {

inline const QString PosX = QStringLiteral("PosX");
inline const QString PosY = QStringLiteral("PosY");
// The main window's size (of its client area with the menu bar); stored by
// later versions only.
inline const QString Width = QStringLiteral("Width");
inline const QString Height = QStringLiteral("Height");
inline const QString LastUsed = QStringLiteral("LastUsed");
inline const QString LastFile = QStringLiteral("LastFile");
inline const QString LastChip = QStringLiteral("LastµC");
inline const QString ComPort = QStringLiteral("ComPort");
inline const QString FlashWriteWait = QStringLiteral("FlashWriteWait");
inline const QString ProgrammAll = QStringLiteral("ProgrammAll");
inline const QString MaxFFFF = QStringLiteral("MaxFFFF_is_end_of_programming");
inline const QString Author = QStringLiteral("Author");
inline const QString AutomatikMode = QStringLiteral("AutomatikMode");
inline const QString OhneMeldung = QStringLiteral("OhneMeldungÜberschreiben");
inline const QString ProgramUsed = QStringLiteral("Program used");
// Microseconds after each line change; stored by later versions only.
inline const QString LineDelay = QStringLiteral("LineDelay");
// The lock mode the job sets last (0: none); stored by later versions only.
inline const QString JobLockMode = QStringLiteral("JobLockMode");

}  // namespace SettingNames
