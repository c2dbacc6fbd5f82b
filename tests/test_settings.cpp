// The settings store: the load at the first activation and the save at
// every close, in a store of the test's own.

#include "core/state.h"
#include "dialogs/form2.h"
#include "dialogs/form4.h"
#include "link/chipid.h"
#include "session/chipsession.h"
#include "session/settingnames.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "support/readonlyplaces.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/windowplacement.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using RawValues = QList<QPair<QString, QString>>;
using Texts = QMap<QString, QString>;

// Every value a complete store holds, as a settings file writes it.
RawValues completeStore()
{
    using namespace SettingNames;
    // Seventeen values, so a store that is read back holds exactly 17 keys. ProgramUsed is "7"
    // here and "8" in completeStoreLoaded(), because loading counts the run. LastUsed, LastChip
    // and Author are written on close but are not among the values loadedNow() compares.
    return {{PosX, "100"},
            {PosY, "110"},
            {Width, "590"},
            {Height, "330"},
            {LastUsed, "01.01.24  12:00:00"},
            {LastFile, "/tmp/a.rom"},
            {LastChip, "AT90S2313"},
            {ComPort, "Com2"},
            {FlashWriteWait, "9"},
            {ProgrammAll, "1"},
            {MaxFFFF, "30"},
            {Author, "by someone"},
            {AutomatikMode, "133"},
            {OhneMeldung, "1"},
            {ProgramUsed, "7"},
            {LineDelay, "250"},
            {JobLockMode, "2"}};
}

// The loaded values of completeStore() as the program holds them after the load.
Texts completeStoreLoaded()
{
    using namespace SettingNames;
    // Has the same 14 keys as loadedNow(), so QCOMPARE of the two maps checks every loaded value
    // at once. A test row overrides only the one name it edited.
    return {{PosX, "100"},          {PosY, "110"},         {Width, "590"},           {Height, "330"},
            {AutomatikMode, "133"}, {FlashWriteWait, "9"}, {LastFile, "/tmp/a.rom"}, {ComPort, "Com2"},
            {ProgrammAll, "1"},     {MaxFFFF, "30"},       {OhneMeldung, "1"},       {ProgramUsed, "8"},
            {LineDelay, "250"},     {JobLockMode, "2"}};
}

// The loaded values as the program holds them now.
Texts loadedNow()
{
    using namespace SettingNames;
    // Booleans become "1" or "0" so that they compare equal to the raw text a complete store
    // holds.
    const auto flag = [](bool on) { return QString::number(on ? 1 : 0); };
    // Reads the window geometry from Form1 and everything else from the shared state. A value that
    // failed to load therefore shows up here as its start value, such as "200" for PosX.
    return {{PosX, QString::number(Form1->x())},
            {PosY, QString::number(Form1->y())},
            {Width, QString::number(Form1->width())},
            {Height, QString::number(Form1->height())},
            {AutomatikMode, QString::number(state.AutomatikMode)},
            {FlashWriteWait, QString::number(state.FlashWriteWait)},
            {LastFile, state.LastFile},
            {ComPort, state.ComPort},
            {ProgrammAll, flag(state.ProgrammAll)},
            {MaxFFFF, QString::number(state.MaxFFFF)},
            {OhneMeldung, flag(state.OhneMeldung)},
            {ProgramUsed, QString::number(state.ProgramUsed)},
            {LineDelay, QString::number(state.LineDelay)},
            {JobLockMode, QString::number(state.JobLockMode)}};
}

// Works on a copy, so completeStore() is never changed. A null raw removes the entry, which stands
// for a value missing from the file. For example, replaced(completeStore(), Width, QString())
// gives 16 entries. An empty but non-null "" stays and is written as "MaxFFFF=".
RawValues replaced(RawValues values, const QString &name, const QString &raw)
{
    for (auto &value : values) {
        if (value.first == name)
            value.second = raw;
    }
    // Only entries set to null by this call are removed, because no entry of completeStore() is
    // null.
    values.removeIf([](const auto &value) { return value.second.isNull(); });
    return values;
}

// Sends the activation event straight to Form1 without showing it. This triggers the program's
// load, which the tests then observe through state and the error list.
void activate()
{
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(Form1, &activation);
}

// The expected texts must match the program's message boxes character for character. The error
// lists are compared as whole QStringLists, and the window runs in German.
QString notFetched(const QString &name)
{
    return QStringLiteral("Konnte Daten für '%1' nicht holen.").arg(name);
}

QString wrongType(const QString &name)
{
    return QStringLiteral("Ungültiger Datentyp für '%1'").arg(name);
}

QString outOfRange(const QString &name)
{
    // Used for the fields whose valid range is 0 to 255: MaxFFFF and FlashWriteWait.
    return QStringLiteral("Der Wert für '%1' muss zwischen 0 und 255 liegen.").arg(name);
}

// How the user changes a value during the run, through its dialog.
enum class UserChange { None, WriteWaitTo9, PortToCom3 };

