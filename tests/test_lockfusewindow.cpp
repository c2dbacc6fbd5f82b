// The "lock and fuse bits" window, a locked chip in the main window, and
// the job's lock after verify, driven as the user drives them against
// simulated chips.

#include "auto/jobrunner.h"
#include "buffer/flashgrid.h"
#include "core/state.h"
#include "dialogs/form4.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "support/resultwindowwatch.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/lockfusewindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// One bit per step of the automatic job: open port, find chip, erase, write flash, verify flash,
// close. The job tests clear single bits of this set to leave one step out.
constexpr qint32 JobWithVerify = (1 << OpenCommStep) | (1 << FindAvrStep) | (1 << ClearAvrStep) | (1 << WriteFlashStep)
                               | (1 << VerifyFlashStep) | (1 << CloseComStep);

}  // namespace

class LockFuseWindowTest : public QObject {
    Q_OBJECT
private slots:
    // A fresh program fixture, fake ticks and window pointer for each slot, so no slot sees
    // another's chips or settings.
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();  // new simulated chips too
        ticks_ = std::make_unique<FakeTicks>();
        // A plain pointer into the fixture's main window; it is valid only until cleanup resets
        // the fixture.
        window_ = Form1->lockFuseWindow();
    }
    void cleanup()
    {
        // Released in the reverse order of creation: the fake ticks first, then the program and
        // its windows.
        ticks_.reset();
        program_.reset();
    }
    void showsTheChipsBits_data();
    void showsTheChipsBits();
    void readShowsWhatTheChipHolds();
    void calibrationBytesAreReadWithTheFuses();
    void aLockIsSetOnlyWhenTheUserSaysYes();
    void bootLockBitsAreWrittenAsShown();
    void onlyAnEraseClearsLockBits_data();
    void onlyAnEraseClearsLockBits();
    void aLockedChipIsErasedAndFoundAgain();
    void fuseWritesSayWhenTheyTakeEffect();
    void aFuseThatShutsTheAdapterOutNeedsIKnow();
    void theJobLocksOnlyAVerifiedChip_data();
    void theJobLocksOnlyAVerifiedChip();
    void modeRefusesALockWithoutVerify();
    void escapeCloses();

private:
    std::unique_ptr<ProgramFixture> program_;
    std::unique_ptr<FakeTicks> ticks_;
    TLockFuseWindow *window_ = nullptr;
};

void LockFuseWindowTest::showsTheChipsBits_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("lockReadable");
    QTest::addColumn<QStringList>("fuseBoxes");  // the text before the colon, "-" for one not to be changed
    QTest::addColumn<QStringList>("bootLockBoxes");
    const QStringList none;
    // Chips that cannot report their lock bits have no fuse byte either, so they get empty fuse
    // and boot lock lists.
    QTest::newRow("AT90S2313") << "AT90S2313" << false << none << none;
    QTest::newRow("AT90S8515") << "AT90S8515" << false << none << none;
    QTest::newRow("AT90S4433") << "AT90S4433" << true
                               << QStringList{"-SPIEN", "BODLEVEL", "BODEN", "CKSEL2", "CKSEL1", "CKSEL0"} << none;
    QTest::newRow("ATmega103") << "ATmega103" << true << QStringList{"-SPIEN", "EESAVE", "SUT1", "SUT0"} << none;
    // Three bytes in three columns: low, high, extended; the boot lock
    // bits under the lock modes.
    QTest::newRow("ATmega328P") << "ATmega328P" << true
                                << QStringList{"CKDIV8",  "CKOUT",     "SUT1",      "SUT0",     "CKSEL3",
                                               "CKSEL2",  "CKSEL1",    "CKSEL0",    "RSTDISBL", "DWEN",
                                               "-SPIEN",  "WDTON",     "EESAVE",    "BOOTSZ1",  "BOOTSZ0",
                                               "BOOTRST", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0"}
                                << QStringList{"BLB01", "BLB02", "BLB11", "BLB12"};
}

