// The main window's settings load and save.

#include "core/errors.h"
#include "core/lines.h"
#include "core/state.h"
#include "session/settingnames.h"
#include "session/settingsstore.h"
#include "window/form1.h"
#include "window/windowplacement.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <limits>
#include <optional>
#include <utility>

namespace {

// Reads value after value. A value that cannot be read keeps the value in
// effect and the load goes on with the next one; the first failure is kept
// for the error box.
class SettingsLoad {
public:
    explicit SettingsLoad(const SettingsStore &store) : store_(store) {}

    template <typename Apply>
    void integer(const QString &name, Apply apply)
    {
        attempt(name, [&] { apply(store_.readInteger(name)); });
    }
    template <typename Apply>
    void byte(const QString &name, Apply apply)
    {
        attempt(name, [&] { apply(quint8(store_.readInteger(name, 0, 255))); });
    }
    template <typename Apply>
    void ranged(const QString &name, qint32 lowest, qint32 highest, Apply apply)
    {
        attempt(name, [&] { apply(store_.readInteger(name, lowest, highest)); });
    }
    template <typename Apply>
    void text(const QString &name, Apply apply)
    {
        attempt(name, [&] { apply(store_.readString(name)); });
    }
    template <typename Apply>
    void path(const QString &name, Apply apply)
    {
        attempt(name, [&] { apply(store_.readPath(name)); });
    }

    QStringList unread;
    std::optional<PlatformError> failure;

private:
    template <typename Read>
    void attempt(const QString &name, Read read)
    {
        try {
            read();
        } catch (const PlatformError &error) {
            unread << name;
            if (!failure)
                failure = error;
        }
    }

    const SettingsStore &store_;
};

// The values the load takes into the shared state, the position aside: a
// save keeps the stored text of those among them the load could not read.
QStringList loadedNames()
{
    using namespace SettingNames;
    return {AutomatikMode, FlashWriteWait, LastFile,    ComPort,   ProgrammAll,
            MaxFFFF,       OhneMeldung,    ProgramUsed, LineDelay, JobLockMode};
}

// Every value a save writes, in the order it writes them: the shared
// state's, the chip found last and the window's place and size.
QList<std::pair<QString, QVariant>> savedValues(const SharedState &from, const QString &chipName, const QRect &place)
{
    using namespace SettingNames;
    return {{PosX, place.x()},
            {PosY, place.y()},
            {Width, place.width()},
            {Height, place.height()},
            {LastUsed, lastUsedText()},
            {LastFile, from.LastFile},
            {LastChip, chipName},
            {ComPort, from.ComPort},
            {FlashWriteWait, int(from.FlashWriteWait)},
            {ProgrammAll, from.ProgrammAll ? 1 : 0},
            {MaxFFFF, int(from.MaxFFFF)},
            {Author, from.Author},
            {AutomatikMode, from.AutomatikMode},
            {OhneMeldung, from.OhneMeldung ? 1 : 0},
            {ProgramUsed, from.ProgramUsed},
            {LineDelay, int(from.LineDelay)},
            {JobLockMode, from.JobLockMode}};
}

// What a save would write of the loaded values among `names`.
QHash<QString, QVariant> savedOf(const QStringList &names, const SharedState &from, const QString &chipName,
                                 const QRect &place)
{
    const QStringList loaded = loadedNames();
    QHash<QString, QVariant> saved;
    for (const auto &[name, value] : savedValues(from, chipName, place)) {
        if (names.contains(name) && loaded.contains(name))
            saved.insert(name, value);
    }
    return saved;
}

// The screens' available areas.
QList<QRect> screenAreas()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    return screens;
}

}  // namespace

void TForm1::usePortForThisRun(const QString &port)
{
    portAsLoaded_ = state.ComPort;  // the start value, until a load
    portForThisRun_ = port;
    state.ComPort = port;
}

