// The simulated chip behind "sim:" port names, driven bit by bit through
// its lines as a programmer would, independently of the program's own
// instruction layer.

#include "link/portopener.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// A programmer on the port of a simulated chip. It clocks bytes full
// duplex: MOSI set while SCK is low, MISO sampled while SCK is high. It
// also checks that MISO was already at the sampled level before the rising
// edge (the chip shifts on the falling edge), counting the bits where it
// was not.
struct Programmer {
    explicit Programmer(const QString &chipName) : port(openSimulatedPort(chipName)) {}

    QList<quint8> transfer(std::initializer_list<quint8> bytes)
    {
        QList<quint8> received;
        for (const quint8 byte : bytes) {
            quint8 in = 0;
            for (int bit = 7; bit >= 0; --bit) {
                port->setDtr((byte >> bit) & 1);
                const bool beforeEdge = port->cts();
                port->setRts(true);
                const bool sample = port->cts();
                port->setRts(false);
                if (sample != beforeEdge)
                    ++misoChangedWhileHigh;
                in = quint8((in << 1) | (sample ? 1 : 0));
            }
            received << in;
        }
        return received;
    }

    void resetLow() { port->setBreak(true); }
    void resetHigh() { port->setBreak(false); }
    void programmingEnable() { transfer({0xAC, 0x53, 0x00, 0x00}); }
    void enterProgrammingMode()
    {
        resetLow();
        programmingEnable();
    }
    quint8 signature(quint8 index) { return transfer({0x30, 0x00, index, 0x00}).at(3); }
    quint16 readWord(quint16 address)
    {
        const quint8 high = transfer({0x28, quint8(address >> 8), quint8(address), 0x00}).at(3);
        const quint8 low = transfer({0x20, quint8(address >> 8), quint8(address), 0x00}).at(3);
        return quint16((high << 8) | low);
    }
    void writeWord(quint16 address, quint16 word)
    {
        transfer({0x48, quint8(address >> 8), quint8(address), quint8(word >> 8)});
        transfer({0x40, quint8(address >> 8), quint8(address), quint8(word)});
    }
    // Into the page buffer of a paged chip: low byte first.
    void loadWord(quint16 address, quint16 word)
    {
        transfer({0x40, quint8(address >> 8), quint8(address), quint8(word)});
        transfer({0x48, quint8(address >> 8), quint8(address), quint8(word >> 8)});
    }
    void writePage(quint8 addressHigh, quint8 addressLow) { transfer({0x4C, addressHigh, addressLow, 0x00}); }
    void chipErase() { transfer({0xAC, 0x80, 0x00, 0x00}); }

    std::unique_ptr<Lines> port;
    int misoChangedWhileHigh = 0;
};

} // namespace

class SimTest : public QObject {
    Q_OBJECT
private slots:
    void init() { resetSimulatedChips(); }

    void portNames_data();
    void portNames();
    void chipModels_data();
    void chipModels();
    void programmingEnableIsEchoed();
    void instructionsNeedProgrammingEnableAfterReset();
    void releasingResetLeavesProgrammingMode();
    void writesOnlyClearBitsUntilErased();
    void addressesWrapAtTheEndOfTheFlash();
    void busyAfterByteWriteIgnoresInstructions();
    void pageLoadsAloneProgramNothing_data();
    void pageLoadsAloneProgramNothing();
    void pageWriteProgramsTheAddressedPage_data();
    void pageWriteProgramsTheAddressedPage();
    void busyAfterPageWriteAndEraseIgnoresInstructions_data();
    void busyAfterPageWriteAndEraseIgnoresInstructions();
    void byteModeChipsHaveNoPagesAndNoEraseTime();
    void emptySocketHasMisoStuck_data();
    void emptySocketHasMisoStuck();
    void countsEveryLineOperation();
    void chipKeepsFlashAcrossPortCloseAndOpen();
    void pulledAdapterCutsTheLines_data();
    void pulledAdapterCutsTheLines();
};

