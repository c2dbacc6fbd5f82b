#pragma once

#include <QByteArray>
#include <QString>

class FlashGrid;
class FlashImage;

// Flash image files as the File menu opens and saves them.

// Reads a whole file: as an ELF file when it starts with the ELF magic (its
// flash part, its EEPROM bytes counted as FlashImage's eepromData()), as
// Intel HEX when its first non-empty line starts with a colon (after UTF-8
// byte-order marks, if any), else as word-list lines. Raises PlatformError
// for a file that cannot be read, for a bad Intel HEX record
// ("Intel-HEX-Fehler in Zeile %d", the first record included, and the
// first line of a file whose later line is a record), for a word-list file
// whose first non-empty line holds a NUL byte, as no text file does, or
// with a line that names no address, and for an ELF file that readElfFile
// refuses; nothing is kept of such a file.
FlashImage readImageFile(const QString &path);

enum class ImageFormat { WordList, IntelHex };

// The format a save into this file takes: Intel HEX for a name ending in
// ".hex" (any case), word-list lines for any other name.
ImageFormat imageFormatFor(const QString &path);

// The bytes of the grid's words in that format.
QByteArray formatImage(ImageFormat format, const FlashGrid &grid);
