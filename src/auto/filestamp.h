#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The date stamp of a file as the trigger compares it: the last-write time
// in local time, packed in the MS-DOS date and time format (date in the
// upper 16 bits, time in the lower 16 bits, 2-second resolution). -1 when
// the file cannot be opened (an empty name included) or its time cannot be
// read or packed. The file is opened for reading only, never created.
qint32 fileDateStamp(const QString &path);

// Packs a local date and time; -1 outside the years 1980 to 2107.
qint32 dosDateTime(const QDateTime &local);
