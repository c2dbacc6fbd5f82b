// The window's language follows the locale: English source texts, German
// under a German locale (the specified hints and errors as they were
// designed, the added texts translated, Qt's standard dialogs too), while
// the command line stays English in every locale.
#include "buffer/fileaccess.h"
#include "core/errors.h"
#include "core/integertext.h"
#include "core/messages.h"
#include "dialogs/filedialogs.h"
#include "dialogs/form2.h"
#include "dialogs/form3.h"
#include "dialogs/form4.h"
#include "dialogs/form6.h"
#include "dialogs/form7.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "support/programrun.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/lockfusewindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

namespace {

// Every text a user reads in a window: captions, labels, titles, tooltips,
// list entries, menus and their actions.
QStringList textsOf(QWidget *window)
{
    // The window's own title and tooltip come first; findChildren then walks every descendant
    // widget at any depth, so controls inside group boxes, menus and child forms are scanned too.
    QStringList texts{window->windowTitle(), window->toolTip()};
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Every widget gives its tooltip, and the casts below are separate ifs, so a widget adds
        // each kind of text its class has.
        texts << widget->toolTip();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            texts << group->title();
        if (auto *menu = qobject_cast<QMenu *>(widget))
            texts << menu->title();
        if (auto *list = qobject_cast<QComboBox *>(widget)) {
            // Every entry of a combo box is taken, not only the current one, so a German entry
            // further down the list is still caught.
            for (int i = 0; i < list->count(); ++i)
                texts << list->itemText(i);
        }
        // Actions carry their own text and tooltip apart from any widget's; an action attached to
        // several widgets is listed once per widget, which only repeats entries.
        for (QAction *action : widget->actions())
            texts << action->text() << action->toolTip();
    }
    // Widgets without a tooltip or caption give empty strings; dropping them leaves only texts a
    // user can read.
    texts.removeAll(QString());
    return texts;
}

// The texts that are German words, or hold a German letter.
QStringList germanIn(const QStringList &texts)
{
    // Static, so the pattern is built once for all calls. The word boundaries keep short words
    // such as "Ja" or "Alle" from matching inside longer English words, and any umlaut or ß marks
    // a text German by itself. For example, "Port open" matches nothing, while "Schnittstelle
    // öffnen" matches both the word and the "ö".
    static const QRegularExpression german(QStringLiteral(
        "\\b(Datei|laden|schreiben|löschen|vergleichen|Warnung|Fehler|speichern|öffnen|Schnittstelle|Programmspeicher"
        "|Zeile|gültig|Ja|Nein|Alle)\\b|[äöüßÄÖÜ]"));
    QStringList found;
    for (const QString &text : texts) {
        // A text is listed whole and once, however many German words it holds.
        if (german.match(text).hasMatch())
            found << text;
    }
    return found;
}

// Answers the message box or dialog the program is about to show, once it
// is up.
void whenModal(std::function<void(QWidget *)> answer)
{
    // The zero-delay timer fires only when the event loop runs again, which happens inside the
    // modal loop of the box or dialog the caller opens next, so this must be called before that
    // blocking call.
    QTimer::singleShot(0, [answer] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        answer(modal);
    });
}

// What a shown yes/no box displayed: its title and the texts of all its buttons, in the box's
// order.
struct YesNoBox {
    QString title;
    QStringList buttons;
};

// The real warning box's title and buttons, answered "no".
YesNoBox shownWarningBox()
{
    YesNoBox seen;
    // seen is captured by reference; the lambda runs inside warningYesNo's modal loop, before this
    // function returns, so the reference is still live.
    whenModal([&seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seen.title = box->windowTitle();
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons << button->text();
            // The click is deferred again, so the loop over the buttons collects every text before
            // the box closes.
            if (box->buttonRole(button) == QMessageBox::NoRole)
                QTimer::singleShot(0, button, &QAbstractButton::click);
        }
    });
    // The call blocks until the deferred "no" click answers it; only what the box showed is
    // returned.
    messages().warningYesNo(QStringLiteral("AVR overwrite?"));
    return seen;
}