// Opens a modal dialog through driveModal. The first lambda opens the dialog from the menu
// handler, and the second fills it in and confirms while it is open. UserChange::None touches
// nothing.
void change(UserChange userChange)
{
    if (userChange == UserChange::WriteWaitTo9) {
        QVERIFY(driveModal(
            Form4, [] { Form1->AutoMode1Click(); },
            [] {
                // The rows that use WriteWaitTo9 expect FlashWriteWait to be saved as "9" after
                // this dialog is confirmed.
                Form4->Edit3->setText(QStringLiteral("9"));
                Form4->BitBtn1->click();
            }));
    } else if (userChange == UserChange::PortToCom3) {
        QVERIFY(driveModal(
            Form2, [] { Form1->Port1Click(); },
            [] {
                // The rows that use PortToCom3 expect ComPort to be saved as "Com3".
                Form2->Com3->setChecked(true);
                Form2->ok->click();
            }));
    }
}

// Runs one case of this test program again as the user "nobody": root
// passes every permission check, so a case about permissions needs an
// ordinary user.
void runAsOrdinaryUser(const QString &testCase)
{
    // A missing user skips the case instead of failing it, because the permission check cannot be
    // run without an ordinary user.
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("this system has no user 'nobody'");
    // The ids are copied out now because the lambda runs in the child after fork, and getpwnam's
    // result lives in a static buffer.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. Supplementary groups and the gid must be dropped
    // while still root, since after setuid the process may no longer change them. Any failure
    // exits with 125, and the exit-code check below reports that together with the output.
    child.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
    });
    // The argument "function:tag" makes QtTest run only that one data row in the child.
    child.start(QCoreApplication::applicationFilePath(), {testCase});
    if (!child.waitForStarted())
        QSKIP("the user 'nobody' cannot run this test program here");
    QVERIFY(child.waitForFinished());
    const QByteArray output = child.readAll();
    // Merged channels put the child's stdout and stderr into this one buffer, so any failure
    // message carries the whole log.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // section(':', 0, 0) keeps only the function name, for example
    // "unwritableStoreClosesAfterOneError". QtTest prints the PASS line as
    // "SettingsTest::function(tag)", so the prefix is enough to match.
    QVERIFY2(output.contains("PASS   : SettingsTest::" + testCase.section(u':', 0, 0).toUtf8()), output.constData());
    // A skip in the child still exits with 0. This check makes sure the row really ran instead of
    // being skipped there.
    QVERIFY2(output.contains(" 0 failed, 0 skipped"), output.constData());
}

}  // namespace

// Needed so that UserChange can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(UserChange)

class SettingsTest : public QObject {
    Q_OBJECT
    // The window runs in German, whose texts these errors were specified in.
    WindowLanguage german_{germanLocale()};

private slots:
    // QtTest calls init before each test function and before each data row, so every row starts
    // with an empty store of its own.
    void init();
    // Deletes the temporary directory and every store file written in it.
    void cleanup();

    void roundTripOfEveryValue();
    void firstStartWithNoStore();
    void handEditedValue_data();
    void handEditedValue();
    void oneBoxNamesTheFirstOfSeveralBadValues();
    void saveAfterFailedLoad_data();
    void saveAfterFailedLoad();
    void closeBeforeTheLoadKeepsTheStore();
    void booleansSaveBackAsOneAndTextsStopAtZero();
    void programUsedCountsUpRunAfterRun();
    void programUsedStopsAtItsLargestValue();
    void storedPositionIsPlacedOnScreen_data();
    void storedPositionIsPlacedOnScreen();
    void storedSizeFitsTheScreen_data();
    void storedSizeFitsTheScreen();
    void dialogsFollowThePlacedWindow();
    void placementOverSeveralScreens_data();
    void placementOverSeveralScreens();
    void sizeOverSeveralScreens_data();
    void sizeOverSeveralScreens();
    void unwritableStoreClosesAfterOneError_data();
    void unwritableStoreClosesAfterOneError();

private:
    // Where the tests expect the program's store to live under the redirected path. If the program
    // used another path, hand-written stores would go unread and storedBytes() would return empty
    // bytes.
    QString storeFile() const { return store_->filePath(QStringLiteral("Zandrel/Ferrowick.conf")); }
    QByteArray storedBytes() const;
    void writeStoreByHand(const RawValues &values);

    // Held by pointer so that init() can replace the directory for each row. Replacing or
    // resetting it deletes the old directory with its contents.
    std::unique_ptr<QTemporaryDir> store_;
};

void SettingsTest::init()
{
    // Assigning a new directory deletes any directory left over from before.
    store_ = std::make_unique<QTemporaryDir>();
    // On this POSIX build the native format is an INI file. Every QSettings made in the user scope
    // from here on, the program's included, reads and writes under the temporary directory.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_->path());
}

void SettingsTest::cleanup()
{
    store_.reset();
}

