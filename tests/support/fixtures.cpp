#include "support/fixtures.h"

#include "core/state.h"
#include "link/simulatedchips.h"
#include "sim/simport.h"
#include "window/forms.h"

#include <QSettings>

FakeTicks::FakeTicks(quint32 start, quint32 stepPerReading) : now(start), step(stepPerReading) {}

quint32 FakeTicks::read()
{
    ++readings;
    const quint32 reading = now;
    now += step;
    return reading;
}

ProgramFixture::ProgramFixture(SettingsStoreChoice store)
{
    if (store == FreshSettingsStore)
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    resetSimulatedChips();
    useChipTableForSimulatedChips();
    resetSharedState();
    createForms();
}

ProgramFixture::~ProgramFixture()
{
    destroyForms();
    resetSharedState();
}

QSettings storeView()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zandrel"),
                     QStringLiteral("Ferrowick"));
}

TableChipsFixture::TableChipsFixture()
{
    resetSimulatedChips();
    useChipTableForSimulatedChips();
}
