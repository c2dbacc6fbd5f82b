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
    // The zero-delay timer fires only once an event loop runs, which is inside the modal dialog
    // that the caller opens right after this call, so whenDialogShown must come before the call
    // that shows the dialog.
    QTimer::singleShot(0, [answer] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // A failed QVERIFY returns from this lambda only: answer is then skipped, and the test
        // records the failure.
        QVERIFY(dialog);
        // Because the guard is parented to the dialog, it is deleted with the dialog. Until then
        // it fires every 500 ms, so windows that open one after another are each closed in turn.
        auto *guard = new QTimer(dialog);
        QObject::connect(guard, &QTimer::timeout, [] {
            if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                open->reject();
        });
        // The guard is started before answer runs, so a question raised by the accept inside
        // answer is already covered.
        guard->start(500);
        answer(dialog);
    });
}

void chooseFile(QFileDialog *dialog, const QString &path)
{
    dialog->selectFile(path);
    // selectFile puts the path into the dialog's name field; accept then runs it through the
    // dialog's own checks and, if they pass, ends the modal loop with that name as the result.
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
    // Test files go under this directory, which lives as long as the test object and is removed
    // with it.
    QTemporaryDir directory_;
};

// One row per filter string. The flag says whether the dialog saves, and the list is what the
// dialog must show, in this order, once the string is split into entries.
void FileDialogsTest::dialogsOfferTheirFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QStringList>("filters");
    // Each dialog lists what it can read or write, all of it together
    // first, so that a folder of any of them shows its files.
    QTest::newRow("flash open") << flashOpenFilter() << false
                                << QStringList{"All supported files (*.rom *.hex *.srec *.s19 *.elf *.bin)",
                                               "AVR ROMfiles (*.rom)",
                                               "IntelHex (*.hex)",
                                               "S-record (*.srec *.s19)",
                                               "ELF (*.elf)",
                                               "raw binary (*.bin)",
                                               "All files (*.*)"};
    // A save writes no ELF.
    QTest::newRow("flash save") << flashSaveFilter() << true
                                << QStringList{"All supported files (*.rom *.hex *.srec *.s19 *.bin)",
                                               "AVR ROMfiles (*.rom)",
                                               "IntelHex (*.hex)",
                                               "S-record (*.srec *.s19)",
                                               "raw binary (*.bin)",
                                               "All files (*.*)"};
    // The EEPROM holds no word lists; an ELF file gives its EEPROM part.
    QTest::newRow("EEPROM open") << eepromOpenFilter() << false
                                 << QStringList{"All supported files (*.eep *.hex *.srec *.s19 *.elf *.bin)",
                                                "IntelHex (*.eep *.hex)",
                                                "S-record (*.srec *.s19)",
                                                "ELF (*.elf)",
                                                "raw binary (*.bin)",
                                                "All files (*.*)"};
    QTest::newRow("EEPROM save") << eepromSaveFilter() << true
                                 << QStringList{"All supported files (*.eep *.hex *.srec *.s19 *.bin)",
                                                "IntelHex (*.eep *.hex)", "S-record (*.srec *.s19)",
                                                "raw binary (*.bin)", "All files (*.*)"};
}

void FileDialogsTest::dialogsOfferTheirFilters()
{
    QFETCH(QString, filter);
    QFETCH(bool, save);
    QFETCH(QStringList, filters);
    // Capturing by reference works because the dialog runs modally inside the openFile or saveFile
    // call below, before these locals go out of scope.
    whenDialogShown([&](QFileDialog *dialog) {
        QCOMPARE(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), filters);
        // When no last file is given, the combined first entry is the one preselected.
        QCOMPARE(dialog->selectedNameFilter(), filters.first());
        // Without a default suffix a typed name comes back as typed, which
        // saveReplacesWithoutAsking relies on.
        QCOMPARE(dialog->defaultSuffix(), QString());
        dialog->reject();
    });
    // Only the checks inside the lambda count here; the call's result, empty after the reject, is
    // discarded.
    save ? fileDialogs().saveFile(nullptr, filter) : fileDialogs().openFile(nullptr, filter, QString());
}

// Each row gives the filter, the last file used and the entry the dialog must preselect. The last
// file's extension picks the single-type entry that lists it, an unknown extension picks All
// files, and no last file or a name without an extension picks the combined first entry.
void FileDialogsTest::openStartsWithTheFilterOfTheLastFilesType_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<QString>("selected");
    const QString flash = flashOpenFilter();
    const QString eeprom = eepromOpenFilter();
    const QString allOfFlash = QStringLiteral("All supported files (*.rom *.hex *.srec *.s19 *.elf *.bin)");
    QTest::newRow("none yet") << flash << "" << allOfFlash;
    QTest::newRow("a word list") << flash << "/boards/a/image.rom"
                                 << "AVR ROMfiles (*.rom)";
    // FIRMWARE.HEX matches *.hex, and firmware.S19 below matches *.s19: the extension is compared
    // without regard to case.
    QTest::newRow("Intel HEX, any case") << flash << "/boards/a/FIRMWARE.HEX"
                                         << "IntelHex (*.hex)";
    QTest::newRow("S-records") << flash << "/boards/a/firmware.S19"
                               << "S-record (*.srec *.s19)";
    QTest::newRow("ELF") << flash << "/boards/a/firmware.elf"
                         << "ELF (*.elf)";
    QTest::newRow("raw binary") << flash << "/boards/a/firmware.bin"
                                << "raw binary (*.bin)";
    // No single-type entry lists .txt, so the catch-all last entry is chosen.
    QTest::newRow("another type") << flash << "/boards/a/firmware.txt"
                                  << "All files (*.*)";
    QTest::newRow("a name without a type") << flash << "/boards/a/firmware" << allOfFlash;
    QTest::newRow("EEPROM: none yet") << eeprom << ""
                                      << "All supported files (*.eep *.hex *.srec *.s19 *.elf *.bin)";
    // In the EEPROM filter, .eep shares its entry with .hex.
    QTest::newRow("EEPROM: .eep") << eeprom << "/boards/a/firmware.eep"
                                  << "IntelHex (*.eep *.hex)";
    QTest::newRow("EEPROM: ELF") << eeprom << "/boards/a/firmware.elf"
                                 << "ELF (*.elf)";
}