QByteArray SettingsTest::storedBytes() const
{
    QFile file(storeFile());
    // A file that is missing or unreadable gives empty bytes, so "no store" and "empty store"
    // compare equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SettingsTest::writeStoreByHand(const RawValues &values)
{
    // The temporary directory starts empty, so the parent directory of the store file has to be
    // made first.
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).path()));
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Writing under [General] puts the keys at the top level, where the program and
    // storeView().childKeys() find them.
    file.write("[General]\n");
    // Raw text is written without escaping. The INI reader's own rules for quotes, commas (which
    // make lists), @ByteArray and backslash escapes therefore apply to each row's raw value.
    for (const auto &[name, raw] : values)
        file.write((name + u'=' + raw + u'\n').toUtf8());
}

void SettingsTest::roundTripOfEveryValue()
{
    // Round trip: every value is set by hand, written, checked in the file, then cleared and read
    // back.
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    Form1->move(123, 45);
    Form1->resize(650, 400);
    state.ComPort = QStringLiteral("Com5");
    state.LastFile = QStringLiteral("/home/ä b, c.rom");
    // A chip named "not found" is written as LastChip, which the check below reads back from the
    // store.
    ChipIdentity notFound;
    notFound.name = QStringLiteral("not found");
    Form1->session().setChip(notFound);
    // 0x2A5 is 677, the number expected in the file text below.
    state.AutomatikMode = 0x2A5;
    // 200 fits FlashWriteWait's range of 0 to 255.
    state.FlashWriteWait = 200;
    state.MaxFFFF = 7;
    state.ProgrammAll = true;
    state.OhneMeldung = true;
    state.ProgramUsed = 41;
    state.LineDelay = 2000;
    Form1->WriteRegistry();

    QSettings view = storeView();
    QStringList names;
    // The expected names are sorted, as childKeys() returns them. The store must hold exactly the
    // 17 names of completeStore(), with none missing and none extra.
    for (const auto &[name, raw] : completeStore())
        names << name;
    names.sort();
    QCOMPARE(view.childKeys(), names);
    QCOMPARE(view.value(SettingNames::LastChip).toString(), QStringLiteral("not found"));
    QCOMPARE(view.value(SettingNames::Author).toString(), state.Author);
    // LastUsed starts with today's short date and then two blanks, as in completeStore()'s
    // "01.01.24  12:00:00".
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QVERIFY(view.value(SettingNames::LastUsed).toString().startsWith(today + QStringLiteral("  ")));
    const QByteArray text = storedBytes();
    // Checks that integers are written as bare numbers in the file text. The surrounding newlines
    // keep "PosX=123" from matching a longer line such as "PosX=1234".
    for (const char *integer : {"\nPosX=123\n", "\nProgrammAll=1\n", "\nAutomatikMode=677\n", "\nFlashWriteWait=200\n"})
        QVERIFY2(text.contains(integer), integer);

    // After the shared state is reset, another chip is placed in the window. The read must not
    // replace it with the stored LastChip.
    resetSharedState();
    setWindowChip(0x3FF, QStringLiteral("AT90S2313"));
    Form1->move(0, 0);
    // The window is moved and shrunk first, so that the position and size compared below can only
    // have come from the store.
    Form1->resize(Form1->minimumSize());
    Form1->ReadRegistry();
    QCOMPARE(Form1->pos(), QPoint(123, 45));
    QCOMPARE(Form1->size(), QSize(650, 400));
    QCOMPARE(state.ComPort, QStringLiteral("Com5"));
    QCOMPARE(state.LastFile, QStringLiteral("/home/ä b, c.rom"));
    QCOMPARE(state.AutomatikMode, 0x2A5);
    QCOMPARE(state.FlashWriteWait, quint8(200));
    QCOMPARE(state.MaxFFFF, quint8(7));
    QVERIFY(state.ProgrammAll);
    QVERIFY(state.OhneMeldung);
    // 41 was written, and the read counts this run, giving 42.
    QCOMPARE(state.ProgramUsed, 42);
    QCOMPARE(state.LineDelay, 2000u);
    QCOMPARE(Form1->ChipName(), QStringLiteral("AT90S2313"));  // saved only
}

// No store at all is no error: the start values stay and the first close
// makes the store, with "Program used" at 0.
void SettingsTest::firstStartWithNoStore()
{
    // No hand-written store exists in this test, so the load finds nothing at all.
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    QCOMPARE(program.messages.errors, QStringList());
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    QVERIFY(!Form1->Chip1->isEnabled());  // the commands follow the closed port
    // (200, 214) is the window's start position. The same values appear as the fallbacks "200" and
    // "214" in the rows below.
    QCOMPARE(Form1->pos(), QPoint(200, 214));
    QCOMPARE(state.ProgramUsed, 0);

    QVERIFY(Form1->close());
    // All 17 values are written even though nothing was loaded.
    QCOMPARE(storeView().childKeys().size(), 17);
    QCOMPARE(storeView().value(SettingNames::ProgramUsed).toInt(), 0);
    // Com1 is the start port, written as is.
    QCOMPARE(storeView().value(SettingNames::ComPort).toString(), QStringLiteral("Com1"));
}

