#include "buffer/fileaccess.h"

#include "core/errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

bool isDirectory(const QByteArray &path)
{
    struct stat status;
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QString invalidNameText()
{
    return QStringLiteral("Ungültiger Dateiname");
}

QString errorText(int errorNumber, const QByteArray &path)
{
    switch (errorNumber) {
    case ENOENT:
        // A missing directory is a path that cannot be found, not a file.
        return isDirectory(directoryOf(path)) ? QStringLiteral("Datei nicht gefunden") : invalidNameText();
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return invalidNameText();
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele Dateien geöffnet");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("Dateizugriff verweigert");
    default:
        return QStringLiteral("I/O-Fehler %1").arg(errorNumber);
    }
}

[[noreturn]] void raise(int errorNumber, const QByteArray &path)
{
    throw PlatformError(errorText(errorNumber, path));
}

// The name as the system takes it. A zero character would cut the name
// short and reach another file.
QByteArray systemName(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        throw PlatformError(invalidNameText());
    return QFile::encodeName(path);
}

// The file a chain of links leads to (the path itself when it is no link).
QByteArray followLinks(QByteArray path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t size = ::readlink(path.constData(), target, sizeof target);
        if (size < 0)
            raise(errno, path);
        if (size == sizeof target)
            raise(ENAMETOOLONG, path);
        const QByteArray link(target, size);
        path = link.startsWith('/') ? link : directoryOf(path) + '/' + link;
    }
    raise(ELOOP, path);
}

void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Closes and reports the close's own failure; the descriptor is gone
// either way.
int closeReporting(int &fd)
{
    const int result = ::close(fd);
    fd = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace

InputFile::InputFile(const QString &path) : path_(systemName(path))
{
    fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        raise(errno, path_);
}

InputFile::~InputFile()
{
    closeQuietly(fd_);
}

qsizetype InputFile::read(char *buffer, qsizetype size)
{
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size_t(size));
        if (count >= 0)
            return count;
        if (errno != EINTR)
            raise(errno, path_);
    }
}

void InputFile::close()
{
    if (const int error = closeReporting(fd_))
        raise(error, path_);
}

ReplacingFile::ReplacingFile(const QString &path) : target_(followLinks(systemName(path)))
{
    struct stat status;
    const bool exists = ::stat(target_.constData(), &status) == 0;
    if (!exists && errno != ENOENT)
        raise(errno, target_);
    if (exists && S_ISDIR(status.st_mode))
        raise(EISDIR, target_);
    if (exists) {
        // Opening the target itself keeps a write-protected file protected,
        // although its directory would let a new file take its place.
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            raise(errno, target_);
        if (!S_ISREG(status.st_mode))
            return;
        closeQuietly(fd_);
    }
    createBeside();
    if (exists)
        ::fchmod(fd_, status.st_mode & 07777);
}

void ReplacingFile::createBeside()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray directory = directoryOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = directory + "/.ferrowick-";
        for (int i = 0; i < 8; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        name += ".tmp";
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST)
            raise(errno, target_);
    }
    raise(EEXIST, target_);
}

ReplacingFile::~ReplacingFile()
{
    closeQuietly(fd_);
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
}

void ReplacingFile::write(QByteArrayView bytes)
{
    const char *next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t count = ::write(fd_, next, size_t(left));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            raise(errno, target_);
        }
        next += count;
        left -= count;
    }
}

void ReplacingFile::commit()
{
    // Some file systems report a full disk only when the data reach it.
    if (!temporary_.isEmpty() && ::fsync(fd_) != 0 && errno != EINVAL)
        raise(errno, target_);
    if (const int error = closeReporting(fd_))
        raise(error, target_);
    if (temporary_.isEmpty())
        return;
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        raise(errno, target_);
    temporary_.clear();
}