void LockFuseWindowTest::showsTheChipsBits()
{
    QFETCH(QString, chip);
    QFETCH(bool, lockReadable);
    QFETCH(QStringList, fuseBoxes);
    QFETCH(QStringList, bootLockBoxes);
    Form1->keys();
    // The lock/fuse action stays greyed until a chip is found, and becomes enabled once findChip
    // succeeds.
    QVERIFY(!Form1->lockfuse1->isEnabled());
    findChip(chip);
    QVERIFY(Form1->lockfuse1->isEnabled());
    // The activation handler is called directly, and the controls checked below are the ones it
    // builds for the chip found above.
    window_->FormActivate();
    QCOMPARE(window_->modeButtons.size(), 3);
    QVERIFY(window_->modeButtons[2]->text().startsWith(QStringLiteral("3: programming and verification")));
    QCOMPARE(window_->readLockButton->isEnabled(), lockReadable);
    // A greyed control says why.
    QCOMPARE(window_->readLockButton->toolTip(),
             lockReadable ? QString() : QStringLiteral("this chip cannot report its lock bits"));
    QStringList shown;
    for (QCheckBox *box : window_->fuseBoxes) {
        // Each box becomes the text before its first colon, with a "-" in front when greyed, so a
        // single list compares names and enabled states together; SPIEN, greyed, shows as
        // "-SPIEN".
        shown << (box->isEnabled() ? QString() : QStringLiteral("-")) + box->text().section(u':', 0, 0);
        // A greyed box's tooltip ends with the adapter sentence, and an enabled box's does not.
        QCOMPARE(box->toolTip().endsWith(QStringLiteral("\ncannot be changed through this adapter")),
                 !box->isEnabled());
    }
    QCOMPARE(shown, fuseBoxes);
    // A chip without fuses gets a disabled fuse group.
    QCOMPARE(window_->fuseGroup->isEnabled(), !fuseBoxes.isEmpty());
    QStringList bootShown;
    for (QCheckBox *box : window_->bootLockBoxes)
        bootShown << box->text().section(u':', 0, 0);
    QCOMPARE(bootShown, bootLockBoxes);
    // isVisibleTo is relative to the window itself, so the check holds even though the window is
    // never shown on screen.
    QCOMPARE(window_->bootLockModes->isVisibleTo(window_), !bootLockBoxes.isEmpty());
    // The fuse box sits under the lock box, however tall that grew.
    QVERIFY(window_->fuseGroup->geometry().top() > window_->lockGroup->geometry().bottom());
    // The lock box also has to reach below the write-lock button.
    QVERIFY(window_->lockGroup->geometry().bottom() > window_->writeLockButton->geometry().bottom());
    // The status sentence shows whole, however many lines it takes.
    const QLabel *status = window_->status;
    // heightForWidth gives the height a word-wrapping label needs at its current width; the label
    // must be at least that tall and must end inside the window.
    QVERIFY(status->height() >= status->heightForWidth(status->width()));
    QVERIFY(status->geometry().bottom() < window_->height());
}

// The Arduino boot loader's lock read, one more boot lock bit ticked and
// written: the chip holds what the window showed.
void LockFuseWindowTest::bootLockBitsAreWrittenAsShown()
{
    SimChip &chip = findChip(QStringLiteral("ATmega328P"));
    // 0xCF reads back as lock mode 1 with the boot loader section in boot lock mode 3; bits 4 and
    // 5 are 0, so the BLB11 and BLB12 boxes come up ticked.
    chip.setLockBits(0xCF);
    window_->FormActivate();
    window_->readLockButton->click();
    QCOMPARE(window_->statusText(), QStringLiteral("lock bits 0xCF: mode 1, boot loader section mode 3"));
    QList<bool> ticked;
    for (QCheckBox *box : window_->bootLockBoxes)
        ticked << box->isChecked();
    QCOMPARE(ticked, (QList<bool>{false, false, true, true}));
    QCOMPARE(window_->bootLockModes->text(),
             QStringLiteral("application section: boot lock mode 1\nboot loader section: boot lock mode 3"));
    window_->bootLockBoxes[0]->setChecked(true);  // BLB01: no SPM writes to the application section
    QVERIFY(window_->bootLockModes->text().startsWith(QStringLiteral("application section: boot lock mode 2")));
    QVERIFY(window_->bootLockModes->toolTip().contains(QStringLiteral("SPM may not write to the application section")));
    // One "yes" is queued for the confirmation question the write asks; that question has to name
    // the new application-section mode.
    program_->messages.answers.push_back(true);
    window_->writeLockButton->click();
    QVERIFY(program_->messages.errors.isEmpty());
    QVERIFY(program_->messages.questions.value(0).contains(QStringLiteral("application section: boot lock mode 2")));
    // BLB01 is bit 2, so ticking it turns 0xCF into 0xCB.
    QCOMPARE(chip.lockBits(), quint8(0xCB));
    QCOMPARE(window_->statusText(),
             QStringLiteral("lock bits 0xCB written: mode 1, application section mode 2, boot loader section mode 3"));
}