// The descriptions the real open dialog offers for a filter, cancelled.
QStringList shownFilters(const QString &filter)
{
    QStringList seen;
    whenModal([&seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        // The descriptions as the dialog lists them, translated or not; reject() then closes it
        // like a cancel, so openFile returns without a file.
        seen = dialog->nameFilters();
        dialog->reject();
    });
    fileDialogs().openFile(nullptr, filter, QString());
    return seen;
}

// Runs an operation that is expected to fail and returns the text of the PlatformError it throws;
// an empty string means it threw nothing, and other exception types pass on to the test.
QString errorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const PlatformError &error) {
        return error.text();
    }
    return QString();
}

QString missingFileError()
{
    // A path in the temp directory that the test expects not to exist, so reading its start raises
    // the file layer's "not found" error.
    return errorOf([] { readFileStart(QDir::temp().filePath(QStringLiteral("ferrowick-missing.hex")), 1); });
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void everyWindowIsEnglishOutsideGerman_data();
    void everyWindowIsEnglishOutsideGerman();
    void germanHasTheDesignedAndTheTranslatedTexts();
    void theCommandLineStaysEnglishUnderGerman();
};

// None of the rows is German; French shows that a locale with no translations of its own falls
// back to the English source texts.
void LanguageTest::everyWindowIsEnglishOutsideGerman_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("fr_FR, no texts of its own") << QLocale(QLocale::French, QLocale::France);
}

void LanguageTest::everyWindowIsEnglishOutsideGerman()
{
    QFETCH(QLocale, locale);
    // Declared first and kept until the slot ends, so the windows, the box, the dialogs and the
    // errors below are all checked under this row's locale.
    const WindowLanguage language(locale);
    {
        // The braces end the fixture before the box and dialogs below, which are opened without a
        // parent window.
        ProgramFixture program;
        // The windows' status lines with what they say before a chip is found.
        Form1->eepromWindow()->readClick();
        Form1->lockFuseWindow()->readLockClick();
        QStringList texts;
        // The main window, its two child windows and the dialog forms, all scanned the same way.
        for (QWidget *window : std::initializer_list<QWidget *>{Form1, Form1->eepromWindow(), Form1->lockFuseWindow(),
                                                                Form2, Form3, Form4, Form6, Form7})
            texts << textsOf(window);
        // The positive checks guard the negative one: if the scan collected nothing, germanIn
        // would still return an empty list and pass.
        QVERIFY(texts.contains(QStringLiteral("Open the port")));
        QVERIFY(texts.contains(QStringLiteral("no chip found: open the port and find the chip")));
        QCOMPARE(germanIn(texts), QStringList());
    }
    const YesNoBox box = shownWarningBox();
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
    // The flash and EEPROM filters both go through the real dialog, and the "All files" entry must
    // come out in English.
    const QStringList filters = shownFilters(flashOpenFilter()) + shownFilters(eepromOpenFilter());
    QVERIFY(filters.contains(QStringLiteral("All files (*.*)")));
    QCOMPARE(germanIn(filters), QStringList());

    // Errors raised outside any window, from the file layer and from the integer parser, each
    // caught as PlatformError text.
    const QStringList errors{missingFileError(), errorOf([] { integerFromText(QStringLiteral("x")); })};
    QCOMPARE(errors, (QStringList{QStringLiteral("File not found"), QStringLiteral("'x' is not a valid integer")}));
}

