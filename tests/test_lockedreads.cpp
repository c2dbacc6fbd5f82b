// The window's reads of a chip locked against reading: a box says so, and
// the buffers keep what they held rather than take 0xFF for the chip's.

#include "buffer/eepromgrid.h"
#include "buffer/flashgrid.h"
#include "core/state.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "support/windowchip.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QPushButton>
#include <QtTest>

class LockedReadsTest : public QObject {
    Q_OBJECT
private slots:
    // The simulated chips are reset before each row, so lock bits set in one row do not carry over
    // into the next.
    void init() { resetSimulatedChips(); }
    void readsOfAChipLockedInMode3AreRefused_data();
    void readsOfAChipLockedInMode3AreRefused();
};

void LockedReadsTest::readsOfAChipLockedInMode3AreRefused_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lock");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("refusal");  // %1: the memory
    // Shared by both English rows; %1 is filled in with "flash" or "EEPROM" by the test.
    const QString english = QStringLiteral("the chip is locked (mode 3), so its %1 cannot be read back. \"erase\" "
                                           "unlocks it, erasing it.");
    QTest::newRow("ATmega103") << "ATmega103" << 0xF9 << QLocale::c() << english;
    QTest::newRow("ATmega328P") << "ATmega328P" << 0xFC << QLocale::c() << english;
    QTest::newRow("ATmega328P, German window")
        << "ATmega328P" << 0xFC << germanLocale()
        << QStringLiteral("der Chip ist gesperrt (Modus 3), daher kann sein %1 nicht zurückgelesen werden. \"erase\" "
                          "entsperrt ihn und löscht ihn dabei.");
}

void LockedReadsTest::readsOfAChipLockedInMode3AreRefused()
{
    QFETCH(QString, chip);
    QFETCH(int, lock);
    QFETCH(QLocale, locale);
    QFETCH(QString, refusal);
    const WindowLanguage language(locale);
    ProgramFixture program;
    // The lock is set before the chip is found, so every read and verify below meets a chip that
    // is already locked.
    simulatedChip(chip)->setLockBits(quint8(lock));
    findChip(chip);
    // A known word in the flash buffer before the reads; it must still be there afterwards, which
    // shows a refused read leaves the buffer untouched instead of filling it with 0xFF.
    Form1->grid->setWordText(0, QStringLiteral("1234"));

    Form1->Button10->click();  // read flash
    Form1->Button5->click();   // verify flash
    Form1->eepromWindow()->readButton->click();
    Form1->eepromWindow()->verifyButton->click();

    const QString flash = refusal.arg(QStringLiteral("flash"));
    const QString eeprom = refusal.arg(QStringLiteral("EEPROM"));
    // One refusal per click, in click order: the flash read and verify first, then the EEPROM read
    // and verify.
    QCOMPARE(program.messages.errors, (QStringList{flash, flash, eeprom, eeprom}));
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("1234"));
}

QTEST_MAIN(LockedReadsTest)
#include "test_lockedreads.moc"
