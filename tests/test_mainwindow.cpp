// Start-up states of the main window, the enabling rule, the title, the
// status bar, the close handling and the refusal of commands while busy.
#include "buffer/flashgrid.h"
#include "core/errors.h"
#include "core/state.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "support/readonlyplaces.h"
#include "support/windowchip.h"
#include "window/busy.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void designedStateBeforeActivation_data();
    void designedStateBeforeActivation();
    void theWindowGrowsAroundTheGrid();
    void activationSetsTitleAndCommandsOnce();
    void keysRule_data();
    void keysRule();
    void statusPanelsAtCreation();
    void authorIsComposedAtCreation();
    void menuAndShortcuts();
    void timerTickRepairsTitleAndCaptions();
    void commandsAreRefusedWhileBusy();
    void closeDuringWorkWaitsForItsEnd_data();
    void closeDuringWorkWaitsForItsEnd();
    void errorBoxFullStopRule_data();
    void errorBoxFullStopRule();
    void errorFromHandlerReachesTheErrorBox();
};

void MainWindowTest::designedStateBeforeActivation_data()
{
    QTest::addColumn<QLocale>("locale");
    // The eight tooltips, in the order of the first eight buttons in the table below.
    QTest::addColumn<QStringList>("hints");  // of the buttons from "Port open" to "program job"
    // German as designed; any other locale has the window in English.
    QTest::newRow("German") << germanLocale()
                            << QStringList{"Schnittstelle öffnen",
                                           "Schnittstelle schliessen",
                                           "AVR-Typ erkennen (F4)",
                                           "AVR löschen (F5)",
                                           "AVR Programmspeicher laden (F8)",
                                           "Programmspeicher schreiben (F6)",
                                           "Bufferdaten und FlashDaten vergleichen (F7)",
                                           "definierten Automatikmode starten (F9)"};
    QTest::newRow("C") << QLocale::c()
                       << QStringList{"Open the port",
                                      "Close the port",
                                      "Identify the AVR type (F4)",
                                      "Erase the AVR (F5)",
                                      "Read the AVR's program memory (F8)",
                                      "Write the program memory (F6)",
                                      "Compare the buffer with the flash (F7)",
                                      "Start the defined job (F9)"};
}

// The window's language depends on the locale, so the same buttons are checked in both rows
// against that row's tooltips.
void MainWindowTest::designedStateBeforeActivation()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, hints);
    // Declared before the fixture, so it is destroyed after it.
    const WindowLanguage language(locale);
    ProgramFixture program;
    TForm1 *form = Form1;
    // "___" is the title before the activation step sets the real one.
    QCOMPARE(form->windowTitle(), QStringLiteral("___"));
    // 570 × 295: the status bar below at y 276 with height 19 ends exactly at 295.
    QCOMPARE(form->centralWidget()->size(), QSize(570, 295));
    QCOMPARE(form->Button2->text(), QStringLiteral("Port open"));
    QCOMPARE(form->Button3->text(), QStringLiteral("Port close"));

    struct Designed {
        QPushButton *button;
        QString caption;
        QPoint position;
        QString hint;
        bool enabled;
    };
    // Every button is 75 × 25; at start only "Port open", "program job" and "close" are enabled,
    // and "close" has no tooltip.
    const Designed designed[] = {
        {form->Button2, "Port open", {8, 216}, hints[0], true},
        {form->Button3, "Port close", {8, 248}, hints[1], false},
        {form->Button4, "find µC", {96, 216}, hints[2], false},
        {form->Button1, "erase µC", {96, 248}, hints[3], false},
        {form->Button10, "read flash", {192, 216}, hints[4], false},
        {form->Button11, "write flash", {192, 248}, hints[5], false},
        {form->Button5, "verify flash", {272, 216}, hints[6], false},
        {form->autoprog, "program job", {272, 248}, hints[7], true},
        {form->Button6, "close", {488, 248}, "", true},
    };
    for (const Designed &d : designed) {
        QCOMPARE(d.button->text(), d.caption);
        QCOMPARE(d.button->geometry(), QRect(d.position, QSize(75, 25)));
        QCOMPARE(d.button->toolTip(), d.hint);
        QCOMPARE(d.button->isEnabled(), d.enabled);
    }
    QCOMPARE(form->Label1->text(), QStringLiteral("flashbuffer"));
    QCOMPARE(form->Label1->pos(), QPoint(8, 0));
    QCOMPARE(form->StringGrid1->geometry(), QRect(8, 16, 553, 193));
    QCOMPARE(form->StatusBar1->geometry(), QRect(0, 276, 570, 19));
    QVERIFY(form->Chip1->isEnabled());
    QVERIFY(form->Port1->isEnabled());
    // The designed size is where the window starts and the least it takes.
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The minimum size equals the starting size, so the window can grow but not shrink below its
    // design.
    QCOMPARE(form->minimumSize(), form->size());

    // Keyboard focus order as designed.
    QWidget *order[] = {form->Button2,  form->Button3,  form->Button4,     form->Button1, form->Button10,
                        form->Button11, form->autoprog, form->StringGrid1, form->Button5, form->Button6};
    // Widgets that are not in this list, such as labels, are skipped while walking the focus
    // chain.
    const QSet<QWidget *> controls(std::begin(order), std::end(order));
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget *next = order[i]->nextInFocusChain();
        // The focus chain is circular, so this walk ends at the latest back at order[i], which
        // then fails the comparison.
        while (!controls.contains(next))
            next = next->nextInFocusChain();
        QCOMPARE(next, order[i + 1]);
    }
}

