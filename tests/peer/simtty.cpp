// A serial port with a simulated chip behind it, for another programmer
// that drives a serial port's modem lines (avrdude's ponyser): loaded into
// that program with LD_PRELOAD, the shim makes the path
//
//     /dev/ferrowick-sim/NAME
//
// a serial port wired as the adapter, with the simulated chip NAME on it
// (any name the program's port sim:NAME takes: ATmega328P, ATtiny85,
// AT90S8515, sig-1E9201, nochip-high ...). For example
//
//     export FERROWICK_SIM_DIR=/tmp/chips LD_PRELOAD=build/libferrowick_simtty.so
//     avrdude -c ponyser -p m328p -P /dev/ferrowick-sim/ATmega328P -U signature:r:-:h
//
// With FERROWICK_SIM_DIR set, the chip keeps its memories in that
// directory, where the program's sim:NAME finds them (see sim/simport.h):
// they are saved whenever RESET is released, and when the port closes.
//
// On such a port DTR drives MOSI, RTS drives SCK, the break state holds
// RESET low, and CTS carries MISO. The port opens with DTR and RTS on, as
// a tty does. What the shim answers on its descriptor:
//   ioctl TIOCMGET          DTR and RTS as last set, CTS from the chip;
//   ioctl TIOCMSET, TIOCMBIS, TIOCMBIC
//                           DTR and RTS, each passed on only when it changes
//                           (a real port gives no edge either);
//   ioctl TIOCSBRK, TIOCCBRK  the break (RESET low, RESET high);
//   ioctl TCFLSH, tcflush, tcdrain  nothing to flush or drain: success;
//   tcgetattr, tcsetattr    settings kept, with no effect on the lines;
//   close                   the port closes (RESET is released).
// Any other ioctl on it fails with ENOTTY, so that a program using one
// shows it. The descriptor itself is /dev/null's, so fcntl and the like
// work as on any file. Every other path and descriptor goes to the C
// library. One thread at a time, as avrdude drives its port.

#include "link/simulatedchips.h"
#include "sim/simport.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char PortPrefix[] = "/dev/ferrowick-sim/";

struct SimTty {
    std::unique_ptr<Lines> lines;
    bool dtr = true;
    bool rts = true;
    termios settings{};
};

// Never destroyed: a program may close descriptors while it exits. A port
// it leaves open keeps what the chip had when RESET was last released.
std::map<int, SimTty> &simTtys()
{
    static auto *ttys = new std::map<int, SimTty>;
    return *ttys;
}

SimTty *simTty(int fd)
{
    auto found = simTtys().find(fd);
    return found == simTtys().end() ? nullptr : &found->second;
}

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The modem line bits TIOCMSET and its kin carry: DTR and RTS go to the
// chip where they change.
void setModemLines(SimTty &tty, int bits)
{
    const bool dtr = (bits & TIOCM_DTR) != 0;
    const bool rts = (bits & TIOCM_RTS) != 0;
    if (dtr != tty.dtr)
        tty.lines->setDtr(dtr);
    if (rts != tty.rts)
        tty.lines->setRts(rts);
    tty.dtr = dtr;
    tty.rts = rts;
}

int modemLines(SimTty &tty)
{
    return (tty.dtr ? TIOCM_DTR : 0) | (tty.rts ? TIOCM_RTS : 0) | (tty.lines->cts() ? TIOCM_CTS : 0);
}

bool isSimTtyPath(const char *path)
{
    return path != nullptr && std::strncmp(path, PortPrefix, sizeof PortPrefix - 1) == 0;
}

// Opens the chip's port on a descriptor of /dev/null; -1 with ENOENT for a
// name that names no simulated chip.
int openSimTty(const char *path, int flags)
{
    useChipTableForSimulatedChips();
    std::unique_ptr<Lines> lines = openSimulatedPort(QString::fromLocal8Bit(path + sizeof PortPrefix - 1));
    if (!lines) {
        errno = ENOENT;
        return -1;
    }
    static const auto realOpen = next<int (*)(const char *, int, ...)>("open");
    const int fd = realOpen("/dev/null", O_RDWR | (flags & (O_NONBLOCK | O_CLOEXEC)));
    if (fd < 0)
        return -1;
    // A tty raises DTR and RTS as it opens; the chip sees them do so.
    lines->setDtr(true);
    lines->setRts(true);
    SimTty tty{.lines = std::move(lines), .dtr = true, .rts = true, .settings = {}};
    tty.settings.c_cflag = CS8 | CREAD | CLOCAL;
    cfsetspeed(&tty.settings, B9600);
    simTtys()[fd] = std::move(tty);
    return fd;
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

// open, open64 and openat alike: open(path) is openat(AT_FDCWD, path), and
// on this system openat opens large files as openat64 does.
int openPath(int directory, const char *path, int flags, mode_t mode)
{
    if (isSimTtyPath(path))
        return openSimTty(path, flags);
    static const auto realOpenat = next<int (*)(int, const char *, int, ...)>("openat");
    return realOpenat(directory, path, flags, mode);
}

int simTtyIoctl(SimTty &tty, unsigned long request, void *argument)
{
    switch (request) {
    case TIOCMGET:
        *static_cast<int *>(argument) = modemLines(tty);
        return 0;
    case TIOCMSET:
        setModemLines(tty, *static_cast<const int *>(argument));
        return 0;
    case TIOCMBIS:
        setModemLines(tty, modemLines(tty) | *static_cast<const int *>(argument));
        return 0;
    case TIOCMBIC:
        setModemLines(tty, modemLines(tty) & ~*static_cast<const int *>(argument));
        return 0;
    case TIOCSBRK:
    case TIOCCBRK:
        tty.lines->setBreak(request == TIOCSBRK);
        return 0;
    case TCFLSH:
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openPath(AT_FDCWD, path, flags, mode);
}

// The same symbol under its large-file name.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int openat(int directory, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openPath(directory, path, flags, mode);
}

int close(int fd)
{
    simTtys().erase(fd);
    static const auto realClose = next<int (*)(int)>("close");
    return realClose(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (SimTty *tty = simTty(fd))
        return simTtyIoctl(*tty, request, argument);
    static const auto realIoctl = next<int (*)(int, unsigned long, ...)>("ioctl");
    return realIoctl(fd, request, argument);
}

int tcgetattr(int fd, termios *settings) noexcept
{
    if (SimTty *tty = simTty(fd)) {
        *settings = tty->settings;
        return 0;
    }
    static const auto realTcgetattr = next<int (*)(int, termios *)>("tcgetattr");
    return realTcgetattr(fd, settings);
}

int tcsetattr(int fd, int when, const termios *settings) noexcept
{
    if (SimTty *tty = simTty(fd)) {
        tty->settings = *settings;
        return 0;
    }
    static const auto realTcsetattr = next<int (*)(int, int, const termios *)>("tcsetattr");
    return realTcsetattr(fd, when, settings);
}

int tcflush(int fd, int queue) noexcept
{
    if (simTty(fd))
        return 0;
    static const auto realTcflush = next<int (*)(int, int)>("tcflush");
    return realTcflush(fd, queue);
}

int tcdrain(int fd)
{
    if (simTty(fd))
        return 0;
    static const auto realTcdrain = next<int (*)(int)>("tcdrain");
    return realTcdrain(fd);
}

}  // extern "C"
