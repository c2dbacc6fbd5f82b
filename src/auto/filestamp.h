#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// What the job and the trigger know of the watched file, as stat() gives it
// (the file is never opened, so a pipe or a device cannot hold the program
// up): its last-write time to the nanosecond and its size. A path that
// names no regular file (an empty name, a missing file, a directory, a
// pipe, a device) has no time and no size and counts as missing.
struct FileSnapshot {
    bool regular = false;
    qint64 modified = 0;  // nanoseconds since 1970-01-01 UTC
    qint64 size = 0;

    bool operator==(const FileSnapshot &) const = default;
};

FileSnapshot fileSnapshot(const QString &path);

// The date stamp of a file as the trigger compares it: the last-write time
// in local time, packed in the MS-DOS date and time format (date in the
// upper 16 bits, time in the lower 16 bits, 2-second resolution). -1 when
// the file counts as missing or its time cannot be packed.
qint32 fileDateStamp(const FileSnapshot &file);
qint32 fileDateStamp(const QString &path);

// Packs a local date and time; -1 outside the years 1980 to 2107.
qint32 dosDateTime(const QDateTime &local);