void LanguageTest::germanHasTheDesignedAndTheTranslatedTexts()
{
    const WindowLanguage german(germanLocale());
    {
        ProgramFixture program;
        // The specified captions stay English, the hints are as designed.
        QCOMPARE(Form1->Button1->text(), QStringLiteral("erase µC"));
        QCOMPARE(Form1->Button2->text(), QStringLiteral("Port open"));
        QCOMPARE(Form1->Button2->toolTip(), QStringLiteral("Schnittstelle öffnen"));
        // The menu title keeps its ampersand, the mnemonic marker, as designed.
        QCOMPARE(Form1->Datei1->title(), QStringLiteral("&File"));
        // Texts added to the designed windows are German too.
        TEepromWindow *eeprom = Form1->eepromWindow();
        QCOMPARE(eeprom->readButton->toolTip(), QStringLiteral("EEPROM laden"));
        // Reading with no chip found puts the German "no chip" sentence in the EEPROM window's
        // status line.
        eeprom->readClick();
        QCOMPARE(eeprom->status->text(),
                 QStringLiteral("kein Chip mit EEPROM gefunden: Schnittstelle öffnen und Chip erkennen"));
        QCOMPARE(Form4->KeepEepromBox->toolTip(),
                 QStringLiteral("EEPROM vor dem Löschen lesen und danach zurückschreiben"));
        // Only the start is compared because the tooltip goes on; on failure the whole text is
        // printed.
        QVERIFY2(Form1->lockFuseWindow()->iKnowBox->toolTip().startsWith(QStringLiteral("Fuse-Werte schreiben")),
                 qPrintable(Form1->lockFuseWindow()->iKnowBox->toolTip()));
    }
    const YesNoBox box = shownWarningBox();
    QCOMPARE(box.title, QStringLiteral("Warnung"));
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
    // The "all files" description is expected last among the flash filter's entries.
    QCOMPARE(shownFilters(flashOpenFilter()).last(), QStringLiteral("Alle Dateien (*.*)"));
    QCOMPARE(missingFileError(), QStringLiteral("Datei nicht gefunden"));
    // Qt's own buttons follow.
    QMessageBox standard;
    // A plain QMessageBox made here, outside the program's forms, shows that Qt's own translations
    // are loaded as well; contains() allows for a mnemonic ampersand in the button text.
    QVERIFY2(standard.addButton(QMessageBox::Cancel)->text().contains(QStringLiteral("Abbrechen")),
             qPrintable(standard.button(QMessageBox::Cancel)->text()));
}

// Scripts read the command line's lines: a German locale changes none.
void LanguageTest::theCommandLineStaysEnglishUnderGerman()
{
    // The same missing path as in missingFileError, in the local 8-bit encoding that a command
    // line receives.
    const QByteArray missing = QDir::temp().filePath(QStringLiteral("ferrowick-missing.hex")).toLocal8Bit();
    // All three variables are set, so whichever of them the started process consults for its
    // language, it finds German.
    const std::pair<const char *, QByteArray> german[] = {{"LANGUAGE", "de"},
                                                          {"LC_ALL", "de_DE.UTF-8"},
                                                          {"LANG", "de_DE.UTF-8"}};
    // The variables are set only around the run: the child process inherits them when it starts,
    // and removing them right after keeps the rest of this test process free of them.
    for (const auto &[variable, value] : german)
        qputenv(variable, value);
    ProgramRunner runner;
    // A write of a file that does not exist to a simulated AT90S2313; the program has to fail
    // before it writes anything.
    const ProgramRunner::Run run = runner.run(
        {QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--write"), QString(missing)});
    for (const auto &[variable, value] : german)
        qunsetenv(variable);
    QCOMPARE(run.status, 2);
    // The error line is the path followed by the English text, even though every variable asked
    // for German.
    QVERIFY2(run.err.contains(QString(missing) + QStringLiteral(": File not found")), qPrintable(run.err));
    // Both output streams are checked, so a German line on either one fails the test.
    QCOMPARE(germanIn({run.out, run.err}), QStringList());
    QVERIFY(runner.chipFlash(QStringLiteral("AT90S2313")).isEmpty());  // nothing written
}

QTEST_MAIN(LanguageTest)

#include "test_language.moc"
