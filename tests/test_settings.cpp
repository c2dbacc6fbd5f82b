// The settings store: the load at the first activation and the save at
// every close, in a store of the test's own.

#include "app/form1.h"
#include "app/forms.h"
#include "app/settingnames.h"
#include "core/state.h"
#include "support/fixtures.h"
#include "support/readonlyplaces.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

using RawValues = QList<QPair<QString, QString>>;

// Every value a complete store holds, as a settings file writes it.
RawValues completeStore()
{
    using namespace SettingNames;
    return {{PosX, "300"},         {PosY, "310"},         {LastUsed, "01.01.24  12:00:00"},
            {LastFile, "/tmp/a.rom"}, {LastChip, "AT90S2313"}, {ComPort, "Com2"},
            {FlashWriteWait, "9"},  {ProgrammAll, "1"},    {MaxFFFF, "30"},
            {Author, "by someone"}, {AutomatikMode, "5"},  {OhneMeldung, "1"},
            {ProgramUsed, "7"}};
}

RawValues replaced(RawValues values, const QString &name, const QString &raw)
{
    for (auto &value : values) {
        if (value.first == name)
            value.second = raw;
    }
    values.removeIf([](const auto &value) { return value.second.isNull(); });
    return values;
}

QSettings storeView()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zandrel"),
                     QStringLiteral("Ferrowick"));
}

void activate()
{
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(Form1, &activation);
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void roundTripOfEveryValue();
    void firstStartWithNoStore();
    void missingValueStopsTheLoadThere();
    void handEditedStore_data();
    void handEditedStore();
    void storedNumbersNarrowAndBooleansSaveBackAsOne();
    void programUsedCountsUpRunAfterRun();
    void unwritableStoreAbandonsTheClose_data();
    void unwritableStoreAbandonsTheClose();

private:
    QString storeFile() const { return store_->filePath(QStringLiteral("Zandrel/Ferrowick.conf")); }
    QByteArray storedBytes() const;
    void writeStoreByHand(const RawValues &values);

    std::unique_ptr<QTemporaryDir> store_;
};

void SettingsTest::init()
{
    store_ = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_->path());
}

void SettingsTest::cleanup()
{
    store_.reset();
}

QByteArray SettingsTest::storedBytes() const
{
    QFile file(storeFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SettingsTest::writeStoreByHand(const RawValues &values)
{
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).path()));
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n");
    for (const auto &[name, raw] : values)
        file.write((name + u'=' + raw + u'\n').toUtf8());
}

void SettingsTest::roundTripOfEveryValue()
{
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    Form1->move(123, 45);
    state.ComPort = QStringLiteral("Com5");
    state.LastFile = QStringLiteral("/home/ä b, c.rom");
    state.ChipName = QStringLiteral("not found");
    state.AutomatikMode = 0x2A5;
    state.FlashWriteWait = 200;
    state.MaxFFFF = 7;
    state.ProgrammAll = true;
    state.OhneMeldung = true;
    state.ProgramUsed = 41;
    Form1->WriteRegistry();

    QSettings view = storeView();
    QStringList names;
    for (const auto &[name, raw] : completeStore())
        names << name;
    names.sort();
    QCOMPARE(view.childKeys(), names);
    QCOMPARE(view.value(SettingNames::LastChip).toString(), QStringLiteral("not found"));
    QCOMPARE(view.value(SettingNames::Author).toString(), state.Author);
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QVERIFY(view.value(SettingNames::LastUsed).toString().startsWith(today + QStringLiteral("  ")));
    const QByteArray text = storedBytes();
    for (const char *integer : {"\nPosX=123\n", "\nProgrammAll=1\n", "\nAutomatikMode=677\n", "\nFlashWriteWait=200\n"})
        QVERIFY2(text.contains(integer), integer);

    resetSharedState();
    Form1->move(0, 0);
    Form1->ReadRegistry();
    QCOMPARE(Form1->pos(), QPoint(123, 45));
    QCOMPARE(state.ComPort, QStringLiteral("Com5"));
    QCOMPARE(state.LastFile, QStringLiteral("/home/ä b, c.rom"));
    QCOMPARE(state.AutomatikMode, 0x2A5);
    QCOMPARE(state.FlashWriteWait, quint8(200));
    QCOMPARE(state.MaxFFFF, quint8(7));
    QVERIFY(state.ProgrammAll);
    QVERIFY(state.OhneMeldung);
    QCOMPARE(state.ProgramUsed, 42);
    QVERIFY(state.ChipName.isEmpty());  // saved only
}

void SettingsTest::firstStartWithNoStore()
{
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("Konnte Daten für 'PosX' nicht holen.")});
    QCOMPARE(Form1->windowTitle(), QStringLiteral("___"));
    QCOMPARE(state.MainBounds, QRect(0, 0, 0, 0));
    QCOMPARE(Form1->pos(), QPoint(200, 214));
    QCOMPARE(state.ComPort, QStringLiteral("Com1"));
    QCOMPARE(state.ProgramUsed, 0);

    // The close of that run makes the store, with "Program used" at 0.
    QVERIFY(Form1->close());
    QCOMPARE(storeView().value(SettingNames::ProgramUsed).toInt(), 0);
    QCOMPARE(storeView().childKeys().size(), 13);
}