void SimTest::portNames_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<bool>("opens");

    QTest::newRow("chip") << "sim:AT90S2313" << true;
    QTest::newRow("lower case") << "SIM:at90s2313" << true;
    QTest::newRow("ATmega103") << "sim:ATMEGA103" << true;
    QTest::newRow("no chip high") << "sim:nochip-high" << true;
    QTest::newRow("no chip low") << "sim:NoChip-Low" << true;
    QTest::newRow("free signature") << "sim:sig-1E9201" << true;
    QTest::newRow("free signature lower case") << "sim:sig-1e9a0f" << true;
    QTest::newRow("unknown chip") << "sim:AT90S9999" << false;
    QTest::newRow("nothing after sim:") << "sim:" << false;
    QTest::newRow("short signature") << "sim:sig-1E92" << false;
    QTest::newRow("long signature") << "sim:sig-1E920100" << false;
    QTest::newRow("signature not hex") << "sim:sig-1E92G1" << false;
    QTest::newRow("no chip without level") << "sim:nochip" << false;
    QTest::newRow("longer than 19 characters") << "sim:nochip-high-extra" << false;
}

void SimTest::portNames()
{
    QFETCH(QString, portName);
    QFETCH(bool, opens);
    QCOMPARE(openPort(portName) != nullptr, opens);
}

void SimTest::chipModels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<quint8>>("signature");
    QTest::addColumn<int>("flashWords");

    using Bytes = QList<quint8>;
    QTest::newRow("AT90S1200") << "AT90S1200" << Bytes{0x1E, 0x90, 0x01} << 512;
    QTest::newRow("AT90S2313") << "AT90S2313" << Bytes{0x1E, 0x91, 0x01} << 1024;
    QTest::newRow("AT90S2333") << "AT90S2333" << Bytes{0x1E, 0x91, 0x05} << 1024;
    QTest::newRow("AT90S4433") << "AT90S4433" << Bytes{0x1E, 0x92, 0x03} << 2048;
    QTest::newRow("AT90S8515") << "AT90S8515" << Bytes{0x1E, 0x93, 0x01} << 4096;
    QTest::newRow("AT90S8535") << "AT90S8535" << Bytes{0x1E, 0x93, 0x03} << 4096;
    QTest::newRow("ATmega103") << "ATmega103" << Bytes{0x1E, 0x97, 0x01} << 65536;
    QTest::newRow("size without name") << "sig-1E9201" << Bytes{0x1E, 0x92, 0x01} << 2048;
    QTest::newRow("other vendor code") << "sig-009101" << Bytes{0x00, 0x91, 0x01} << 1024;
    QTest::newRow("unknown size") << "sig-1E9403" << Bytes{0x1E, 0x94, 0x03} << 0;
}

