// The main window's image file commands.

#include "app/chipsession.h"
#include "app/form1.h"
#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/hexword.h"
#include "buffer/imagefile.h"
#include "core/messages.h"
#include "core/state.h"
#include "dialogs/filedialogs.h"

#include <optional>

void TForm1::ffne1Click()
{
    std::optional<QString> chosen;
    if (!state.SilentLoad) {
        // The filter of the last file's type, so that its kind shows.
        chosen = fileDialogs().openFile(this, OpenImageFilter, QString(), state.LastFile);
        if (!chosen)
            return;
    }
    if (chosen)
        state.LastFile = *chosen;
    loadLastFile();
}

void TForm1::loadLastFile()
{
    setPanelText(FilePanel, state.LastFile);
    const ChipSession::ImageLoad load =
        ChipSession::loadImage(state.LastFile, *grid, state.FlashEnd >= 1 ? state.FlashEnd : 2);
    const FlashImage::LeftOut &leftOut = load.leftOut;
    QStringList notLoaded;
    if (leftOut.words > 0) {
        notLoaded << QStringLiteral("%1 words of the file, from address %2 on, do not fit into the buffer and were "
                                    "not loaded.")
                         .arg(leftOut.words)
                         .arg(hexWordText(quint16(leftOut.firstAddress)));
    }
    const auto outside = [&notLoaded](const FlashImage::Outside &bytes, const char *what) {
        if (bytes.bytes > 0)
            notLoaded << QStringLiteral("Not loaded: ") + bytes.text(what) + u'.';
    };
    outside(load.beyondFlash, FlashImage::BeyondFlashText);
    outside(load.eepromData, FlashImage::EepromDataText);
    partlyLoadedFile_ = notLoaded.isEmpty() ? QString() : state.LastFile;
    if (!notLoaded.isEmpty())
        messages().information(notLoaded.join(u'\n'));
}

void TForm1::spe1Click()
{
    const std::optional<QString> chosen = fileDialogs().saveFile(this, WordListFilter);
    if (!chosen)
        return;
    // Saving the shorter buffer over the file it came from would lose the
    // words that did not fit.
    if (*chosen == partlyLoadedFile_
        && !messages().questionYesNo(QStringLiteral("The buffer holds only part of this file. Overwrite the file "
                                                    "with the shorter buffer?")))
        return;
    state.LastFile = *chosen;
    ChipSession::saveImage(state.LastFile, *grid, imageFormatFor(state.LastFile), ReplacingFile::OtherTargets::Refuse,
                           [this] { setPanelText(FilePanel, state.LastFile); });
}