void LockFuseWindowTest::onlyAnEraseClearsLockBits_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lock");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("mode2");  // the lock byte of mode 2
    QTest::newRow("a lock mode") << "AT90S4433" << 0xFD
                                 << "Lock bits 0xFF would clear LB1 (the chip's lock byte reads 0xFD): lock bits are "
                                    "cleared only by an erase.\n\"erase µC\" clears them"
                                 << 0xFD;
    // 0xCF has BLB11 and BLB12 programmed, so writing 0xFF would clear exactly those two, and the
    // refusal names them.
    QTest::newRow("boot lock bits") << "ATmega328P" << 0xCF << "Lock bits 0xFF would clear BLB11, BLB12" << 0xFE;
    // Mode 3 would hide its signature; mode 2 it may be in.
    QTest::newRow("a chip that cannot report its lock bits")
        << "AT90S2313" << 0xFD
        << "may have to clear LB1: the AT90S2313 cannot report its lock bits and may be in mode 2" << 0xFD;
}

// Mode 1 chosen, and nothing ticked: refused before the question, the lock
// as it was. "erase µC" clears the lock; mode 2 is then written.
void LockFuseWindowTest::onlyAnEraseClearsLockBits()
{
    QFETCH(QString, chip);
    QFETCH(int, lock);
    QFETCH(QString, error);
    QFETCH(int, mode2);
    SimChip &simulated = findChip(chip);
    // The lock is set after the chip is found.
    simulated.setLockBits(quint8(lock));
    window_->FormActivate();
    window_->writeLockButton->click();
    QCOMPARE(program_->messages.errors.size(), 1);
    QVERIFY2(program_->messages.errors[0].contains(error), qPrintable(program_->messages.errors[0]));
    QVERIFY(program_->messages.questions.isEmpty());
    // A lock-write count of zero shows the refusal came before any instruction reached the chip.
    QCOMPARE(simulated.counters.lockWrites, quint64(0));
    QCOMPARE(simulated.lockBits(), quint8(lock));
    // "erase µC" is the only way back, and it leaves the lock byte at 0xFF.
    Form1->Button1->click();
    QCOMPARE(simulated.lockBits(), quint8(0xFF));
    window_->modeButtons[1]->setChecked(true);
    program_->messages.answers.push_back(true);
    window_->writeLockButton->click();
    // The count is still one, so the second write raised no error of its own.
    QCOMPARE(program_->messages.errors.size(), 1);
    QCOMPARE(simulated.counters.lockWrites, quint64(1));
    QCOMPARE(simulated.lockBits(), quint8(mode2));
}

void LockFuseWindowTest::readShowsWhatTheChipHolds()
{
    SimChip &chip = findChip(QStringLiteral("ATmega103"));
    // 0xFD reads back as lock mode 2, so the second mode button gets checked. For the fuse, 0xD7
    // has bits 5 (SPIEN) and 3 (EESAVE) at 0, which means programmed and ticked, while bit 1
    // (SUT1) is 1 and stays unticked.
    chip.setLockBits(0xFD);
    chip.setFuseBits(0xD7);  // EESAVE programmed
    window_->FormActivate();
    window_->readLockButton->click();
    QVERIFY(window_->modeButtons[1]->isChecked());
    window_->readFusesButton->click();
    QVERIFY(window_->fuseBoxes[0]->isChecked());   // SPIEN
    QVERIFY(window_->fuseBoxes[1]->isChecked());   // EESAVE
    QVERIFY(!window_->fuseBoxes[2]->isChecked());  // SUT1
    QCOMPARE(window_->statusText(), QStringLiteral("fuse 0xD7"));
}

