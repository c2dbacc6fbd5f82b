// The "open" and "save" commands of the File menu, on real files.

#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/state.h"
#include "dialogs/filedialogs.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "support/ordinaryuser.h"
#include "support/readonlyplaces.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The grid's word texts from address 0 to lastAddress inclusive, in order, so the whole grid can
// be compared at once.
QStringList gridWords(int lastAddress)
{
    QStringList words;
    for (int address = 0; address <= lastAddress; ++address)
        words << Form1->grid->wordText(address);
    return words;
}

// Queues the name the fixture's open dialog will answer with, then triggers ffne1. With no name
// queued the dialog counts as cancelled, as cancelChangesNothing relies on.
void openFile(ProgramFixture &program, const QString &path)
{
    program.dialogs.openAnswers.push_back(path);
    Form1->ffne1->trigger();
}

// The same for spe1: the queued name is the save dialog's answer.
void saveFile(ProgramFixture &program, const QString &path)
{
    program.dialogs.saveAnswers.push_back(path);
    Form1->spe1->trigger();
}

// Lowers a resource limit of this process for the life of the object.
class LoweredLimit {
public:
    // Only the soft limit is lowered, and never above its current value. The hard limit stays as
    // it was, so the destructor can put the saved soft limit back.
    LoweredLimit(int resource, rlim_t limit) : resource_(resource)
    {
        ::getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = qMin(limit, saved_.rlim_cur);
        ::setrlimit(resource_, &lowered);
    }
    ~LoweredLimit() { ::setrlimit(resource_, &saved_); }

private:
    int resource_;
    rlimit saved_;
};

// Every file descriptor this process may have is taken, while it lives.
class AllDescriptorsTaken {
public:
    // limit_ is declared before taken_, so the soft limit is already at most 256 when the loop
    // starts; this keeps the loop short when the inherited limit is large.
    AllDescriptorsTaken() : limit_(RLIMIT_NOFILE, 256)
    {
        // Opens /dev/null until open fails, which happens once the descriptor limit is reached.
        // Every descriptor opened is kept so the destructor can close it.
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
            taken_.push_back(fd);
    }
    // The descriptors are closed in the body, before the members are destroyed, so limit_ raises
    // the limit again only after they are free.
    ~AllDescriptorsTaken()
    {
        for (const int fd : taken_)
            ::close(fd);
    }

private:
    LoweredLimit limit_;
    std::vector<int> taken_;
};

}  // namespace

class FileCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void saveThenOpenRestoresTheWords_data();
    void saveThenOpenRestoresTheWords();
    void savedLinesLeaveEmptyCellsOut();
    void emptyGridSavesEmptyFile();
    void openWithChipRebuildsTheWholeGrid();
    void openWithoutChipHoldsTheWholeFile();
    void theFileNamedAtStartIsOpened();
    void aBrokenFileNamedAtStartIsTold();
    void openStartsWithTheLastFilesType();
    void silentOpenTakesLastFile();
    void silentOpenOfEmptyName();
    void cancelChangesNothing();
    void openFailures_data();
    void openFailures();
    void saveFailures_data();
    void saveFailures();
    void tooManyOpenFiles();
    void failedSaveKeepsTheOldFile();
    void saveKeepsPermissionsAndFollowsLinks();
    void saveKeepsASharedFileWhole_data();
    void saveKeepsASharedFileWhole();
    void saveIntoAFolderThatTakesNoNewFile_data();
    void saveIntoAFolderThatTakesNoNewFile();
    void openRefusesWhatIsNoRegularFile_data();
    void wordsThatDoNotFitAreReported_data();
    void wordsThatDoNotFitAreReported();
    void saveOverAPartlyLoadedFileAsksFirst();
    void openRefusesWhatIsNoRegularFile();

private:
    // Shared by every test of the object. Tests that must see a directory's full listing make
    // their own QTemporaryDir instead.
    QTemporaryDir directory_;
};

