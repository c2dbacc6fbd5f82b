#include "support/fixtures.h"

#include "app/forms.h"
#include "core/state.h"
#include "core/delay.h"
#include "sim/simport.h"

#include <QSettings>

FakeTicks::FakeTicks(quint32 start, quint32 stepPerReading) : now(start), step(stepPerReading)
{
    setTickSource([this] {
        ++readings;
        const quint32 reading = now;
        now += step;
        return reading;
    });
}

FakeTicks::~FakeTicks()
{
    setTickSource({});
}

ProgramFixture::ProgramFixture(SettingsStoreChoice store)
{
    if (store == FreshSettingsStore)
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    resetSimulatedChips();
    resetSharedState();
    setMessages(&messages);
    setFileDialogs(&dialogs);
    createForms();
}

ProgramFixture::~ProgramFixture()
{
    destroyForms();
    resetSharedState();
    setMessages(nullptr);
    setFileDialogs(nullptr);
}