// A paged-protocol chip's fuse bytes by name, and its calibration bytes together.
void LockFuseWindowTest::calibrationBytesAreReadWithTheFuses()
{
    findChip(QStringLiteral("ATtiny13"));
    window_->FormActivate();
    window_->readFusesButton->click();
    // The status lists the low and high fuse bytes, then the two calibration bytes, all from one
    // click.
    QCOMPARE(window_->statusText(), QStringLiteral("low 0x6A high 0xFF calibration 0x9A 0x9B"));
}

void LockFuseWindowTest::aLockIsSetOnlyWhenTheUserSaysYes()
{
    SimChip &chip = findChip(QStringLiteral("AT90S4433"));
    window_->FormActivate();
    window_->modeButtons[2]->setChecked(true);
    window_->writeLockButton->click();  // no answer queued: "&No"
    QCOMPARE(program_->messages.questions.size(), 1);
    QVERIFY(program_->messages.questions[0].contains(
        QStringLiteral("After this the flash and EEPROM can be neither read nor written until a chip erase")));
    // Answered "no", the lock byte stays unprogrammed.
    QCOMPARE(chip.lockBits(), quint8(0xFF));
    program_->messages.answers.push_back(true);
    window_->writeLockButton->click();
    // Answered "yes", mode 3 is written as 0xF9, with exactly one lock write.
    QCOMPARE(chip.lockBits(), quint8(0xF9));
    QCOMPARE(chip.counters.lockWrites, quint64(1));
}

void LockFuseWindowTest::aLockedChipIsErasedAndFoundAgain()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    window_->FormActivate();
    window_->modeButtons[2]->setChecked(true);
    program_->messages.answers.push_back(true);
    // Mode 3 is written on a chip that cannot report its lock bits, and the chip is then met in
    // its locked state.
    window_->writeLockButton->click();
    // The chip shows no signature: named, nothing but the erase offered.
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: locked chip (erase to unlock)"));
    // With no flash range known, reading the flash is greyed and only the erase stays offered.
    QCOMPARE(Form1->FlashEnd(), 0);
    QVERIFY(Form1->Button1->isEnabled());
    QVERIFY(!Form1->Button10->isEnabled());
    Form1->Button1->click();
    QCOMPARE(chip.lockBits(), quint8(0xFF));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: AT90S2313"));
    // After the erase the chip is found under its name again, with its flash range back and the
    // flash read enabled.
    QCOMPARE(Form1->FlashEnd(), 0x3FF);
    QVERIFY(Form1->Button10->isEnabled());
    QVERIFY(program_->messages.errors.isEmpty());
}

void LockFuseWindowTest::fuseWritesSayWhenTheyTakeEffect()
{
    SimChip &chip = findChip(QStringLiteral("AT90S4433"));
    window_->FormActivate();
    // The AT90S4433's factory fuse is 0xDA; BODEN is bit 3, so programming it gives 0xD2.
    window_->fuseBoxes[2]->setChecked(true);  // BODEN
    window_->writeFusesButton->click();
    QCOMPARE(chip.fuseBits(), quint8(0xD2));
    // The status line says when the new fuse takes effect.
    QCOMPARE(window_->statusText(),
             QStringLiteral("fuse 0xD2 written: it takes effect when the target's supply is switched off and on"));
    QVERIFY(program_->messages.errors.isEmpty());
}