// flashEnd is the chip's last word address; 0 is the row without a chip.
void FileCommandsTest::saveThenOpenRestoresTheWords_data()
{
    QTest::addColumn<int>("flashEnd");
    QTest::newRow("chip of 512 words") << 0x1FF;
    QTest::newRow("no chip") << 0;
}

void FileCommandsTest::saveThenOpenRestoresTheWords()
{
    QFETCH(int, flashEnd);
    ProgramFixture program;
    setWindowChip(flashEnd);
    Form1->generateGrid(flashEnd);
    // Without a chip the test works on words 0 to 15.
    const int lastAddress = flashEnd > 0 ? flashEnd : 15;
    FlashGrid &grid = *Form1->grid;
    // Lower case, an empty cell, five digits and two digits: each must come back in the form the
    // grid's conversions give it.
    grid.setWordText(0, QStringLiteral("c00d"));
    grid.setWordText(1, QStringLiteral("EF0F"));
    grid.setWordText(2, QString());
    grid.setWordText(3, QStringLiteral("12345"));
    grid.setWordText(lastAddress, QStringLiteral("a5"));
    const QStringList before = gridWords(lastAddress);
    const QString path = directory_.filePath(QStringLiteral("roundtrip.rom"));

    saveFile(program, path);
    // The fixture's dialog records each filter it is given; a flash save must use the flash save
    // filter.
    QCOMPARE(program.dialogs.filtersSeen, QStringList{flashSaveFilter()});
    QCOMPARE(state.LastFile, path);
    QCOMPARE(Form1->panelText(TForm1::FilePanel), path);

    // Overwritten with 0000, so only the reopened file can bring the old words back.
    for (int address = 0; address <= lastAddress; ++address)
        grid.setWordText(address, QStringLiteral("0000"));
    // Cleared, so that the open, not the save, must set LastFile again.
    state.LastFile.clear();
    openFile(program, path);

    QVERIFY(program.messages.errors.isEmpty());
    QCOMPARE(state.LastFile, path);
    QCOMPARE(Form1->panelText(TForm1::FilePanel), path);
    QStringList expected;
    for (const QString &text : before) {
        // A cell empty at the save: the grid, sized anew for the chip or
        // for the whole file, is refilled with FFFF.
        expected << (text.isEmpty() ? QStringLiteral("FFFF") : hexWordText(quint16(HexToWord(text))));
    }
    // The expected words go through HexToWord and hexWordText, so the grid is held to those
    // conversions rather than to fixed strings.
    QCOMPARE(gridWords(lastAddress), expected);
}

void FileCommandsTest::savedLinesLeaveEmptyCellsOut()
{
    ProgramFixture program;
    // 32 words, all emptied first, then words 0, 1 and 3 filled.
    Form1->generateGrid(0x1F);
    for (int address = 0; address <= 0x1F; ++address)
        Form1->grid->setWordText(address, QString());
    for (const int address : {0, 1, 3})
        Form1->grid->setWordText(address, QStringLiteral("00%1").arg(address));
    const QString path = directory_.filePath(QStringLiteral("gaps.rom"));

    saveFile(program, path);
    // Each line is a six-digit address, a colon, four digits and CR LF, which makes 13 bytes.
    // Address 2 and everything from address 4 on are empty and get no line.
    QCOMPARE(readFile(path), QByteArray("000000:0000\r\n000001:0001\r\n000003:0003\r\n"));
}

void FileCommandsTest::emptyGridSavesEmptyFile()
{
    ProgramFixture program;
    const QString path = directory_.filePath(QStringLiteral("empty.rom"));
    // The file starts with one line, so the test shows that the save replaces it instead of
    // leaving it.
    writeFile(path, "000000:1234\r\n");

    // With no generateGrid call, the empty result shows that the fixture's starting grid holds no
    // word.
    saveFile(program, path);
    QVERIFY(program.messages.errors.isEmpty());
    QCOMPARE(QFileInfo(path).size(), 0);
}

