// The job definition dialog: loading the job word and the settings, the
// two enabling rules, the "..." file choice, and "ok" with good and bad
// numbers: a bad one stores nothing.
#include "core/state.h"
#include "dialogs/filedialogs.h"
#include "dialogs/form4.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The job word's check boxes, bits 0 to 10 (10: keep EEPROM).
QList<QCheckBox *> jobBoxes()
{
    // The list index is the bit number: CheckBox1 is bit 0, CheckBox10 is bit 9 and KeepEepromBox
    // is bit 10, and checkedBits depends on this order.
    return {Form4->CheckBox1, Form4->CheckBox2,  Form4->CheckBox3,    Form4->CheckBox4,
            Form4->CheckBox5, Form4->CheckBox6,  Form4->CheckBox7,    Form4->CheckBox8,
            Form4->CheckBox9, Form4->CheckBox10, Form4->KeepEepromBox};
}

// Gives the numbers of the checked boxes in rising order, so the result can be compared directly
// with the "shown" lists in the data rows.
QList<int> checkedBits()
{
    QList<int> bits;
    const QList<QCheckBox *> boxes = jobBoxes();
    // The loop position is taken as the bit, so a box added out of order would shift every bit
    // after it.
    for (int bit = 0; bit < boxes.size(); ++bit) {
        if (boxes[bit]->isChecked())
            bits << bit;
    }
    return bits;
}

// Opens the dialog through the "&Mode" menu and runs `whileOpen` in it;
// true when `whileOpen` closed it.
bool withJobDialog(const std::function<void()> &whileOpen)
{
    // Callers wrap the result in QVERIFY when "ok" or "cancel" must close the dialog;
    // parsesNumbers expects false when a bad number keeps it open.
    return driveModal(
        Form4, [] { Form1->AutoMode1Click(); }, whileOpen);
}

void click(QAbstractButton *button)
{
    // This is a real mouse press and release, so check boxes toggle and emit their signals as they
    // would for a user, rather than being set directly.
    QTest::mouseClick(button, Qt::LeftButton);
}

// The six fields the dialog edits, for comparing before and after.
struct JobFields {
    // The fields are listed in the same order as the brace lists in stored, edited and
    // storeFields, so aggregate initialisation fills them correctly.
    qint32 AutomatikMode;
    quint8 MaxFFFF;
    bool ProgrammAll;
    bool OhneMeldung;
    QString LastFile;
    quint8 FlashWriteWait;

    // Reads the six values from the global state at the moment of the call; badNumberStoresNothing
    // also calls it from inside the error box.
    static JobFields now()
    {
        return {state.AutomatikMode, state.MaxFFFF,  state.ProgrammAll,
                state.OhneMeldung,   state.LastFile, state.FlashWriteWait};
    }
    // The defaulted comparison compares all six members, which lets QCOMPARE check a whole
    // snapshot at once.
    bool operator==(const JobFields &) const = default;
};

// QCOMPARE finds this overload through argument-dependent lookup and uses it to print both sides
// when JobFields values differ; the job word is printed in hexadecimal.
char *toString(const JobFields &f)
{
    return QTest::toString(QStringLiteral("word %1, MaxFFFF %2, all %3, quiet %4, file '%5', wait %6")
                               .arg(f.AutomatikMode, 0, 16)
                               .arg(f.MaxFFFF)
                               .arg(f.ProgrammAll)
                               .arg(f.OhneMeldung)
                               .arg(f.LastFile)
                               .arg(f.FlashWriteWait));
}

// This is the baseline init stores before every test: job word 0x0AB sets bits 0, 1, 3, 5 and 7,
// the end trigger is 20 and the write wait is 6.
const JobFields stored{0x0AB, 20, false, false, QStringLiteral("/work/old.rom"), 6};

