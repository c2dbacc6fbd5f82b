// The window's reads of a chip locked against reading: a box says so, and
// the buffers keep what they held rather than take 0xFF for the chip's.

#include "buffer/eepromgrid.h"
#include "buffer/flashgrid.h"
#include "core/state.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/windowchip.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QPushButton>
#include <QtTest>

class LockedReadsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { resetSimulatedChips(); }
    void readsOfAChipLockedInMode3AreRefused_data();
    void readsOfAChipLockedInMode3AreRefused();
};

void LockedReadsTest::readsOfAChipLockedInMode3AreRefused_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lock");
    QTest::newRow("ATmega103") << "ATmega103" << 0xF9;
    QTest::newRow("ATmega328P") << "ATmega328P" << 0xFC;
}

void LockedReadsTest::readsOfAChipLockedInMode3AreRefused()
{
    QFETCH(QString, chip);
    QFETCH(int, lock);
    ProgramFixture program;
    simulatedChip(chip)->setLockBits(quint8(lock));
    findChip(chip);
    Form1->grid->setWordText(0, QStringLiteral("1234"));

    Form1->Button10->click();  // read flash
    Form1->Button5->click();   // verify flash
    Form1->eepromWindow()->readButton->click();
    Form1->eepromWindow()->verifyButton->click();

    const QString flash = QStringLiteral("the chip is locked (mode 3), so its flash cannot be read back. \"erase\" "
                                         "unlocks it, erasing it.");
    const QString eeprom = QStringLiteral("the chip is locked (mode 3), so its EEPROM cannot be read back. \"erase\" "
                                          "unlocks it, erasing it.");
    QCOMPARE(program.messages.errors, (QStringList{flash, flash, eeprom, eeprom}));
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("1234"));
}

QTEST_MAIN(LockedReadsTest)
#include "test_lockedreads.moc"