void FileCommandsTest::openWithChipRebuildsTheWholeGrid()
{
    ProgramFixture program;
    // A chip of 0x200 words and a grid of the same size. Word 7 is set so the test can see it
    // cleared.
    setWindowChip(0x1FF);
    Form1->generateGrid(0x1FF);
    Form1->grid->setWordText(7, QStringLiteral("1234"));
    const QString path = directory_.filePath(QStringLiteral("chip.rom"));
    // 000005 is given twice and the second value, 12, wins as 0012. 01001F lands at word 0x1F, and
    // 000200 lies past the chip. After 0001FF:7777 comes a 0x1A byte, and the 000006 line behind
    // it is never read.
    writeFile(path, "000005:abcd\r\n000005:12\r\n01001F:0001\r\n000200:5555\r\n0001FF:7777\x1A"
                    "000006:6666\r\n");

    openFile(program, path);
    QVERIFY(program.messages.errors.isEmpty());
    // 33 rows matches 32 rows of 16 words plus one, just as 3 rows in the test without a chip
    // matches 0x11 words.
    QCOMPARE(Form1->grid->gridRowCount(), 33);
    // Every word the file does not set is FFFF, including word 7, set before the open, and word 6,
    // which lies behind the 0x1A byte.
    QStringList expected(0x200, QStringLiteral("FFFF"));
    expected[5] = QStringLiteral("0012");
    expected[0x1F] = QStringLiteral("0001");
    expected[0x1FF] = QStringLiteral("7777");
    QCOMPARE(gridWords(0x1FF), expected);

    // The word beyond the chip was not kept anywhere: the save ends at 0001FF.
    const QString saved = directory_.filePath(QStringLiteral("chip-saved.rom"));
    saveFile(program, saved);
    QVERIFY(readFile(saved).endsWith("0001FF:7777\r\n"));
    // 0x200 lines of 13 bytes: every word is saved, because the open filled the words the file
    // left out with FFFF rather than leaving them empty.
    QCOMPARE(readFile(saved).size(), 0x200 * 13);
}

void FileCommandsTest::openWithoutChipHoldsTheWholeFile()
{
    // No setWindowChip here, so the grid is sized by the file's highest address, 0x10.
    ProgramFixture program;
    Form1->generateGrid(0x1F);
    Form1->grid->setWordText(9, QStringLiteral("9999"));
    const QString path = directory_.filePath(QStringLiteral("nochip.rom"));
    // These lines end in LF alone, which the reader accepts as well.
    writeFile(path, "000000:0001\n00000F:000F\n000010:0010\n");

    openFile(program, path);
    QCOMPARE(Form1->grid->gridRowCount(), 3);
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("0001"));
    // Word 9 was set before the open and is now FFFF, like any word the file leaves out.
    QCOMPARE(Form1->grid->wordText(9), QStringLiteral("FFFF"));
    QCOMPARE(Form1->grid->wordText(15), QStringLiteral("000F"));
    QCOMPARE(Form1->grid->wordText(16), QStringLiteral("0010"));
    // Nothing is reported as left out, since the grid grew to hold every word.
    QVERIFY(program.messages.informations.isEmpty());
}

void FileCommandsTest::theFileNamedAtStartIsOpened()
{
    ProgramFixture program;
    const QString path = directory_.filePath(QStringLiteral("start.hex"));
    // One Intel HEX data record of four bytes at 0000 (01 00 0F 0B), read as the little-endian
    // words 0001 and 0B0F. Its checksum E1 is the two's complement of 04+01+0F+0B = 0x1F. The
    // second line is the end record.
    writeFile(path, ":0400000001000F0BE1\r\n:00000001FF\r\n");
    // openAtStart only stores the name; FormActivate reads the file, with no dialog shown.
    Form1->openAtStart(path);
    Form1->FormActivate();
    QCOMPARE(state.LastFile, path);
    QCOMPARE(Form1->panelText(TForm1::FilePanel), path);
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("0001"));
    QCOMPARE(Form1->grid->wordText(1), QStringLiteral("0B0F"));
    QCOMPARE(program.dialogs.shown, 0);
    QVERIFY(program.messages.errors.isEmpty());
}

