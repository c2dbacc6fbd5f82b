// The main window's word-list file commands.

#include "app/form1.h"
#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/wordlist.h"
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
    generateGrid(state.FlashEnd >= 1 ? state.FlashEnd : 2);
    if (chosen)
        state.LastFile = *chosen;
    setPanelText(FilePanel, state.LastFile);
    loadWordListFile(state.LastFile, *grid);
}

void TForm1::spe1Click()
{
    const std::optional<QString> chosen = fileDialogs().saveFile(this, WordListFilter);
    if (!chosen)
        return;
    state.LastFile = *chosen;
    ReplacingFile file(state.LastFile);
    setPanelText(FilePanel, state.LastFile);
    file.write(formatWordList(*grid));
    file.commit();
}
