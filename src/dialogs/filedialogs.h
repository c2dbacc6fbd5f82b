#pragma once

#include "core/replaceable.h"

#include <QString>

#include <optional>

class QWidget;

// The filter text of every word-list file dialog: three entries, the
// first preselected.
inline const QString WordListFilter =
    QStringLiteral("AVR ROMfiles (*.rom)|*.rom|IntelHex (*.hex)|*.hex|Alle Dateien (*.*)|*.*");

// The file dialogs the program shows. Each returns the full path chosen,
// or nothing when the user cancels. Tests install their own answers.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // An open dialog that also accepts the name of a file that does not
    // exist; it starts at startWith when that is not empty.
    virtual std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &startWith) = 0;
    // A save dialog that replaces an existing file without asking and
    // appends no default extension.
    virtual std::optional<QString> saveFile(QWidget *parent, const QString &filter) = 0;
};

FileDialogs &fileDialogs();
Replaceable<FileDialogs *> &replaceableFileDialogs();