void FileCommandsTest::aBrokenFileNamedAtStartIsTold()
{
    ProgramFixture program;
    const QString path = directory_.filePath(QStringLiteral("broken.hex"));
    // The same record with E2 in place of E1, so the checksum fails.
    writeFile(path, ":0400000001000F0BE2\r\n:00000001FF\r\n");
    Form1->openAtStart(path);
    // The failure propagates out of FormActivate as a PlatformError.
    QVERIFY_THROWS_EXCEPTION(PlatformError, Form1->FormActivate());
    // The window is ready all the same.
    QCOMPARE(Form1->windowTitle(), state.ProgramTitle);
    // LastFile already holds the name, even though the read failed.
    QCOMPARE(state.LastFile, path);
}

void FileCommandsTest::openStartsWithTheLastFilesType()
{
    ProgramFixture program;
    const QString path = directory_.filePath(QStringLiteral("next.rom"));
    writeFile(path, "000000:0001\n");
    // The last file's name reaches the dialog as the type to start with, and the start path stays
    // empty; test_filedialogs shows which filter that name selects.
    state.LastFile = QStringLiteral("/boards/a/firmware.hex");
    openFile(program, path);
    QCOMPARE(program.dialogs.openTypes, QStringList{QStringLiteral("/boards/a/firmware.hex")});
    QCOMPARE(program.dialogs.openStarts, QStringList{QString()});
}

void FileCommandsTest::silentOpenTakesLastFile()
{
    ProgramFixture program;
    const QString path = directory_.filePath(QStringLiteral("silent.rom"));
    // A last line without CR LF is still read.
    writeFile(path, "000002:0002");
    state.LastFile = path;
    // With SilentLoad, ffne1Click reads LastFile directly and shows no dialog.
    state.SilentLoad = true;

    Form1->ffne1Click();
    QCOMPARE(program.dialogs.shown, 0);
    QCOMPARE(state.LastFile, path);
    QCOMPARE(Form1->panelText(TForm1::FilePanel), path);
    QCOMPARE(Form1->grid->wordText(2), QStringLiteral("0002"));
}

void FileCommandsTest::silentOpenOfEmptyName()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    ProgramFixture program;
    // LastFile is not set in this test, so there is no name to open.
    state.SilentLoad = true;
    setWindowChip(0x1FF);
    runEntryPoint([] { Form1->ffne1Click(); });
    // The refusal is expected among the fixture's error messages.
    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("Ungültiger Dateiname.")});
    QCOMPARE(Form1->grid->gridRowCount(), 2);  // as it was: not sized for the chip
}

void FileCommandsTest::cancelChangesNothing()
{
    ProgramFixture program;
    setWindowChip(0x1FF);
    Form1->generateGrid(0x1FF);
    // A text that is no hex word, so any rewrite of the grid would show.
    Form1->grid->setWordText(3, QStringLiteral("edit"));
    // A last file from earlier, which a cancelled dialog must leave alone.
    state.LastFile = QStringLiteral("/earlier.rom");

    Form1->ffne1->trigger();  // no answer: cancel
    Form1->spe1->trigger();
    QCOMPARE(program.dialogs.shown, 2);
    QCOMPARE(Form1->grid->wordText(3), QStringLiteral("edit"));
    QCOMPARE(state.LastFile, QStringLiteral("/earlier.rom"));
    // The panel is empty, as the fixture starts it, because a cancel sets no name.
    QCOMPARE(Form1->panelText(TForm1::FilePanel), QString());
    QVERIFY(program.messages.errors.isEmpty());
}