// The grid takes what the window gains; the buttons keep their places below
// it, "close" at the right edge, the status bar at the bottom. Each column
// shows four of the grid font's widest hex digits.
void MainWindowTest::theWindowGrowsAroundTheGrid()
{
    ProgramFixture program;
    TForm1 *form = Form1;
    form->WriteRegistry();  // not a first start: the settings load succeeds
    form->show();
    // Growing the window by 300 × 200 should give all of it to the grid: 553 + 300 = 853 wide and
    // 193 + 200 = 393 high.
    form->resize(form->size() + QSize(300, 200));
    QCOMPARE(form->centralWidget()->size(), QSize(870, 495));
    QCOMPARE(form->StringGrid1->geometry(), QRect(8, 16, 853, 393));
    // The buttons move down by 200 (216 to 416, 248 to 448); "close" alone also moves right by 300
    // (488 to 788).
    QCOMPARE(form->Button2->pos(), QPoint(8, 416));
    QCOMPARE(form->autoprog->pos(), QPoint(272, 448));
    QCOMPARE(form->Button6->pos(), QPoint(788, 448));
    QCOMPARE(form->StatusBar1->geometry(), QRect(0, 476, 870, 19));

    const QFontMetrics metrics(form->StringGrid1->font());
    // Two extra pixels beyond the text width so that a cell never cuts a word off, whichever
    // digits it shows.
    for (const QString &word : {QStringLiteral("DDDD"), QStringLiteral("0000"), QStringLiteral("BEEF")})
        QVERIFY2(form->StringGrid1->columnWidth(1) >= metrics.horizontalAdvance(word) + 2, qPrintable(word));
}

void MainWindowTest::activationSetsTitleAndCommandsOnce()
{
    ProgramFixture program;
    Form1->WriteRegistry();  // not a first start: the settings load succeeds
    Form1->show();
    // The settings load in the activation step runs on the first activation and must report no
    // error.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QVERIFY(program.messages.errors.isEmpty());
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Com1 open"));
    // The port is closed after start-up, so the chip menu is greyed by the enabling rule.
    QVERIFY(!Form1->Chip1->isEnabled());
    QCOMPARE(state.MainBounds, Form1->frameGeometry());

    // A later activation does not run the step again.
    state.ComPort = QStringLiteral("Com4");
    Form1->setWindowTitle(QStringLiteral("changed"));
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers the activation at once, so the checks below see its effect.
    QCoreApplication::sendEvent(Form1, &activate);
    // Neither the new title nor the Com4 port reaches the window, so the step does not run again.
    QCOMPARE(Form1->windowTitle(), QStringLiteral("changed"));
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Com1 open"));
}

