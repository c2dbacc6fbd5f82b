// Keeping the EEPROM through an erase, the rule both fronts follow, on
// simulated chips: the bytes read before the erase come back after it, a
// chip that cannot give them is refused before anything is erased, and a
// stop asked for before the put-back waits until the bytes are back.

#include "core/lines.h"
#include "core/stoprequest.h"
#include "link/chipid.h"
#include "link/isp.h"
#include "session/eepromkeep.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"

#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Every byte its own value, so that a byte put back at another address
// shows.
std::vector<quint8> pattern(size_t size)
{
    std::vector<quint8> bytes(size);
    for (size_t address = 0; address < size; ++address)
        bytes[address] = quint8(address * 7 + 3);
    return bytes;
}

// A front that only notes the operations it is given and answers the one
// stop request; a stop may be asked for once `stopAfter` bytes of a write
// are done.
class NotingFront : public MemoryProgress {
public:
    ShowEepromStep show()
    {
        return [this](MemoryOperation operation, const std::function<void(MemoryProgress &)> &work) {
            shown.append(operation);
            work(*this);
        };
    }
    void started(MemoryOperation operation, qint32) override { operation_ = operation; }
    void wordDone(const ProgressStep &step) override
    {
        if (operation_ == MemoryOperation::Write && step.done == stopAfter)
            StopRequest::request(2);
    }
    bool stopRequested() const override { return StopRequest::requested(); }

    QList<MemoryOperation> shown;
    qint32 stopAfter = -1;

private:
    MemoryOperation operation_ = MemoryOperation::Read;
};

}  // namespace

class EepromKeepTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        chips_.emplace();
        StopRequest::clear();
    }
    void cleanup()
    {
        StopRequest::clear();
        chips_.reset();
    }
    void keptBytesComeBackAfterTheErase();
    void aChipThatCannotGiveThemIsRefused_data();
    void aChipThatCannotGiveThemIsRefused();
    void aStopWaitsUntilTheBytesAreBack();
    void aNewStopEndsThePutBack();

private:
    // The chip on a port of its own, identified, its EEPROM the pattern.
    SimChip &openChip(const QString &name)
    {
        lines_ = openSimulatedPort(name);
        SimChip &chip = *simulatedChip(name);
        chip.eeprom() = pattern(chip.eeprom().size());
        identity_ = AVR_CHIP(*lines_);
        return chip;
    }
    // Read to keep, then the erase that takes the EEPROM with the flash.
    EepromImage keptThroughTheErase(NotingFront &front)
    {
        const EepromKeepRead read = readEepromToKeep(*lines_, identity_, front.show());
        if (!read.kept)
            return {};
        AVR_ERASE(*lines_, identity_.eraseWaitMs, identity_.protocol);
        return *read.kept;
    }

    std::optional<TableChipsFixture> chips_;
    std::unique_ptr<Lines> lines_;
    ChipIdentity identity_;
};

void EepromKeepTest::keptBytesComeBackAfterTheErase()
{
    SimChip &chip = openChip(QStringLiteral("AT90S2313"));
    NotingFront front;
    const EepromImage kept = keptThroughTheErase(front);
    QCOMPARE(kept, EepromImage::fromBytes(pattern(128)));
    QCOMPARE(chip.eeprom(), std::vector<quint8>(128, 0xFF));  // the erase took it

    const EepromPutBack putBack = putBackKeptEeprom(*lines_, identity_, kept, front.show());

    QVERIFY(!putBack.stopped);
    QCOMPARE(putBack.differences, QStringList());
    QCOMPARE(chip.eeprom(), pattern(128));
    QCOMPARE(front.shown,
             (QList<MemoryOperation>{MemoryOperation::Read, MemoryOperation::Write, MemoryOperation::Verify}));
}

void EepromKeepTest::aChipThatCannotGiveThemIsRefused_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lockBits");  // -1: as it comes
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("linesMoved");
    // The ATmega103 shows its signature in lock mode 3, but no EEPROM.
    QTest::newRow("locked against reading") << "ATmega103" << 0xF9 << "locked (mode 3)" << true;
    QTest::newRow("EEPROM not known") << "sig-1E9306" << -1 << EepromNotKnownText << false;
}

void EepromKeepTest::aChipThatCannotGiveThemIsRefused()
{
    QFETCH(QString, chip);
    QFETCH(int, lockBits);
    QFETCH(QString, refusal);
    QFETCH(bool, linesMoved);
    SimChip &simulated = openChip(chip);
    if (lockBits >= 0)
        simulated.setLockBits(quint8(lockBits));
    const std::vector<quint8> before = simulated.eeprom();
    const quint64 operationsBefore = simulated.counters.lineOperations;
    NotingFront front;

    const EepromKeepRead read = readEepromToKeep(*lines_, identity_, front.show());

    QVERIFY(!read.kept);
    QVERIFY(read.refusal);
    QVERIFY2(read.refusal->contains(refusal), qPrintable(*read.refusal));
    QCOMPARE(simulated.counters.lineOperations > operationsBefore, linesMoved);
    QCOMPARE(simulated.counters.chipErases, quint64(0));
    QCOMPARE(simulated.eeprom(), before);
}

void EepromKeepTest::aStopWaitsUntilTheBytesAreBack()
{
    SimChip &chip = openChip(QStringLiteral("AT90S8515"));
    NotingFront front;
    const EepromImage kept = keptThroughTheErase(front);
    StopRequest::request(2);  // asked for while the flash was written

    const EepromPutBack putBack = putBackKeptEeprom(*lines_, identity_, kept, front.show());

    QVERIFY(!putBack.stopped);
    QCOMPARE(putBack.differences, QStringList());
    QCOMPARE(chip.eeprom(), pattern(512));
    QVERIFY(StopRequest::requested());  // and it holds again
}

void EepromKeepTest::aNewStopEndsThePutBack()
{
    SimChip &chip = openChip(QStringLiteral("AT90S8515"));
    NotingFront front;
    const EepromImage kept = keptThroughTheErase(front);
    front.stopAfter = 100;

    const EepromPutBack putBack = putBackKeptEeprom(*lines_, identity_, kept, front.show());

    QVERIFY(putBack.stopped);
    QCOMPARE(front.shown.last(), MemoryOperation::Write);  // not verified
    std::vector<quint8> written = pattern(512);            // up to the stop
    std::fill(written.begin() + 100, written.end(), quint8(0xFF));
    QCOMPARE(chip.eeprom(), written);
    QVERIFY(StopRequest::requested());
}

QTEST_GUILESS_MAIN(EepromKeepTest)
#include "test_eepromkeep.moc"
