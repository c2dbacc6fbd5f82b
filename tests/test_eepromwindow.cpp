// The "eeprom" window, the erase's report and the job's "keep EEPROM",
// driven as the user drives them, against simulated chips.

#include "auto/jobrunner.h"
#include "buffer/eepromgrid.h"
#include "buffer/eepromimage.h"
#include "buffer/flashgrid.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "dialogs/form6.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/lineops.h"
#include "support/resultwindowwatch.h"
#include "support/windowchip.h"
#include "window/chipcommands.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// Each byte is address * 5 + 1 cut to 8 bits, so neighbours differ and the values wrap. For
// example, address 3 gives 0x10, address 0x33 gives 256, which wraps to 0x00, and address 0x1FF
// gives 2556, which is 0xFC.
std::vector<quint8> pattern(int size)
{
    std::vector<quint8> bytes(size_t(size), 0);
    for (int address = 0; address < size; ++address)
        bytes[size_t(address)] = quint8(address * 5 + 1);
    return bytes;
}

// Wraps the bytes through EepromImage::fromBytes so a test can compare them with what the grid's
// image() returns.
EepromImage imageOf(const std::vector<quint8> &bytes)
{
    return EepromImage::fromBytes(bytes);
}

}  // namespace

// Each test slot gets a fresh ProgramFixture and FakeTicks from init(). cleanup() destroys them in
// reverse order, the ticks first, so no slot sees chips, dialogs or messages left by another.
class EepromWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        program_ = std::make_unique<ProgramFixture>();  // new simulated chips too
        ticks_ = std::make_unique<FakeTicks>();         // the chip's waits pass at once
        // Taken from Form1 after the fixture is made, so it is refetched for every slot. The test
        // never deletes it.
        window_ = Form1->eepromWindow();
    }
    void cleanup()
    {
        ticks_.reset();
        program_.reset();
    }

    void offeredOnlyForAChipWithEeprom();
    void theWindowGrowsAroundTheBuffer();
    void readShowsTheChipsBytes();
    void editedBytesAreWrittenWithoutAnErase();
    void verifyListsTheDifferences();
    void filesBothWays_data();
    void filesBothWays();
    void filesThatDoNotFitSaySo();
    void commandsWaitForOtherWork();
    void escapeStopsARead();
    void aGoneAdapterClosesThePort();
    void eraseSaysWhatItErased_data();
    void eraseSaysWhatItErased();
    void jobKeepsTheEepromWhenAsked_data();
    void jobKeepsTheEepromWhenAsked();
    void jobStoppedInTheFlashWriteStillRestores();
    void jobKeepsNothingOfALockedChip();

private:
    std::unique_ptr<ProgramFixture> program_;
    std::unique_ptr<FakeTicks> ticks_;
    // A plain pointer into Form1, valid from init() to the end of the slot.
    TEepromWindow *window_ = nullptr;
    // One folder for all slots and data rows. A row that writes a file name already used
    // overwrites the earlier file.
    QTemporaryDir files_;
};

// The designed size is the least; the buffer takes what the window gains,
// the buttons and the status line keep their places to it.
void EepromWindowTest::theWindowGrowsAroundTheBuffer()
{
    // The minimum size is the designed client size, so the window can only grow from it.
    QCOMPARE(window_->minimumSize(), QSize(TEepromWindow::ClientWidth, TEepromWindow::ClientHeight));
    window_->show();
    // Grows the window by 200 by 100 pixels. The checks below expect the grid to take all of it.
    window_->resize(window_->minimumSize() + QSize(200, 100));
    // The grid keeps its 8-pixel margin. Its bottom edge at 341 leaves the button row at 348 and
    // the status line at 382.
    QCOMPARE(window_->grid->geometry(), QRect(8, 8, 732, 333));
    QCOMPARE(window_->readButton->pos(), QPoint(8, 348));
    // The close button follows the right edge, while the read button stays at the left margin.
    QCOMPARE(window_->closeButton->pos(), QPoint(664, 348));
    QCOMPARE(window_->status->geometry(), QRect(8, 382, 732, 17));
    window_->close();
}