// Writes all six fields into state. It sets up each test and restores the baseline between passes
// of parsesNumbers.
void storeFields(const JobFields &f)
{
    state.AutomatikMode = f.AutomatikMode;
    state.MaxFFFF = f.MaxFFFF;
    state.ProgrammAll = f.ProgrammAll;
    state.OhneMeldung = f.OhneMeldung;
    state.LastFile = f.LastFile;
    state.FlashWriteWait = f.FlashWriteWait;
}

// Changes every control away from `stored`: bits 0 to 5 of the job word
// flipped (0x0AB becomes 0x094), "program ALL" and "dont ask" on, a new
// file, end trigger 30, write wait 9.
void editEverything()
{
    // Each click flips one of bits 0 to 5: 0x0AB XOR 0x03F gives 0x094. CheckBox7 and CheckBox9
    // are left alone because they are disabled.
    for (QCheckBox *box :
         {Form4->CheckBox1, Form4->CheckBox2, Form4->CheckBox3, Form4->CheckBox4, Form4->CheckBox5, Form4->CheckBox6})
        click(box);
    // CheckBox11 sets ProgrammAll and CheckBox12 sets OhneMeldung, matching the two true values in
    // edited.
    click(Form4->CheckBox11);
    click(Form4->CheckBox12);
    // Edit2 feeds LastFile, Edit1 feeds MaxFFFF (the end trigger) and Edit3 feeds FlashWriteWait,
    // as the pairing with edited shows.
    Form4->Edit2->setText(QStringLiteral("/work/new.rom"));
    Form4->Edit1->setText(QStringLiteral("30"));
    Form4->Edit3->setText(QStringLiteral("9"));
}

// These are the values "ok" must store after editEverything when every number is good.
const JobFields edited{0x094, 30, true, true, QStringLiteral("/work/new.rom"), 9};

QString rejection(const QString &text)
{
    // This is the German error shown when the text cannot be parsed as a number at all; the typed
    // text is quoted exactly as entered.
    return QStringLiteral("'%1' ist kein gültiger Integerwert.").arg(text);
}

QString outOfRange(const QString &field)
{
    // This is the German error for a number that parses but lies outside 0 to 255; the field is
    // named in the message.
    return QStringLiteral("Der Wert für '%1' muss zwischen 0 und 255 liegen.").arg(field);
}

}  // namespace

