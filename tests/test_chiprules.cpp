// The rules both fronts follow when they change a chip, on simulated chips:
// an erase unlocks a locked chip, which then shows itself again.

#include "core/lines.h"
#include "link/chipid.h"
#include "link/simulatedchips.h"
#include "session/chiprules.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"

#include <QtTest>

#include <memory>
#include <optional>

class ChipRulesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { chips_.emplace(); }
    void cleanup() { chips_.reset(); }
    void anEraseUnlocksAndTheChipShowsItself();

private:
    std::optional<TableChipsFixture> chips_;
};

void ChipRulesTest::anEraseUnlocksAndTheChipShowsItself()
{
    std::unique_ptr<Lines> lines = openSimulatedPort(QStringLiteral("AT90S2313"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    chip.setLockBits(0x00);
    const ChipIdentity locked = AVR_CHIP(*lines);
    QVERIFY(locked.locked);

    const UnlockOutcome outcome = eraseToUnlock(*lines, locked);

    QCOMPARE(outcome.chip.name, QStringLiteral("AT90S2313"));
    QVERIFY(!outcome.chip.locked);
    QVERIFY2(outcome.erased.contains(QStringLiteral("lock bits")), qPrintable(outcome.erased));
    QCOMPARE(chip.lockBits(), quint8(0xFF));
}

QTEST_GUILESS_MAIN(ChipRulesTest)
#include "test_chiprules.moc"
