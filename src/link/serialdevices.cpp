#include "link/serialdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Entries that are (or lead to) something other than a folder; a link that
// leads nowhere is no device present.
constexpr QDir::Filters DeviceEntries = QDir::Files | QDir::System | QDir::NoDotAndDotDot;

// The devices <devRoot>/<stem>N, by number N, for which `wanted` holds.
template <typename Wanted>
QStringList numberedDevices(const QDir &dev, const QString &stem, Wanted wanted)
{
    const QRegularExpression numbered(QStringLiteral("^%1([0-9]+)$").arg(stem));
    std::vector<std::pair<qulonglong, QString>> found;
    for (const QString &name : dev.entryList({stem + QLatin1Char('*')}, DeviceEntries)) {
        const QRegularExpressionMatch match = numbered.match(name);
        bool isNumber = false;
        const qulonglong number = match.captured(1).toULongLong(&isNumber);
        if (match.hasMatch() && isNumber && QFileInfo::exists(dev.filePath(name)) && wanted(name))
            found.emplace_back(number, dev.filePath(name));
    }
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto &device : found)
        paths << device.second;
    return paths;
}

// The kernel's UART type of a ttyS port: 0 (PORT_UNKNOWN) when none is there.
bool hasUart(const QString &sysRoot, const QString &name)
{
    QFile type(sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    const int number = type.readAll().trimmed().toInt(&isNumber);
    return isNumber && number != 0;
}

// A link in a folder serial/by-id.
bool isByIdLink(const QFileInfo &info)
{
    return info.isSymLink() && info.absolutePath().endsWith(QLatin1String("/serial/by-id"));
}

} // namespace

QStringList serialDevices(const QString &devRoot, const QString &sysRoot)
{
    QStringList devices;
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    for (const QString &name : byId.entryList(DeviceEntries)) {
        if (QFileInfo::exists(byId.filePath(name)))
            devices << byId.filePath(name);
    }
    devices.sort();

    const QDir dev(devRoot);
    const auto any = [](const QString &) { return true; };
    devices << numberedDevices(dev, QStringLiteral("ttyUSB"), any);
    devices << numberedDevices(dev, QStringLiteral("ttyACM"), any);
    devices << numberedDevices(dev, QStringLiteral("ttyS"),
                               [&sysRoot](const QString &name) { return hasUart(sysRoot, name); });
    return devices;
}

QString serialDeviceLabel(const QString &path)
{
    const QFileInfo info(path);
    if (!isByIdLink(info))
        return path;
    return info.fileName() + QStringLiteral(" \u2192 ") + QFileInfo(info.symLinkTarget()).fileName();
}
