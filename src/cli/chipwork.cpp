/*
 * Runs the command line's chip work from start to finish. It clears any earlier stop request,
 * sends SIGINT, SIGTERM and SIGHUP into StopRequest through noteStop, reads the stored settings
 * and picks the port. It then builds the memory steps from either style of line and hands them to
 * MemoryStepRun. Each error kind the run throws becomes one printed line and its own exit status.
 */
#include "cli/chipwork.h"

#include "cli/commandline.h"
#include "cli/memorysteprun.h"
#include "cli/runoutput.h"
#include "cli/runsteps.h"
#include "core/errors.h"
#include "core/stoprequest.h"
#include "session/storedsettings.h"

#include <csignal>

namespace {

// Only records the signal number in StopRequest and does no printing or other I/O; the exit status
// is taken from that number once the run returns.
void noteStop(int signal)
{
    StopRequest::request(signal);
}

}  // namespace

int runChipWork(const CommandLine &line, std::FILE *out, std::FILE *err)
{
    // Drops a request left over from an earlier run, so that 128 plus a signal number is returned
    // only for a signal that came during this one.
    StopRequest::clear();
    struct sigaction action = {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // SIGHUP: the terminal the run was started from went away.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A reader of standard output that goes away is a write that fails.
    ::signal(SIGPIPE, SIG_IGN);
    const StoredChipSettings stored = readStoredChipSettings([err](const QString &name, const QString &reason) {
        std::fprintf(err, "stored setting %s cannot be read: %s\n", qPrintable(name), qPrintable(reason));
    });
    if (!line.port && !stored.port) {
        println(err, stored.firstRun ? QStringLiteral("no port given and none stored: give the port with --port "
                                                      "(a device such as /dev/ttyUSB0, or sim:CHIP to try a "
                                                      "simulated chip)")
                                     : QStringLiteral("the stored port cannot be read: give the port with --port"));
        return UsageFileOrPort;
    }
    // A --port given on the line wins over the stored port, which is used only without one.
    const QString portName = line.port.value_or(*stored.port);
    // Each kind of failure maps to an exit status: a Failure carries its own, a lost connection or
    // a chip-side error gives ChipSideFailed, and a platform error gives UsageFileOrPort.
    try {
        for (const QString &note : line.notes)
            println(err, note);
        const QList<MemoryStep> steps = line.memoryStepLine ? avrdudeLineSteps(line) : longOptionSteps(line);
        const int status = MemoryStepRun(line, steps, stored, out, err).run(portName);
        // A stop overrides whatever the run returned: for example, SIGINT (2) gives 128 + 2 = 130
        // and SIGTERM (15) gives 143.
        return StopRequest::requested() ? 128 + StopRequest::reason() : status;
    } catch (const Failure &failure) {
        println(err, failure.message);
        return failure.status;
    } catch (const LinesLost &lost) {
        println(err, QStringLiteral("the connection to %1 broke: %2").arg(portName, lost.reason()));
        return ChipSideFailed;
    } catch (const ChipSideError &chipSide) {
        println(err, QStringLiteral("%1: %2").arg(portName, chipSide.text()));
        return ChipSideFailed;
    } catch (const PlatformError &error) {
        println(err, error.text());
        return UsageFileOrPort;
    }
}
