// "find µC" after "open": the file opened before the chip was known is what
// the buffer holds for the chip, and what write and verify then put into it.

#include "auto/jobrunner.h"
#include "buffer/flashgrid.h"
#include "core/state.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 64 words at 0, and one at this address.
QByteArray wordList(int lastAddress)
{
    // Each of the 64 lines is a six-digit hex address, a colon and a four-digit word of 0x1000
    // plus the address, ending in CR LF: address 0x3F gives "00003F:103F".
    QByteArray file;
    for (int address = 0; address < 64; ++address)
        file += QByteArray::number(address, 16).rightJustified(6, '0') + ':'
              + QByteArray::number(0x1000 + address, 16).rightJustified(4, '0') + "\r\n";
    // The extra word is always ABCD. With lastAddress 0x300 the last line is "000300:ABCD", which
    // leaves a gap of unlisted words from 0x40 to 0x2FF.
    return file + QByteArray::number(lastAddress, 16).rightJustified(6, '0') + ":ABCD\r\n";
}

// The path is queued as the fixture's next open-dialog answer before the action fires, so the
// dialog the action shows takes it without a user.
void openFile(ProgramFixture &program, const QString &path)
{
    program.dialogs.openAnswers.push_back(path);
    Form1->ffne1->trigger();
}

// The user types a word into a cell.
void edit(int address, const QString &text)
{
    // Goes through the model the way a view edit would, so the same checks and normalising of
    // typed text apply. The model row is address / 16 and the column is address % 16, so address 5
    // is index (0, 5).
    FlashGrid &grid = *Form1->grid;
    QVERIFY(grid.setData(grid.index(address / 16, address % 16), text, Qt::EditRole));
}

}  // namespace

class FindWithFileTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test slot, so a chip found or written by one test starts fresh in the next.
    void init() { resetSimulatedChips(); }
    void theFileOpenedBeforeFindIsWhatTheChipGets();
    void wordsBeyondTheChipAreReported();
    void anEditedBufferIsDiscardedOnlyWhenTheUserSaysSo();
    void theJobsFindAsksNothing();

private:
    QString file(const QByteArray &bytes)
    {
        // Every call writes the same name in the one temporary directory, overwriting what an
        // earlier test left there.
        const QString path = directory_.filePath(QStringLiteral("blink.rom"));
        writeFile(path, bytes);
        // Not "written just now": the job reloads it.
        QFile written(path);
        written.open(QIODevice::ReadWrite);
        // The modification time is set one minute back from now.
        written.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        return path;
    }

    // Created with the test object and removed with it, so all four tests share it.
    QTemporaryDir directory_;
};

void FindWithFileTest::theFileOpenedBeforeFindIsWhatTheChipGets()
{
    ProgramFixture program;
    openFile(program, file(wordList(0x300)));
    QVERIFY(program.messages.informations.isEmpty());  // held whole: nothing left out

    SimChip &chip = findChip(QStringLiteral("AT90S2313"));
    // The chip holds 1K words, so 0x300 lies inside it, and the file's word is in the buffer right
    // after the find.
    QCOMPARE(Form1->grid->wordText(0x300), QStringLiteral("ABCD"));
    Form1->Button1Click();
    Form1->Button11Click();
    Form1->Button5Click();

    QVERIFY(program.messages.errors.isEmpty());
    // 0x3F is the last of the 64 consecutive words, so it carries 0x1000 + 0x3F.
    QCOMPARE(chip.flash()[0x3F], quint16(0x103F));
    QCOMPARE(chip.flash()[0x300], quint16(0xABCD));
    // The file panel still names the file opened before the find.
    QCOMPARE(Form1->panelText(TForm1::FilePanel), directory_.filePath(QStringLiteral("blink.rom")));
}

void FindWithFileTest::wordsBeyondTheChipAreReported()
{
    ProgramFixture program;
    openFile(program, file(wordList(0x500)));
    findChip(QStringLiteral("AT90S2313"));  // 1K words
    QCOMPARE(program.messages.informations,
             QStringList{"1 words of the file, from address 0500 on, do not fit into the buffer and were not loaded."});
    // 0x400 words make 64 rows of 16, plus the header row, 65 in all. The word at 0x500 has no
    // row.
    QCOMPARE(Form1->grid->gridRowCount(), 0x400 / 16 + 1);
}

void FindWithFileTest::anEditedBufferIsDiscardedOnlyWhenTheUserSaysSo()
{
    ProgramFixture program;
    openFile(program, file(wordList(0x300)));
    findChip(QStringLiteral("AT90S2313"));
    QVERIFY(program.messages.questions.isEmpty());  // not edited: nothing to ask

    edit(5, QStringLiteral("5555"));
    Form1->Chip1Click();  // "&No": the edited words stay
    QCOMPARE(program.messages.questions.size(), 1);
    // Refusing the question keeps both the edited word and the file's other words.
    QCOMPARE(Form1->grid->wordText(5), QStringLiteral("5555"));
    QCOMPARE(Form1->grid->wordText(0x300), QStringLiteral("ABCD"));

    // A queued true answers the next question with yes, so the find reloads the buffer and the
    // edit at 5 gives way to the file's 0x1005.
    program.messages.answers.push_back(true);
    Form1->Chip1Click();
    QCOMPARE(program.messages.questions.size(), 2);
    QCOMPARE(Form1->grid->wordText(5), QStringLiteral("1005"));
}

void FindWithFileTest::theJobsFindAsksNothing()
{
    ProgramFixture program;
    const QString path = file(wordList(0x300));
    openFile(program, path);
    findChip(QStringLiteral("AT90S2313"));
    edit(5, QStringLiteral("5555"));
    Form1->Button3Click();
    // Each step of the automatic run is one bit, shifted by its step value. The job opens the
    // port, finds the chip, reloads the file, clears, writes, verifies and closes.
    state.AutomatikMode = (1 << OpenCommStep) | (1 << FindAvrStep) | (1 << ReloadFileStep) | (1 << ClearAvrStep)
                        | (1 << WriteFlashStep) | (1 << VerifyFlashStep) | (1 << CloseComStep);

    Form1->autoprogClick();

    QVERIFY(program.messages.questions.isEmpty());
    QVERIFY2(program.messages.errors.isEmpty(), qPrintable(program.messages.errors.join(u'\n')));
    // The edit of word 5 to 5555 does not reach the chip, because the reload step puts the file's
    // 0x1005 back first.
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->flash()[5], quint16(0x1005));  // the file, reloaded
}

QTEST_MAIN(FindWithFileTest)
#include "test_findwithfile.moc"
