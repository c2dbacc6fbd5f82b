// An ELF file opened in the main window: its EEPROM part in the "eeprom"
// window's buffer, its lock and fuse bytes preset in the "lock and fuse
// bits" window and written only by its "write", against simulated chips.

#include "buffer/eepromfile.h"
#include "buffer/eepromgrid.h"
#include "buffer/memoryfile.h"
#include "core/state.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/windowchip.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/lockfusewindow.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Drives the main window through the ProgramFixture's scripted dialogs and message boxes to open
// the ELF fixture and other files. It then inspects the eeprom window's grid and the lock and fuse
// bits window against simulated chips that findChip makes found. The tests check what a file
// presets in each window and what the status and report texts say. They also check that chip
// memory changes only when that window's write button is clicked and, for the lock, a question is
// answered yes. init gives each test a fresh fixture and fake ticks, and cleanup destroys both, so
// what the fixture holds does not carry over between tests.
QString dataFile(const char *name)
{
    return QStringLiteral(FERROWICK_TEST_DATA "/") + QLatin1String(name);
}

// avr-gcc's file for the AT90S8515: 4 EEPROM bytes, LB_MODE_3, fuse 0xFD.
const QString Fixture = dataFile("eeprom8515.elf");

// The only information message expected after opening the fixture, whether or not a chip was found
// before.
const QString FixtureReport = QStringLiteral(
    "4 bytes of EEPROM data went to the eeprom window.\n"
    "The file's lock and fuse bits went to the lock and fuse bits window; only its \"write\" writes "
    "them.");

// The fuse bits ticked, by name.
QStringList tickedFuses(const TLockFuseWindow &window)
{
    // section(':', 0, 0) keeps the text before the first colon, so "SPIEN: …" gives "SPIEN", and a
    // text with no colon comes back whole.
    QStringList ticked;
    for (const QCheckBox *box : window.fuseBoxes) {
        if (box->isChecked())
            ticked << box->text().section(u':', 0, 0);
    }
    return ticked;
}

}  // namespace

class ElfWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();  // new simulated chips too
        ticks_ = std::make_unique<FakeTicks>();
    }
    void cleanup()
    {
        // Destroyed in the reverse of init's order.
        ticks_.reset();
        program_.reset();
    }
    void theEepromPartGoesToTheEepromWindow_data();
    void theEepromPartGoesToTheEepromWindow();
    void bytesBeyondTheChipsEepromAreDroppedAloud();
    void theLockIsPresetAndWrittenOnlyByTheClick();
    void whatIsPresetOnWhichChip_data();
    void whatIsPresetOnWhichChip();
    void presetFusesAreWrittenOnlyByTheClick();
    void aLaterFileWithoutThemTakesThePresetBack();

private:
    // Queues path as the answer the fixture gives to the next open dialog, then triggers Form1's
    // ffne1 action to show that dialog.
    void open(const QString &path)
    {
        program_->dialogs.openAnswers.push_back(path);
        Form1->ffne1->trigger();
    }

    std::unique_ptr<ProgramFixture> program_;
    std::unique_ptr<FakeTicks> ticks_;
};

void ElfWindowTest::theEepromPartGoesToTheEepromWindow_data()
{
    QTest::addColumn<bool>("chipFoundFirst");
    QTest::addColumn<QString>("report");
    // Both rows expect the same report: the 4 EEPROM bytes reach the eeprom window whether or not
    // it was sized for a chip first.
    QTest::newRow("the eeprom window sized for the chip") << true << FixtureReport;
    // Without a chip the flash grid holds the whole file.
    QTest::newRow("no chip found yet") << false << FixtureReport;
}

void ElfWindowTest::theEepromPartGoesToTheEepromWindow()
{
    QFETCH(bool, chipFoundFirst);
    QFETCH(QString, report);
    TEepromWindow &window = *Form1->eepromWindow();
    SimChip *chip = nullptr;
    // Finding the chip and activating the window first sizes the grid for the chip before the file
    // arrives.
    if (chipFoundFirst) {
        chip = &findChip(QStringLiteral("AT90S8515"));
        window.FormActivate();
    }
    open(Fixture);
    // avr-objcopy's .eep of the same fixture is the reference.
    const EepromImage expected = readEepromPart(dataFile("eeprom8515.eep")).image;
    QCOMPARE(expected.count(), 4);
    QCOMPARE(Form1->eepromGrid->image(), expected);
    QCOMPARE(program_->messages.informations, QStringList{report});
    QVERIFY(program_->messages.errors.isEmpty());

    if (!chipFoundFirst)
        chip = &findChip(QStringLiteral("AT90S8515"));
    window.FormActivate();
    // After activation the grid has the chip's 512 bytes and still the file's 4.
    QCOMPARE(Form1->eepromGrid->size(), 512);
    QCOMPARE(Form1->eepromGrid->image(), expected);
    QCOMPARE(window.statusText(), QStringLiteral("AT90S8515: 512 bytes of EEPROM"));
    window.writeButton->click();
    // All 512 addresses are compared, so addresses the file leaves unset must reach the chip as
    // expected.byte gives them.
    for (qint32 address = 0; address < 512; ++address)
        QCOMPARE(chip->eeprom()[size_t(address)], expected.byte(address));
    // The window's own "open" starts with the file, as after opening it there.
    window.openClick();
    // openStarts records the folder or file each open dialog starts with; the last one must be the
    // fixture.
    QCOMPARE(program_->dialogs.openStarts.last(), Fixture);
}