void LockFuseWindowTest::aFuseThatShutsTheAdapterOutNeedsIKnow()
{
    SimChip &chip = findChip(QStringLiteral("ATmega328P"));
    window_->FormActivate();
    QVERIFY(window_->iKnowBox->isVisibleTo(window_));
    window_->fuseBoxes[1]->setChecked(true);  // CKOUT, harmless
    window_->fuseBoxes[8]->setChecked(true);  // RSTDISBL
    window_->writeFusesButton->click();
    QCOMPARE(program_->messages.errors.size(), 1);
    // The refusal names the high byte's would-be value and the bit that would shut the adapter
    // out.
    QVERIFY(program_->messages.errors[0].contains(QStringLiteral("high 0x59 would shut this adapter out: RSTDISBL")));
    // Checked before any byte is written: the harmless one is not either.
    QCOMPARE(chip.counters.fuseWrites, quint64(0));
    // The low fuse keeps its starting 0x62.
    QCOMPARE(chip.fuseByte(SimChipPagedProtocol::Low), quint8(0x62));
    window_->iKnowBox->setChecked(true);
    window_->writeFusesButton->click();
    // Once the risk is confirmed, CKOUT (bit 6) programmed turns the low fuse 0x62 into 0x22, and
    // the high byte is written as refused before.
    QCOMPARE(chip.fuseByte(SimChipPagedProtocol::Low), quint8(0x22));
    QCOMPARE(chip.fuseByte(SimChipPagedProtocol::High), quint8(0x59));
    // The next activation asks again.
    window_->FormActivate();
    // The confirmation does not survive activation: a fresh activation unticks it.
    QVERIFY(!window_->iKnowBox->isChecked());
}

void LockFuseWindowTest::theJobLocksOnlyAVerifiedChip_data()
{
    QTest::addColumn<bool>("verifyPasses");
    QTest::newRow("verified") << true;
    QTest::newRow("a difference") << false;
}

void LockFuseWindowTest::theJobLocksOnlyAVerifiedChip()
{
    QFETCH(bool, verifyPasses);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S4433"));
    // The job finds the chip through the simulated port name; these settings are global and are
    // set directly for the run.
    state.ComPort = QStringLiteral("sim:AT90S4433");
    // On success the job writes lock mode 2, which for this chip is 0xFD.
    state.JobLockMode = 2;
    state.ProgrammAll = true;
    // Without the erase, a word the chip holds stays and verifies wrong.
    state.AutomatikMode = verifyPasses ? JobWithVerify : JobWithVerify & ~(1 << ClearAvrStep);
    chip.flash()[0] = 0x1234;
    ResultWindowWatch watch;
    Form1->autoprogClick();
    // A verify difference opens one result window, while a passing run opens none.
    QCOMPARE(watch.shown, verifyPasses ? 0 : 1);
    QCOMPARE(chip.lockBits(), quint8(verifyPasses ? 0xFD : 0xFF));
    QCOMPARE(chip.counters.lockWrites, quint64(verifyPasses ? 1 : 0));
}

void LockFuseWindowTest::modeRefusesALockWithoutVerify()
{
    // The job without its verify step.
    state.AutomatikMode = JobWithVerify & ~(1 << VerifyFlashStep);
    QVERIFY(driveModal(
        Form4, [] { Form1->AutoMode1Click(); },
        [] {
            // Index 2 of the lock mode list ends up stored as JobLockMode 3.
            Form4->LockModeBox->setCurrentIndex(2);
            // The first OK is refused, and its error is the one counted below.
            Form4->BitBtn1->click();
            QVERIFY(Form4->isVisible());  // refused: it stays open
            // With CheckBox8 ticked, the second OK is accepted and the mode is stored.
            Form4->CheckBox8->setChecked(true);
            Form4->BitBtn1->click();
        }));
    QCOMPARE(program_->messages.errors.size(), 1);
    QVERIFY(program_->messages.errors[0].contains(QStringLiteral("never locked unverified")));
    QCOMPARE(state.JobLockMode, 3);
}

// Escape is "close", as in a dialog; the "I know the risk" box shows whole.
void LockFuseWindowTest::escapeCloses()
{
    findChip(QStringLiteral("ATmega328P"));
    QVERIFY(driveModal(
        window_, [] { Form1->lockfuse1->trigger(); },
        [this] {
            // The text and geometry are checked while the window is modal, since that is the only
            // time it is shown.
            QCOMPARE(window_->iKnowBox->text(), QStringLiteral("I know the risk"));
            QVERIFY(window_->iKnowBox->width() >= window_->iKnowBox->sizeHint().width());
            QVERIFY(window_->fuseGroup->rect().contains(window_->iKnowBox->geometry()));
            // Escape is sent to a button inside the window, and the whole window has to close from
            // it.
            QTest::keyClick(window_->writeFusesButton, Qt::Key_Escape);
        }));
    QVERIFY(!window_->isVisible());
}

QTEST_MAIN(LockFuseWindowTest)
#include "test_lockfusewindow.moc"
