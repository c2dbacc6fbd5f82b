// The main window's image file commands.

#include "app/form1.h"
#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/imagefile.h"
#include "core/state.h"
#include "dialogs/filedialogs.h"

#include <optional>

void TForm1::ffne1Click()
{
    std::optional<QString> chosen;
    if (!state.SilentLoad) {
        chosen = fileDialogs().openFile(this, WordListFilter, QString());
        if (!chosen)
            return;
    }
    if (chosen)
        state.LastFile = *chosen;
    setPanelText(FilePanel, state.LastFile);
    // The whole file is read before the grid changes: a file that cannot be
    // read, or a broken one, leaves the grid as it was.
    const FlashImage image = readImageFile(state.LastFile);
    generateGrid(state.FlashEnd >= 1 ? state.FlashEnd : 2);
    image.applyTo(*grid);
}

void TForm1::spe1Click()
{
    const std::optional<QString> chosen = fileDialogs().saveFile(this, WordListFilter);
    if (!chosen)
        return;
    state.LastFile = *chosen;
    ReplacingFile file(state.LastFile);
    setPanelText(FilePanel, state.LastFile);
    file.write(formatImageFile(state.LastFile, *grid));
    file.commit();
}
