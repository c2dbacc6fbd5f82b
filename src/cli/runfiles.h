#pragma once

#include "buffer/eepromfile.h"
#include "buffer/fileaccess.h"
#include "buffer/flashimage.h"
#include "buffer/memoryfile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>

// The files of a command-line run: those it writes into the chip, read
// whole before the chip is touched, and those it reads the chip into.

// A file's flash part, to be written or compared with. What it holds beyond
// any flash, or no word at all, stops the run before the chip is touched:
// programming it would leave out what the file says.
FlashImage readFlashImage(const QString &path, std::optional<FileFormat> format = std::nullopt);
EepromFile readEepromImage(const QString &path, std::optional<FileFormat> format = std::nullopt);
ConfigFile readConfigImage(const QString &path, std::optional<FileFormat> format, ConfigPart part);

// Where a read puts what it reads: a file made before the chip is read (so
// a place that cannot take it fails first) and put in place once the read
// has ended, or standard output for "-".
class ReadTarget {
public:
    explicit ReadTarget(const QString &path);
    bool toStandardOutput() const { return path_ == QStringLiteral("-"); }
    const QString &path() const { return path_; }
    QString name() const { return toStandardOutput() ? QStringLiteral("standard output") : path_; }
    void write(const QByteArray &bytes, std::FILE *out);

private:
    QString path_;
    std::optional<ReplacingFile> file_;
};