void SimTest::chipModels()
{
    QFETCH(QString, name);
    QFETCH(QList<quint8>, signature);
    QFETCH(int, flashWords);

    Programmer programmer(name);
    QVERIFY(programmer.port);
    programmer.enterProgrammingMode();
    const QList<quint8> read{programmer.signature(0), programmer.signature(1), programmer.signature(2)};
    QCOMPARE(read, signature);
    QCOMPARE(simulatedChip(name)->flashWords(), flashWords);
    if (flashWords > 0)
        QCOMPARE(programmer.readWord(quint16(flashWords - 1)), quint16(0xFFFF));  // new chips are erased
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

void SimTest::programmingEnableIsEchoed()
{
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.resetLow();
    const QList<quint8> echo = programmer.transfer({0xAC, 0x53, 0x00, 0x00});
    QCOMPARE(echo.mid(1), (QList<quint8>{0xAC, 0x53, 0x00}));
    // Each byte comes back during the next one, across instructions too.
    QCOMPARE(programmer.transfer({0x48, 0x00, 0x07, 0x12}), (QList<quint8>{0x00, 0x48, 0x00, 0x07}));
    QVERIFY(simulatedChip(QStringLiteral("AT90S2313"))->inProgrammingMode());
}

void SimTest::instructionsNeedProgrammingEnableAfterReset()
{
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    Programmer programmer(QStringLiteral("AT90S2313"));

    // RESET still high: the programming unit does not listen at all.
    programmer.transfer({0xAC, 0x53, 0x00, 0x00});
    QVERIFY(!chip.inProgrammingMode());

    programmer.resetLow();
    QCOMPARE(programmer.signature(1), quint8(0x01));  // byte 3 echoed, not the signature
    programmer.transfer({0xAC, 0x80, 0x00, 0x00});
    programmer.writeWord(0, 0x0000);
    QCOMPARE(chip.counters.ignoredInstructions, quint64(4));
    QCOMPARE(chip.flash().at(0), quint16(0xFFFF));

    programmer.programmingEnable();
    QCOMPARE(programmer.signature(1), quint8(0x91));
    QCOMPARE(chip.counters.signatureReads, quint64(1));
}

void SimTest::releasingResetLeavesProgrammingMode()
{
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();
    QVERIFY(chip.inProgrammingMode());

    programmer.resetHigh();
    QVERIFY(!chip.inProgrammingMode());
    QCOMPARE(programmer.port->cts(), false);  // the running chip does not drive MISO

    programmer.resetLow();
    programmer.writeWord(1, 0x1234);
    QCOMPARE(chip.flash().at(1), quint16(0xFFFF));
}

void SimTest::writesOnlyClearBitsUntilErased()
{
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S1200"));
    Programmer programmer(QStringLiteral("AT90S1200"));
    programmer.enterProgrammingMode();

    programmer.writeWord(0x10, 0xF0F0);
    QCOMPARE(programmer.readWord(0x10), quint16(0xF0F0));
    programmer.writeWord(0x10, 0x3C3C);
    QCOMPARE(programmer.readWord(0x10), quint16(0x3030));
    QCOMPARE(chip.counters.flashWrites, quint64(4));
    QCOMPARE(chip.counters.flashReads, quint64(4));

    programmer.transfer({0xAC, 0x80, 0x00, 0x00});
    QCOMPARE(chip.counters.chipErases, quint64(1));
    QCOMPARE(programmer.readWord(0x10), quint16(0xFFFF));
    programmer.writeWord(0x10, 0x940C);
    QCOMPARE(programmer.readWord(0x10), quint16(0x940C));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

void SimTest::addressesWrapAtTheEndOfTheFlash()
{
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();
    programmer.writeWord(0x0405, 0x1234);
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->flash().at(5), quint16(0x1234));
}

void SimTest::busyAfterByteWriteIgnoresInstructions()
{
    FakeTicks ticks(1000, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    chip.setWriteBusyTime(4);
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();

    programmer.transfer({0x48, 0x00, 0x00, 0x12});
    ticks.now += 3;
    programmer.transfer({0x40, 0x00, 0x00, 0x34});  // still busy: ignored
    QCOMPARE(chip.flash().at(0), quint16(0x12FF));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));

    ticks.now += 1;
    programmer.transfer({0x40, 0x00, 0x00, 0x34});
    QCOMPARE(chip.flash().at(0), quint16(0x1234));
    ticks.now += 4;
    QCOMPARE(programmer.readWord(0), quint16(0x1234));
}

void SimTest::pageLoadsAloneProgramNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ATmega103") << "ATmega103";
    QTest::newRow("its bytes 1 and 2 under another vendor code") << "sig-009701";
}

void SimTest::pageLoadsAloneProgramNothing()
{
    QFETCH(QString, name);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();

    // Today's byte writes, high byte first, and loads in the right order.
    programmer.writeWord(0x0000, 0x1234);
    programmer.loadWord(0x0001, 0x5678);
    QCOMPARE(chip.counters.flashWrites, quint64(4));
    QCOMPARE(programmer.readWord(0x0000), quint16(0xFFFF));
    QCOMPARE(programmer.readWord(0x0001), quint16(0xFFFF));

    // A RESET edge erases the page buffer.
    programmer.resetHigh();
    programmer.enterProgrammingMode();
    programmer.writePage(0x00, 0x00);
    QCOMPARE(chip.counters.pageWrites, quint64(1));
    QVERIFY(std::all_of(chip.flash().begin(), chip.flash().end(), [](quint16 word) { return word == 0xFFFF; }));
}

