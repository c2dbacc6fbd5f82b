#include "buffer/fileaccess.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
    return QCoreApplication::translate("FileAccess", "Invalid file name");
}

QString notRegularText()
{
    return QCoreApplication::translate("FileAccess", "Not a regular file");
}

QString errorText(int errorNumber, const QByteArray &path)
{
    switch (errorNumber) {
    case ENOENT:
        // A missing directory is a path that cannot be found, not a file.
        return isDirectory(directoryOf(path)) ? QCoreApplication::translate("FileAccess", "File not found")
                                              : invalidNameText();
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return invalidNameText();
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate("FileAccess", "Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
        return QCoreApplication::translate("FileAccess", "File access denied");
    default:
        return QCoreApplication::translate("FileAccess", "I/O error %1").arg(errorNumber);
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

bool hasAccessControlList(int fd)
{
    return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
}

// A file that a new file put in its place would not replace as a whole:
// its owner, its other names (hard links) and its access control list
// would be lost, or the directory (sticky) would refuse the rename.
bool sharedTarget(int fd, const struct stat &status)
{
    return status.st_uid != ::geteuid() || status.st_nlink > 1 || hasAccessControlList(fd);
}

// Closes and reports the close's own failure; the descriptor is gone
// either way.
int closeReporting(int &fd)
{
    const int result = ::close(fd);
    fd = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace

InputFile::InputFile(const QString &path) : path_(systemName(path))
{
    // Not blocking: a FIFO without a writer would hold the open for good.
    fd_ = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        raise(errno, path_);
    struct stat status;
    const int error = ::fstat(fd_, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0 || !S_ISREG(status.st_mode)) {
        closeQuietly(fd_);
        // A device or a pipe may never end, or never send anything at all.
        if (error == 0)
            throw PlatformError(notRegularText());
        raise(error, path_);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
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

QByteArray readFileStart(const QString &path, qsizetype count)
{
    InputFile file(path);
    QByteArray bytes;
    std::array<char, 64 * 1024> buffer;
    while (bytes.size() < count) {
        const qsizetype read = file.read(buffer.data(), std::min(qsizetype(buffer.size()), count - bytes.size()));
        if (read == 0)
            break;
        bytes.append(buffer.data(), read);
    }
    file.close();
    return bytes;
}

ReplacingFile::ReplacingFile(const QString &path, OtherTargets others) : target_(followLinks(systemName(path)))
{
    struct stat status;
    const bool exists = ::stat(target_.constData(), &status) == 0;
    if (!exists && errno != ENOENT)
        raise(errno, target_);
    if (exists && S_ISDIR(status.st_mode))
        raise(EISDIR, target_);
    if (exists && !S_ISREG(status.st_mode) && others == OtherTargets::Refuse)
        throw PlatformError(notRegularText());
    if (exists) {
        // Opening the target itself keeps a write-protected file protected,
        // although its directory would let a new file take its place.
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            raise(errno, target_);
        if (!S_ISREG(status.st_mode))
            return;
        if (sharedTarget(fd_, status)) {
            inPlace_ = true;
            return;
        }
    }
    const int error = createBeside();
    if (error == 0) {
        closeQuietly(fd_);
        fd_ = beside_;
        beside_ = -1;
        if (exists)
            ::fchmod(fd_, status.st_mode & 07777);
        return;
    }
    // A writable file in a directory that takes no new file is written
    // where it is.
    if (exists && (error == EACCES || error == EPERM)) {
        inPlace_ = true;
        return;
    }
    closeQuietly(fd_);
    raise(error, target_);
}

int ReplacingFile::createBeside()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray directory = directoryOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = directory + "/.ferrowick-";
        for (int i = 0; i < 8; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        name += ".tmp";
        beside_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (beside_ >= 0) {
            temporary_ = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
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
        written_ += count;
    }
}

void ReplacingFile::commit()
{
    // What is left of the old content after the new goes.
    if (inPlace_ && ::ftruncate(fd_, off_t(written_)) != 0)
        raise(errno, target_);
    // Some file systems report a full disk only when the data reach it.
    if ((inPlace_ || !temporary_.isEmpty()) && ::fsync(fd_) != 0 && errno != EINVAL)
        raise(errno, target_);
    if (const int error = closeReporting(fd_))
        raise(error, target_);
    if (temporary_.isEmpty())
        return;
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        raise(errno, target_);
    temporary_.clear();
}