// Each test opens Form4 through the main window's menu, acts on its controls, and checks the
// global state afterwards.
class JobDialogTest : public QObject {
    Q_OBJECT
    // The window runs in German, whose texts these errors were specified in.
    WindowLanguage german_{germanLocale()};

private slots:
    // Qt runs this before every test function, so each one starts with a fresh fixture and the
    // stored baseline.
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();
        storeFields(stored);
    }
    // Drops the fixture after every test function, before the next init creates a new one.
    void cleanup() { program_.reset(); }

    // Each row sets the job word before opening, lists the box bits expected checked, and gives
    // the word "ok" must store.
    void loadsAndStoresJobWord_data()
    {
        QTest::addColumn<qint32>("word");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<qint32>("storedByOk");

        // 0x0AB checks exactly the boxes for bits 0, 1, 3, 5 and 7, and "ok" stores the same word
        // back unchanged.
        QTest::newRow("0x0AB: trigger, open, reload, write, verify") << 0x0AB << QList<int>{0, 1, 3, 5, 7} << 0x0AB;
        // 0x1141 sets bits 0, 6, 8 and 12. Bit 12 has no box, so it is lost. Bits 6 and 8 show on
        // the disabled boxes and are stored again, giving 0x141.
        QTest::newRow("0x1141: bit 12 lost, disabled bits 6 and 8 kept") << 0x1141 << QList<int>{0, 6, 8} << 0x141;
        QTest::newRow("nothing") << 0 << QList<int>{} << 0;
        QTest::newRow("0x414: find, erase and keep the EEPROM") << 0x414 << QList<int>{2, 4, 10} << 0x414;
        // A word of -1 has all 32 bits set, but only the eleven boxes are written back: bits 0 to
        // 10 give 0x7FF.
        QTest::newRow("all 32 bits: only the eleven shown survive")
            << qint32(-1) << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 0x7FF;
    }

    void loadsAndStoresJobWord()
    {
        QFETCH(qint32, word);
        QFETCH(QList<int>, shown);
        QFETCH(qint32, storedByOk);

        // The word has to be in state before opening, because the dialog loads its boxes when it
        // opens.
        state.AutomatikMode = word;
        QVERIFY(withJobDialog([&] {
            QCOMPARE(checkedBits(), shown);
            // The boxes for bits 6 and 8 are disabled whatever word is loaded.
            QVERIFY(!Form4->CheckBox7->isEnabled());
            QVERIFY(!Form4->CheckBox9->isEnabled());
            click(Form4->BitBtn1);
        }));
        QCOMPARE(state.AutomatikMode, storedByOk);
    }

    // The greyed steps say why, also with a lock chosen for the job: the
    // lock step is "lock after verify", not "write LockBit".
    void greyedStepsSayWhy()
    {
        // Lock mode 2 is chosen for the job so the tooltip check also covers the case where a lock
        // is set.
        state.JobLockMode = 2;
        QVERIFY(withJobDialog([] {
            QCOMPARE(Form4->LockModeBox->currentText(), QStringLiteral("mode 2"));
            QVERIFY(!Form4->CheckBox9->isEnabled());
            QVERIFY(Form4->CheckBox9->toolTip().contains(QStringLiteral("\"lock after verify\"")));
            QVERIFY(!Form4->CheckBox7->isEnabled());
            QVERIFY(Form4->CheckBox7->toolTip().contains(QStringLiteral("EEPROM")));
            // The steps named as the main window names them.
            QVERIFY(Form4->CheckBox3->toolTip().contains(QStringLiteral("\"find µC\"")));
            QVERIFY(Form4->CheckBox5->toolTip().contains(QStringLiteral("\"erase µC\"")));
            QVERIFY(Form4->CheckBox2->toolTip().contains(QStringLiteral("\"Port open\"")));
            // Every one of these controls must carry some explanatory tooltip.
            for (const QWidget *explained : std::initializer_list<const QWidget *>{
                     Form4->CheckBox11, Form4->Label1, Form4->Edit1, Form4->LineDelayLabel, Form4->LineDelayEdit})
                QVERIFY(!explained->toolTip().isEmpty());
            click(Form4->BitBtn2);
        }));
    }

    void loadsSettings()
    {
        // The first opening uses the extremes, 255 and 0, both boxes on, and a backslash path that
        // must appear verbatim. BitBtn2 ("cancel") closes the dialog without storing.
        storeFields({0, 255, true, true, QStringLiteral("C:\\avr\\job.rom"), 0});
        QVERIFY(withJobDialog([] {
            QVERIFY(Form4->CheckBox11->isChecked());
            QVERIFY(Form4->CheckBox12->isChecked());
            QCOMPARE(Form4->Edit1->text(), QStringLiteral("255"));
            QCOMPARE(Form4->Edit2->text(), QStringLiteral("C:\\avr\\job.rom"));
            QCOMPARE(Form4->Edit3->text(), QStringLiteral("0"));
            click(Form4->BitBtn2);
        }));
        // The second opening reverses every setting and uses an empty file name, which must give
        // an empty Edit2.
        storeFields({0, 20, false, false, QString(), 6});
        QVERIFY(withJobDialog([] {
            QVERIFY(!Form4->CheckBox11->isChecked());
            QVERIFY(!Form4->CheckBox12->isChecked());
            QCOMPARE(Form4->Edit1->text(), QStringLiteral("20"));
            QCOMPARE(Form4->Edit2->text(), QString());
            QCOMPARE(Form4->Edit3->text(), QStringLiteral("6"));
            click(Form4->BitBtn2);
        }));
    }

    // The line settle delay, in microseconds: shown, stored by "ok", and a
    // number beyond 100000 stores nothing.
    void lineDelay()
    {
        // The delay is shown as stored, and "ok" stores the newly typed 1500.
        state.LineDelay = 250;
        QVERIFY(withJobDialog([] {
            QCOMPARE(Form4->LineDelayEdit->text(), QStringLiteral("250"));
            Form4->LineDelayEdit->setText(QStringLiteral("1500"));
            click(Form4->BitBtn1);
        }));
        QCOMPARE(state.LineDelay, 1500u);
        // 100001 is one past the limit. Edit1 also gets a good 99 to prove that even valid fields
        // are not stored. The failed "ok" leaves the dialog open, so "cancel" closes it.
        QVERIFY(withJobDialog([] {
            Form4->LineDelayEdit->setText(QStringLiteral("100001"));
            Form4->Edit1->setText(QStringLiteral("99"));
            click(Form4->BitBtn1);
            click(Form4->BitBtn2);
        }));
        // The range message for this field has its own upper bound, 100000, instead of 255.
        QCOMPARE(program_->messages.errors,
                 QStringList{QStringLiteral("Der Wert für 'line delay' muss zwischen 0 und 100000 liegen.")});
        QCOMPARE(state.LineDelay, 1500u);
        QVERIFY(state.MaxFFFF != 99);
    }

    // Each rule: the box, the controls that follow it, and whether they
    // are enabled while the box is checked.
    void enablingRules_data()
    {
        // endTriggerRow picks between two rules: CheckBox11 ("program ALL") with the end-trigger
        // row, or CheckBox1 (the trigger, bit 0) with the file row.
        QTest::addColumn<bool>("endTriggerRow");
        QTest::addColumn<bool>("checkedAtOpening");
        QTest::newRow("end-trigger row, program ALL on") << true << true;
        QTest::newRow("end-trigger row, program ALL off") << true << false;
        QTest::newRow("file row, trigger on") << false << true;
        QTest::newRow("file row, trigger off") << false << false;
    }

    void enablingRules()
    {
        QFETCH(bool, endTriggerRow);
        QFETCH(bool, checkedAtOpening);

        // AutomatikMode 1 sets only bit 0, so only the trigger box starts checked.
        if (endTriggerRow)
            state.ProgrammAll = checkedAtOpening;
        else
            state.AutomatikMode = checkedAtOpening ? 1 : 0;

        QVERIFY(withJobDialog([&] {
            QCheckBox *box = endTriggerRow ? Form4->CheckBox11 : Form4->CheckBox1;
            const QList<QWidget *> followers = endTriggerRow
                                                 ? QList<QWidget *>{Form4->Edit1, Form4->Label2, Form4->Label3}
                                                 : QList<QWidget *>{Form4->Edit2, Form4->Label4, Form4->Button1};
            // "program ALL" switches its row off, the trigger switches its row on.
            const auto expectEnabled = [&](bool checked) {
                // The expected state is checked != endTriggerRow: the end-trigger row is enabled
                // while its box is unchecked, and the file row is enabled while its box is
                // checked.
                for (QWidget *follower : followers)
                    QCOMPARE(follower->isEnabled(), checked != endTriggerRow);
                QVERIFY(Form4->Label1->isEnabled());  // "endtrigger:" always
            };
            // The box is toggled twice to show that the rule follows it both ways and returns to
            // the opening state.
            QCOMPARE(box->isChecked(), checkedAtOpening);
            expectEnabled(checkedAtOpening);
            click(box);
            expectEnabled(!checkedAtOpening);
            click(box);
            expectEnabled(checkedAtOpening);
            click(Form4->BitBtn2);
        }));
    }

    void parsesNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        // "2147483647" parses but fails the range check (-2), while "2147483648" overflows 32 bits
        // and is rejected as no number (-1).
        QTest::addColumn<int>("result");  // -1: rejected as no number, -2: outside 0 to 255

        QTest::newRow("0") << "0" << 0;
        QTest::newRow("255") << "255" << 255;
        QTest::newRow("256") << "256" << -2;
        QTest::newRow("300") << "300" << -2;
        QTest::newRow("leading blank") << " 7" << 7;
        QTest::newRow("leading blanks and sign") << "   -12" << -2;
        QTest::newRow("trailing blank") << "7 " << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("blanks only") << "  " << -1;
        // A leading $ marks hexadecimal, so "$1F" is 31; "$100" is 256 and is out of range.
        QTest::newRow("hexadecimal") << "$1F" << 31;
        QTest::newRow("hexadecimal, lower case") << "$ff" << 255;
        QTest::newRow("hexadecimal 100") << "$100" << -2;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("minus one") << "-1" << -2;
        QTest::newRow("plus sign") << "+5" << 5;
        QTest::newRow("largest 32-bit") << "2147483647" << -2;
        QTest::newRow("smallest 32-bit") << "-2147483648" << -2;
        QTest::newRow("above 32 bits") << "2147483648" << -1;
        QTest::newRow("below 32 bits") << "-2147483649" << -1;
        QTest::newRow("far above 32 bits") << "99999999999999999999" << -1;
        QTest::newRow("largest 32-bit hexadecimal") << "$7FFFFFFF" << -2;
        QTest::newRow("hexadecimal above the signed range") << "$80000000" << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("hexadecimal digits without $") << "1F" << -1;
        QTest::newRow("sign and $ together") << "-$1F" << -1;
        QTest::newRow("$ alone") << "$" << -1;
        QTest::newRow("sign alone") << "-" << -1;
        QTest::newRow("blank after the sign") << "- 1" << -1;
        QTest::newRow("C hexadecimal") << "0x1F" << -1;
        QTest::newRow("decimal point") << "7.0" << -1;
        QTest::newRow("tab before the digits") << "\t7" << -1;
        QTest::newRow("full-width digit") << QStringLiteral("\uFF17") << -1;
    }

    // The same rules for both number fields, each named in its message.
    void parsesNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(int, result);

        // Each typed text is tried in both number fields: Edit1 gives "endtrigger" and Edit3 gives
        // "delay flashwrite".
        for (const bool endTrigger : {true, false}) {
            // The errors are cleared for each pass, so the second field's check does not see the
            // first field's message.
            program_->messages.errors.clear();
            const bool closed = withJobDialog([&] {
                (endTrigger ? Form4->Edit1 : Form4->Edit3)->setText(typed);
                click(Form4->BitBtn1);
            });
            const int now = endTrigger ? state.MaxFFFF : state.FlashWriteWait;
            if (result >= 0) {
                QVERIFY(closed);
                QCOMPARE(program_->messages.errors, QStringList());
                QCOMPARE(now, result);
            } else {
                // A rejected number keeps the dialog open, so withJobDialog reports that whileOpen
                // did not close it.
                QVERIFY(!closed);
                const QString field = endTrigger ? QStringLiteral("endtrigger") : QStringLiteral("delay flashwrite");
                QCOMPARE(program_->messages.errors, QStringList{result == -1 ? rejection(typed) : outOfRange(field)});
                QCOMPARE(JobFields::now(), stored);
            }
            // A good value changed one field in state, so the baseline is restored before the
            // other field's pass.
            storeFields(stored);
        }
    }

    // A bad number stores nothing, not even the fields before it: the box
    // shows with everything as it was.
    void badNumberStoresNothing_data()
    {
        QTest::addColumn<bool>("badEndTrigger");  // else the write wait is bad
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");

        QTest::newRow("end trigger no number") << true << "x9" << rejection(QStringLiteral("x9"));
        QTest::newRow("write wait no number") << false << "x9" << rejection(QStringLiteral("x9"));
        QTest::newRow("end trigger 300") << true << "300" << outOfRange(QStringLiteral("endtrigger"));
        QTest::newRow("write wait 256") << false << "256" << outOfRange(QStringLiteral("delay flashwrite"));
    }

    void badNumberStoresNothing()
    {
        QFETCH(bool, badEndTrigger);
        QFETCH(QString, typed);
        QFETCH(QString, error);

        // What was stored while the error box was up.
        JobFields whileBoxShown{};
        // Takes a snapshot of state at the moment the error box appears, to show that nothing had
        // been stored before the error was reported.
        struct Boxes : RecordingMessages {
            JobFields *seen = nullptr;
            void error(const QString &text) override
            {
                *seen = JobFields::now();
                RecordingMessages::error(text);
            }
        } boxes;
        boxes.seen = &whileBoxShown;
        // The recording sink is installed only for this test's scope, in place of the fixture's
        // messages.
        const ScopedOverride<Messages *> installed(replaceableMessages(), &boxes);

        QVERIFY(withJobDialog([&] {
            editEverything();
            QLineEdit *bad = badEndTrigger ? Form4->Edit1 : Form4->Edit3;
            // This saves the good text editEverything put in the field ("30" or "9"), so the
            // correction below gives exactly the values in edited.
            const QString good = bad->text();
            bad->setText(typed);
            click(Form4->BitBtn1);
            // The failed "ok" must leave the dialog open with everything still as typed.
            QVERIFY(Form4->isVisible());
            QCOMPARE(boxes.errors, QStringList{error});
            QCOMPARE(whileBoxShown, stored);
            QCOMPARE(JobFields::now(), stored);
            // The input stays as typed; corrected, "ok" stores everything.
            QCOMPARE(Form4->Edit2->text(), QStringLiteral("/work/new.rom"));
            // Once the field is corrected, a second "ok" stores every edit in one go.
            bad->setText(good);
            click(Form4->BitBtn1);
        }));
        QCOMPARE(JobFields::now(), edited);
    }

    void cancelAfterFailedOkKeepsWhatWasStored()
    {
        QVERIFY(withJobDialog([] {
            editEverything();
            // An empty write wait is rejected; the "cancel" after it must not store the edits made
            // before.
            Form4->Edit3->setText(QString());
            click(Form4->BitBtn1);
            click(Form4->BitBtn2);
        }));
        QCOMPARE(JobFields::now(), stored);
    }

    void emptyDisabledEndTriggerIsStillParsed()
    {
        // "program ALL" disables Edit1, but "ok" still parses it, so emptying it gives the
        // no-number error and keeps the dialog open.
        state.ProgrammAll = true;
        QVERIFY(withJobDialog([] {
            QVERIFY(!Form4->Edit1->isEnabled());
            Form4->Edit1->setText(QString());
            click(Form4->BitBtn1);
            QVERIFY(Form4->isVisible());
            click(Form4->BitBtn2);
        }));
        QCOMPARE(program_->messages.errors, QStringList{rejection(QString())});
    }

    void okStoresDisabledFileField()
    {
        // With the trigger off, Edit2 is disabled, yet "ok" still stores its text; here that is
        // the unchanged stored name.
        state.AutomatikMode = 0;  // trigger off: the file field is disabled
        QVERIFY(withJobDialog([] {
            QVERIFY(!Form4->Edit2->isEnabled());
            click(Form4->BitBtn1);
        }));
        QCOMPARE(state.LastFile, stored.LastFile);
        QVERIFY(withJobDialog([] {
            // The file name is stored exactly as typed, including its leading, inner and trailing
            // blanks.
            Form4->Edit2->setText(QStringLiteral("  spaced name .rom "));
            click(Form4->BitBtn1);
        }));
        QCOMPARE(state.LastFile, QStringLiteral("  spaced name .rom "));
    }

    void cancelChangesNothing_data()
    {
        // Two ways to leave without storing: BitBtn2, or closing the window.
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("cancel") << false;
        QTest::newRow("close box") << true;
    }

    void cancelChangesNothing()
    {
        QFETCH(bool, closeBox);
        QVERIFY(withJobDialog([&] {
            editEverything();
            if (closeBox)
                Form4->close();
            else
                click(Form4->BitBtn2);
        }));
        QCOMPARE(JobFields::now(), stored);
        // The next opening shows the stored values again.
        QVERIFY(withJobDialog([] {
            QCOMPARE(checkedBits(), (QList<int>{0, 1, 3, 5, 7}));
            QVERIFY(!Form4->CheckBox11->isChecked());
            QCOMPARE(Form4->Edit1->text(), QStringLiteral("20"));
            QCOMPARE(Form4->Edit2->text(), stored.LastFile);
            QCOMPARE(Form4->Edit3->text(), QStringLiteral("6"));
            click(Form4->BitBtn2);
        }));
    }

    void fileButtonFillsTheFieldOnly()
    {
        // Answers are used in order: std::nullopt is a cancelled file dialog, and the path is a
        // confirmed choice.
        program_->dialogs.openAnswers = {std::nullopt, QStringLiteral("/work/chosen/blink.rom")};
        QVERIFY(withJobDialog([this] {
            click(Form4->Button1);  // cancelled
            QCOMPARE(Form4->Edit2->text(), stored.LastFile);
            click(Form4->Button1);  // confirmed
            QCOMPARE(Form4->Edit2->text(), QStringLiteral("/work/chosen/blink.rom"));
            // Choosing a file only fills Edit2; state changes only when "ok" is clicked.
            QCOMPARE(state.LastFile, stored.LastFile);
            QCOMPARE(program_->dialogs.filtersSeen, QStringList(2, flashOpenFilter()));
            click(Form4->BitBtn1);
        }));
        QCOMPARE(state.LastFile, QStringLiteral("/work/chosen/blink.rom"));

        // The next "..." starts from the file chosen last.
        program_->dialogs.openAnswers = {std::nullopt};
        QVERIFY(withJobDialog([] {
            click(Form4->Button1);
            click(Form4->BitBtn2);
        }));
        // The first two file dialogs started from an empty path even though Edit2 held the stored
        // name; only the third, after a confirmed choice, starts from that file.
        QCOMPARE(program_->dialogs.openStarts,
                 (QStringList{QString(), QString(), QStringLiteral("/work/chosen/blink.rom")}));
    }

    // Enter in a field stores nothing; Escape is "cancel".
    void enterLeavesItOpenEscapeCancels()
    {
        QVERIFY(withJobDialog([] {
            // Return and then Enter in the fields must not act as "ok"; Escape then closes the
            // dialog as "cancel".
            Form4->Edit1->setFocus();
            Form4->Edit1->setText(QStringLiteral("99"));
            QTest::keyClick(Form4->Edit1, Qt::Key_Return);
            QTest::keyClick(Form4->Edit3, Qt::Key_Enter);
            QVERIFY(Form4->isVisible());
            QTest::keyClick(Form4->Edit1, Qt::Key_Escape);
            QVERIFY(!Form4->isVisible());
        }));
        QCOMPARE(JobFields::now(), stored);
    }

    void centresOverMainWindow()
    {
        // The main window is placed at a negative x, and the centred frame computed below also
        // ends up there.
        Form1->move(-250, 500);
        // The main bounds are 570 by 314, with halves 285 and 157. The dialog frame is 294 by 307,
        // with halves 147 and 153 (307 / 2 rounded down).
        const QRect frame = shownFrame(Form4, [] { Form1->AutoMode1Click(); });
        // Before any window has been shown the main window has no frame: its
        // bounds are its client area.
        QCOMPARE(state.MainBounds, QRect(-250, 500, 570, 314));
        // (-250 + 285 - 147, 500 + 157 - 153)
        QCOMPARE(frame, QRect(-112, 504, 294, 307));
    }

private:
    // Created in init and destroyed in cleanup, so no recorded messages or dialog answers carry
    // over between test functions.
    std::unique_ptr<ProgramFixture> program_;
};

// Creates the application and runs each private slot as a test, with init and cleanup around each
// one.
QTEST_MAIN(JobDialogTest)
#include "test_jobdialog.moc"