void ElfWindowTest::bytesBeyondTheChipsEepromAreDroppedAloud()
{
    TEepromWindow &window = *Form1->eepromWindow();
    // Bytes at 0x10 and 0x250; 0x250 is 592, past the AT90S8515's 512 bytes (0x200).
    EepromImage large;
    large.setByte(0x10, 0xAA);
    large.setByte(0x250, 0xBB);
    // With no chip found the buffer takes all of it.
    QCOMPARE(window.takeFile(QStringLiteral("large.elf"), large), QString());
    QCOMPARE(Form1->eepromGrid->image(), large);
    findChip(QStringLiteral("AT90S8515"));
    // Activation resizes the grid to 512, keeps 0x10, drops 0x250, and names 0200, the first
    // address that does not fit.
    window.FormActivate();
    QCOMPARE(window.statusText(), QStringLiteral("AT90S8515: 512 bytes of EEPROM; the buffer's bytes from 0200 on did "
                                                 "not fit and were dropped"));
    EepromImage kept;
    kept.setByte(0x10, 0xAA);
    QCOMPARE(Form1->eepromGrid->image(), kept);
    // Sized for the chip now, the buffer says at once what it cannot take.
    QCOMPARE(window.takeFile(QStringLiteral("large.elf"), large),
             QStringLiteral("The bytes from address 0200 on do not fit into the EEPROM of 512 bytes and were not "
                            "loaded."));
}

void ElfWindowTest::theLockIsPresetAndWrittenOnlyByTheClick()
{
    SimChip &chip = findChip(QStringLiteral("AT90S8515"));
    open(Fixture);
    TLockFuseWindow &window = *Form1->lockFuseWindow();
    window.FormActivate();
    // The third mode button is the one the status calls lock mode 3.
    QVERIFY(window.modeButtons[2]->isChecked());
    QCOMPARE(window.statusText(),
             QStringLiteral("from eeprom8515.elf: lock mode 3; fuse 0xFD is not for this chip's serial fuses"));
    QVERIFY(window.fuseBoxes.isEmpty());
    // Opening the file and activating the window leave the chip's lock bits at 0xFF and write
    // nothing.
    QCOMPARE(chip.lockBits(), quint8(0xFF));
    QCOMPARE(chip.counters.lockWrites, quint64(0));

    window.writeLockButton->click();  // no answer queued: "&No"
    QCOMPARE(program_->messages.questions.size(), 1);
    QVERIFY(program_->messages.questions[0].startsWith(QStringLiteral("Set lock mode 3")));
    QCOMPARE(chip.counters.lockWrites, quint64(0));

    // With a yes queued, the second click writes the lock once and leaves the fuses untouched; the
    // chip panel then reports the chip as locked.
    program_->messages.answers.push_back(true);
    window.writeLockButton->click();
    QCOMPARE(chip.lockBits(), quint8(0xF9));
    QCOMPARE(chip.counters.lockWrites, quint64(1));
    QCOMPARE(chip.counters.fuseWrites, quint64(0));
    QCOMPARE(Form1->panelText(TForm1::ChipPanel), QStringLiteral("Chip: locked chip (erase to unlock)"));
    QVERIFY(program_->messages.errors.isEmpty());
}

