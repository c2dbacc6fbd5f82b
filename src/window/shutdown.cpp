#include "window/shutdown.h"

#include "core/lines.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "window/busy.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Only what is safe inside a signal handler: one write to a socket, of
// the signal's number.
void noteSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void releasePort()
{
    state.PortHandle.reset();
    state.PortOpen = false;
}

}  // namespace

void releasePortOnEveryExit()
{
    std::atexit(releasePort);
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char signal = 0;
        if (::read(signalPipe[0], &signal, 1) != 1)
            return;
        // Running work stops at its next word, as on Escape (an erase runs
        // to its end): a whole write over a USB converter can outlast the
        // SIGKILL that follows a shutdown's SIGTERM.
        if (Busy::active())
            StopRequest::request(signal);
        // The windows close, saving the settings.
        QCoreApplication::quit();
        // A close put off until the work ends would wait for the boxes that
        // the stopped work shows; ending every event loop now makes them
        // return at once, and the program ends once the work has returned.
        if (Busy::active())
            QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
