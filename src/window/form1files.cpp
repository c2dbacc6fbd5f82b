// The main window's image file commands.

#include "buffer/eepromgrid.h"
#include "buffer/elffile.h"
#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/hexword.h"
#include "buffer/memoryfile.h"
#include "core/messages.h"
#include "core/state.h"
#include "dialogs/filedialogs.h"
#include "session/chipsession.h"
#include "window/eepromwindow.h"
#include "window/form1.h"
#include "window/lockfusewindow.h"

#include <QFileInfo>

#include <optional>

void TForm1::ffne1Click()
{
    std::optional<QString> chosen;
    if (!state.SilentLoad) {
        // The filter of the last file's type, so that its kind shows.
        chosen = fileDialogs().openFile(this, flashOpenFilter(), QString(), state.LastFile);
        if (!chosen)
            return;
    }
    if (chosen)
        state.LastFile = *chosen;
    loadLastFile();
}

void TForm1::loadLastFile(LoadReport report)
{
    setPanelText(FilePanel, state.LastFile);
    // The last operation's result was about the words before.
    setPanelText(ProgressPanel, QString());
    // An ELF file gives more than the flash: it is read once, whole.
    const std::optional<ElfImage> elf = readIfElfFile(state.LastFile);
    const FlashImage image = elf ? elf->flash : readFlashPart(state.LastFile);
    // Before a chip is known the buffer holds the whole file, in full rows:
    // finding the chip fits it to the chip's flash.
    const qint32 lastAddress = FlashEnd() >= 1 ? FlashEnd() : qMax(2, image.lastAddress() | 0xF);
    const ChipSession::ImageLoad load = ChipSession::fillGrid(image, *grid, lastAddress);
    bufferFile_ = state.LastFile;
    bufferEdited_ = false;
    const FlashImage::LeftOut &leftOut = load.leftOut;
    QStringList notLoaded;
    if (leftOut.words > 0) {
        notLoaded << tr("%1 words of the file, from address %2 on, do not fit into the buffer and were "
                        "not loaded.")
                         .arg(leftOut.words)
                         .arg(hexWordText(quint16(leftOut.firstAddress)));
    }
    const auto outside = [&notLoaded](const FlashImage::Outside &bytes, const char *what) {
        if (bytes.bytes > 0)
            notLoaded << tr("Not loaded: %1.").arg(bytes.text(what));
    };
    QStringList handedOn;
    // For a chip just found only the words left out are news: the file's
    // other parts were told when it was opened.
    if (report == LoadReport::All) {
        outside(load.beyondFlash, FlashImage::BeyondFlashText);
        if (elf) {
            handedOn = handOnElfParts(*elf);
        } else {
            outside(load.eepromData, FlashImage::EepromDataText);
            for (int section = 0; section < FlashImage::ConfigSectionCount; ++section)
                outside(load.configData[size_t(section)], FlashImage::ConfigDataTexts[size_t(section)]);
            lockFuseWindow()->presetFromFile({});  // those of an ELF file opened before no longer hold
        }
    }
    // A save writes no ELF file: the buffer never holds all of one.
    partlyLoadedFile_ = load.complete() && !elf ? QString() : state.LastFile;
    const QStringList reported = notLoaded + handedOn;
    if (!reported.isEmpty())
        messages().information(reported.join(u'\n'));
}

QStringList TForm1::handOnElfParts(const ElfImage &elf)
{
    QStringList said;
    if (!elf.eeprom.isEmpty()) {
        const QString cut = eepromWindow()->takeFile(state.LastFile, elf.eeprom);
        const qint32 taken = eepromGrid->image().count();
        said << tr("%1 %2 of EEPROM data went to the eeprom window.")
                    .arg(taken)
                    .arg(taken == 1 ? tr("byte") : tr("bytes"));
        if (!cut.isEmpty())
            said << cut;
    }
    FileConfigBytes configBytes{
        .fileName = QFileInfo(state.LastFile).fileName(), .builtFor = elf.device, .lock = elf.lock, .fuses = elf.fuses};
    if (!configBytes.isEmpty()) {
        const QString bits = !configBytes.lock         ? tr("fuse bits")
                           : configBytes.fuses.empty() ? tr("lock bits")
                                                       : tr("lock and fuse bits");
        said << tr("The file's %1 went to the lock and fuse bits window; only its \"write\" writes them.").arg(bits);
    }
    lockFuseWindow()->presetFromFile(std::move(configBytes));
    return said;
}

void TForm1::spe1Click()
{
    const std::optional<QString> chosen = fileDialogs().saveFile(this, flashSaveFilter());
    if (!chosen)
        return;
    // Saving the shorter buffer over the file it came from would lose the
    // words that did not fit.
    if (*chosen == partlyLoadedFile_
        && !messages().questionYesNo(tr("The buffer holds only part of this file. Overwrite the file "
                                        "with the shorter buffer?")))
        return;
    state.LastFile = *chosen;
    ChipSession::saveImage(state.LastFile, *grid, savedFormat(state.LastFile, std::nullopt, FileMemory::Flash),
                           ReplacingFile::OtherTargets::Refuse, [this] { setPanelText(FilePanel, state.LastFile); });
    bufferFile_ = state.LastFile;
    bufferEdited_ = false;
}