void MainWindowTest::keysRule_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<int>("flashEnd");
    QTest::newRow("closed, no chip") << false << 0;
    QTest::newRow("closed, chip known") << false << 0x3FF;
    QTest::newRow("open, no chip") << true << 0;
    QTest::newRow("open, chip known") << true << 0x3FF;
}

void MainWindowTest::keysRule()
{
    QFETCH(bool, portOpen);
    QFETCH(int, flashEnd);
    ProgramFixture program;
    state.ComPort = QStringLiteral("Com3");
    state.PortOpen = portOpen;
    // A flash end of 0 stands for no identified chip, 0x3FF for a chip whose flash is known.
    setWindowChip(flashEnd);
    Form1->keys();

    QCOMPARE(Form1->Button2->text(), QStringLiteral("Com3 open"));
    QCOMPARE(Form1->Button3->text(), QStringLiteral("Com3 close"));
    // Erase, read, write and verify need both an open port and a known chip.
    const bool chipCommands = portOpen && flashEnd > 0;
    for (QPushButton *button : {Form1->Button1, Form1->Button10, Form1->Button11, Form1->Button5})
        QCOMPARE(button->isEnabled(), chipCommands);
    QCOMPARE(Form1->Button2->isEnabled(), !portOpen);
    QCOMPARE(Form1->Port1->isEnabled(), !portOpen);
    QCOMPARE(Form1->Button3->isEnabled(), portOpen);
    QCOMPARE(Form1->Button4->isEnabled(), portOpen);
    QCOMPARE(Form1->Chip1->isEnabled(), portOpen);
    // Never touched by the rule.
    QVERIFY(Form1->autoprog->isEnabled());
    QVERIFY(Form1->Button6->isEnabled());
    QVERIFY(Form1->AutoMode1->isEnabled());
}

void MainWindowTest::statusPanelsAtCreation()
{
    ProgramFixture program;
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip:"));
    for (int panel : {TForm1::PortPanel, TForm1::ProgressPanel, TForm1::FilePanel})
        QCOMPARE(Form1->panelText(panel), QString());
    const StatusPanels *bar = Form1->StatusBar1;
    // Panel 0, the chip panel, has a fixed width of 100.
    QCOMPARE(bar->panelWidth(0), 100);
    // Panel 1: 70 pixels, or what a USB converter's device and the port's
    // state need whole in the font.
    const int portWidth = bar->panelWidth(1);
    QVERIFY(portWidth >= 70);
    for (const QString &text : {QStringLiteral("ttyUSB0: open"), QStringLiteral("ttyUSB0: close")})
        QVERIFY(bar->fontMetrics().horizontalAdvance(text) <= bar->textRect(TForm1::PortPanel).width());
    // Panel 2: 80 pixels, or what a whole chip's read or write leaves there.
    const int progressWidth = bar->panelWidth(2);
    QVERIFY(progressWidth >= 80);
    for (const QString &text : {QStringLiteral("read: 65536 words"), QStringLiteral("write: 65536 words")})
        QVERIFY(bar->fontMetrics().horizontalAdvance(text) <= bar->textRect(TForm1::ProgressPanel).width());
    // The last panel gives the room and reaches the right edge of the bar.
    QCOMPARE(bar->panelRect(3).left(), 100 + portWidth + progressWidth);
    QVERIFY(Form1->StatusBar1->panelRect(3).right() >= 565);
}

void MainWindowTest::authorIsComposedAtCreation()
{
    ProgramFixture program;
    QVERIFY(state.Author.startsWith(QStringLiteral("by ")));
    // "by " and then 16 characters.
    QCOMPARE(state.Author.size(), 3 + 16);
}

