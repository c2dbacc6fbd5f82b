#pragma once

#include <QByteArray>
#include <QString>

class FlashGrid;
class FlashImage;

// Flash image files as the File menu opens and saves them.

// Reads a whole file: as Intel HEX when its first non-empty line is a
// well-formed Intel HEX record, else as word-list lines (so no word-list
// file changes meaning). Raises PlatformError for a file that cannot be
// read and for a bad Intel HEX record; nothing is kept of such a file.
FlashImage readImageFile(const QString &path);

// The bytes a save writes: Intel HEX for a name ending in ".hex" (any
// case), word-list lines for any other name.
QByteArray formatImageFile(const QString &path, const FlashGrid &grid);
