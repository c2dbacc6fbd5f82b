#include "link/serialport.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

QString devicePathForPort(const QString &portName)
{
    static const QRegularExpression comName(QStringLiteral("^com([1-8])$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(portName);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    return portName;
}

std::unique_ptr<SerialPort> SerialPort::open(const QString &devicePath, int *error)
{
    const auto fail = [error](int number) {
        if (error)
            *error = number;
        return nullptr;
    };
    const int fd = ::open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    // The lock first: the exclusive flag belongs to the terminal, so a
    // second copy of this program must not touch it while another holds it.
    int number = 0;
    if (!::isatty(fd))
        number = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        number = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::ioctl(fd, TIOCEXCL) != 0)
        number = errno;
    if (number != 0) {
        ::close(fd);
        return fail(number);
    }
    return std::unique_ptr<SerialPort>(new SerialPort(fd));
}

SerialPort::~SerialPort()
{
    ::ioctl(fd_, TIOCCBRK);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

bool SerialPort::noteResult(int result)
{
    if (result == 0)
        return true;
    // The first such failure names the reason; the device stays gone.
    if (lostError_ == 0 && (errno == EIO || errno == ENXIO || errno == ENODEV))
        lostError_ = errno;
    return false;
}

QString SerialPort::lost() const
{
    return lostError_ == 0 ? QString() : QString::fromLocal8Bit(std::strerror(lostError_));
}

void SerialPort::setDtr(bool on)
{
    const int bits = TIOCM_DTR;
    noteResult(::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits));
}

void SerialPort::setRts(bool on)
{
    const int bits = TIOCM_RTS;
    noteResult(::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits));
}

void SerialPort::setBreak(bool on)
{
    noteResult(::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK));
}

bool SerialPort::cts()
{
    int status = 0;
    if (!noteResult(::ioctl(fd_, TIOCMGET, &status)))
        return false;
    return (status & TIOCM_CTS) != 0;
}

void SerialPort::configure()
{
    // Only the speed matters to the port's driver; the adapter does not
    // depend on the data format, which is set to 8 data bits, raw.
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0)
        return;
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B2400);
    ::cfsetospeed(&settings, B2400);
    ::tcsetattr(fd_, TCSANOW, &settings);
}
