#include "auto/filestamp.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

namespace {
constexpr qint64 NanosecondsPerMillisecond = 1'000'000;
}

qint32 dosDateTime(const QDateTime &local)
{
    if (!local.isValid())
        return -1;
    const QDate date = local.date();
    const QTime time = local.time();
    if (date.year() < 1980 || date.year() > 2107)
        return -1;
    const quint32 dosDate = quint32(date.year() - 1980) << 9 | quint32(date.month()) << 5 | quint32(date.day());
    const quint32 dosTime = quint32(time.hour()) << 11 | quint32(time.minute()) << 5 | quint32(time.second() / 2);
    return qint32(dosDate << 16 | dosTime);
}

FileSnapshot fileSnapshot(const QString &path)
{
    if (path.isEmpty())
        return {};
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {.regular = true,
            .modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            .size = qint64(status.st_size)};
}

qint32 fileDateStamp(const FileSnapshot &file)
{
    if (!file.regular)
        return -1;
    // Whole milliseconds, rounded down also before 1970.
    const qint64 ms = file.modified / NanosecondsPerMillisecond - (file.modified % NanosecondsPerMillisecond < 0);
    return dosDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
}

qint32 fileDateStamp(const QString &path)
{
    return fileDateStamp(fileSnapshot(path));
}
