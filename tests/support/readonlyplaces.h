#pragma once

#include <QString>

class QTemporaryDir;

// Places that refuse access for real, also to root, who passes every
// permission check on ordinary files. Each returns an empty text when the
// system offers none, so the test can skip.

// A directory in which no file can be made: a new directory below scratch
// without write permission, or for root the sysfs root.
QString unwritableDirectory(const QTemporaryDir &scratch);

// An existing file that cannot be opened for reading: a new file below
// scratch without read permission, or for root a write-only sysfs file.
QString unreadableFile(const QTemporaryDir &scratch);