// One value of a complete store as edited by hand: what the program holds
// of it after the load, and the error box. Every other value loads all the
// same, a failed one keeps its start value.
void SettingsTest::handEditedValue_data()
{
    using namespace SettingNames;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("raw");  // null: the value is missing
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("error");

    // One character below PATH_MAX is the longest port name that loads. Exactly PATH_MAX is
    // refused with a notFetched box and leaves Com1 in place.
    const QString longest = QString(PATH_MAX - 1, u'x');
    const QString tooLong = QString(PATH_MAX, u'x');
    // 1 << 20 is 1048576 characters, far beyond the limit.
    const QString megabyte = QString(1 << 20, u'x');

    // Baseline row: the value is written unchanged, so nothing differs from completeStoreLoaded().
    QTest::newRow("complete") << PosX << "100"
                              << "100" << QString();
    QTest::newRow("negative number") << AutomatikMode << "-1"
                                     << "-1" << QString();
    // Blanks around a number are trimmed, so " 110 " loads as 110.
    QTest::newRow("blanks around a number") << PosY << " 110 "
                                            << "110" << QString();
    QTest::newRow("largest 32-bit") << AutomatikMode << "2147483647"
                                    << "2147483647" << QString();
    QTest::newRow("smallest 32-bit") << AutomatikMode << "-2147483648"
                                     << "-2147483648" << QString();
    // A missing text is no error and loads as empty. A missing integer gives a notFetched box and
    // keeps its start value.
    QTest::newRow("missing text reads empty") << ComPort << QString() << "" << QString();
    QTest::newRow("missing integer") << OhneMeldung << QString() << "0" << notFetched(OhneMeldung);
    QTest::newRow("missing position") << PosX << QString() << "200" << notFetched(PosX);
    // An earlier version stored no size: the designed one, and no error.
    QTest::newRow("missing width") << Width << QString() << "570" << QString();
    QTest::newRow("missing height") << Height << QString() << "314" << QString();
    QTest::newRow("width not a number") << Width << "wide"
                                        << "570" << wrongType(Width);
    // The start values used as fallbacks are FlashWriteWait 6, MaxFFFF 20, PosY 214, AutomatikMode
    // 0, ProgrammAll 0 and Width 570.
    QTest::newRow("not a number") << FlashWriteWait << "abc"
                                  << "6" << wrongType(FlashWriteWait);
    QTest::newRow("empty number") << MaxFFFF << ""
                                  << "20" << wrongType(MaxFFFF);
    QTest::newRow("fraction") << PosY << "1.5"
                              << "214" << wrongType(PosY);
    // Only decimal is read, so "0x10" is a wrong type, while "-1" in the row above loads for the
    // same field.
    QTest::newRow("hexadecimal") << AutomatikMode << "0x10"
                                 << "0" << wrongType(AutomatikMode);
    // An unquoted comma makes the INI reader give a list, which is a wrong type for a number.
    QTest::newRow("list for a number") << ProgrammAll << "1,0"
                                       << "0" << wrongType(ProgrammAll);
    // The @ByteArray prefix makes the INI reader give bytes instead of a string, so the text field
    // reports a wrong type.
    QTest::newRow("bytes for a text") << LastFile << "@ByteArray(a.rom)"
                                      << "" << wrongType(LastFile);
    // 4294967296 is 2^32, one beyond the 32-bit unsigned range. The count falls back to 0 and is
    // not counted up.
    QTest::newRow("beyond 32 bits") << ProgramUsed << "4294967296"
                                    << "0" << notFetched(ProgramUsed);
    // -2147483649 is one below the smallest 32-bit value.
    QTest::newRow("below 32 bits") << AutomatikMode << "-2147483649"
                                   << "0" << notFetched(AutomatikMode);
    QTest::newRow("beyond 64 bits") << PosX << "99999999999999999999"
                                    << "200" << notFetched(PosX);
    // At 2147483647 the count does not go one higher, as shown across two runs in
    // programUsedStopsAtItsLargestValue.
    QTest::newRow("count at its largest") << ProgramUsed << "2147483647"
                                          << "2147483647" << QString();
    QTest::newRow("end trigger 0") << MaxFFFF << "0"
                                   << "0" << QString();
    QTest::newRow("end trigger 255") << MaxFFFF << "255"
                                     << "255" << QString();
    // 256 is one beyond the 0 to 255 range, so MaxFFFF keeps its start value of 20 and an
    // out-of-range box names it.
    QTest::newRow("end trigger 256") << MaxFFFF << "256"
                                     << "20" << outOfRange(MaxFFFF);
    QTest::newRow("write wait 255") << FlashWriteWait << "255"
                                    << "255" << QString();
    QTest::newRow("write wait 300") << FlashWriteWait << "300"
                                    << "6" << outOfRange(FlashWriteWait);
    // FlashWriteWait refuses -1 as out of range, while AutomatikMode accepts -1.
    QTest::newRow("write wait -1") << FlashWriteWait << "-1"
                                   << "6" << outOfRange(FlashWriteWait);
    // The comma makes the reader give a list, but a text field must still load exactly as it was
    // written.
    QTest::newRow("comma in a file name") << LastFile << "/tmp/a,b.rom"
                                          << "/tmp/a,b.rom" << QString();
    QTest::newRow("blanks around commas") << LastFile << "/tmp/a , b,  c.rom"
                                          << "/tmp/a , b,  c.rom" << QString();
    QTest::newRow("comma at the end") << LastFile << "a.rom,"
                                      << "a.rom," << QString();
    QTest::newRow("list for a port") << ComPort << "Com1, Com2"
                                     << "Com1, Com2" << QString();
    // Quotes are the file's own syntax: the pieces are joined as the file writes lists.
    QTest::newRow("quoted pieces") << LastFile << "\"x, y\",z"
                                   << "x, y, z" << QString();
    // The port column holds the whole text, so the row compares all PATH_MAX - 1 characters.
    QTest::newRow("port name at the path limit") << ComPort << longest << longest << QString();
    QTest::newRow("port name beyond the path limit") << ComPort << tooLong << "Com1" << notFetched(ComPort);
    QTest::newRow("port name of a megabyte") << ComPort << megabyte << "Com1" << notFetched(ComPort);
}

