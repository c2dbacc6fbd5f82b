#include "link/portopener.h"

#include "link/serialdevices.h"
#include "link/serialport.h"
#include "link/simulatedchips.h"
#include "sim/simport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

QString reasonText(const QString &device, int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return device + QStringLiteral(": no such device");
    case EACCES:
    case EPERM:
        return device
             + QStringLiteral(": permission denied. On Debian, add your user to the group dialout "
                              "(sudo adduser $USER dialout), then log in again.");
    case EBUSY:
        return device + QStringLiteral(": the port is in use by another program");
    case ENOTTY:
        return device + QStringLiteral(": not a serial port");
    case ENAMETOOLONG:
        return QStringLiteral("The port name is longer than the system allows.");
    default:
        return device + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
}

}  // namespace

QString shortPortName(const QString &portName)
{
    if (portName.startsWith(SimPortPrefix, Qt::CaseInsensitive)) {
        static const QRegularExpression family(QStringLiteral("^(at90s|at)"),
                                               QRegularExpression::CaseInsensitiveOption);
        QString chip = portName.mid(SimPortPrefix.size());
        chip.remove(family);
        return QStringLiteral("sim ") + chip;
    }
    // An adapter's stable name is a link far too long for a button; the
    // device it leads to is short. Unplugged, the link is gone, and the
    // name itself is shortened.
    const QFileInfo link(devicePathForPort(portName));
    const QString device = link.isSymLink() ? link.canonicalFilePath() : QString();
    const QString path = device.isEmpty() ? portName : device;
    // A numbered last component ("/dev/pts/3") keeps its folder.
    qsizetype slash = path.lastIndexOf(u'/');
    if (slash > 0 && slash < path.size() - 1) {
        const QStringView last = QStringView(path).mid(slash + 1);
        if (std::all_of(last.begin(), last.end(), [](QChar c) { return c.isDigit(); }))
            slash = path.lastIndexOf(u'/', slash - 1);
    }
    return slash < 0 || slash == path.size() - 1 ? path : path.mid(slash + 1);
}

QString portAndReason(const QString &portName, const QString &reason, QStringView separator)
{
    if (reason.startsWith(portName + u':'))
        return reason;
    return portName % separator % reason;
}

QString absentDeviceHint(const QString &portName, const QString &devRoot, const QString &sysRoot)
{
    if (portName.startsWith(SimPortPrefix, Qt::CaseInsensitive))
        return QString();
    const QStringList devices = serialDevices(devRoot, sysRoot);
    const QString device = devicePathForPort(portName);
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const QString &path) {
        return path == device || (!canonical.isEmpty() && QFileInfo(path).canonicalFilePath() == canonical);
    });
    if (listed)
        return QString();
    if (devices.isEmpty())
        return QStringLiteral("this machine has no serial devices");
    return QStringLiteral("serial devices on this machine: ") + devices.join(QStringLiteral(", "));
}

std::unique_ptr<Lines> openPort(const QString &portName, QString *reason, const AdapterWiring &wiring,
                                const QString &sysRoot)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return nullptr;
    };
    if (portName.startsWith(SimPortPrefix, Qt::CaseInsensitive)) {
        std::unique_ptr<Lines> lines;
        useChipTableForSimulatedChips();
        if (portName.size() <= MaxPortNameLength)
            lines = openSimulatedPort(portName.mid(SimPortPrefix.size()), wiring);
        return lines ? std::move(lines) : refuse(portName + QStringLiteral(": no simulated chip of that name"));
    }
    const QString device = devicePathForPort(portName);
    if (QFile::encodeName(device).size() >= PATH_MAX)
        return refuse(reasonText(device, ENAMETOOLONG));
    const QString driver = deviceDriver(device, sysRoot);
    if (reportsCtsAlwaysOn(driver))
        return refuse(device + QStringLiteral(": the ") + driver
                      + QStringLiteral(" driver always reports CTS on, so this adapter cannot read MISO through it"));
    int error = 0;
    std::unique_ptr<Lines> port = SerialPort::open(device, &error);
    if (!port)
        return refuse(reasonText(device, error));
    port->setWiring(wiring);
    return port;
}
