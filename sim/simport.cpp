#include "sim/simport.h"

#include "core/delay.h"
#include "sim/simchip.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>

namespace {

SimChipMaker &chipMaker()
{
    static SimChipMaker maker = nullptr;
    return maker;
}

// The chips by name come from the maker; the simulation itself knows only
// an empty socket.
std::optional<SimChip> chipFor(const QString &name)
{
    if (chipMaker()) {
        if (std::optional<SimChip> made = chipMaker()(name))
            return made;
    }
    if (name.compare(QLatin1String("nochip-high"), Qt::CaseInsensitive) == 0)
        return SimChip({0xFF, 0xFF, 0xFF}, 0, SimChip::Miso::StuckHigh);
    if (name.compare(QLatin1String("nochip-low"), Qt::CaseInsensitive) == 0)
        return SimChip({0x00, 0x00, 0x00}, 0, SimChip::Miso::StuckLow);
    if (name.compare(QLatin1String("nochip-loop"), Qt::CaseInsensitive) == 0)
        return SimChip({0x00, 0x00, 0x00}, 0, SimChip::Miso::FollowsMosi);
    return std::nullopt;
}

// The busy times FERROWICK_SIM_BUSY_MS gives, over the chip's own.
void applyBusyOverrides(SimChip &chip)
{
    const QStringList entries = qEnvironmentVariable("FERROWICK_SIM_BUSY_MS").split(u',', Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QString name = entry.section(u'=', 0, 0).trimmed();
        bool isNumber = false;
        const quint32 ms = entry.section(u'=', 1).trimmed().toUInt(&isNumber);
        if (!isNumber)
            continue;
        if (name == QLatin1String("erase"))
            chip.setEraseBusyTime(ms);
        else if (name == QLatin1String("eeprom"))
            chip.setEepromWriteBusyTime(ms);
        else if (name == QLatin1String("page"))
            chip.setPageWriteBusyTime(ms);
        else if (name == QLatin1String("config"))
            chip.setLockFuseWriteBusyTime(ms);
    }
}

// Where chips keep their flash, EEPROM, lock bits and fuses between runs,
// and show their lines to other processes: the files "NAME.flash" (each
// word low byte first), "NAME.eeprom" (the bytes), "NAME.lock" and
// "NAME.fuse" (one byte each), "NAME.reset" ("low" or "high") and
// "NAME.port" ("open" or "closed").
// Empty when FERROWICK_SIM_DIR is not set: the chips then live for one
// run only.
QString chipFilesBase(const QString &key)
{
    const QString directory = qEnvironmentVariable("FERROWICK_SIM_DIR");
    return directory.isEmpty() ? QString() : directory + u'/' + key;
}

void writeChipFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// At most maxBytes from the start of the file; none if there is no file
// (a chip not seen before starts erased, unlocked and with its factory
// fuses, and so does what a short file leaves out).
QByteArray readChipFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(maxBytes) : QByteArray();
}

std::optional<quint8> readChipByte(const QString &path)
{
    const QByteArray bytes = readChipFile(path, 1);
    return bytes.isEmpty() ? std::nullopt : std::optional<quint8>(quint8(bytes[0]));
}

void loadChipFiles(SimChip &chip, const QString &base)
{
    const QByteArray flash = readChipFile(base + QStringLiteral(".flash"), qint64(chip.flash().size()) * 2);
    for (qsizetype i = 0; i + 1 < flash.size(); i += 2)
        chip.flash()[size_t(i / 2)] = quint16(quint8(flash[i]) | quint8(flash[i + 1]) << 8);
    const QByteArray eeprom = readChipFile(base + QStringLiteral(".eeprom"), qint64(chip.eeprom().size()));
    std::copy(eeprom.begin(), eeprom.end(), chip.eeprom().begin());
    if (const std::optional<quint8> lock = readChipByte(base + QStringLiteral(".lock")))
        chip.setLockBits(*lock);
    // Made from its files, the chip powers up: these fuses are in effect.
    if (chip.hasFuseBytes()) {
        const QByteArray fuses = readChipFile(base + QStringLiteral(".fuse"), 3);
        for (qsizetype which = 0; which < fuses.size(); ++which)
            chip.setFuseByte(SimChipPagedProtocol::FuseByte(which), quint8(fuses[which]));
    } else if (const std::optional<quint8> fuses = readChipByte(base + QStringLiteral(".fuse"))) {
        chip.setFuseBits(*fuses);
    }
}

