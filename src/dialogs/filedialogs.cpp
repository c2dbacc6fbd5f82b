#include "dialogs/filedialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

#include <algorithm>

namespace {

// clang-format off
const QString WordListEntry = QStringLiteral("AVR ROMfiles (*.rom)|*.rom|");
const QString IntelHexEntry = QStringLiteral("IntelHex (*.hex)|*.hex|");
const QString EepromIntelHexEntry = QStringLiteral("IntelHex (*.eep *.hex)|*.eep;*.hex|");
const QString SRecordEntry = QStringLiteral("S-record (*.srec *.s19)|*.srec;*.s19|");
const QString ElfEntry = QStringLiteral("ELF (*.elf)|*.elf|");
const QString RawEntry = QStringLiteral("raw binary (*.bin)|*.bin|");
const QString EveryFileEntry = QLatin1String(QT_TRANSLATE_NOOP("FileDialogs", "All files (*.*)")) + QLatin1String("|*.*");
// clang-format on

// The entries given and every file, after an entry that takes the files
// of all of them at once: "All supported files (*.rom *.hex)|*.rom;*.hex|".
QString withAllSupportedFirst(const QString &entries)
{
    const QStringList parts = entries.split(u'|', Qt::SkipEmptyParts);
    QStringList patterns;
    for (qsizetype i = 1; i < parts.size(); i += 2)
        patterns << parts[i].split(u';');
    const QString description = QCoreApplication::translate("FileDialogs", "All supported files");
    return QStringLiteral("%1 (%2)|%3|").arg(description, patterns.join(u' '), patterns.join(u';')) + entries
         + EveryFileEntry;
}

// "desc|pattern|desc|pattern" as Qt's name filters ("desc" alone, since each
// description already shows its pattern in parentheses), in the window's
// language.
QStringList qtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QCoreApplication::translate("FileDialogs", parts[i].toUtf8().constData());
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
                                 const QString &startWith = QString(), const QString &typeOf = QString())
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
        dialog.selectNameFilter(filters.value(filterFor(filter, typeOf.isEmpty() ? startWith : typeOf)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

class WidgetFileDialogs : public FileDialogs {
public:
    std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &startWith,
                                    const QString &typeOf) override
    {
        return runDialog(parent, filter, QFileDialog::AcceptOpen, startWith, typeOf);
    }
    std::optional<QString> saveFile(QWidget *parent, const QString &filter) override
    {
        return runDialog(parent, filter, QFileDialog::AcceptSave);
    }
};

}  // namespace

QString flashOpenFilter()
{
    return withAllSupportedFirst(WordListEntry + IntelHexEntry + SRecordEntry + ElfEntry + RawEntry);
}

QString flashSaveFilter()
{
    return withAllSupportedFirst(WordListEntry + IntelHexEntry + SRecordEntry + RawEntry);
}

QString eepromOpenFilter()
{
    return withAllSupportedFirst(EepromIntelHexEntry + SRecordEntry + ElfEntry + RawEntry);
}

QString eepromSaveFilter()
{
    return withAllSupportedFirst(EepromIntelHexEntry + SRecordEntry + RawEntry);
}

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

int filterFor(const QString &filter, const QString &fileName)
{
    const QStringList parts = filter.split(u'|');
    const QString name = QFileInfo(fileName).fileName();
    if (!name.contains(u'.') || parts.size() < 2)
        return 0;
    const int entries = int(parts.size() / 2);
    int chosen = entries - 1;
    qsizetype fewestPatterns = 0;
    for (int entry = 0; entry < entries - 1; ++entry) {
        const QStringList patterns = parts[entry * 2 + 1].split(u';');
        // "*.hex": the ending.
        const bool takesIt = std::any_of(patterns.begin(), patterns.end(), [&name](const QString &pattern) {
            return name.endsWith(pattern.mid(1), Qt::CaseInsensitive);
        });
        if (takesIt && (chosen == entries - 1 || patterns.size() < fewestPatterns)) {
            chosen = entry;
            fewestPatterns = patterns.size();
        }
    }
    return chosen;
}