void EepromWindowTest::offeredOnlyForAChipWithEeprom()
{
    // With no chip found yet, the EEPROM menu entry is off.
    Form1->keys();
    QVERIFY(!Form1->eeprom1->isEnabled());
    // The simulated port answers with a signature the program does not know, so there is no EEPROM
    // size to offer.
    state.ComPort = QStringLiteral("sim:sig-1E9102");  // a chip not known: its EEPROM neither
    Form1->Button2Click();
    Form1->Chip1Click();
    QVERIFY(!Form1->eeprom1->isEnabled());
    Form1->Button3Click();
    findChip(QStringLiteral("AT90S2313"));
    // The AT90S2313 is known and has EEPROM, so the entry turns on.
    QVERIFY(Form1->eeprom1->isEnabled());
    window_->FormActivate();
    // Activation sizes the grid to the chip's 128 EEPROM bytes.
    QCOMPARE(Form1->eepromGrid->size(), 128);
    QVERIFY(window_->readButton->isEnabled());
    Form1->Button3Click();
    QVERIFY(!Form1->eeprom1->isEnabled());
    // A window still open when a job closes the port does nothing then.
    window_->readClick();
    QVERIFY(!window_->readButton->isEnabled());
    // With the port gone, the read only disables itself and reports that no chip with EEPROM was
    // found.
    QVERIFY(window_->statusText().startsWith(QStringLiteral("no chip with EEPROM found")));
}

void EepromWindowTest::readShowsTheChipsBytes()
{
    SimChip &chip = findChip(QStringLiteral("AT90S8515"));
    chip.eeprom() = pattern(512);
    window_->FormActivate();
    // Reads all 512 bytes of the AT90S8515 into the grid.
    window_->readButton->click();
    QCOMPARE(Form1->eepromGrid->image(), imageOf(pattern(512)));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("read: 512 bytes"));
    // The tooltip adds the last address and its byte as two upper-case hex digits. With pattern
    // this is "R:01FF: FC".
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel),
             QStringLiteral("read: 512 bytes; R:01FF: ")
                 + QString::number(pattern(512)[0x1FF], 16).toUpper().rightJustified(2, u'0'));
    QCOMPARE(window_->statusText(), QStringLiteral("read: 512 bytes"));
    // The title returns to the program title once the read is done.
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    // The read leaves the chip out of programming mode.
    QVERIFY(!chip.inProgrammingMode());
}

void EepromWindowTest::editedBytesAreWrittenWithoutAnErase()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    // Every cell starts at 0x11, so only the two edited cells differ from the chip.
    chip.eeprom().assign(128, 0x11);
    chip.flash()[0] = 0x1234;
    window_->FormActivate();
    EepromGrid &grid = *Form1->eepromGrid;
    QVERIFY(grid.setData(grid.index(0, 3), QStringLiteral("a5"), Qt::EditRole));
    // Row 7, column 15 is address 7 * 16 + 15 = 0x7F, which shows the grid holds 16 bytes per row.
    QVERIFY(grid.setData(grid.index(7, 15), QStringLiteral("80"), Qt::EditRole));  // 0x7F, unpollable
    window_->writeButton->click();
    std::vector<quint8> expected(128, 0x11);
    expected[3] = 0xA5;
    expected[0x7F] = 0x80;
    QCOMPARE(chip.eeprom(), expected);
    // Only the two changed bytes are written, and no chip erase runs.
    QCOMPARE(chip.counters.eepromWrites, quint64(2));
    QCOMPARE(chip.counters.chipErases, quint64(0));
    // The flash word set before the write survives, which shows no erase took place.
    QCOMPARE(chip.flash()[0], quint16(0x1234));
    QCOMPARE(window_->statusText(), QStringLiteral("written: 2 bytes"));
    window_->verifyButton->click();
    QCOMPARE(window_->statusText(), QStringLiteral("verify ok"));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
}

void EepromWindowTest::verifyListsTheDifferences()
{
    SimChip &chip = findChip(QStringLiteral("AT90S1200"));
    chip.eeprom() = pattern(64);
    window_->FormActivate();
    std::vector<quint8> buffer = pattern(64);
    // Only address 0x21 differs: the chip holds pattern's 33 * 5 + 1 = 0xA6, the buffer holds
    // 0x00.
    buffer[0x21] = 0x00;
    Form1->eepromGrid->setImage(imageOf(buffer));
    ResultWindowWatch watch;
    window_->verifyButton->click();
    // The result window opens once and lists address;chip;buffer, here "0021;A6;00".
    QCOMPARE(watch.shown, 1);
    QCOMPARE(watch.list, QStringLiteral("0021;%1;00").arg(pattern(64)[0x21], 2, 16, QLatin1Char('0')).toUpper());
    QCOMPARE(window_->statusText(), QStringLiteral("verify: 1 difference"));
}

