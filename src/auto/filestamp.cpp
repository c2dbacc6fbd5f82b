#include "auto/filestamp.h"

#include <QDateTime>
#include <QFile>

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

qint32 fileDateStamp(const QString &path)
{
    if (path.isEmpty())
        return -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
    file.close();
    return dosDateTime(written.toLocalTime());
}
