// The real word-list file dialogs: their filters and how they take a name.

#include "dialogs/filedialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs answer on the file dialog as soon as it is shown. Whatever modal
// window is still open later (a question the dialog asked, the dialog
// itself) is rejected, so that the test fails instead of hanging.
void whenDialogShown(std::function<void(QFileDialog *)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *guard = new QTimer(dialog);
        QObject::connect(guard, &QTimer::timeout, [] {
            if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                open->reject();
        });
        guard->start(500);
        answer(dialog);
    });
}

void chooseFile(QFileDialog *dialog, const QString &path)
{
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's own button does
}

}  // namespace

class FileDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void dialogsOfferTheirFilters_data();
    void dialogsOfferTheirFilters();
    void openAcceptsNameOfMissingFile();
    void openStartsWithTheFilterOfTheLastFilesType_data();
    void openStartsWithTheFilterOfTheLastFilesType();
    void saveReplacesWithoutAsking();
    void cancelGivesNothing();
    void allFilesListsNamesWithoutDot();

private:
    QTemporaryDir directory_;
};

void FileDialogsTest::dialogsOfferTheirFilters_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void FileDialogsTest::dialogsOfferTheirFilters()
{
    QFETCH(bool, save);
    // An open also takes avr-gcc's ELF files; a save writes no ELF.
    QStringList filters{QStringLiteral("AVR ROMfiles (*.rom)"), QStringLiteral("IntelHex (*.hex)"),
                        QStringLiteral("S-record (*.srec *.s19)"), QStringLiteral("ELF (*.elf)"),
                        QStringLiteral("All files (*.*)")};
    if (save)
        filters.removeAt(3);
    whenDialogShown([&](QFileDialog *dialog) {
        QCOMPARE(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), filters);
        QCOMPARE(dialog->selectedNameFilter(), filters.first());
        QCOMPARE(dialog->defaultSuffix(), QString());
        dialog->reject();
    });
    save ? fileDialogs().saveFile(nullptr, WordListFilter)
         : fileDialogs().openFile(nullptr, OpenImageFilter, QString());
}

void FileDialogsTest::openStartsWithTheFilterOfTheLastFilesType_data()
{
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<QString>("filter");
    QTest::newRow("none yet") << ""
                              << "AVR ROMfiles (*.rom)";
    QTest::newRow("a word list") << "/boards/a/image.rom"
                                 << "AVR ROMfiles (*.rom)";
    QTest::newRow("Intel HEX, any case") << "/boards/a/FIRMWARE.HEX"
                                         << "IntelHex (*.hex)";
    QTest::newRow("S-records") << "/boards/a/firmware.S19"
                               << "S-record (*.srec *.s19)";
    QTest::newRow("ELF") << "/boards/a/firmware.elf"
                         << "ELF (*.elf)";
    QTest::newRow("another type") << "/boards/a/firmware.bin"
                                  << "All files (*.*)";
    QTest::newRow("a name without a type") << "/boards/a/firmware"
                                           << "AVR ROMfiles (*.rom)";
}

void FileDialogsTest::openStartsWithTheFilterOfTheLastFilesType()
{
    QFETCH(QString, lastFile);
    QFETCH(QString, filter);
    QString selected;
    whenDialogShown([&](QFileDialog *dialog) {
        selected = dialog->selectedNameFilter();
        dialog->reject();
    });
    fileDialogs().openFile(nullptr, OpenImageFilter, QString(), lastFile);
    QCOMPARE(selected, filter);
}

void FileDialogsTest::openAcceptsNameOfMissingFile()
{
    const QString path = directory_.filePath(QStringLiteral("not-there.rom"));
    whenDialogShown([&](QFileDialog *dialog) { chooseFile(dialog, path); });
    QCOMPARE(fileDialogs().openFile(nullptr, WordListFilter, QString()), std::optional<QString>(path));
}

void FileDialogsTest::saveReplacesWithoutAsking()
{
    // A typed name keeps its form: no extension is added.
    const QString path = directory_.filePath(QStringLiteral("existing"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    whenDialogShown([&](QFileDialog *dialog) { chooseFile(dialog, path); });
    QCOMPARE(fileDialogs().saveFile(nullptr, WordListFilter), std::optional<QString>(path));
}

void FileDialogsTest::cancelGivesNothing()
{
    whenDialogShown([](QFileDialog *dialog) { dialog->reject(); });
    QCOMPARE(fileDialogs().openFile(nullptr, WordListFilter, QString()), std::nullopt);
    whenDialogShown([](QFileDialog *dialog) { dialog->reject(); });
    QCOMPARE(fileDialogs().saveFile(nullptr, WordListFilter), std::nullopt);
}

void FileDialogsTest::allFilesListsNamesWithoutDot()
{
    const QString folder = directory_.filePath(QStringLiteral("listing"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"read8515", "image.rom"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList listedWithRomFilter;
    QStringList listedWithAllFiles;
    whenDialogShown([&](QFileDialog *dialog) {
        auto *model = dialog->findChild<QFileSystemModel *>();
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(model && types);
        const auto listed = [&] {
            QStringList names;
            const QModelIndex parent = model->index(folder);
            for (int row = 0; row < model->rowCount(parent); ++row)
                names << model->index(row, 0, parent).data().toString();
            names.sort();
            return names;
        };
        QTRY_VERIFY(!listed().isEmpty());
        listedWithRomFilter = listed();
        // The user picks the last filter.
        const int last = types->count() - 1;
        types->setCurrentIndex(last);
        emit types->activated(last);
        emit types->textActivated(types->currentText());
        QTRY_COMPARE(listed().size(), 2);
        listedWithAllFiles = listed();
        dialog->reject();
    });
    fileDialogs().openFile(nullptr, WordListFilter, folder + QStringLiteral("/image.rom"));
    QCOMPARE(listedWithRomFilter, QStringList{QStringLiteral("image.rom")});
    QCOMPARE(listedWithAllFiles, (QStringList{QStringLiteral("image.rom"), QStringLiteral("read8515")}));
}

QTEST_MAIN(FileDialogsTest)
#include "test_filedialogs.moc"