void FileDialogsTest::openStartsWithTheFilterOfTheLastFilesType()
{
    QFETCH(QString, filter);
    QFETCH(QString, lastFile);
    QFETCH(QString, selected);
    QString shown;
    whenDialogShown([&](QFileDialog *dialog) {
        shown = dialog->selectedNameFilter();
        dialog->reject();
    });
    // The fourth argument is the last file. The start path stays empty, so only the choice of
    // filter is under test.
    fileDialogs().openFile(nullptr, filter, QString(), lastFile);
    QCOMPARE(shown, selected);
}

void FileDialogsTest::openAcceptsNameOfMissingFile()
{
    // The file is never created: the open dialog hands back a name that does not exist and leaves
    // the error to whoever reads the file.
    const QString path = directory_.filePath(QStringLiteral("not-there.rom"));
    whenDialogShown([&](QFileDialog *dialog) { chooseFile(dialog, path); });
    QCOMPARE(fileDialogs().openFile(nullptr, flashSaveFilter(), QString()), std::optional<QString>(path));
}

void FileDialogsTest::saveReplacesWithoutAsking()
{
    // A typed name keeps its form: no extension is added.
    const QString path = directory_.filePath(QStringLiteral("existing"));
    // An empty file is enough for the name to count as taken.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    whenDialogShown([&](QFileDialog *dialog) { chooseFile(dialog, path); });
    // If the dialog asked whether to replace the file, the guard would reject the question and
    // then the dialog, and the call would give nullopt instead of the path.
    QCOMPARE(fileDialogs().saveFile(nullptr, flashSaveFilter()), std::optional<QString>(path));
}

void FileDialogsTest::cancelGivesNothing()
{
    // Each guard dies with its own dialog, so each call needs its own whenDialogShown.
    whenDialogShown([](QFileDialog *dialog) { dialog->reject(); });
    QCOMPARE(fileDialogs().openFile(nullptr, flashSaveFilter(), QString()), std::nullopt);
    whenDialogShown([](QFileDialog *dialog) { dialog->reject(); });
    QCOMPARE(fileDialogs().saveFile(nullptr, flashSaveFilter()), std::nullopt);
}

void FileDialogsTest::allFilesListsNamesWithoutDot()
{
    // A fresh subfolder, so the listing holds only the two files made here.
    const QString folder = directory_.filePath(QStringLiteral("listing"));
    QVERIFY(QDir().mkpath(folder));
    // read8515 has no dot at all. The last entry, All files (*.*), must still list it, while the
    // combined first entry must not.
    for (const char *name : {"read8515", "image.rom"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList listedWithRomFilter;
    QStringList listedWithAllFiles;
    whenDialogShown([&](QFileDialog *dialog) {
        // The model is found by type and the combo by its object name; if either is missing,
        // QVERIFY ends the lambda without listing anything.
        auto *model = dialog->findChild<QFileSystemModel *>();
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(model && types);
        // Reads the folder's rows as the model holds them, sorted so that the comparisons do not
        // depend on the model's order.
        const auto listed = [&] {
            QStringList names;
            const QModelIndex parent = model->index(folder);
            for (int row = 0; row < model->rowCount(parent); ++row)
                names << model->index(row, 0, parent).data().toString();
            names.sort();
            return names;
        };
        // QFileSystemModel fills its rows asynchronously, so the QTRY_ macros keep the event loop
        // running until the rows appear or the timeout ends.
        QTRY_VERIFY(!listed().isEmpty());
        listedWithRomFilter = listed();
        // The user picks the last filter.
        const int last = types->count() - 1;
        // setCurrentIndex alone emits neither activated nor textActivated, which Qt sends only for
        // a user's choice; the dialog switches filters on those signals, so both are emitted by
        // hand.
        types->setCurrentIndex(last);
        emit types->activated(last);
        emit types->textActivated(types->currentText());
        // Two names appear only once the new filter has been applied; until then the listing still
        // shows image.rom alone.
        QTRY_COMPARE(listed().size(), 2);
        listedWithAllFiles = listed();
        dialog->reject();
    });
    // The start path names image.rom inside the folder, so the dialog opens on that folder.
    fileDialogs().openFile(nullptr, flashSaveFilter(), folder + QStringLiteral("/image.rom"));
    // Compared after the call, since the lists were filled while the dialog was open.
    QCOMPARE(listedWithRomFilter, QStringList{QStringLiteral("image.rom")});
    QCOMPARE(listedWithAllFiles, (QStringList{QStringLiteral("image.rom"), QStringLiteral("read8515")}));
}

QTEST_MAIN(FileDialogsTest)
#include "test_filedialogs.moc"