void EepromWindowTest::filesBothWays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<QByteArray>("saved");

    // One data record of three bytes at address 2, then the end record.
    const QByteArray eep = intelHexRecord(2, "\x11\x22\x33") + IntelHexEndRecord;
    QTest::newRow(".eep") << "in.eep" << eep << "out.eep" << eep;
    // The type-4 record 0081 moves what follows to 0x810000. The saved .eep starts from address 0
    // again, so the section offset is gone.
    QTest::newRow("avr-objcopy's EEPROM section")
        << "in.hex" << intelHexRecord(0, QByteArray::fromHex("0081"), 4) + eep << "out.hex" << eep;
    // The save format follows the extension whatever its case: "out.EEP" is written as Intel HEX.
    QTest::newRow("raw binary, saved as Intel HEX")
        << "in.bin" << QByteArray::fromHex("FF001122") << "out.EEP"
        << intelHexRecord(0, QByteArray::fromHex("FF001122")) + IntelHexEndRecord;
    // Raw output runs from address 0 to the last given byte. Addresses 0 and 1, never given, come
    // out as FF, giving five bytes.
    QTest::newRow("Intel HEX saved as raw binary: the bytes not given are erased")
        << "in.eep" << eep << "out.bin" << QByteArray::fromHex("FFFF112233");
}

void EepromWindowTest::filesBothWays()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, savedAs);
    QFETCH(QByteArray, saved);
    findChip(QStringLiteral("AT90S2313"));
    window_->FormActivate();
    const QString in = files_.filePath(name);
    const QString out = files_.filePath(savedAs);
    writeFile(in, content);
    // The fixture's dialogs take their answers from these queues, the open answer first, then the
    // save answer.
    program_->dialogs.openAnswers.push_back(in);
    program_->dialogs.saveAnswers.push_back(out);
    window_->openButton->click();
    window_->saveButton->click();
    QCOMPARE(readFile(out), saved);
    // The open dialog's filter is seen before the save dialog's.
    QCOMPARE(program_->dialogs.filtersSeen, (QStringList{eepromOpenFilter(), eepromSaveFilter()}));
    QVERIFY(program_->messages.informations.isEmpty());
    QVERIFY(program_->messages.errors.isEmpty());
}

void EepromWindowTest::filesThatDoNotFitSaySo()
{
    findChip(QStringLiteral("AT90S1200"));
    window_->FormActivate();
    // Flash and EEPROM in one file, and 70 EEPROM bytes for a chip of 64.
    const QByteArray combined = intelHexRecord(0, "\xFF\xCF") + intelHexRecord(0, QByteArray::fromHex("0081"), 4)
                              + intelHexRecord(0, QByteArray(35, '\x01')) + intelHexRecord(35, QByteArray(35, '\x02'))
                              + IntelHexEndRecord;
    const QString path = files_.filePath(QStringLiteral("combined.hex"));
    writeFile(path, combined);
    program_->dialogs.openAnswers.push_back(path);
    window_->openButton->click();
    // One information message names the two flash bytes and 0x40, the first address past the
    // 64-byte EEPROM (bytes 64 to 69 do not fit).
    QCOMPARE(program_->messages.informations.size(), 1);
    QVERIFY(program_->messages.informations[0].contains(QStringLiteral("2 bytes of flash data")));
    QVERIFY(program_->messages.informations[0].contains(QStringLiteral("from address 0040 on do not fit")));
    // Only the 64 bytes that fit reach the grid.
    QCOMPARE(Form1->eepromGrid->image().count(), 64);
}

void EepromWindowTest::commandsWaitForOtherWork()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    window_->FormActivate();
    // The line-operation count is taken here so any chip traffic by the clicks below would show.
    const quint64 before = chip.counters.lineOperations;
    {
        // While the scope lives, other work is running. The grid is read-only and the three
        // commands do nothing.
        TForm1::WorkScope work(Form1);
        QVERIFY(Form1->eepromGrid->isReadOnly());
        for (QPushButton *command : {window_->readButton, window_->writeButton, window_->verifyButton})
            command->click();
    }
    QCOMPARE(chip.counters.lineOperations, before);
    // Leaving the scope makes the grid editable again.
    QVERIFY(!Form1->eepromGrid->isReadOnly());
}

