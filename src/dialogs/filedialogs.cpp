#include "dialogs/filedialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>

namespace {

// "desc|pattern|desc|pattern" as Qt's name filters ("desc" alone, since each
// description already shows its pattern in parentheses).
QStringList qtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters;
}

// "*.*" stands for every file, as on the system these filter texts come
// from; Qt takes the pattern literally and would hide names without a dot.
void listEveryFileForStarDotStar(QFileDialog &dialog)
{
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        if (!filter.endsWith(QLatin1String("(*.*)")))
            return;
        // The dialog has just given its model the filter's own pattern.
        if (auto *model = dialog.findChild<QFileSystemModel *>())
            model->setNameFilters({QStringLiteral("*")});
    });
}

std::optional<QString> runDialog(QWidget *parent, const QString &filter, QFileDialog::AcceptMode mode,
                                 const QString &startWith = QString())
{
    QFileDialog dialog(parent);
    // Qt's own dialog on every desktop, so that the filters below behave
    // the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    listEveryFileForStarDotStar(dialog);
    if (!startWith.isEmpty())
        dialog.selectFile(startWith);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = qtNameFilters(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

class WidgetFileDialogs : public FileDialogs {
public:
    std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &startWith) override
    {
        return runDialog(parent, filter, QFileDialog::AcceptOpen, startWith);
    }
    std::optional<QString> saveFile(QWidget *parent, const QString &filter) override
    {
        return runDialog(parent, filter, QFileDialog::AcceptSave);
    }
};

} // namespace

Replaceable<FileDialogs *> &replaceableFileDialogs()
{
    static WidgetFileDialogs widgetFileDialogs;
    static Replaceable<FileDialogs *> current{&widgetFileDialogs};
    return current;
}

FileDialogs &fileDialogs()
{
    return *replaceableFileDialogs().current();
}