void SimTest::pageWriteProgramsTheAddressedPage_data()
{
    QTest::addColumn<quint16>("loadAt");  // only the low 7 bits select the buffer word
    QTest::addColumn<quint8>("addressHigh");
    QTest::addColumn<quint8>("addressLow");
    QTest::addColumn<int>("pageStart");

    QTest::newRow("page 0") << quint16(0x0005) << quint8(0x00) << quint8(0x00) << 0x0000;
    QTest::newRow("page 1, loaded by another page's address")
        << quint16(0x1205) << quint8(0x00) << quint8(0x80) << 0x0080;
    QTest::newRow("last page") << quint16(0x0005) << quint8(0xFF) << quint8(0x80) << 0xFF80;
    QTest::newRow("low address bits of the page write ignored")
        << quint16(0x0085) << quint8(0x12) << quint8(0x7F) << 0x1200;
}

void SimTest::pageWriteProgramsTheAddressedPage()
{
    QFETCH(quint16, loadAt);
    QFETCH(quint8, addressHigh);
    QFETCH(quint8, addressLow);
    QFETCH(int, pageStart);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    chip.flash()[size_t(pageStart + 0x05)] = 0xF0F0;  // a page write only clears bits
    Programmer programmer(QStringLiteral("ATmega103"));
    programmer.enterProgrammingMode();

    programmer.loadWord(loadAt, 0x3C3C);
    programmer.loadWord(quint16(loadAt + 0x7A), 0x940C);  // the page's last word
    programmer.writePage(addressHigh, addressLow);

    std::vector<quint16> expected(65536, 0xFFFF);
    expected[size_t(pageStart + 0x05)] = 0x3030;
    expected[size_t(pageStart + 0x7F)] = 0x940C;
    QCOMPARE(chip.flash(), expected);
    ticks.now += 56;
    QCOMPARE(programmer.readWord(quint16(pageStart + 0x05)), quint16(0x3030));

    // The page write erased the buffer: writing the page again changes nothing.
    programmer.writePage(addressHigh, addressLow);
    QCOMPARE(chip.flash(), expected);
    QCOMPARE(chip.counters.pageWrites, quint64(2));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

void SimTest::busyAfterPageWriteAndEraseIgnoresInstructions_data()
{
    QTest::addColumn<QList<quint8>>("instruction");
    QTest::addColumn<int>("busyMs");
    using Bytes = QList<quint8>;
    QTest::newRow("page write") << Bytes{0x4C, 0x00, 0x00, 0x00} << 56;
    QTest::newRow("chip erase") << Bytes{0xAC, 0x80, 0x00, 0x00} << 112;
}

void SimTest::busyAfterPageWriteAndEraseIgnoresInstructions()
{
    QFETCH(QList<quint8>, instruction);
    QFETCH(int, busyMs);
    FakeTicks ticks(0xFFFFFFF0, 0);  // the busy time runs across the counter's wrap
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    Programmer programmer(QStringLiteral("ATmega103"));
    programmer.enterProgrammingMode();

    programmer.transfer({instruction[0], instruction[1], instruction[2], instruction[3]});
    ticks.now += quint32(busyMs - 1);
    programmer.loadWord(0x0000, 0x1234);
    programmer.writePage(0x00, 0x00);
    QCOMPARE(chip.flash().at(0), quint16(0xFFFF));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(3));

    ticks.now += 1;
    programmer.loadWord(0x0000, 0x1234);
    programmer.writePage(0x00, 0x00);
    QCOMPARE(chip.flash().at(0), quint16(0x1234));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(3));
}

void SimTest::byteModeChipsHaveNoPagesAndNoEraseTime()
{
    FakeTicks ticks(1000, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S8515"));
    Programmer programmer(QStringLiteral("AT90S8515"));
    programmer.enterProgrammingMode();

    programmer.writeWord(0x0081, 0x1234);
    QCOMPARE(chip.flash().at(0x81), quint16(0x1234));
    programmer.writePage(0x00, 0x80);  // not an instruction of these chips
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));
    QCOMPARE(chip.counters.pageWrites, quint64(0));

    programmer.chipErase();
    programmer.writeWord(0x0081, 0x5678);  // at once, no time passed
    QCOMPARE(chip.flash().at(0x81), quint16(0x5678));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));
}

