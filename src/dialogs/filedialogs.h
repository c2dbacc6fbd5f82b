#pragma once

#include "core/replaceable.h"

#include <QString>

#include <optional>

class QWidget;

// The filter texts of the file dialogs, "description|patterns|..." with
// patterns separated by ";". Each lists only the files its dialog can
// read or write, all of them together first, every file last. The flash
// image dialogs save word lists, Intel HEX, S-records and raw binary, and
// open avr-gcc's ELF files too; the EEPROM window's take Intel HEX (.eep),
// S-records and raw binary, and open the EEPROM part of ELF files too.
QString flashOpenFilter();
QString flashSaveFilter();
QString eepromOpenFilter();
QString eepromSaveFilter();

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
// name: of those whose patterns match its ending, any case, the one with
// the fewest patterns (the first of equals), so that a file's own type
// wins over the entry of all supported files; else the last, which takes
// every file. A name without an ending, or an empty one, gives the first
// entry.
int filterFor(const QString &filter, const QString &fileName);
Replaceable<FileDialogs *> &replaceableFileDialogs();
