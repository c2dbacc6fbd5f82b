#pragma once

#include "core/replaceable.h"

#include <QString>

#include <optional>

class QWidget;

// The last entry of every filter, which takes every file. The dialogs show
// a filter's descriptions in the window's language.
inline constexpr char AllFilesEntry[] = QT_TRANSLATE_NOOP("FileDialogs", "All files (*.*)") "|*.*";

// The filter text of every flash image file dialog that saves: four
// entries, the first preselected; a dialog that opens also offers avr-gcc's
// ELF files, the entry of the last file's type preselected.
inline const QString WordListFilter =
    QStringLiteral("AVR ROMfiles (*.rom)|*.rom|IntelHex (*.hex)|*.hex|S-record (*.srec *.s19)|*.srec;*.s19|")
    + QLatin1String(AllFilesEntry);
inline const QString OpenImageFilter =
    QStringLiteral("AVR ROMfiles (*.rom)|*.rom|IntelHex (*.hex)|*.hex|S-record (*.srec *.s19)|*.srec;*.s19|ELF "
                   "(*.elf)|*.elf|")
    + QLatin1String(AllFilesEntry);

// The file dialogs the program shows. Each returns the full path chosen,
// or nothing when the user cancels. Tests install their own answers.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // An open dialog that also accepts the name of a file that does not
    // exist; it starts at startWith when that is not empty, with the
    // filter chosen that takes the type of typeOf, else of startWith (see
    // filterFor).
    virtual std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &startWith,
                                            const QString &typeOf = QString()) = 0;
    // A save dialog that replaces an existing file without asking and
    // appends no default extension.
    virtual std::optional<QString> saveFile(QWidget *parent, const QString &filter) = 0;
};

FileDialogs &fileDialogs();

// Which of the filter's entries (counted from 0) takes a file of this
// name: the first whose patterns match its ending, any case, else the
// last, which takes every file. A name without an ending, or an empty one,
// gives the first entry.
int filterFor(const QString &filter, const QString &fileName);
Replaceable<FileDialogs *> &replaceableFileDialogs();
