#include "support/readonlyplaces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// sysfs refuses to create files, and to read attributes that can only be
// written (the uevent triggers of the buses), whoever asks.
bool refusesCreation(const QString &directory)
{
    QFile probe(directory + QStringLiteral("/ferrowick-probe"));
    return !probe.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

}  // namespace

QString unwritableDirectory(const QTemporaryDir &scratch)
{
    if (runningAsRoot())
        return refusesCreation(QStringLiteral("/sys")) ? QStringLiteral("/sys") : QString();
    const QString directory = scratch.filePath(QStringLiteral("readonly"));
    QDir().mkpath(directory);
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return directory;
}

QString unreadableFile(const QTemporaryDir &scratch)
{
    if (runningAsRoot()) {
        const QDir buses(QStringLiteral("/sys/bus"));
        for (const QString &bus : buses.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString trigger = buses.filePath(bus + QStringLiteral("/uevent"));
            QFile file(trigger);
            if (file.exists() && !file.open(QIODevice::ReadOnly))
                return trigger;
        }
        return QString();
    }
    const QString path = scratch.filePath(QStringLiteral("unreadable.rom"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("000000:1234\r\n");
    file.close();
    file.setPermissions(QFileDevice::WriteOwner);
    return path;
}
