#pragma once

#include "buffer/fileaccess.h"
#include "buffer/fileformat.h"
#include "buffer/flashimage.h"
#include "core/lines.h"
#include "link/chipid.h"
#include "link/flashops.h"

#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class FlashGrid;

// The work around the chip that the window and the command line share:
// the port, the chip found on it, the settings a write starts with, and
// image files into and out of the grid. What each of them shows of it (boxes and
// panels, or terminal lines and exit codes) stays with them.
class ChipSession {
public:
    // The session opens its port into this place and closes it there: the
    // window's shared port, or the command line's own.
    explicit ChipSession(std::unique_ptr<Lines> &port) : port_(port) {}

    // Opens the port by its name, with the line settle delay (0: none), its
    // lines following the adapter's wiring, and sets it up with its lines
    // at rest (MOSI and SCK low); a port open already stays and is set up
    // afresh. False, the place left empty and the reason given when it does
    // not open.
    bool open(const QString &portName, QString *reason, quint32 lineDelayUs = 0,
              const AdapterWiring &wiring = ponyserWiring());
    // Closes the port: the break ends, so the target's RESET is released.
    // The chip found goes with it.
    void close()
    {
        port_.reset();
        chip_.reset();
    }
    // The open port's lines; lines that reach nothing when it is closed.
    Lines &lines();

    // The chip on the adapter, as the chip table describes it; the session
    // holds it from now on, unless the port's device went away meanwhile.
    ChipIdentity identify();
    // The chip identified last; none before an identification and after
    // the port was closed.
    const ChipIdentity *chip() const { return chip_ ? &*chip_ : nullptr; }
    // The chip as identified otherwise: again by the erase that unlocked it.
    void setChip(const ChipIdentity &chip);
    // The name of the chip identified last, kept after the port closed:
    // the window saves it as the last chip.
    const QString &lastChipName() const { return lastChipName_; }

    // What the user chose for writes.
    struct WriteChoices {
        quint8 maxBlankRun;
        bool programAll;
        quint8 writeWaitMs;
    };
    // The settings a write starts with and keeps: the user's, and the
    // chip's paging.
    static FlashWriteSettings writeSettings(const WriteChoices &choices, qint32 pageWords, qint32 pageWriteWaitMs,
                                            const IspProtocol &protocol);

    // What an image file gave a grid.
    struct ImageLoad {
        FlashImage::LeftOut leftOut;      // words beyond the grid
        FlashImage::Outside beyondFlash;  // bytes beyond the largest flash
        FlashImage::Outside eepromData;   // bytes of the EEPROM's section
        // bytes of the fuses', the lock's and the signature's sections
        std::array<FlashImage::Outside, FlashImage::ConfigSectionCount> configData;
        bool hasWords = false;  // whether the file gave any flash word
        bool complete() const
        {
            return leftOut.words == 0 && beyondFlash.bytes == 0 && eepromData.bytes == 0
                && std::all_of(configData.begin(), configData.end(),
                               [](const FlashImage::Outside &data) { return data.bytes == 0; });
        }
    };
    // Sizes the grid for lastAddress and puts the image's words into it.
    static ImageLoad fillGrid(const FlashImage &image, FlashGrid &grid, qint32 lastAddress);
    // Saves the grid's words into a file, whole or not at all; created runs
    // once the file is made, before anything is written into it.
    static void saveImage(const QString &path, const FlashGrid &grid, FileFormat format,
                          ReplacingFile::OtherTargets others, const std::function<void()> &created = {});

private:
    std::unique_ptr<Lines> &port_;
    std::optional<ChipIdentity> chip_;
    QString lastChipName_;
};
