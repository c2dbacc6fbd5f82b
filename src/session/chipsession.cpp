/*
 * Implements ChipSession: open fills the shared port slot only when it is empty and puts the lines
 * at rest, lines hands out that port or an unconnected Lines object, and identify keeps a chip
 * only while the port's device is still there. setChip also records the chip's name, which close
 * does not clear. The static helpers build write settings and move image words between files and
 * the grid.
 */
#include "session/chipsession.h"

#include "buffer/flashgrid.h"
#include "buffer/memoryfile.h"
#include "link/adapter.h"
#include "link/portopener.h"
#include "link/settledlines.h"

bool ChipSession::open(const QString &portName, QString *reason, quint32 lineDelayUs, const AdapterWiring &wiring)
{
    // A port already open is kept as it is; only an empty slot is opened, with the settle delay
    // added.
    if (!port_)
        port_ = withSettleDelay(openPort(portName, reason, wiring), lineDelayUs);
    if (!port_)
        return false;
    // This runs for a port already open too, so each open leaves the lines at rest.
    port_->configure();
    AVR_MOSI(*port_, 0);
    AVR_CLK(*port_, 0);
    return true;
}

Lines &ChipSession::lines()
{
    // This is static, so the reference stays valid after the call and every caller shares one
    // object while the port is closed.
    static UnconnectedLines unconnected;
    return port_ ? *port_ : unconnected;
}

ChipIdentity ChipSession::identify()
{
    const ChipIdentity chip = AVR_CHIP(lines());
    // What lines whose device has gone gave is no chip's.
    if (lines().lost().isEmpty())
        setChip(chip);
    // The chip is returned even when it is not kept, so the caller still sees what the lines gave.
    return chip;
}

void ChipSession::setChip(const ChipIdentity &chip)
{
    chip_ = chip;
    // close resets only chip_, so this name outlives the port.
    lastChipName_ = chip.name;
}

FlashWriteSettings ChipSession::writeSettings(const WriteChoices &choices, qint32 pageWords, qint32 pageWriteWaitMs,
                                              const IspProtocol &protocol)
{
    return {.maxBlankRun = choices.maxBlankRun,
            .programAll = choices.programAll,
            .writeWaitMs = choices.writeWaitMs,
            .pageWords = pageWords,
            .pageWriteWaitMs = pageWriteWaitMs,
            .protocol = protocol};
}

ChipSession::ImageLoad ChipSession::fillGrid(const FlashImage &image, FlashGrid &grid, qint32 lastAddress)
{
    // The grid is sized first, so applyTo counts in leftOut every word that falls past
    // lastAddress.
    grid.generateGrid(lastAddress);
    return {.leftOut = image.applyTo(grid),
            .beyondFlash = image.beyondFlash(),
            .eepromData = image.eepromData(),
            .configData = {image.configData(FlashImage::Fuses), image.configData(FlashImage::Lock),
                           image.configData(FlashImage::Signature)},
            .hasWords = image.hasWords()};
}

void ChipSession::saveImage(const QString &path, const FlashGrid &grid, FileFormat format,
                            ReplacingFile::OtherTargets others, const std::function<void()> &created)
{
    ReplacingFile file(path, others);
    if (created)
        created();
    // The created callback has already run when this write happens; commit comes last, so a failed
    // write never replaces the file.
    file.write(formatFile(format, MemoryBytes(grid)));
    file.commit();
}
