/*
 * Reads, verifies and writes the EEPROM, each in its own programming-mode frame, walking addresses
 * upward from 0 and checking the lines after every byte. The StepCounter reports progress and can
 * end a loop early. A read rebuilds the image from nothing. Verify and write visit only the
 * addresses the image gives, and givenWithin sizes their progress to match. A write first reads
 * each byte and skips any that already match. On paged chips it gathers the changed bytes of one
 * page in the chip's buffer and commits them with a single page write.
 */
#include "link/eepromops.h"

#include "buffer/eepromimage.h"
#include "buffer/hexword.h"
#include "link/isp.h"
#include "link/stepcounter.h"

namespace {

// How many bytes the image gives within the memory.
qint32 givenWithin(const MemoryDescription &eeprom, const EepromImage &image)
{
    // Only addresses 0 to size - 1 count, the same ones the loops visit, so bytes the image gives
    // beyond the memory never inflate the progress total.
    qint32 given = 0;
    for (qint32 address = 0; address < eeprom.size; ++address)
        given += image.hasByte(address) ? 1 : 0;
    return given;
}

// Writes the bytes loaded into the page buffer into the page that starts
// at this byte address.
void writeEepromPage(Lines &lines, const MemoryDescription &eeprom, qint32 page)
{
    // The page's byte address fills bytes 2 and 3, for example page 0x0140 sends 0x01 and 0x40.
    AVR_SEND_BYTES(lines, IspInstruction::WriteEepromPage, quint8(page >> 8), quint8(page), 0x00);
    waitUntilReady(lines, eeprom.protocol, eeprom.writeWaitMs,
                   QStringLiteral("the EEPROM page write at ") + hexText(quint32(page), 4));
}

}  // namespace

void AVR_READ_EEPROM(Lines &lines, const MemoryDescription &eeprom, EepromImage &image, MemoryProgress &progress)
{
    StepCounter steps(progress, MemoryOperation::Read, eeprom.size);
    // The image is cleared first, so a read that stops or loses the device leaves only the bytes
    // actually read.
    image = EepromImage();
    enterProgrammingMode(lines, eeprom.protocol);
    for (qint32 address = 0; address < eeprom.size; ++address) {
        const quint8 byte = quint8(readUnit(lines, eeprom, address));
        throwIfLost(lines);  // a byte read over a gone device is not the chip's
        image.setByte(address, byte);
        if (steps.done(address, byte))
            break;
    }
    leaveProgrammingMode(lines);
    // Raises LinesLost if the device went away while programming mode was being left.
    throwIfLost(lines);
}

QStringList AVR_VERIFY_EEPROM(Lines &lines, const MemoryDescription &eeprom, const EepromImage &image,
                              MemoryProgress &progress)
{
    StepCounter steps(progress, MemoryOperation::Verify, givenWithin(eeprom, image));
    QStringList differences;
    enterProgrammingMode(lines, eeprom.protocol);
    for (qint32 address = 0; address < eeprom.size; ++address) {
        if (!image.hasByte(address))
            continue;
        const quint8 byte = quint8(readUnit(lines, eeprom, address));
        throwIfLost(lines);
        if (byte != image.byte(address))
            differences << differenceLine(address, hexText(byte, 2), hexText(image.byte(address), 2));
        if (steps.done(address, byte))
            break;
    }
    return endVerify(lines, progress, differences);
}

void AVR_WRITE_EEPROM(Lines &lines, const MemoryDescription &eeprom, const EepromImage &image, MemoryProgress &progress)
{
    StepCounter steps(progress, MemoryOperation::Write, givenWithin(eeprom, image));
    const bool paged = eeprom.pageBytes > 0;
    // Holds the start address of the page waiting to be written.
    qint32 loadedPage = -1;  // the page loaded and not yet written; -1: none
    // Writes the pending page, if any, and clears it. It runs when the walk moves to another page
    // and once after the loop, so a partly loaded page is still written after the end or a stop.
    const auto writeLoaded = [&] {
        if (loadedPage >= 0)
            writeEepromPage(lines, eeprom, loadedPage);
        loadedPage = -1;
    };
    enterProgrammingMode(lines, eeprom.protocol);
    for (qint32 address = 0; address < eeprom.size; ++address) {
        if (!image.hasByte(address))
            continue;
        // For example, with pageBytes 4, address 0x0E falls in page 0x0C. Without pages the
        // address stands for its own page, and loadedPage stays -1 because nothing is loaded.
        const qint32 page = paged ? address - address % eeprom.pageBytes : address;
        // Addresses only rise, so reaching another page means the loaded one will receive no more
        // bytes.
        if (loadedPage >= 0 && loadedPage != page)
            writeLoaded();
        // A byte the chip holds already is not written again: that costs
        // a write time and wears the cell.
        if (quint8(readUnit(lines, eeprom, address)) != image.byte(address)) {
            if (paged) {
                // Byte 3 carries the offset within the page. loadedPage is set only here, so a
                // page whose bytes all match is never written.
                AVR_SEND_BYTES(lines, IspInstruction::LoadEepromPage, 0x00, quint8(address % eeprom.pageBytes),
                               image.byte(address));
                loadedPage = page;
            } else {
                writeByteAndWait(lines, eeprom, address, image.byte(address));
            }
        }
        throwIfLost(lines);
        // A skipped byte still counts as one step, so progress reaches the total given by
        // givenWithin.
        if (steps.done(address, image.byte(address)))
            break;
    }
    writeLoaded();
    leaveProgrammingMode(lines);
    throwIfLost(lines);
}

qint32 firstByteBeyond(const MemoryDescription &eeprom, const EepromImage &image)
{
    // Looks from the memory's size up to the image's end and returns the first address the image
    // gives there.
    for (qint32 address = eeprom.size; address < image.end(); ++address) {
        if (image.hasByte(address))
            return address;
    }
    return -1;
}
