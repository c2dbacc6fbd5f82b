// What the window shows around a chip operation, driven as the user drives
// it against simulated chips: the progress lines, the word a finished
// operation leaves, the status texts a file open or a port change drops,
// and the commands greyed while the operation runs.

#include "buffer/flashgrid.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "dialogs/form2.h"
#include "sim/simchip.h"
#include "support/dialogdriver.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/windowchip.h"
#include "window/chipcommands.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/lockfusewindow.h"
#include "window/progressline.h"
#include "window/statuspanels.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `during` once, inside the next operation, after its first unit.
void duringTheNextOperation(const std::function<void()> &during)
{
    QTimer::singleShot(0, during);
}

// The enabled state of every command of the three windows, by name.
QMap<QString, bool> commandStates()
{
    TEepromWindow *eeprom = Form1->eepromWindow();
    TLockFuseWindow *lockFuse = Form1->lockFuseWindow();
    const QList<std::pair<QString, QObject *>> commands{
        {"Port open", Form1->Button2},
        {"Port close", Form1->Button3},
        {"find", Form1->Button4},
        {"erase", Form1->Button1},
        {"read flash", Form1->Button10},
        {"write flash", Form1->Button11},
        {"verify flash", Form1->Button5},
        {"program job", Form1->autoprog},
        {"close", Form1->Button6},
        {"File open", Form1->ffne1},
        {"File save", Form1->spe1},
        {"File close", Form1->clos1},
        {"Port", Form1->Port1},
        {"Chip", Form1->Chip1},
        {"Mode", Form1->AutoMode1},
        {"eeprom", Form1->eeprom1},
        {"lock and fuse bits", Form1->lockfuse1},
        {"about", Form1->about2},
        {"eeprom read", eeprom->readButton},
        {"eeprom write", eeprom->writeButton},
        {"eeprom verify", eeprom->verifyButton},
        {"eeprom open", eeprom->openButton},
        {"eeprom save", eeprom->saveButton},
        {"eeprom close", eeprom->closeButton},
        {"lock read", lockFuse->readLockButton},
        {"lock write", lockFuse->writeLockButton},
        {"fuses read", lockFuse->readFusesButton},
        {"fuses write", lockFuse->writeFusesButton},
        {"lock and fuse close", lockFuse->closeButton},
    };
    QMap<QString, bool> states;
    for (const auto &[name, command] : commands) {
        auto *action = qobject_cast<QAction *>(command);
        states.insert(name, action ? action->isEnabled() : qobject_cast<QWidget *>(command)->isEnabled());
    }
    return states;
}

}  // namespace

class OperationFrameTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();  // new simulated chips too
        ticks_ = std::make_unique<FakeTicks>();         // the chip's waits pass at once
    }
    void cleanup()
    {
        StopRequest::clear();
        ticks_.reset();
        program_.reset();
    }

    void progressLinesShowTheTitlesNumbers();
    void aFinishedOperationSaysWhatItDid();
    void openingAFileDropsTheLastResult();
    void anotherPortDropsTheChipAndTheResult();
    void escapeInTheEepromWindow();
    void commandsAreGreyedWhileAnOperationRuns_data();
    void commandsAreGreyedWhileAnOperationRuns();

private:
    std::unique_ptr<ProgramFixture> program_;
    std::unique_ptr<FakeTicks> ticks_;
    QTemporaryDir files_;
};