// Each row holds a name to open and the German error the open must report. plain.rom is written by
// the test function, since data functions run first.
void FileCommandsTest::openFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    const QString missingDirectory = directory_.filePath(QStringLiteral("nowhere/file.rom"));
    // May be empty for a user who can read anything; openFailures skips rows with an empty path.
    const QString unreadable = unreadableFile(directory_);
    QTest::newRow("missing file") << directory_.filePath(QStringLiteral("missing.rom")) << "Datei nicht gefunden.";
    QTest::newRow("missing directory") << missingDirectory << "Ungültiger Dateiname.";
    QTest::newRow("a file as directory") << directory_.filePath(QStringLiteral("plain.rom/x.rom"))
                                         << "Ungültiger Dateiname.";
    QTest::newRow("no permission") << unreadable << "Dateizugriff verweigert.";
    QTest::newRow("a directory") << directory_.path() << "I/O-Fehler 21.";
}

void FileCommandsTest::openFailures()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    QFETCH(QString, path);
    QFETCH(QString, text);
    if (path.isEmpty())
        QSKIP("nothing here refuses access to this user (root)");
    // Made for the row that uses plain.rom as a folder.
    writeFile(directory_.filePath(QStringLiteral("plain.rom")), "000000:0000\r\n");
    ProgramFixture program;
    setWindowChip(0x1FF);
    // A chip-sized grid with one word set, to show that a failed open leaves the grid as it was.
    Form1->generateGrid(0x1FF);
    Form1->grid->setWordText(3, QStringLiteral("1234"));

    openFile(program, path);
    QCOMPARE(program.messages.errors, QStringList{text});
    // The name is taken, but the grid keeps the user's words.
    QCOMPARE(Form1->grid->gridRowCount(), 33);
    QCOMPARE(Form1->grid->wordText(3), QStringLiteral("1234"));
    QCOMPARE(state.LastFile, path);
    QCOMPARE(Form1->panelText(TForm1::FilePanel), path);
}

void FileCommandsTest::saveFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("created");
    // Can be empty, like writeProtected below; saveFailures skips rows with an empty path.
    const QString unwritable = unwritableDirectory(directory_);
    // Root may write any file: only others see a write-protected one refused.
    QString writeProtected;
    if (::geteuid() != 0) {
        writeProtected = directory_.filePath(QStringLiteral("protected.rom"));
        writeFile(writeProtected, "000000:1111\r\n");
        // The owner may only read this file, so a save by this user must be refused.
        QFile::setPermissions(writeProtected, QFileDevice::ReadOwner);
    }
    QTest::newRow("missing directory") << directory_.filePath(QStringLiteral("nowhere/file.rom"))
                                       << "Ungültiger Dateiname." << false;
    QTest::newRow("no permission") << (unwritable.isEmpty() ? QString()
                                                            : unwritable + QStringLiteral("/ferrowick-test.rom"))
                                   << "Dateizugriff verweigert." << false;
    QTest::newRow("write-protected file") << writeProtected << "Dateizugriff verweigert." << false;
    // The temporary directory itself, given as the file name.
    QTest::newRow("a directory") << directory_.path() << "I/O-Fehler 21." << false;
    // Refused before it is opened: a FIFO without a reader would hold the
    // window until one came.
    const QString fifo = directory_.filePath(QStringLiteral("save-fifo.rom"));
    // mkfifo fails on an existing name, so the FIFO is made only when it is missing.
    if (!QFileInfo::exists(fifo))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("a FIFO") << fifo << "Keine reguläre Datei." << false;
    // /dev/full is a character device and is refused like the FIFO.
    QTest::newRow("a device") << QStringLiteral("/dev/full") << "Keine reguläre Datei." << false;
}

void FileCommandsTest::saveFailures()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, created);
    if (path.isEmpty())
        QSKIP("nothing here refuses access to this user (root)");
    // For a regular file, the content before the save is kept to prove that the failed save left
    // it untouched. A FIFO, a device or a folder is not read.
    const bool regularFile = QFileInfo(path).isFile();
    const QByteArray before = regularFile ? readFile(path) : QByteArray();
    ProgramFixture program;
    // A grid of 0x200 words, so the save has something to write.
    Form1->generateGrid(0x1FF);

    saveFile(program, path);
    if (regularFile)
        QCOMPARE(readFile(path), before);
    QCOMPARE(program.messages.errors, QStringList{text});
    // LastFile takes the name even though the save failed.
    QCOMPARE(state.LastFile, path);
    // Panel 3 shows the name once the file was created.
    QCOMPARE(Form1->panelText(TForm1::FilePanel), created ? path : QString());
}