void SimTest::emptySocketHasMisoStuck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint8>("reads");
    QTest::newRow("high") << "nochip-high" << quint8(0xFF);
    QTest::newRow("low") << "nochip-low" << quint8(0x00);
}

void SimTest::emptySocketHasMisoStuck()
{
    QFETCH(QString, name);
    QFETCH(quint8, reads);
    Programmer programmer(name);
    programmer.resetLow();
    QCOMPARE(programmer.transfer({0xAC, 0x53, 0x00, 0x00}), (QList<quint8>{reads, reads, reads, reads}));
    QCOMPARE(programmer.signature(1), reads);
    QCOMPARE(programmer.readWord(0x20), quint16(reads << 8 | reads));
}

void SimTest::countsEveryLineOperation()
{
    std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S2313"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    port->setBreak(true);
    port->setDtr(true);
    port->setDtr(true);
    port->setRts(true);
    port->setRts(false);
    port->cts();
    port->configure();
    QCOMPARE(chip.counters.lineOperations, quint64(6));
}

void SimTest::chipKeepsFlashAcrossPortCloseAndOpen()
{
    {
        Programmer programmer(QStringLiteral("AT90S2313"));
        programmer.enterProgrammingMode();
        programmer.writeWord(0x3FF, 0xBEEF);
    }
    // Closing the port ended the break: RESET is high, programming mode left.
    SimChip *chip = simulatedChip(QStringLiteral("at90s2313"));
    QVERIFY(!chip->inProgrammingMode());
    QCOMPARE(chip->flash().at(0x3FF), quint16(0xBEEF));

    Programmer programmer(QStringLiteral("AT90s2313"));
    programmer.enterProgrammingMode();
    QCOMPARE(programmer.readWord(0x3FF), quint16(0xBEEF));

    resetSimulatedChips();
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->flash().at(0x3FF), quint16(0xFFFF));
}

void SimTest::pulledAdapterCutsTheLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pullAfter");
    QTest::newRow("at once, empty socket with MISO high") << "nochip-high" << 0;
    QTest::newRow("after 7 line operations") << "AT90S2313" << 7;
}

void SimTest::pulledAdapterCutsTheLines()
{
    QFETCH(QString, name);
    QFETCH(int, pullAfter);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    Lines &port = *programmer.port;
    programmer.enterProgrammingMode();
    pullSimulatedAdapter(port, quint64(pullAfter));

    const quint64 linesBefore = chip.counters.lineOperations;
    for (int operation = 0; operation < pullAfter; ++operation)
        port.setDtr(operation % 2 == 0);
    QCOMPARE(chip.counters.lineOperations - linesBefore, quint64(pullAfter));
    QCOMPARE(port.lost(), QString());  // gone, but no line operation has found it yet
    QVERIFY(chip.inProgrammingMode());

    QCOMPARE(port.cts(), false);
    QCOMPARE(port.lost(), QString::fromLocal8Bit(std::strerror(EIO)));
    QVERIFY(!chip.inProgrammingMode());  // out of the port, the adapter no longer holds RESET low
    port.setBreak(true);
    port.setRts(true);
    pullSimulatedAdapter(port, 1000);  // an adapter once out stays out
    port.setDtr(true);
    QCOMPARE(port.cts(), false);
    QCOMPARE(chip.counters.lineOperations - linesBefore, quint64(pullAfter));
    QVERIFY(!chip.inProgrammingMode());

    // Lines that are no simulated port are left as they are.
    UnconnectedLines unconnected;
    pullSimulatedAdapter(unconnected, 0);
    unconnected.setDtr(true);
    QCOMPARE(unconnected.lost(), QString());
}

QTEST_MAIN(SimTest)
#include "test_sim.moc"