// Both lines (the main window's over the file panel, the eeprom window's
// over its status line) show while the operation runs, with the numbers
// the title shows after the banner, and hide at its end.
void OperationFrameTest::progressLinesShowTheTitlesNumbers()
{
    findChip(QStringLiteral("ATmega1284P"));
    ProgressLine *mainLine = Form1->progressLine;
    ProgressLine *eepromLine = Form1->eepromWindow()->progressLine;
    QCOMPARE(mainLine->geometry(), Form1->StatusBar1->panelRect(TForm1::FilePanel));
    QCOMPARE(eepromLine->geometry(), Form1->eepromWindow()->status->geometry());
    QVERIFY(mainLine->isHidden() && eepromLine->isHidden());

    struct Seen {
        bool shown = false;
        QString title, mainText, eepromText;
        int percent = -1;
    };
    QList<Seen> seen;
    // Looks after the first word, then every frame or so while it runs.
    QTimer looks;
    looks.setInterval(16);
    const auto look = [&] {
        seen << Seen{!mainLine->isHidden() && !eepromLine->isHidden(), Form1->windowTitle(), mainLine->text(),
                     eepromLine->text(), mainLine->percent()};
    };
    QObject::connect(&looks, &QTimer::timeout, look);
    duringTheNextOperation([&] {
        look();
        looks.start();
    });
    Form1->Button10->click();
    looks.stop();

    QVERIFY(!seen.isEmpty());
    for (const Seen &during : seen) {
        QVERIFY(during.shown);
        QCOMPARE(during.mainText, during.eepromText);
        QCOMPARE(during.title, state.ProgramTitle + ReadBanner + QStringLiteral("  ") + during.mainText);
        QVERIFY2(during.mainText.startsWith(QStringLiteral("%1 %").arg(during.percent)), qPrintable(during.mainText));
        QVERIFY(during.mainText.endsWith(QStringLiteral("(Esc stops)")));
    }
    QVERIFY(mainLine->isHidden() && eepromLine->isHidden());
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
}

// Panel 2 says what a read or write that ran to its end did, the last unit
// as its tooltip; a verify says its result; all of it shows whole.
void OperationFrameTest::aFinishedOperationSaysWhatItDid()
{
    SimChip &chip = findChip(QStringLiteral("AT90S1200"));
    chip.eeprom().assign(64, 0x5A);
    const StatusPanels &bar = *Form1->StatusBar1;
    const auto panel = [&bar] {
        return QStringList{bar.panelText(TForm1::ProgressPanel), bar.shownToolTip(TForm1::ProgressPanel)};
    };
    state.MaxFFFF = 1;
    Form1->grid->setWordText(0, QStringLiteral("1234"));
    Form1->grid->setWordText(1, QStringLiteral("5678"));
    Form1->Button11->click();
    QCOMPARE(panel(), (QStringList{"write: 2 words", "write: 2 words; W:0001: 5678"}));
    Form1->Button10->click();
    QCOMPARE(panel(), (QStringList{"read: 512 words", "read: 512 words; R:01FF: FFFF"}));
    Form1->Button5->click();
    QCOMPARE(bar.panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    Form1->eepromWindow()->FormActivate();
    Form1->eepromWindow()->readButton->click();
    QCOMPARE(panel(), (QStringList{"read: 64 bytes", "read: 64 bytes; R:003F: 5A"}));

    for (const QString &text : {finishedText(MemoryOperation::Read, ChipUnit::Word, 65536),
                                finishedText(MemoryOperation::Write, ChipUnit::Word, 65536)})
        QVERIFY2(bar.fontMetrics().horizontalAdvance(text) <= bar.textRect(TForm1::ProgressPanel).width(),
                 qPrintable(text));
}

void OperationFrameTest::openingAFileDropsTheLastResult()
{
    findChip(QStringLiteral("ATmega328P"));
    for (int address = 0; address < 512; ++address)
        Form1->grid->setWordText(address, QStringLiteral("1234"));
    duringTheNextOperation([] { StopRequest::request(1); });
    Form1->Button11->click();
    QVERIFY(Form1->panelText(TForm1::ProgressPanel).startsWith(QStringLiteral("W:")));

    program_->dialogs.openAnswers.push_back(
        writeFileIn(files_, QStringLiteral("image.rom"), "000000:940C\r\n000001:0034\r\n"));
    Form1->ffne1->trigger();
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QString());
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("940C"));
}