void saveChipFiles(SimChip &chip, const QString &base)
{
    QByteArray flash;
    flash.reserve(qsizetype(chip.flash().size()) * 2);
    for (const quint16 word : chip.flash())
        flash.append(char(word & 0xFF)).append(char(word >> 8));
    writeChipFile(base + QStringLiteral(".flash"), flash);
    const std::vector<quint8> &eeprom = chip.eeprom();
    writeChipFile(base + QStringLiteral(".eeprom"),
                  QByteArray(reinterpret_cast<const char *>(eeprom.data()), qsizetype(eeprom.size())));
    writeChipFile(base + QStringLiteral(".lock"), QByteArray(1, char(chip.lockBits())));
    QByteArray fuses(1, char(chip.fuseBits()));
    if (chip.hasFuseBytes()) {
        fuses = QByteArray();
        for (const SimChipPagedProtocol::FuseByte which :
             {SimChipPagedProtocol::Low, SimChipPagedProtocol::High, SimChipPagedProtocol::Extended})
            fuses += char(chip.fuseByte(which));
    }
    writeChipFile(base + QStringLiteral(".fuse"), fuses);
}

std::map<QString, std::shared_ptr<SimChip>> &registry()
{
    static std::map<QString, std::shared_ptr<SimChip>> chips;
    return chips;
}

std::shared_ptr<SimChip> sharedChip(const QString &name)
{
    const QString key = name.toLower();
    auto found = registry().find(key);
    if (found != registry().end())
        return found->second;
    std::optional<SimChip> chip = chipFor(name);
    if (!chip)
        return nullptr;
    if (const QString base = chipFilesBase(key); !base.isEmpty())
        loadChipFiles(*chip, base);
    applyBusyOverrides(*chip);
    auto shared = std::make_shared<SimChip>(std::move(*chip));
    registry().emplace(key, shared);
    return shared;
}

// The adapter lines wired to a simulated chip; with chip files, the
// port's state and RESET shown in them, and the flash, EEPROM, lock bits
// and fuses saved whenever RESET is released.
class SimPort final : public Lines {
public:
    SimPort(std::shared_ptr<SimChip> chip, QString filesBase, const AdapterWiring &socket)
        : chip_(std::move(chip)), filesBase_(std::move(filesBase)), socket_(socket)
    {
        show(".port", "open");
        setCtsLag(qEnvironmentVariableIntValue("FERROWICK_SIM_CTS_LAG_US"));
        callCostUs_ = quint32(qEnvironmentVariableIntValue("FERROWICK_SIM_LINE_COST_US"));
    }
    ~SimPort() override
    {
        chip_->releaseLines();
        showReleased();
        show(".port", "closed");
    }

    void setDtr(bool on) override { drive(SerialLine::Dtr, on); }
    void setRts(bool on) override { drive(SerialLine::Rts, on); }
    void setBreak(bool on) override { drive(SerialLine::Txd, on); }
    bool cts() override
    {
        if (!reachesChip())
            return false;
        const bool now = chip_->miso();
        return (ctsLagUs_ == 0 ? now : laggingCts()) != socket_.miso.inverted;
    }

    void setCtsLag(quint32 us)
    {
        ctsLagUs_ = us;
        misoChanges_.clear();
        noteMiso();
    }
    QString lost() const override { return lostReason_; }