void ElfWindowTest::whatIsPresetOnWhichChip_data()
{
    QTest::addColumn<QString>("chip");  // empty: none found
    QTest::addColumn<QString>("builtFor");
    QTest::addColumn<int>("lock");  // -1: the file gives none
    QTest::addColumn<QList<int>>("fuses");
    QTest::addColumn<int>("modeChosen");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("status");

    // With no lock, or a lock that is no mode, mode 1 is expected.
    const QString from = QStringLiteral("from main.elf: ");
    QTest::newRow("built for this chip") << "AT90S4433"
                                         << "at90s4433" << 0xFE << QList<int>{0xD5} << 2
                                         << QStringList{"SPIEN", "BODEN", "CKSEL1"} << from + "lock mode 2; fuse 0xD5";
    QTest::newRow("no chip named, SPIEN unprogrammed")
        << "AT90S4433"
        << "" << -1 << QList<int>{0xFF} << 1 << QStringList{"SPIEN"} << from + "fuse 0xFF, SPIEN left as it is";
    QTest::newRow("built for another chip") << "ATmega103"
                                            << "at90s8515" << 0xFC << QList<int>{0xFD} << 3 << QStringList{"SPIEN"}
                                            << from + "lock mode 3; fuse 0xFD is for the at90s8515, not this ATMega103";
    // The ATtiny13 accepts a file built for the attiny13a and presets both fuse bytes.
    QTest::newRow("built for a chip that answers with this one's signature")
        << "ATtiny13"
        << "attiny13a" << -1 << QList<int>{0x6A, 0xFF} << 1 << QStringList{"SPIEN", "CKDIV8", "SUT0", "CKSEL0"}
        << from + "fuses 0x6A 0xFF";
    QTest::newRow("more fuse bytes than the chip's")
        << "AT90S4433"
        << "" << 0xFF << QList<int>{0xE2, 0xD9} << 1 << QStringList{"SPIEN", "CKSEL2", "CKSEL0"}
        << from
               + "lock mode 1; fuses 0xE2 0xD9 are not for this chip's "
                 "serial fuses";
    // iom103.h puts SUT0 and SUT1 at bits 4 and 5, and names bits the
    // serial byte lacks.
    QTest::newRow("avr-libc's layout of the ATmega103")
        << "ATmega103"
        << "atmega103" << -1 << QList<int>{0xD1} << 1 << QStringList{"SPIEN", "SUT1"} << from + "fuse 0xD1";
    QTest::newRow("a bit the ATmega103's serial byte lacks")
        << "ATmega103"
        << "atmega103" << -1 << QList<int>{0x81} << 1 << QStringList{"SPIEN"}
        << from
               + "fuse 0x81 not preset: it sets BODEN, which this chip's serial byte does not have, off avr-libc's "
                 "default";
    QTest::newRow("a lock byte of no mode")
        << "ATmega103"
        << "atmega103" << 0xFD << QList<int>{} << 1 << QStringList{"SPIEN"} << from + "lock 0xFD is no lock mode";
    // With no chip found, the lock mode is still preset but the fuse is not, so nothing is ticked.
    QTest::newRow("no chip found") << ""
                                   << "at90s8515" << 0xFC << QList<int>{0xFD} << 3 << QStringList{}
                                   << from + "lock mode 3; fuse 0xFD not preset: no chip found";
}

void ElfWindowTest::whatIsPresetOnWhichChip()
{
    QFETCH(QString, chip);
    QFETCH(QString, builtFor);
    QFETCH(int, lock);
    QFETCH(QList<int>, fuses);
    QFETCH(int, modeChosen);
    QFETCH(QStringList, ticked);
    QFETCH(QString, status);
    if (!chip.isEmpty())
        findChip(chip);
    TLockFuseWindow &window = *Form1->lockFuseWindow();
    // The designated initializers must follow the order of the preset's members.
    window.presetFromFile({.fileName = QStringLiteral("main.elf"),
                           .builtFor = builtFor,
                           .lock = lock < 0 ? std::nullopt : std::optional<quint8>(quint8(lock)),
                           .fuses = std::vector<quint8>(fuses.begin(), fuses.end())});
    // Activation applies the preset to the chip found, or to none.
    window.FormActivate();
    QCOMPARE(window.chosenMode(), modeChosen);
    QCOMPARE(tickedFuses(window), ticked);
    QCOMPARE(window.statusText(), status);
}

void ElfWindowTest::presetFusesAreWrittenOnlyByTheClick()
{
    SimChip &chip = findChip(QStringLiteral("AT90S4433"));
    // The factory fuse bits are read before presetting, to show that presetting alone changes
    // nothing on the chip.
    const quint8 factory = chip.fuseBits();
    TLockFuseWindow &window = *Form1->lockFuseWindow();
    // An empty builtFor names no chip, so fuse 0xD5 is preset on the AT90S4433; the lock 0xFC is
    // preset too, but the fuse button must not write it.
    window.presetFromFile({.fileName = QStringLiteral("main.elf"), .builtFor = {}, .lock = 0xFC, .fuses = {0xD5}});
    window.FormActivate();
    QCOMPARE(chip.fuseBits(), factory);
    QCOMPARE(chip.counters.fuseWrites + chip.counters.lockWrites, quint64(0));
    window.writeFusesButton->click();
    QCOMPARE(chip.fuseBits(), quint8(0xD5));
    QCOMPARE(chip.counters.fuseWrites, quint64(1));
    QCOMPARE(chip.counters.lockWrites, quint64(0));
}

void ElfWindowTest::aLaterFileWithoutThemTakesThePresetBack()
{
    findChip(QStringLiteral("ATmega103"));
    open(Fixture);
    // The HEX file's lock mode comes back as 1 and the status shows factory fuse bits, so the
    // ELF's preset is gone. The eeprom grid still holds the fixture's bytes after the HEX file is
    // opened.
    open(dataFile("blink2313.hex"));
    TLockFuseWindow &window = *Form1->lockFuseWindow();
    window.FormActivate();
    QCOMPARE(window.chosenMode(), 1);
    QVERIFY(window.statusText().startsWith(QStringLiteral("fuse bits as the chip leaves the factory")));
    QCOMPARE(Form1->eepromGrid->image(), readEepromPart(dataFile("eeprom8515.eep")).image);
}

QTEST_MAIN(ElfWindowTest)
#include "test_elfwindow.moc"
