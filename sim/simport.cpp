#include "sim/simport.h"

#include "core/delay.h"
#include "sim/simchip.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>

namespace {

struct ChipModel {
    const char *name;
    quint8 signature1;
    quint8 signature2;
    int flashWords;
    SimChipProgramming programming;
};

// What each chip carries in its signature row, how large its flash is and
// how it is programmed. The AT90S chips program each byte at once and are
// modelled without busy times; the ATmega103 writes pages of 128 words,
// busy up to 56 ms after a page write and 112 ms after Chip Erase.
constexpr quint8 AtmelVendorCode = 0x1E;
constexpr ChipModel chipModels[] = {
    {"AT90S1200", 0x90, 0x01, 512, {}},
    {"AT90S2313", 0x91, 0x01, 1024, {}},
    {"AT90S2333", 0x91, 0x05, 1024, {}},
    {"AT90S4433", 0x92, 0x03, 2048, {}},
    {"AT90S8515", 0x93, 0x01, 4096, {}},
    {"AT90S8535", 0x93, 0x03, 4096, {}},
    {"ATmega103", 0x97, 0x01, 65536, {.pageWords = 128, .pageWriteBusyMs = 56, .eraseBusyMs = 112}},
};

// Chips of one family share a flash size per signature byte 1.
int flashWordsFor(quint8 signature1)
{
    for (const ChipModel &model : chipModels) {
        if (model.signature1 == signature1)
            return model.flashWords;
    }
    return 0;
}

// A chip is programmed as the model with its signature bytes 1 and 2.
SimChipProgramming programmingFor(quint8 signature1, quint8 signature2)
{
    for (const ChipModel &model : chipModels) {
        if (model.signature1 == signature1 && model.signature2 == signature2)
            return model.programming;
    }
    return {};
}

std::optional<SimChip> chipFor(const QString &name)
{
    for (const ChipModel &model : chipModels) {
        if (name.compare(QLatin1String(model.name), Qt::CaseInsensitive) == 0)
            return SimChip({AtmelVendorCode, model.signature1, model.signature2}, model.flashWords,
                           SimChip::Miso::Driven, model.programming);
    }
    if (name.compare(QLatin1String("nochip-high"), Qt::CaseInsensitive) == 0)
        return SimChip({0xFF, 0xFF, 0xFF}, 0, SimChip::Miso::StuckHigh);
    if (name.compare(QLatin1String("nochip-low"), Qt::CaseInsensitive) == 0)
        return SimChip({0x00, 0x00, 0x00}, 0, SimChip::Miso::StuckLow);

    static const QRegularExpression signatureName(QStringLiteral("^sig-([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = signatureName.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<quint8, 3> signature{};
    for (int i = 0; i < 3; ++i)
        signature[size_t(i)] = quint8(match.captured(i + 1).toUInt(nullptr, 16));
    return SimChip(signature, flashWordsFor(signature[1]), SimChip::Miso::Driven,
                   programmingFor(signature[1], signature[2]));
}

// Where chips keep their flash between runs, and show their lines to
// other processes: the files "NAME.flash" (each word low byte first),
// "NAME.reset" ("low" or "high") and "NAME.port" ("open" or "closed").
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

void loadFlash(SimChip &chip, const QString &base)
{
    QFile file(base + QStringLiteral(".flash"));
    if (!file.open(QIODevice::ReadOnly))
        return;  // a chip not seen before starts erased
    const QByteArray bytes = file.read(qint64(chip.flash().size()) * 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        chip.flash()[size_t(i / 2)] = quint16(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8);
}

void saveFlash(SimChip &chip, const QString &base)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(chip.flash().size()) * 2);
    for (const quint16 word : chip.flash())
        bytes.append(char(word & 0xFF)).append(char(word >> 8));
    writeChipFile(base + QStringLiteral(".flash"), bytes);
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
        loadFlash(*chip, base);
    auto shared = std::make_shared<SimChip>(std::move(*chip));
    registry().emplace(key, shared);
    return shared;
}

// The adapter lines wired to a simulated chip; with chip files, the
// port's state and RESET shown in them, and the flash saved whenever RESET
// is released.
class SimPort final : public Lines {
public:
    SimPort(std::shared_ptr<SimChip> chip, QString filesBase) : chip_(std::move(chip)), filesBase_(std::move(filesBase))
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

    void setDtr(bool on) override
    {
        if (reachesChip())
            chip_->setMosi(on);
    }
    void setRts(bool on) override
    {
        if (reachesChip())
            chip_->setSck(on);
        noteMiso();
    }
    void setBreak(bool on) override
    {
        if (!reachesChip())
            return;
        chip_->setReset(!on);
        noteMiso();
        if (on)
            show(".reset", "low");
        else
            showReleased();
    }
    bool cts() override
    {
        if (!reachesChip())
            return false;
        const bool now = chip_->miso();
        return ctsLagUs_ == 0 ? now : laggingCts();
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
        saveFlash(*chip_, filesBase_);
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
    quint32 ctsLagUs_ = 0;
    quint32 callCostUs_ = 0;
    std::deque<std::pair<quint64, bool>> misoChanges_;
    // Line operations until the adapter is out; until a test pulls it, more
    // than any run makes.
    quint64 operationsLeft_ = std::numeric_limits<quint64>::max();
    QString lostReason_;
};

} // namespace

std::unique_ptr<Lines> openSimulatedPort(const QString &chipName)
{
    std::shared_ptr<SimChip> chip = sharedChip(chipName);
    if (!chip)
        return nullptr;
    return std::make_unique<SimPort>(std::move(chip), chipFilesBase(chipName.toLower()));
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

void resetSimulatedChips()
{
    registry().clear();
}