// The chip and the verify result were the old port's; the new port's own
// state and what its chip gives then follow.
void OperationFrameTest::anotherPortDropsTheChipAndTheResult()
{
    findChip(QStringLiteral("AT90S2313"));
    Form1->Button5->click();
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
    Form1->Button3Click();

    QVERIFY(driveModal(
        Form2, [] { Form1->Port1Click(); },
        [] {
            QTest::mouseClick(Form2->Other, Qt::LeftButton);
            Form2->OtherPort->setEditText(QStringLiteral("sim:nochip-high"));
            QTest::mouseClick(Form2->ok, Qt::LeftButton);
        }));
    QCOMPARE(state.ComPort, QStringLiteral("sim:nochip-high"));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip:"));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QString());
    QVERIFY2(Form1->panelText(TForm1::PortPanel).endsWith(QStringLiteral(": close")),
             qPrintable(Form1->panelText(TForm1::PortPanel)));

    Form1->Button2Click();
    Form1->Chip1Click();
    QVERIFY(Form1->panelText(TForm1::PortPanel).endsWith(QStringLiteral(": open")));
    QVERIFY(!Form1->panelText(TForm1::ChipPanel).contains(QStringLiteral("AT90S2313")));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QString());

    // A dialog left with the port as it was keeps the panels.
    Form1->Button3Click();
    QVERIFY(driveModal(
        Form2, [] { Form1->Port1Click(); }, [] { QTest::mouseClick(Form2->ok, Qt::LeftButton); }));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: ?????"));
}

// Escape stops the window's running operation; with none running it
// closes the window, as a dialog's Escape does.
void OperationFrameTest::escapeInTheEepromWindow()
{
    SimChip &chip = findChip(QStringLiteral("ATmega328P"));
    chip.eeprom().assign(1024, 0x42);
    TEepromWindow *window = Form1->eepromWindow();
    bool activeBeforeRead = false;
    bool shownAfterStop = false;
    QString statusAfterStop;
    const bool closedByEscape = driveModal(
        window, [] { Form1->eeprom1Click(); },
        [&] {
            activeBeforeRead = QTest::qWaitForWindowActive(window);
            duringTheNextOperation([&] { QTest::keyClick(window, Qt::Key_Escape); });
            window->readButton->click();
            shownAfterStop = window->isVisible();
            statusAfterStop = window->statusText();
            QTest::keyClick(window, Qt::Key_Escape);
        });
    QVERIFY(activeBeforeRead);
    QVERIFY(shownAfterStop);
    QVERIFY2(statusAfterStop.startsWith(QStringLiteral("read stopped at ")), qPrintable(statusAfterStop));
    QVERIFY(!chip.inProgrammingMode());
    QVERIFY(closedByEscape);
}

void OperationFrameTest::commandsAreGreyedWhileAnOperationRuns_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("run to its end") << "end";
    QTest::newRow("stopped by Escape") << "stop";
    QTest::newRow("failed: the chip stays busy") << "failure";
}

// Every command that would refuse to run is greyed from the operation's
// start to its end, also its key; afterwards each is as it was before,
// those greyed for their own reason (the port open) too.
void OperationFrameTest::commandsAreGreyedWhileAnOperationRuns()
{
    QFETCH(QString, ending);
    SimChip &chip = findChip(QStringLiteral("ATmega328P"));
    Form1->eepromWindow()->FormActivate();
    Form1->lockFuseWindow()->FormActivate();
    for (int address = 0; address < 512; ++address)
        Form1->grid->setWordText(address, QStringLiteral("A5A5"));
    if (ending == QLatin1String("failure"))
        chip.setPageWriteBusyTime(1'000'000);
    const QMap<QString, bool> before = commandStates();
    QVERIFY(!before.value("Port open") && before.value("erase") && before.value("lock read"));

    const QStringList stayEnabled{"close", "File close", "Mode", "about", "eeprom close", "lock and fuse close"};
    QMap<QString, bool> during;
    QSignalSpy eraseClicks(Form1->Button1, &QPushButton::clicked);
    duringTheNextOperation([&] {
        during = commandStates();
        Form1->Button1->click();  // what F5 does
        if (ending == QLatin1String("stop"))
            StopRequest::request(1);
    });
    Form1->Button11->click();

    QVERIFY(!during.isEmpty());
    for (auto command = during.cbegin(); command != during.cend(); ++command)
        QVERIFY2(command.value() == stayEnabled.contains(command.key()), qPrintable(command.key()));
    QCOMPARE(eraseClicks.count(), 0);
    QCOMPARE(chip.counters.chipErases, quint64(0));
    QCOMPARE(program_->messages.errors.size(), ending == QLatin1String("failure") ? 1 : 0);
    QCOMPARE(program_->messages.informations.size(), ending == QLatin1String("stop") ? 1 : 0);
    QCOMPARE(commandStates(), before);
}

QTEST_MAIN(OperationFrameTest)
#include "test_operationframe.moc"