void SettingsTest::handEditedValue()
{
    QFETCH(QString, name);
    QFETCH(QString, raw);
    QFETCH(QString, loaded);
    QFETCH(QString, error);
    // The store is written before the fixture starts, so the program finds it at its first
    // activation.
    writeStoreByHand(replaced(completeStore(), name, raw));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    // Each row expects at most one error box, or none when its error column is empty.
    QCOMPARE(program.messages.errors, error.isEmpty() ? QStringList() : QStringList{error});
    Texts expected = completeStoreLoaded();
    // Only the edited name differs from a complete load; every other value must load as usual.
    expected[name] = loaded;
    QCOMPARE(loadedNow(), expected);
    // The window is made ready whether or not the load failed.
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
}

void SettingsTest::oneBoxNamesTheFirstOfSeveralBadValues()
{
    using namespace SettingNames;
    // Three faults in load order: PosY has a wrong type, MaxFFFF is out of range and ProgramUsed
    // is missing. On their own, each would give its own box.
    RawValues values = replaced(completeStore(), PosY, QStringLiteral("abc"));
    values = replaced(values, MaxFFFF, QStringLiteral("300"));
    values = replaced(values, ProgramUsed, QString());
    writeStoreByHand(values);
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    // Only PosY, the first value that failed, is named. The later failures show no box.
    QCOMPARE(program.messages.errors, QStringList{wrongType(PosY)});
    Texts expected = completeStoreLoaded();
    expected[PosY] = QStringLiteral("214");
    // Values after the first failure still fall back to their start values: MaxFFFF to 20 and
    // ProgramUsed to 0.
    expected[MaxFFFF] = QStringLiteral("20");
    expected[ProgramUsed] = QStringLiteral("0");
    QCOMPARE(loadedNow(), expected);
}

// The close after a load that failed on one value: what the store holds of
// that value then. Every other value is written.
void SettingsTest::saveAfterFailedLoad_data()
{
    using namespace SettingNames;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("raw");  // null: the value is missing
    QTest::addColumn<UserChange>("userChange");
    QTest::addColumn<QString>("saved");

    const QString longPort = QString(PATH_MAX, u'x');
    // A value that failed to load and was not changed in the run is left in the store byte for
    // byte.
    QTest::newRow("unreadable: kept") << FlashWriteWait << "abc" << UserChange::None << "abc";
    // A value the user sets during the run replaces the unreadable one when the window closes.
    QTest::newRow("unreadable, set in the run") << FlashWriteWait << "abc" << UserChange::WriteWaitTo9 << "9";
    QTest::newRow("out of range: kept") << FlashWriteWait << "300" << UserChange::None << "300";
    QTest::newRow("beyond 32 bits: kept") << ProgramUsed << "4294967296" << UserChange::None << "4294967296";
    QTest::newRow("long port name: kept") << ComPort << longPort << UserChange::None << longPort;
    QTest::newRow("long port name, set in the run") << ComPort << longPort << UserChange::PortToCom3 << "Com3";
    // A missing value is written on close with its start value.
    QTest::newRow("missing: written") << AutomatikMode << QString() << UserChange::None << "0";
    QTest::newRow("missing count: written") << ProgramUsed << QString() << UserChange::None << "0";
    // The position is always written, even when it was unreadable; here it is the start value 200.
    QTest::newRow("unreadable position: written") << PosX << "abc" << UserChange::None << "200";
}