void SettingsTest::missingValueStopsTheLoadThere()
{
    writeStoreByHand(replaced(completeStore(), SettingNames::AutomatikMode, QString()));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    QCOMPARE(program.messages.errors,
             QStringList{QStringLiteral("Konnte Daten für 'AutomatikMode' nicht holen.")});
    QCOMPARE(Form1->pos(), QPoint(300, 310));
    QCOMPARE(state.AutomatikMode, 0);
    QCOMPARE(state.FlashWriteWait, quint8(6));
    QCOMPARE(state.ComPort, QStringLiteral("Com1"));
    QCOMPARE(state.ProgramUsed, 0);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("___"));
}

void SettingsTest::handEditedStore_data()
{
    using namespace SettingNames;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("raw");  // null: the value is missing
    QTest::addColumn<QString>("error");

    QTest::newRow("complete") << PosX << "300" << QString();
    QTest::newRow("negative number") << AutomatikMode << "-1" << QString();
    QTest::newRow("blanks around a number") << PosY << " 310 " << QString();
    QTest::newRow("missing text") << ComPort << QString() << QString();
    QTest::newRow("missing integer") << OhneMeldung << QString()
                                     << "Konnte Daten für 'OhneMeldungÜberschreiben' nicht holen.";
    QTest::newRow("not a number") << FlashWriteWait << "abc" << "Ungültiger Datentyp für 'FlashWriteWait'";
    QTest::newRow("empty number") << MaxFFFF << "" << "Ungültiger Datentyp für 'MaxFFFF_is_end_of_programming'";
    QTest::newRow("fraction") << PosY << "1.5" << "Ungültiger Datentyp für 'PosY'";
    QTest::newRow("hexadecimal") << AutomatikMode << "0x10" << "Ungültiger Datentyp für 'AutomatikMode'";
    QTest::newRow("beyond 32 bits") << ProgramUsed << "4294967296" << "Ungültiger Datentyp für 'Program used'";
    QTest::newRow("list for a text") << ComPort << "Com1, Com2" << "Ungültiger Datentyp für 'ComPort'";
    QTest::newRow("bytes for a text") << LastFile << "@ByteArray(a.rom)" << "Ungültiger Datentyp für 'LastFile'";
}

void SettingsTest::handEditedStore()
{
    QFETCH(QString, name);
    QFETCH(QString, raw);
    QFETCH(QString, error);
    writeStoreByHand(replaced(completeStore(), name, raw));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    QCOMPARE(program.messages.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(state.ProgramUsed, error.isEmpty() ? 8 : 0);
}

void SettingsTest::storedNumbersNarrowAndBooleansSaveBackAsOne()
{
    RawValues values = replaced(completeStore(), SettingNames::FlashWriteWait, QStringLiteral("300"));
    values = replaced(values, SettingNames::MaxFFFF, QStringLiteral("256"));
    values = replaced(values, SettingNames::ProgrammAll, QStringLiteral("5"));
    values = replaced(values, SettingNames::OhneMeldung, QStringLiteral("0"));
    values = replaced(values, SettingNames::ComPort, QString());
    values = replaced(values, SettingNames::LastFile, QStringLiteral("\"a.rom\\0b.rom\""));
    writeStoreByHand(values);
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    Form1->ReadRegistry();
    QCOMPARE(state.FlashWriteWait, quint8(44));
    QCOMPARE(state.MaxFFFF, quint8(0));
    QVERIFY(state.ProgrammAll);
    QVERIFY(!state.OhneMeldung);
    QCOMPARE(state.ComPort, QString());
    QCOMPARE(state.LastFile, QStringLiteral("a.rom"));

    Form1->WriteRegistry();
    QCOMPARE(storeView().value(SettingNames::ProgrammAll).toInt(), 1);
    QCOMPARE(storeView().value(SettingNames::FlashWriteWait).toInt(), 44);
}

void SettingsTest::programUsedCountsUpRunAfterRun()
{
    for (int run = 0; run < 3; ++run) {
        ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
        activate();
        QCOMPARE(program.messages.errors.size(), run == 0 ? 1 : 0);
        QVERIFY(Form1->close());
        QCOMPARE(storeView().value(SettingNames::ProgramUsed).toInt(), run);
    }
}

void SettingsTest::unwritableStoreAbandonsTheClose_data()
{
    QTest::addColumn<bool>("fileOnly");
    QTest::newRow("directory without write permission") << false;
    QTest::newRow("file without write permission") << true;
}

void SettingsTest::unwritableStoreAbandonsTheClose()
{
    QFETCH(bool, fileOnly);
    if (fileOnly) {
        if (::geteuid() == 0)
            QSKIP("root writes a file without write permission all the same");
        writeStoreByHand(completeStore());
        QFile::setPermissions(storeFile(), QFileDevice::ReadOwner);
    } else {
        const QString directory = unwritableDirectory(*store_);
        if (directory.isEmpty())
            QSKIP("this system has no directory that refuses new files");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory + QStringLiteral("/store"));
    }
    const QByteArray storedBefore = storedBytes();
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    program.messages.errors.clear();
    Form1->show();

    QVERIFY(!Form1->close());
    QVERIFY(Form1->isVisible());
    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("Konnte Daten für 'PosX' nicht setzen.")});
    QCOMPARE(storedBytes(), storedBefore);
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
