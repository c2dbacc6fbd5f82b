// The main window's settings load and save.

#include "app/form1.h"
#include "app/settingnames.h"
#include "app/settingsstore.h"
#include "core/state.h"

void TForm1::ReadRegistry()
{
    const SettingsStore store;
    // Each value takes effect at once: a failure later on keeps the earlier ones.
    move(store.readInteger(SettingNames::PosX), y());
    move(x(), store.readInteger(SettingNames::PosY));
    state.AutomatikMode = store.readInteger(SettingNames::AutomatikMode);
    state.FlashWriteWait = quint8(store.readInteger(SettingNames::FlashWriteWait));
    state.LastFile = store.readString(SettingNames::LastFile);
    state.ComPort = store.readString(SettingNames::ComPort);
    state.ProgrammAll = store.readInteger(SettingNames::ProgrammAll) != 0;
    state.MaxFFFF = quint8(store.readInteger(SettingNames::MaxFFFF));
    state.OhneMeldung = store.readInteger(SettingNames::OhneMeldung) != 0;
    state.ProgramUsed = store.readInteger(SettingNames::ProgramUsed);
    ++state.ProgramUsed;
}

void TForm1::WriteRegistry()
{
    SettingsStore store;
    store.writeInteger(SettingNames::PosX, x());
    store.writeInteger(SettingNames::PosY, y());
    store.writeString(SettingNames::LastUsed, lastUsedText());
    store.writeString(SettingNames::LastFile, state.LastFile);
    store.writeString(SettingNames::LastChip, state.ChipName);
    store.writeString(SettingNames::ComPort, state.ComPort);
    store.writeInteger(SettingNames::FlashWriteWait, state.FlashWriteWait);
    store.writeInteger(SettingNames::ProgrammAll, state.ProgrammAll ? 1 : 0);
    store.writeInteger(SettingNames::MaxFFFF, state.MaxFFFF);
    store.writeString(SettingNames::Author, state.Author);
    store.writeInteger(SettingNames::AutomatikMode, state.AutomatikMode);
    store.writeInteger(SettingNames::OhneMeldung, state.OhneMeldung ? 1 : 0);
    store.writeInteger(SettingNames::ProgramUsed, state.ProgramUsed);
}