void SettingsTest::saveAfterFailedLoad()
{
    QFETCH(QString, name);
    QFETCH(QString, raw);
    QFETCH(UserChange, userChange);
    QFETCH(QString, saved);
    writeStoreByHand(replaced(completeStore(), name, raw));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    // The load gives exactly one box. The check after the close shows that saving adds none.
    QCOMPARE(program.messages.errors.size(), 1);
    change(userChange);
    QVERIFY(Form1->close());
    QCOMPARE(program.messages.errors.size(), 1);

    QSettings view = storeView();
    QCOMPARE(view.value(name).toString(), saved);
    // Still 17 keys, so keeping a raw value neither adds nor drops any.
    QCOMPARE(view.childKeys().size(), 17);
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QVERIFY(view.value(SettingNames::LastUsed).toString().startsWith(today));
    // The other values are written as usual: the count as 7 + 1 = 8, and the port as Com2.
    if (name != SettingNames::ProgramUsed)
        QCOMPARE(view.value(SettingNames::ProgramUsed).toString(), QStringLiteral("8"));
    if (name != SettingNames::ComPort)
        QCOMPARE(view.value(SettingNames::ComPort).toString(), QStringLiteral("Com2"));
}

// A close before the window was ever activated has loaded nothing: the
// stored values stay, the position is written.
void SettingsTest::closeBeforeTheLoadKeepsTheStore()
{
    // Without an activation nothing is loaded. The out-of-range "300" must survive the close.
    writeStoreByHand(replaced(completeStore(), SettingNames::FlashWriteWait, QStringLiteral("300")));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    QVERIFY(Form1->close());
    QSettings view = storeView();
    QCOMPARE(view.value(SettingNames::FlashWriteWait).toString(), QStringLiteral("300"));
    QCOMPARE(view.value(SettingNames::ComPort).toString(), QStringLiteral("Com2"));
    // The count stays at 7, because without a load this run is not counted.
    QCOMPARE(view.value(SettingNames::ProgramUsed).toString(), QStringLiteral("7"));
    // The position is written from the window as it stands, which is the start position (200,
    // 214).
    QCOMPARE(view.value(SettingNames::PosX).toString(), QStringLiteral("200"));
}

void SettingsTest::booleansSaveBackAsOneAndTextsStopAtZero()
{
    // "5" loads as true and is written back as 1.
    RawValues values = replaced(completeStore(), SettingNames::ProgrammAll, QStringLiteral("5"));
    values = replaced(values, SettingNames::OhneMeldung, QStringLiteral("0"));
    // The file's escape \0 reads as a zero character, and the text is cut there, leaving "a.rom".
    values = replaced(values, SettingNames::LastFile, QStringLiteral("\"a.rom\\0b.rom\""));
    writeStoreByHand(values);
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    // ReadRegistry is called directly, without an activation.
    Form1->ReadRegistry();
    QVERIFY(state.ProgrammAll);
    QVERIFY(!state.OhneMeldung);
    QCOMPARE(state.LastFile, QStringLiteral("a.rom"));

    Form1->WriteRegistry();
    QCOMPARE(storeView().value(SettingNames::ProgrammAll).toInt(), 1);
    QCOMPARE(storeView().value(SettingNames::LastFile).toString(), QStringLiteral("a.rom"));
}

void SettingsTest::programUsedCountsUpRunAfterRun()
{
    // The store directory is the same for all three runs. Run 0 finds no store and saves 0; each
    // later run loads the previous count and adds one, so the saved count equals the run number.
    for (int run = 0; run < 3; ++run) {
        ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
        activate();
        QCOMPARE(program.messages.errors, QStringList());
        QVERIFY(Form1->close());
        QCOMPARE(storeView().value(SettingNames::ProgramUsed).toInt(), run);
    }
}

void SettingsTest::programUsedStopsAtItsLargestValue()
{
    // The first run loads 2147483646 and counts up to 2147483647. The second stays at that value.
    writeStoreByHand(replaced(completeStore(), SettingNames::ProgramUsed, QStringLiteral("2147483646")));
    for (int run = 0; run < 2; ++run) {
        ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
        activate();
        QCOMPARE(program.messages.errors, QStringList());
        QCOMPARE(state.ProgramUsed, 2147483647);
        QVERIFY(Form1->close());
        QCOMPARE(storeView().value(SettingNames::ProgramUsed).toString(), QStringLiteral("2147483647"));
    }
}

// On the offscreen screen of 800 x 800 pixels; the window's frame is
// 570 x 314 before it is shown, its menu bar the top 19 pixels of it.
void SettingsTest::storedPositionIsPlacedOnScreen_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QPoint>("placed");

    // Each position is placed with a frame of 570 x 314 on a screen of 800 x 800 pixels.
    QTest::newRow("on the screen") << "100"
                                   << "110" << QPoint(100, 110);
    QTest::newRow("left of the screen") << "-300"
                                        << "110" << QPoint(0, 110);
    QTest::newRow("above the screen") << "100"
                                      << "-5" << QPoint(100, 0);
    // 400 + 570 = 970 is beyond 800, so the window moves left to 800 - 570 = 230.
    QTest::newRow("over the right edge") << "400"
                                         << "110" << QPoint(230, 110);
    // 781 + 19 = 800, so the menu bar just fits on the screen and the position is kept.
    QTest::newRow("menu bar on the screen, the rest below") << "100"
                                                            << "781" << QPoint(100, 781);
    // 782 + 19 = 801, so the menu bar would leave the screen and the window moves up to 800 - 314
    // = 486.
    QTest::newRow("menu bar over the bottom edge") << "100"
                                                   << "782" << QPoint(100, 486);
    // Placing at the integer limits must not overflow: x goes to 230 as in the row above, and y
    // goes to 0.
    QTest::newRow("at the integer limits") << "2147483647"
                                           << "-2147483648" << QPoint(230, 0);
}