void FileCommandsTest::tooManyOpenFiles()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    ProgramFixture program;
    const QString path = directory_.filePath(QStringLiteral("limit.rom"));
    writeFile(path, "000000:0000\r\n");
    {
        AllDescriptorsTaken taken;
        openFile(program, path);
        // The save is refused as well and must leave the file exactly as written above.
        saveFile(program, path);
    }
    const QString text = QStringLiteral("Zu viele Dateien geöffnet.");
    // One error for the open and one for the save.
    QCOMPARE(program.messages.errors, (QStringList{text, text}));
    QCOMPARE(readFile(path), QByteArray("000000:0000\r\n"));
}

void FileCommandsTest::failedSaveKeepsTheOldFile()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    // A directory of its own, so the listing below holds only what this test made.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("old.rom"));
    writeFile(path, "000000:1111\r\n");
    ProgramFixture program;
    Form1->generateGrid(0x1FF);
    {
        // Files may not grow beyond 1000 bytes: the write fails part-way.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // 512 words of 13 bytes make 6656 bytes, far over the 1000 allowed.
        LoweredLimit fileSize(RLIMIT_FSIZE, 1000);
        saveFile(program, path);
        // The handler is restored while the limit is still low; the limit comes back when fileSize
        // goes out of scope.
        std::signal(SIGXFSZ, previousHandler);
    }
    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("I/O-Fehler 27.")});
    QCOMPARE(readFile(path), QByteArray("000000:1111\r\n"));
    // Hidden files are included in the listing: no partly written file is left beside the old one.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.rom")});
}

void FileCommandsTest::saveKeepsPermissionsAndFollowsLinks()
{
    QTemporaryDir directory;
    const QString target = directory.filePath(QStringLiteral("target.rom"));
    const QString link = directory.filePath(QStringLiteral("link.rom"));
    writeFile(target, "old");
    // Qt derives the User bits from whether this process owns the file, so they are masked out
    // below; the owner, group and other bits must come through the save.
    const QFileDevice::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(target, kept));
    QVERIFY(QFile::link(target, link));
    ProgramFixture program;
    Form1->generateGrid(0x1F);

    // The save goes to the link's name.
    saveFile(program, link);
    QVERIFY(program.messages.errors.isEmpty());
    // The link is still a link, and the target holds 32 lines of 13 bytes.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(target).size(), 32 * 13);
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE(QFile::permissions(target) & ~userBits, kept);
    // Exactly the target and the link: no leftover file, and no new file has replaced the link.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void FileCommandsTest::saveKeepsASharedFileWhole_data()
{
    QTest::addColumn<QString>("sharing");
    // Each row shares the file in a way that a new file in its place would lose: a second name,
    // another owner, or an access control list.
    QTest::newRow("a second hard link") << "link";
    QTest::newRow("another owner") << "owner";
    QTest::newRow("an access control list") << "acl";
}

void FileCommandsTest::saveKeepsASharedFileWhole()
{
    QFETCH(QString, sharing);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shared.rom"));
    const QString otherName = directory.filePath(QStringLiteral("other-name.rom"));
    writeFile(path, QByteArray(1000, 'x'));  // longer than what the save writes
    if (sharing == QStringLiteral("link")) {
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
    } else if (sharing == QStringLiteral("owner")) {
        if (::geteuid() != 0)
            QSKIP("only root can give a file another owner");
        // Gives the file to the ordinary user, an owner that a new file made by this process would
        // not have.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), ordinaryUserId(), ordinaryGroupId()), 0);
    } else {
        // Adds read access for nobody as an ACL entry; if setfacl fails, the row is skipped.
        if (QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:r"), path})
            != 0)
            QSKIP("setfacl (Debian package acl) is missing or the file system has no access control lists");
    }
    // The inode, owner, link count and mode after the save must all match these.
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    ProgramFixture program;
    Form1->generateGrid(0x1F);

    saveFile(program, path);

    QVERIFY(program.messages.errors.isEmpty());
    // The 1000 bytes are cut down to the 416 bytes of 32 lines, so the old tail is gone.
    QCOMPARE(readFile(path).size(), 32 * 13);
    QVERIFY(readFile(path).startsWith("000000:FFFF\r\n"));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode means the file was rewritten in place, not replaced by a new one.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_mode, before.st_mode);
    if (sharing == QStringLiteral("link"))
        QCOMPARE(readFile(otherName), readFile(path));
    if (sharing == QStringLiteral("acl"))
        QVERIFY(::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", nullptr, 0) > 0);
    // Two names only in the hard-link row, and no leftover file in any row.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden).size(),
             sharing == QStringLiteral("link") ? 2 : 1);
}