void EepromWindowTest::escapeStopsARead()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    chip.eeprom() = pattern(128);
    window_->FormActivate();
    // Fires from the event loop during the read, so it works only because the read processes
    // events between bytes.
    QTimer::singleShot(0, [] { StopRequest::request(1); });
    window_->readButton->click();
    const qint32 read = Form1->eepromGrid->image().count();
    // The read stopped partway, neither empty nor complete.
    QVERIFY(read > 0 && read < 128);
    // The status gives the count read as four upper-case hex digits. For example, 37 bytes read
    // shows "read stopped at 0025".
    QCOMPARE(window_->statusText(),
             QStringLiteral("read stopped at ") + QString::number(read, 16).toUpper().rightJustified(4, u'0'));
    // Stopping still takes the chip out of programming mode.
    QVERIFY(!chip.inProgrammingMode());
}

void EepromWindowTest::aGoneAdapterClosesThePort()
{
    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    chip.eeprom() = pattern(128);
    window_->FormActivate();
    // Gives the simulated adapter a budget of line operations: a reset, one instruction, five more
    // instructions and 10 spare. As checked below, five EEPROM bytes are read before it is gone.
    pullSimulatedAdapter(*state.PortHandle, OpsPerReset + OpsPerInstruction + 5 * OpsPerInstruction + 10);
    window_->readButton->click();
    // The error uses the local-encoding text of strerror(EIO).
    QCOMPARE(program_->messages.errors, QStringList{QStringLiteral("The connection to sim:AT90S2313 was lost: %1.")
                                                        .arg(QString::fromLocal8Bit(std::strerror(EIO)))});
    QVERIFY(!state.PortOpen);
    // Losing the port keeps the bytes already read, disables the window's read button and the menu
    // entry, and leaves the grid editable.
    QCOMPARE(Form1->eepromGrid->image().count(), 5);  // what was read before stays
    QVERIFY(!window_->readButton->isEnabled());
    QVERIFY(!Form1->eeprom1->isEnabled());
    QVERIFY(!Form1->eepromGrid->isReadOnly());
}

void EepromWindowTest::eraseSaysWhatItErased_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("fuse");  // -1: as the chip leaves the factory
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("whole");
    // The AT90S8535 has no fuse check, and its erase takes the EEPROM.
    QTest::newRow("AT90S8535") << "AT90S8535" << -1 << "erased: all"
                               << "erased flash and EEPROM";
    // With the factory fuses, EESAVE is found unprogrammed when read before the erase, so the
    // EEPROM goes too.
    QTest::newRow("ATmega103, EESAVE read first") << "ATmega103" << -1 << "erased: all"
                                                  << "erased flash and EEPROM";
    // With fuse byte 0xD7 written, EESAVE is programmed, so the erase keeps the EEPROM and the
    // report says why.
    QTest::newRow("ATmega103, EESAVE programmed") << "ATmega103" << 0xD7 << "flash erased"
                                                  << "erased flash (the EEPROM is kept: EESAVE is programmed)";
}

void EepromWindowTest::eraseSaysWhatItErased()
{
    QFETCH(QString, chip);
    QFETCH(int, fuse);
    QFETCH(QString, panel);
    QFETCH(QString, whole);
    SimChip &simulated = findChip(chip);
    if (fuse >= 0)
        simulated.setFuseBits(quint8(fuse));
    // A 0x00 here shows what the erase did. It becomes FF if the EEPROM was erased and stays 0x00
    // if it was kept.
    simulated.eeprom()[0] = 0x00;
    Form1->Button1->click();
    // The panel gets the short text, and the tooltip gets the whole sentence.
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), panel);
    QCOMPARE(simulated.eeprom()[0], quint8(fuse >= 0 ? 0x00 : 0xFF));
    QCOMPARE(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel), whole);
    // Whole in the narrow panel: nothing cut off.
    QVERIFY(Form1->StatusBar1->fontMetrics().horizontalAdvance(panel)
            <= Form1->StatusBar1->textRect(TForm1::ProgressPanel).width());
    Form1->Button10->click();  // a new text: the sentence went with the old one
    QVERIFY(Form1->StatusBar1->shownToolTip(TForm1::ProgressPanel) != whole);
}