void SettingsTest::storedPositionIsPlacedOnScreen()
{
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QPoint, placed);
    // Stored without a size, as by an earlier version: the designed size.
    RawValues values = replaced(completeStore(), SettingNames::Width, QString());
    values = replaced(values, SettingNames::Height, QString());
    values = replaced(values, SettingNames::PosX, left);
    writeStoreByHand(replaced(values, SettingNames::PosY, top));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    // These checks guard the numbers the rows rely on; on another screen size the expected
    // positions would not hold.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    QCOMPARE(Form1->frameGeometry().size(), QSize(570, 314));
    activate();
    QCOMPARE(program.messages.errors, QStringList());
    QCOMPARE(Form1->pos(), placed);
}

// On the offscreen screen of 800 x 800 pixels, where the window's
// designed size is 570 x 314.
void SettingsTest::storedSizeFitsTheScreen_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QSize>("restored");
    QTest::addColumn<QPoint>("placed");

    QTest::newRow("larger than designed") << "640"
                                          << "400"
                                          << "100" << QSize(640, 400) << QPoint(100, 110);
    // Width 300 is below the minimum of 570 and is raised to it, while height 500 is kept.
    QTest::newRow("below the designed size") << "300"
                                             << "500"
                                             << "100" << QSize(570, 500) << QPoint(100, 110);
    QTest::newRow("negative") << "-5"
                              << "-5"
                              << "100" << QSize(570, 314) << QPoint(100, 110);
    // Larger than the screen: as large as it, and moved onto it.
    QTest::newRow("larger than the screen") << "3000"
                                            << "2000"
                                            << "100" << QSize(800, 800) << QPoint(0, 0);
    // The largest size is cut to the screen's 800 x 800, and the smallest left puts the window at
    // (0, 0).
    QTest::newRow("at the integer limits") << "2147483647"
                                           << "2147483647"
                                           << "-2147483648" << QSize(800, 800) << QPoint(0, 0);
    // 400 + 700 = 1100 is beyond 800, so the left edge moves back to 800 - 700 = 100.
    QTest::newRow("grown over the right edge: moved back") << "700"
                                                           << "400"
                                                           << "400" << QSize(700, 400) << QPoint(100, 110);
}

void SettingsTest::storedSizeFitsTheScreen()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, left);
    QFETCH(QSize, restored);
    QFETCH(QPoint, placed);
    RawValues values = replaced(completeStore(), SettingNames::Width, width);
    values = replaced(values, SettingNames::Height, height);
    writeStoreByHand(replaced(values, SettingNames::PosX, left));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    // The minimum size equals the designed size, so it is the lower bound in the rows above.
    QCOMPARE(Form1->minimumSize(), QSize(570, 314));
    activate();
    QCOMPARE(program.messages.errors, QStringList());
    QCOMPARE(Form1->size(), restored);
    QCOMPARE(Form1->pos(), placed);
    // The close stores the size the window has.
    Form1->resize(600, 350);
    QVERIFY(Form1->close());
    QCOMPARE(storeView().value(SettingNames::Width).toInt(), 600);
    QCOMPARE(storeView().value(SettingNames::Height).toInt(), 350);
}

void SettingsTest::dialogsFollowThePlacedWindow()
{
    // Stored at -300, the window is placed at x 0 before the dialog opens.
    writeStoreByHand(replaced(completeStore(), SettingNames::PosX, QStringLiteral("-300")));
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    // The dialog's shown frame must lie fully on the screen, next to the placed window and not at
    // the stored position.
    const QRect frame = shownFrame(Form4, [] { Form1->AutoMode1Click(); });
    QVERIFY(!frame.isEmpty());
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(frame));
}