void FileCommandsTest::saveIntoAFolderThatTakesNoNewFile_data()
{
    // Both rows leave the ordinary user unable to put a new file in the folder in the old one's
    // place.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("userOwnsTheFile");
    // A folder the user may not write, with the user's own file in it.
    QTest::newRow("read-only folder") << 0555 << true;
    // A shared folder (sticky, like /tmp) and a file that everyone may
    // write but the user does not own: the folder refuses to let another
    // file take its place.
    QTest::newRow("sticky folder, someone else's file") << 01777 << false;
}

void FileCommandsTest::saveIntoAFolderThatTakesNoNewFile()
{
    QFETCH(int, folderMode);
    QFETCH(bool, userOwnsTheFile);
    // The sticky row leaves the file owned by this process's user, which must be root for the file
    // to belong to someone other than the ordinary user.
    if (!userOwnsTheFile && ::geteuid() != 0)
        QSKIP("only root can give a file another owner");
    QTemporaryDir scratch;
    // Owner rwx plus execute for others, so the ordinary user can pass through scratch into the
    // folder.
    QVERIFY(QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    const QString folder = scratch.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/image.rom");
    writeFile(path, "000000:1111\r\n");
    const QByteArray name = QFile::encodeName(path);
    if (userOwnsTheFile)
        QCOMPARE(::chown(name.constData(), ordinaryUserId(), ordinaryGroupId()), 0);
    // 0644 for the user's own file. 0666 lets the ordinary user write root's file, though the
    // sticky folder refuses to let that user remove or rename it.
    QCOMPARE(::chmod(name.constData(), userOwnsTheFile ? 0644 : 0666), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);

    // The lambda's result comes back as status: 0 for a committed write, 1 for a PlatformError.
    const int status = asOrdinaryUser([&name] {
        try {
            ReplacingFile file(QFile::decodeName(name));
            file.write("000000:2222\r\n");
            file.commit();
            return 0;
        } catch (const PlatformError &) {
            return 1;
        }
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    QCOMPARE(status, 0);
    QCOMPARE(readFile(path), QByteArray("000000:2222\r\n"));
    // Only image.rom is listed: the write went into the existing file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("image.rom")});
}

void FileCommandsTest::openRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("path");
    // Opening a FIFO that has no writer would block, so the open must refuse it without waiting.
    QTest::newRow("a FIFO without a writer") << directory_.filePath(QStringLiteral("fifo.rom"));
    // /dev/zero never ends, so reading it whole would never finish.
    QTest::newRow("an endless device") << QStringLiteral("/dev/zero");
}

void FileCommandsTest::openRefusesWhatIsNoRegularFile()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    QFETCH(QString, path);
    // mkfifo fails on an existing name, so the FIFO is made only when it is missing.
    if (path.endsWith(QStringLiteral("fifo.rom")) && !QFileInfo::exists(path))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    ProgramFixture program;
    setWindowChip(0x1FF);
    Form1->generateGrid(0x1FF);
    Form1->grid->setWordText(3, QStringLiteral("1234"));

    openFile(program, path);  // returns at once

    QCOMPARE(program.messages.errors, QStringList{QStringLiteral("Keine reguläre Datei.")});
    // The grid keeps the word set before the refused open.
    QCOMPARE(Form1->grid->wordText(3), QStringLiteral("1234"));
}

void FileCommandsTest::wordsThatDoNotFitAreReported_data()
{
    QTest::addColumn<int>("flashEnd");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("informations");
    QByteArray fourKilobytes;
    // 0x800 lines with six-digit lowercase addresses from 000000 to 0007ff, each holding 1234:
    // 2048 words, or 4 KiB.
    for (int address = 0; address < 0x800; ++address)
        fourKilobytes += QByteArray::number(address, 16).rightJustified(6, '0') + ":1234\r\n";
    QTest::newRow("no chip: the whole file") << 0 << fourKilobytes << QStringList();
    // 16 words fit, so 2048 - 16 = 2032 are left out, starting at 0010.
    QTest::newRow("a chip of 16 words") << 0xF << fourKilobytes
                                        << QStringList{"2032 words of the file, from address 0010 on, do not fit into "
                                                       "the buffer and were not loaded."};
    // 0003FF is the chip's last word and fits; 000400 and 00FFFF do not, which makes 2 words from
    // 0400.
    QTest::newRow("beyond the chip's flash")
        << 0x3FF << QByteArray("0003FF:1111\r\n000400:2222\r\n00FFFF:3333\r\n")
        << QStringList{"2 words of the file, from address 0400 on, do not fit into the buffer and were not loaded."};
    QTest::newRow("everything fits") << 0x3FF << QByteArray("0003FF:1111\r\n") << QStringList();
}

void FileCommandsTest::wordsThatDoNotFitAreReported()
{
    QFETCH(int, flashEnd);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, informations);
    const QString path = directory_.filePath(QStringLiteral("large.rom"));
    writeFile(path, file);
    ProgramFixture program;
    setWindowChip(flashEnd);

    openFile(program, path);

    // Words left out are reported as information, not as an error.
    QVERIFY(program.messages.errors.isEmpty());
    QCOMPARE(program.messages.informations, informations);
}