void EepromWindowTest::jobKeepsTheEepromWhenAsked_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("erased") << false;
}

void EepromWindowTest::jobKeepsTheEepromWhenAsked()
{
    QFETCH(bool, keep);
    // The chip is only prepared here. The job itself opens the port and finds it.
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    chip.eeprom() = pattern(128);
    state.ComPort = QStringLiteral("sim:AT90S2313");
    state.ProgrammAll = true;  // the grid the find makes, FFFF, is written whole
    // Each step is a bit in the mask. KeepEepromOption is added only in the "kept" row.
    state.AutomatikMode = (1 << OpenCommStep) | (1 << FindAvrStep) | (1 << ClearAvrStep) | (1 << WriteFlashStep)
                        | (1 << VerifyFlashStep) | (1 << CloseComStep) | (keep ? 1 << KeepEepromOption : 0);
    Form1->autoprogClick();
    QVERIFY(program_->messages.errors.isEmpty());
    // The erase runs once in both rows. The flash write takes two byte writes for each of the 1024
    // words.
    QCOMPARE(chip.counters.chipErases, quint64(1));
    QCOMPARE(chip.counters.flashWrites, quint64(2 * 1024));
    // A kept EEPROM is written back as it was read. Otherwise the erase leaves 128 bytes of FF.
    QCOMPARE(chip.eeprom(), keep ? pattern(128) : std::vector<quint8>(128, 0xFF));
    QCOMPARE(Form1->panelText(TForm1::ProgressPanel), QStringLiteral("verify ok"));
}

void EepromWindowTest::jobStoppedInTheFlashWriteStillRestores()
{
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    chip.eeprom() = pattern(128);
    state.ComPort = QStringLiteral("sim:AT90S2313");
    state.AutomatikMode = (1 << OpenCommStep) | (1 << FindAvrStep) | (1 << ClearAvrStep) | (1 << WriteFlashStep)
                        | (1 << VerifyFlashStep) | (1 << CloseComStep) | (1 << KeepEepromOption);
    state.ProgrammAll = true;
    // Escape once the flash write is under way.
    QTimer poll;
    // Runs on every pass of the event loop. It asks to stop once, when the title first shows the
    // write banner.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Form1->windowTitle().contains(WriteBanner) && !StopRequest::requested())
            StopRequest::request(1);
    });
    poll.start(0);
    Form1->autoprogClick();
    // Fewer than 2048 byte writes means the flash write was cut short.
    QVERIFY(chip.counters.flashWrites < 2 * 1024);  // the write did not reach its end
    // Even a stopped job writes the kept EEPROM back.
    QCOMPARE(chip.eeprom(), pattern(128));
    QVERIFY(!state.PortOpen);  // "close Com" still ran
}

void EepromWindowTest::jobKeepsNothingOfALockedChip()
{
    // The ATmega103 shows its signature in lock mode 3, but no EEPROM.
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    chip.eeprom() = pattern(4096);
    // Lock byte 0xF9 is what the test expects to be reported as lock mode 3.
    chip.setLockBits(0xF9);
    state.ComPort = QStringLiteral("sim:ATmega103");
    // No verify step: the job is expected to stop on the locked chip before any erase or write.
    state.AutomatikMode = (1 << OpenCommStep) | (1 << FindAvrStep) | (1 << ClearAvrStep) | (1 << WriteFlashStep)
                        | (1 << CloseComStep) | (1 << KeepEepromOption);
    Form1->autoprog->click();
    // Exactly one error, which names the lock mode.
    QCOMPARE(program_->messages.errors.size(), 1);
    QVERIFY2(program_->messages.errors[0].contains(QStringLiteral("locked (mode 3)")),
             qPrintable(program_->messages.errors[0]));
    // No erase ran, so the EEPROM that could not be read is not lost.
    QCOMPARE(chip.counters.chipErases, quint64(0));
    QCOMPARE(chip.eeprom(), pattern(4096));
}

// Builds the test's main function, which runs the slots in declaration order with init and cleanup
// around each.
QTEST_MAIN(EepromWindowTest)
#include "test_eepromwindow.moc"
