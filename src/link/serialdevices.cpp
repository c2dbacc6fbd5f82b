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

// The tty's name in sysfs: that of the device node a path leads to.
QString ttyName(const QString &devicePath)
{
    return QFileInfo(QFileInfo(devicePath).canonicalFilePath()).fileName();
}

// The tty's folder in <sysRoot>/class/tty/; empty when the device is not there.
QString ttyFolder(const QString &devicePath, const QString &sysRoot)
{
    const QString name = ttyName(devicePath);
    return name.isEmpty() ? QString() : sysRoot + QStringLiteral("/class/tty/") + name;
}

QString sysfsValue(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

// "vvvv:pppp" of the USB device a tty's device hangs below, as sysfs writes
// the ids (four lower-case hex digits each); empty when there is none.
QString usbIds(const QString &ttyFolder, const QString &sysRoot)
{
    const QString device = ttyFolder.isEmpty() ? QString()
                                               : QFileInfo(ttyFolder + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QString top = QFileInfo(sysRoot).canonicalFilePath();
    QDir folder(device);
    do {
        const QString vendor = sysfsValue(folder.filePath(QStringLiteral("idVendor")));
        const QString product = sysfsValue(folder.filePath(QStringLiteral("idProduct")));
        if (!vendor.isEmpty() && !product.isEmpty())
            return vendor.toLower() + QLatin1Char(':') + product.toLower();
    } while (folder.path() != top && folder.cdUp());
    return {};
}

// The driver of a tty's device; empty for no tty.
QString driverOf(const QString &ttyFolder)
{
    if (ttyFolder.isEmpty())
        return {};
    return QFileInfo(QFileInfo(ttyFolder + QStringLiteral("/device/driver")).symLinkTarget()).fileName();
}

// The common converters by their ids, as the kernel's usb-serial drivers
// list them. A product string would not do: a CH340 calls itself "USB
// Serial".
QString converterName(const QString &ids)
{
    static const std::pair<QLatin1String, QLatin1String> converters[] = {
        {QLatin1String("0403:6001"), QLatin1String("FT232R")},
        {QLatin1String("0403:6010"), QLatin1String("FT2232")},
        {QLatin1String("0403:6011"), QLatin1String("FT4232H")},
        {QLatin1String("0403:6014"), QLatin1String("FT232H")},
        {QLatin1String("0403:6015"), QLatin1String("FT-X")},
        {QLatin1String("067b:2303"), QLatin1String("PL2303")},
        {QLatin1String("067b:23a3"), QLatin1String("PL2303GC")},
        {QLatin1String("067b:23b3"), QLatin1String("PL2303GB")},
        {QLatin1String("067b:23c3"), QLatin1String("PL2303GT")},
        {QLatin1String("067b:23d3"), QLatin1String("PL2303GL")},
        {QLatin1String("067b:23e3"), QLatin1String("PL2303GE")},
        {QLatin1String("067b:23f3"), QLatin1String("PL2303GS")},
        {QLatin1String("10c4:ea60"), QLatin1String("CP210x")},
        {QLatin1String("10c4:ea63"), QLatin1String("CP210x")},
        {QLatin1String("10c4:ea70"), QLatin1String("CP2105")},
        {QLatin1String("10c4:ea71"), QLatin1String("CP2108")},
        {QLatin1String("1a86:5523"), QLatin1String("CH341")},
        {QLatin1String("1a86:7522"), QLatin1String("CH340K")},
        {QLatin1String("1a86:7523"), QLatin1String("CH340")},
    };
    for (const auto &[known, name] : converters) {
        if (ids == known)
            return name;
    }
    return QStringLiteral("USB ") + ids;
}

}  // namespace

Replaceable<QString> &replaceableSysRoot()
{
    static Replaceable<QString> root(QStringLiteral("/sys"));
    return root;
}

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

QString deviceDriver(const QString &devicePath, const QString &sysRoot)
{
    return driverOf(ttyFolder(devicePath, sysRoot));
}

bool reportsCtsAlwaysOn(const QString &driver)
{
    return driver == QLatin1String("cdc_acm");
}

AdapterDescription describeAdapter(const QString &devicePath, const QString &sysRoot)
{
    const QString tty = ttyFolder(devicePath, sysRoot);
    AdapterDescription adapter{{}, driverOf(tty)};
    const QString ids = usbIds(tty, sysRoot);
    if (!ids.isEmpty()) {
        adapter.text = converterName(ids);
        if (!adapter.driver.isEmpty())
            adapter.text += QStringLiteral(" (") + adapter.driver + QLatin1Char(')');
    }
    return adapter;
}

QString serialDeviceLabel(const QString &path, const QString &sysRoot)
{
    const AdapterDescription adapter = describeAdapter(path, sysRoot);
    if (adapter.text.isEmpty())
        return path;
    QString label = adapter.text + QStringLiteral(" \u00b7 ") + ttyName(path);
    if (reportsCtsAlwaysOn(adapter.driver))
        label += QStringLiteral(" \u2013 no CTS, cannot read MISO");
    return label;
}

QString lineDelayHint(const QString &driver, quint32 lineDelayUs)
{
    static const QStringList caching{QStringLiteral("pl2303"), QStringLiteral("ch341"), QStringLiteral("ch341-uart")};
    if (lineDelayUs != 0 || !caching.contains(driver))
        return QString();
    return QStringLiteral("No chip answered. The %1 driver reports CTS (MISO) from a copy the converter refreshes "
                          "now and then: a line delay in \"&Mode\" (1000 µs, say) may help.")
        .arg(driver);
}