// Two screens side by side: 800 x 600 on the left, 1024 x 768 on the right.
void SettingsTest::placementOverSeveralScreens_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QPoint>("placed");

    // The left screen spans x 0 to 799 and the right screen x 800 to 1823. The window is 570 x 314
    // with a 19-pixel menu bar.
    const QList<QRect> twoScreens{QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)};
    QTest::newRow("across both screens") << QPoint(500, 100) << twoScreens << QPoint(500, 100);
    // The menu bar at y 700 to 719 lies on the right screen, which is 768 tall, so the position is
    // kept even though the left screen ends at 600.
    QTest::newRow("menu bar on the right screen only") << QPoint(1000, 700) << twoScreens << QPoint(1000, 700);
    // Moved up onto the left screen: 600 - 314 = 286.
    QTest::newRow("below the left screen: onto it") << QPoint(100, 650) << twoScreens << QPoint(100, 286);
    // Moved onto the right screen: 1824 - 570 = 1254.
    QTest::newRow("right of both: onto the right one") << QPoint(2000, 100) << twoScreens << QPoint(1254, 100);
    // A screen of 400 x 300 is smaller than the window, so the window goes to the screen's corner.
    QTest::newRow("larger than the screen: its corner")
        << QPoint(50, 50) << QList<QRect>{QRect(0, 0, 400, 300)} << QPoint(0, 0);
    // Without screens there is nothing to place against, so the position is returned unchanged.
    QTest::newRow("no screens") << QPoint(-5000, 7) << QList<QRect>() << QPoint(-5000, 7);
}

void SettingsTest::placementOverSeveralScreens()
{
    QFETCH(QPoint, position);
    QFETCH(QList<QRect>, screens);
    QFETCH(QPoint, placed);
    // The arguments are the stored position, the frame size, the menu bar height and the screen
    // list.
    QCOMPARE(placedOnScreens(position, QSize(570, 314), 19, screens), placed);
}

// The size stored, fitted to the screen the window's frame is mostly on;
// a frame of 4 x 23 pixels around it.
void SettingsTest::sizeOverSeveralScreens_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QSize>("fitted");

    const QList<QRect> twoScreens{QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)};
    // The frame adds 4 x 23, so 1004 x 723 still fits within the right screen's 1024 x 768.
    QTest::newRow("fits the right screen") << QSize(1000, 700) << QPoint(900, 0) << twoScreens << QSize(1000, 700);
    // At x 100 the 1004-pixel frame covers 700 pixels of the left screen and 404 of the right. It
    // is fitted to the left screen: 800 - 4 = 796 and 600 - 23 = 577.
    QTest::newRow("mostly on the left screen") << QSize(1000, 700) << QPoint(100, 0) << twoScreens << QSize(796, 577);
    QTest::newRow("never below the minimum")
        << QSize(600, 400) << QPoint(0, 0) << QList<QRect>{QRect(0, 0, 400, 300)} << QSize(570, 314);
    QTest::newRow("no screens") << QSize(3000, 2000) << QPoint(0, 0) << QList<QRect>() << QSize(3000, 2000);
}

void SettingsTest::sizeOverSeveralScreens()
{
    QFETCH(QSize, stored);
    QFETCH(QPoint, position);
    QFETCH(QList<QRect>, screens);
    QFETCH(QSize, fitted);
    // The arguments are the stored size, the minimum size, the frame size, the position and the
    // screen list.
    QCOMPARE(fittedToScreen(stored, QSize(570, 314), QSize(4, 23), position, screens), fitted);
}

// A store that cannot be written: the close shows why once, and the window
// closes all the same; the store is as it was.
void SettingsTest::unwritableStoreClosesAfterOneError_data()
{
    QTest::addColumn<bool>("fileOnly");
    QTest::newRow("directory without write permission") << false;
    QTest::newRow("file without write permission") << true;
}

void SettingsTest::unwritableStoreClosesAfterOneError()
{
    QFETCH(bool, fileOnly);
    if (fileOnly) {
        // Root passes the permission check, so the same row is run again as an ordinary user and
        // its result is used instead.
        if (::geteuid() == 0) {
            runAsOrdinaryUser(QStringLiteral("unwritableStoreClosesAfterOneError:file without write permission"));
            return;
        }
        writeStoreByHand(completeStore());
        // The owner may only read the file, so the program can load it but not save it.
        QFile::setPermissions(storeFile(), QFileDevice::ReadOwner);
    } else {
        // An empty result means no directory here refuses new files, so the row is skipped.
        const QString directory = unwritableDirectory(*store_);
        if (directory.isEmpty())
            QSKIP("this system has no directory that refuses new files");
        // The store is redirected into that directory, where the program can neither make its
        // directory nor write its file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory + QStringLiteral("/store"));
    }
    // Read before the run so the close can be shown to leave the bytes unchanged.
    const QByteArray storedBefore = storedBytes();
    ProgramFixture program(ProgramFixture::UseSettingsStoreAsSet);
    activate();
    // The load itself shows no box, since the store is either readable or absent.
    QCOMPARE(program.messages.errors, QStringList());
    // Shown first, so that the visibility check after the close proves the window really closed.
    Form1->show();

    QVERIFY(Form1->close());
    QVERIFY(!Form1->isVisible());
    // Exactly one box, naming PosX, the first value the save tries to set; no further values add a
    // box.
    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("Konnte Daten für 'PosX' nicht setzen.")});
    QCOMPARE(storedBytes(), storedBefore);
}

// Builds the test program's main(), which creates SettingsTest and with it the German window
// language held in german_.
QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