void FileCommandsTest::saveOverAPartlyLoadedFileAsksFirst()
{
    const QString path = directory_.filePath(QStringLiteral("partly.rom"));
    // Word 0x10 lies past a 16-word chip, so the open loads only word 0.
    const QByteArray original("000000:1111\r\n000010:2222\r\n");
    writeFile(path, original);
    const QString elsewhere = directory_.filePath(QStringLiteral("elsewhere.rom"));
    ProgramFixture program;
    setWindowChip(0xF);
    openFile(program, path);  // a chip of 16 words: word 0x10 does not fit
    QCOMPARE(program.messages.informations.size(), 1);

    saveFile(program, path);  // "&No" (the default)
    QCOMPARE(program.messages.questions,
             QStringList{"The buffer holds only part of this file. Overwrite the file with the shorter buffer?"});
    QCOMPARE(readFile(path), original);

    saveFile(program, elsewhere);  // another name: no question
    QCOMPARE(program.messages.questions.size(), 1);

    // Queues the answer Yes for the next question.
    program.messages.answers.push_back(true);
    saveFile(program, path);
    QCOMPARE(program.messages.questions.size(), 2);
    QByteArray shorter("000000:1111\r\n");  // the chip's 16 words, the others as the grid was sized: FFFF
    // Addresses 1 to 15 in uppercase hex, padded to six digits, each holding FFFF.
    for (int address = 1; address < 16; ++address)
        shorter += QByteArray::number(address, 16).toUpper().rightJustified(6, '0') + ":FFFF\r\n";
    QCOMPARE(readFile(path), shorter);

    // A file that fits asks nothing any more.
    openFile(program, elsewhere);
    saveFile(program, elsewhere);
    QCOMPARE(program.messages.questions.size(), 2);
    QVERIFY(program.messages.errors.isEmpty());
}

QTEST_MAIN(FileCommandsTest)
#include "test_fileopen.moc"