    void pullAdapterAfter(quint64 lineOperations)
    {
        if (lostReason_.isEmpty())  // an adapter once out stays out
            operationsLeft_ = lineOperations;
    }

private:
    // Sets a line to the level (see core/wiring.h): the chip sees the
    // signal the socket's wiring puts on it. One line operation.
    void drive(SerialLine line, bool level)
    {
        if (!reachesChip())
            return;
        const auto signalLevel = [&](WiredSignal signal) { return level != signal.inverted; };
        if (socket_.mosi.line == line)
            chip_->setMosi(signalLevel(socket_.mosi));
        else if (socket_.sck.line == line)
            chip_->setSck(signalLevel(socket_.sck));
        else if (socket_.reset.line == line)
            setReset(signalLevel(socket_.reset));
        noteMiso();
    }
    void setReset(bool high)
    {
        chip_->setReset(high);
        if (high)
            showReleased();
        else
            show(".reset", "low");
    }

    // With a lag, each change of MISO and when it came, as far back as the
    // lag reaches.
    void noteMiso()
    {
        if (ctsLagUs_ == 0)
            return;
        const bool level = chip_->misoNow();
        if (misoChanges_.empty() || misoChanges_.back().second != level)
            misoChanges_.emplace_back(microsecondsNow(), level);
    }
    // The level as it was ctsLagUs_ ago: the last change before then.
    bool laggingCts()
    {
        const quint64 now = microsecondsNow();
        const quint64 then = now > ctsLagUs_ ? now - ctsLagUs_ : 0;
        while (misoChanges_.size() > 1 && misoChanges_[1].first <= then)
            misoChanges_.pop_front();
        return misoChanges_.front().second;
    }

    void show(const char *suffix, const char *text) const
    {
        if (!filesBase_.isEmpty())
            writeChipFile(filesBase_ + QLatin1String(suffix), QByteArray(text) + '\n');
    }
    void showReleased()
    {
        if (filesBase_.isEmpty())
            return;
        saveChipFiles(*chip_, filesBase_);
        show(".reset", "high");
    }

    // Counts one line operation, which takes its time as a USB round trip
    // does; false once the adapter is out.
    bool reachesChip()
    {
        DelayMicroseconds(callCostUs_);
        if (operationsLeft_ > 0) {
            --operationsLeft_;
            return true;
        }
        if (lostReason_.isEmpty()) {
            lostReason_ = QString::fromLocal8Bit(std::strerror(EIO));
            chip_->releaseLines();
            showReleased();
        }
        return false;
    }

    std::shared_ptr<SimChip> chip_;
    QString filesBase_;
    const AdapterWiring &socket_;
    quint32 ctsLagUs_ = 0;
    quint32 callCostUs_ = 0;
    std::deque<std::pair<quint64, bool>> misoChanges_;
    // Line operations until the adapter is out; until a test pulls it, more
    // than any run makes.
    quint64 operationsLeft_ = std::numeric_limits<quint64>::max();
    QString lostReason_;
};

}  // namespace

std::unique_ptr<Lines> openSimulatedPort(const QString &chipName, const AdapterWiring &wiring)
{
    std::shared_ptr<SimChip> chip = sharedChip(chipName);
    if (!chip)
        return nullptr;
    const AdapterWiring *socket = wiringNamed(qEnvironmentVariable("FERROWICK_SIM_WIRING"));
    auto port = std::make_unique<SimPort>(std::move(chip), chipFilesBase(chipName.toLower()),
                                          socket ? *socket : wiring);
    port->setWiring(wiring);
    return port;
}

void setSimulatedCtsLag(Lines &port, quint32 us)
{
    if (auto *simulated = dynamic_cast<SimPort *>(&port))
        simulated->setCtsLag(us);
}

void pullSimulatedAdapter(Lines &port, quint64 afterLineOperations)
{
    if (auto *simulated = dynamic_cast<SimPort *>(&port))
        simulated->pullAdapterAfter(afterLineOperations);
}

SimChip *simulatedChip(const QString &chipName)
{
    return sharedChip(chipName).get();
}

void setSimulatedChipMaker(SimChipMaker maker)
{
    chipMaker() = maker;
}

void resetSimulatedChips()
{
    registry().clear();
}