void MainWindowTest::menuAndShortcuts()
{
    ProgramFixture program;
    QStringList bar;
    for (QAction *action : Form1->menuBar()->actions())
        bar << action->text();
    QCOMPARE(bar, (QStringList{"&File", "&Port", "&Chip", "&Mode", "M&emory", "&?"}));
    QCOMPARE(Form1->ffne1->text(), QStringLiteral("&open"));
    QCOMPARE(Form1->ffne1->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(Form1->spe1->text(), QStringLiteral("&save"));
    QCOMPARE(Form1->spe1->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(Form1->clos1->text(), QStringLiteral("&close"));
    QCOMPARE(Form1->about2->text(), QStringLiteral("&about"));
    QCOMPARE(Form1->circuit1->text(), QStringLiteral("&hardware"));
    QCOMPARE(Form1->eeprom1->text(), QStringLiteral("&eeprom"));
    // F4 to F9 press the commands users repeat, a greyed one not.
    Form1->WriteRegistry();  // not a first start: the settings load succeeds
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QSignalSpy find(Form1->Button4, &QPushButton::clicked);
    // A greyed button must not be clicked by its function key.
    Form1->Button4->setEnabled(false);
    QTest::keyClick(Form1, Qt::Key_F4);
    QCOMPARE(find.count(), 0);
    Form1->autoprog->setEnabled(false);  // the job's dialog is no part of this
    Form1->Button4->setEnabled(true);
    QTest::keyClick(Form1, Qt::Key_F4);
    QCOMPARE(find.count(), 1);
    // Each menu, and each item within its menu, has a mnemonic of its own.
    const auto mnemonics = [](const QList<QAction *> &actions) {
        QStringList letters;
        for (const QAction *action : actions)
            letters << action->text().section(u'&', 1).left(1).toLower();
        return letters;
    };
    for (const QList<QAction *> &actions :
         {Form1->menuBar()->actions(), Form1->Datei1->actions(), Form1->Memory1->actions(), Form1->About1->actions()}) {
        const QStringList letters = mnemonics(actions);
        QVERIFY2(!letters.contains(QString()), qPrintable(letters.join(u' ')));
        // If the set is smaller than the list, two items share a mnemonic.
        QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
    }
}

void MainWindowTest::timerTickRepairsTitleAndCaptions()
{
    ProgramFixture program;
    // At creation the timer runs every 5 seconds; after its first tick it runs every second.
    QCOMPARE(Form1->Timer1.interval(), 5000);
    QVERIFY(Form1->Timer1.isActive());
    state.ComPort.clear();
    Form1->Timer1Timer();
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    // An empty port name is restored to Com1, and both port buttons take that name again.
    QCOMPARE(state.ComPort, QStringLiteral("Com1"));
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Com1 open"));
    QCOMPARE(Form1->Button3->text(), QStringLiteral("Com1 close"));
    QCOMPARE(Form1->Timer1.interval(), 1000);
    QVERIFY(Form1->Timer1.isActive());

    // Only the designed caption is repaired.
    Form1->setWindowTitle(QStringLiteral("something else"));
    Form1->Timer1Timer();
    QCOMPARE(Form1->windowTitle(), QStringLiteral("something else"));
}

void MainWindowTest::commandsAreRefusedWhileBusy()
{
    ProgramFixture program;
    // Any port name works here: the test only checks whether Button2's click does anything at all.
    state.ComPort = QStringLiteral("sim:nochip-high");
    {
        // For the lifetime of this scope the window counts as busy: the grid is read-only and
        // button commands are ignored.
        TForm1::WorkScope work(Form1);
        QVERIFY(Form1->grid->isReadOnly());
        Form1->Button2->click();
        // The ignored click leaves the port panel empty and shows no message.
        QCOMPARE(Form1->panelText(TForm1::PortPanel), QString());
        QVERIFY(program.messages.informations.isEmpty());
    }
    // When the scope ends, the grid is editable again and the same click now opens the port,
    // filling the port panel.
    QVERIFY(!Form1->grid->isReadOnly());
    Form1->Button2->click();
    QVERIFY(!Form1->panelText(TForm1::PortPanel).isEmpty());
}

void MainWindowTest::closeDuringWorkWaitsForItsEnd_data()
{
    QTest::addColumn<bool>("storeWritable");
    QTest::newRow("store written") << true;
    QTest::newRow("store that cannot be written") << false;
}

// The close saves at once (or shows once why it could not) and takes effect
// when the work has ended.
void MainWindowTest::closeDuringWorkWaitsForItsEnd()
{
    QFETCH(bool, storeWritable);
    QTemporaryDir scratch;
    if (!storeWritable) {
        // An empty result means no directory could be made unwritable here, so the case cannot be
        // set up.
        const QString directory = unwritableDirectory(scratch);
        if (directory.isEmpty())
            QSKIP("this system has no directory that refuses new files");
        // Points the user's native settings into the unwritable directory, so saving the window
        // position fails.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory + QStringLiteral("/store"));
    }
    const WindowLanguage german(germanLocale());  // the specified German text of the failed save
    ProgramFixture program(storeWritable ? ProgramFixture::FreshSettingsStore : ProgramFixture::UseSettingsStoreAsSet);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Only a failed save reports an error, in German, for the first value it could not write.
    const QStringList saveErrors = storeWritable ? QStringList()
                                                 : QStringList{QStringLiteral("Konnte Daten für 'PosX' nicht setzen.")};
    {
        TForm1::WorkScope work(Form1);
        // The save happens at the click, inside the busy scope, so its error is already there
        // while the window stays open.
        Form1->Button6->click();
        QCoreApplication::processEvents();
        QVERIFY(Form1->isVisible());
        QCOMPARE(program.messages.errors, saveErrors);
    }
    // The window hides only after the busy scope has ended; QTRY_VERIFY waits for that.
    QTRY_VERIFY(!Form1->isVisible());
    // The deferred close does not save again, so the error appears only once.
    QCOMPARE(program.messages.errors, saveErrors);
    if (storeWritable)
        QCOMPARE(QSettings(program.settingsDir.filePath(QStringLiteral("Zandrel/Ferrowick.conf")), QSettings::IniFormat)
                     .value(QStringLiteral("PosX"))
                     .toInt(),
                 Form1->x());
}

void MainWindowTest::errorBoxFullStopRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // A full stop is added after a letter, a digit or a slash; text ending in a full stop, a
    // closing parenthesis or a blank stays as it is, and empty text stays empty.
    QTest::newRow("letter") << "Datei nicht gefunden"
                            << "Datei nicht gefunden.";
    QTest::newRow("digit") << "I/O-Fehler 28"
                           << "I/O-Fehler 28.";
    QTest::newRow("quote") << "'x' ist kein gültiger Integerwert"
                           << "'x' ist kein gültiger Integerwert.";
    QTest::newRow("full stop") << "Schluss."
                               << "Schluss.";
    QTest::newRow("closing parenthesis") << "(Fehler)"
                                         << "(Fehler)";
    QTest::newRow("blank") << "Fehler "
                           << "Fehler ";
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowTest::errorBoxFullStopRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(text), shown);
}

void MainWindowTest::errorFromHandlerReachesTheErrorBox()
{
    ProgramFixture program;
    int afterwards = 0;
    // The handler runs until it throws; runEntryPoint must catch the error and show it, or the
    // test would end here.
    runEntryPoint([&] {
        afterwards = 1;
        throw PlatformError(QStringLiteral("Datei nicht gefunden"));
    });
    QCOMPARE(afterwards, 1);
    // The error box shows the message with the full stop that errorBoxText adds after a letter.
    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("Datei nicht gefunden.")});
}

QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