void TForm1::ReadRegistry()
{
    // The load starts from the port it would store, not the one given for
    // this run: a first start, which finds nothing stored, keeps the start
    // value for its close to store.
    if (portForThisRun_)
        state.ComPort = portAsLoaded_;
    // A port given for this run replaces the stored one once it is loaded,
    // whatever else the load finds.
    const auto takePortForThisRun = qScopeGuard([this] {
        portAsLoaded_ = state.ComPort;
        if (portForThisRun_)
            state.ComPort = *portForThisRun_;
    });
    const SettingsStore store;
    // The very first start finds no store at all: the start values stay.
    if (store.isEmpty()) {
        unreadSettings_.emplace();
        placeOnScreen(pos());
        return;
    }

    SettingsLoad load(store);
    QPoint position = pos();
    load.integer(SettingNames::PosX, [&](qint32 left) { position.setX(left); });
    load.integer(SettingNames::PosY, [&](qint32 top) { position.setY(top); });
    // Stored by later versions only: a store without it keeps the size.
    QSize stored = size();
    if (store.contains(SettingNames::Width))
        load.integer(SettingNames::Width, [&](qint32 width) { stored.setWidth(width); });
    if (store.contains(SettingNames::Height))
        load.integer(SettingNames::Height, [&](qint32 height) { stored.setHeight(height); });
    resize(fittedToScreen(stored, minimumSize(), frameGeometry().size() - size(), position, screenAreas()));
    placeOnScreen(position);
    load.integer(SettingNames::AutomatikMode, [](qint32 word) { state.AutomatikMode = word; });
    load.byte(SettingNames::FlashWriteWait, [](quint8 wait) { state.FlashWriteWait = wait; });
    load.text(SettingNames::LastFile, [](const QString &file) { state.LastFile = file; });
    load.path(SettingNames::ComPort, [](const QString &port) { state.ComPort = port; });
    load.integer(SettingNames::ProgrammAll, [](qint32 all) { state.ProgrammAll = all != 0; });
    load.byte(SettingNames::MaxFFFF, [](quint8 count) { state.MaxFFFF = count; });
    load.integer(SettingNames::OhneMeldung, [](qint32 quiet) { state.OhneMeldung = quiet != 0; });
    // Stored by later versions only: a store without it is no fault.
    if (store.contains(SettingNames::LineDelay)) {
        load.ranged(SettingNames::LineDelay, 0, qint32(MaxLineDelayUs),
                    [](qint32 delay) { state.LineDelay = quint32(delay); });
    }
    if (store.contains(SettingNames::JobLockMode))
        load.ranged(SettingNames::JobLockMode, 0, 3, [](qint32 mode) { state.JobLockMode = mode; });
    load.integer(SettingNames::ProgramUsed, [](qint32 used) {
        // The count stops at its largest value rather than turning negative.
        state.ProgramUsed = used < std::numeric_limits<qint32>::max() ? used + 1 : used;
    });

    unreadSettings_ = savedOf(load.unread, state, ChipName(), QRect(pos(), size()));
    if (load.failure)
        throw *load.failure;
}

void TForm1::WriteRegistry()
{
    SettingsStore store;
    // Before the first load nothing stored has been read: every loaded value
    // counts as unread, with its start value.
    const QHash<QString, QVariant> unread = unreadSettings_
                                              ? *unreadSettings_
                                              : savedOf(loadedNames(), SharedState(), QString(), QRect(pos(), size()));

    for (auto [name, value] : savedValues(state, ChipName(), QRect(pos(), size()))) {
        // The port given for this run is not stored; one chosen in "Ports"
        // during the run is.
        if (name == SettingNames::ComPort && portForThisRun_ && value.toString() == *portForThisRun_)
            value = portAsLoaded_;
        // A stored value that could not be read keeps its stored text, unless
        // it was set during the run.
        const auto unreadValue = unread.constFind(name);
        if (unreadValue != unread.constEnd() && *unreadValue == value && store.contains(name))
            continue;
        if (value.typeId() == QMetaType::Int)
            store.writeInteger(name, value.toInt());
        else
            store.writeString(name, value.toString());
    }
}

void TForm1::placeOnScreen(const QPoint &position)
{
    const QRect frame = frameGeometry();
    // The title bar is the frame above the client area; the menu bar takes
    // what the window has above its designed client area.
    const int titleAndMenu = geometry().top() - frame.top() + minimumHeight() - ClientHeight;
    move(placedOnScreens(position, frame.size(), titleAndMenu, screenAreas()));
}
