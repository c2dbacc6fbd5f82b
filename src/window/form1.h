#pragma once

#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <optional>

class ChipSession;
class EepromGrid;
class ProgressLine;
class FlashGrid;
struct FlashWriteSettings;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class StatusPanels;
class TEepromWindow;
class TLockFuseWindow;
struct ChipIdentity;
struct IspProtocol;
struct ElfImage;
struct ProgressStep;

// The main window. It owns the commands: each handler keeps the designer's
// name and calls the logic behind it; the job runner calls the same
// handlers directly.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Client area as designed: 570 x 295 below the menu bar; the window
    // starts so and grows from there.
    static constexpr int ClientWidth = 570;
    static constexpr int ClientHeight = 295;

    // Status bar panels.
    enum Panel { ChipPanel = 0, PortPanel = 1, ProgressPanel = 2, FilePanel = 3 };

    // Creation, activation and close steps.
    void FormCreate();
    void FormActivate();
    void FormClose();

    // Sets the port button captions and the enabled state of the port and
    // chip commands from ComPort, PortOpen and the chip found. While work
    // runs, every command that would refuse to start is greyed too, in
    // this window and in the eeprom and lock and fuse bits windows; the
    // end of the work calls it again.
    void keys();
    void generateGrid(qint32 lastAddress);

    // Command handlers.
    void Button2Click();  // "Port open"
    void Button3Click();  // "Port close"
    void Button4Click();  // "find µC"
    // Find: identifies the chip and sizes the buffer for its flash. A buffer
    // that holds an opened file is not emptied: "find µC" loads the file
    // again, fitted to the chip (when the buffer was edited since, after
    // asking; a "no" keeps the edited words); the job, which loads its file
    // itself, and an erase or lock keep the buffer's words, fitted to the
    // chip.
    enum class BufferOnFind { AskBeforeDiscard, KeepWords };
    void findChip(BufferOnFind buffer);
    void Chip1Click();      // "&Chip"
    void Button1Click();    // "erase µC"
    void Button10Click();   // "read flash"
    void Button11Click();   // "write flash"
    void Button5Click();    // "verify flash"
    void autoprogClick();   // "program job"
    void Button6Click();    // "close"
    void clos1Click();      // File, "close"
    void ffne1Click();      // File, "open"
    void spe1Click();       // File, "save"
    void Port1Click();      // "&Port"
    void AutoMode1Click();  // "&Mode"
    void about2Click();     // ?, "about"
    void circuit1Click();   // ?, "hardware"
    void eeprom1Click();    // Memory, "eeprom"
    void lockfuse1Click();  // Memory, "lock and fuse bits"
    void Timer1Timer();

    // Settings store. The load reads every value it can: one that cannot
    // be read keeps its value, and the first failure is raised at the end.
    // The save writes every value, except that a stored value the load
    // could not read keeps its stored text unless it was set meanwhile.
    void ReadRegistry();
    void WriteRegistry();
    // The port for this run (the command line's --port): used instead of
    // the stored "ComPort", which a save leaves as it is unless the user
    // chooses another port in "Ports".
    void usePortForThisRun(const QString &port);
    // The image file the command line names: the first activation loads it,
    // after the settings, as "open" loads a file chosen.
    void openAtStart(const QString &path) { fileAtStart_ = path; }

    // The title: the program's title, an operation's banner, and once a
    // close waits for the work to end, a note saying so.
    void showTitle(const QString &banner = QString());
    // An operation's banner in the title and the progress lines shown (this
    // window's, over the file panel, and the eeprom window's); how far it is,
    // in both, after the banner; at its end the title back, the lines hidden.
    void showOperationStart(const QString &banner);
    void showOperationProgress(const ProgressStep &step);
    void showOperationEnd();
    static inline const QString ClosingNote = QStringLiteral(" - closes when done");

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);

    // Controls, named as designed.
    QLabel *Label1 = nullptr;
    QTableView *StringGrid1 = nullptr;
    FlashGrid *grid = nullptr;         // the flash buffer behind StringGrid1
    EepromGrid *eepromGrid = nullptr;  // the EEPROM buffer of the "eeprom" window
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button11 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *autoprog = nullptr;
    QPushButton *Button6 = nullptr;
    StatusPanels *StatusBar1 = nullptr;
    ProgressLine *progressLine = nullptr;  // over the file panel while an operation runs
    QTimer Timer1;
    QMenu *Datei1 = nullptr;
    QAction *ffne1 = nullptr;
    QAction *spe1 = nullptr;
    QAction *clos1 = nullptr;
    QAction *Port1 = nullptr;
    QAction *Chip1 = nullptr;
    QAction *AutoMode1 = nullptr;
    QMenu *About1 = nullptr;
    QAction *about2 = nullptr;
    QAction *circuit1 = nullptr;
    QMenu *Memory1 = nullptr;
    QAction *eeprom1 = nullptr;
    QAction *lockfuse1 = nullptr;

    // The window's one chip session: the shared port (PortHandle) and the
    // chip found on it.
    ChipSession &session() { return *session_; }
    // The chip "find µC" found last, as the chip table describes it; none
    // before a find and after "Port close".
    const ChipIdentity *foundChip() const;
    // The found chip's facts by their design names: its highest flash word
    // address (0: no usable chip), its name (the last chip's after "Port
    // close", which the settings save), its flash page in words (0: byte
    // by byte), and the milliseconds it stays busy after a page write and
    // after Chip Erase. 0 without a chip.
    qint32 FlashEnd() const;
    QString ChipName() const;
    qint32 FlashPageWords() const;
    qint32 FlashPageWriteWait() const;
    qint32 ChipEraseWait() const;
    // How the found chip is programmed; the AT90S chips' way before one is.
    IspProtocol chipProtocol() const;
    // What a flash write starts with: the settings now, the chip's paging.
    FlashWriteSettings flashWriteSettings() const;
    // The "eeprom" window, made when it is first opened.
    TEepromWindow *eepromWindow();
    // The "lock and fuse bits" window, made when it is first opened.
    TLockFuseWindow *lockFuseWindow();

    // Marks a flash operation or a job as running for its lifetime: the
    // grid is read-only and commands that use the port, the chip or the
    // grid refuse to start; Escape stops it (an outermost one starts with
    // no stop requested). A close asked for meanwhile has saved the
    // settings already (or reported why it could not); the window closes
    // when the work has ended.
    class WorkScope {
    public:
        explicit WorkScope(TForm1 *form);
        ~WorkScope();
        WorkScope(const WorkScope &) = delete;
        WorkScope &operator=(const WorkScope &) = delete;

    private:
        TForm1 *form_;
    };

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The erase that unlocks the locked chip found, then the chip it shows.
    void unlockByErase();
    // The found chip into the panels and the buffer's size.
    void showFoundChip(const ChipIdentity &chip, BufferOnFind buffer);
    enum class WhileBusy { Refuse, Run };
    template <typename Signal, typename Sender>
    void connectCommand(Sender *sender, Signal signal, void (TForm1::*handler)(), WhileBusy whileBusy);
    void buildControls();
    void setUpGridView();
    // The grid takes what the window has beyond its designed size; the
    // buttons below it and the status bar keep their places to it.
    void layOutClient();
    void buildButtons(QWidget *client);
    void buildMenu();
    void renderTitle();
    // The port buttons' captions: ComPort's short name followed by " open"
    // and " close", the name shortened where it does not fit.
    void setPortCaptions();
    // The port panel: the short name and the port's state, the name
    // shortened where it does not fit; the whole name as its tooltip.
    void showPortState(bool open);
    // Moves the window to `position`, or onto a screen when its title bar
    // and menu would not be on one there.
    void placeOnScreen(const QPoint &position);
    // The progress lines of this window and the eeprom window, once made.
    QList<ProgressLine *> progressLines() const;
    // The lock and fuse bits window's commands greyed while work runs, and
    // each set back as it was after.
    void holdLockFuseCommands(bool hold);

    bool activated_ = false;
    bool closeSaved_ = false;
    // The loaded values the last settings load could not read, each with
    // what a save would have written right after the load; none before the
    // first load.
    std::optional<QHash<QString, QVariant>> unreadSettings_;
    std::optional<QString> portForThisRun_;
    std::optional<QString> fileAtStart_;
    // "open" once the file is known: into the grid, saying what did not fit
    // and where the other parts of an ELF file went; or, for a chip just
    // found, only the words that did not fit.
    enum class LoadReport { All, WordsLeftOut };
    void loadLastFile(LoadReport report = LoadReport::All);
    void fitBufferToChip();
    std::optional<QString> bufferFile_;  // the file whose words the buffer holds
    bool bufferEdited_ = false;          // the user changed a word since
    // An ELF file's EEPROM bytes into the "eeprom" window's buffer, its lock
    // and fuse bytes to the "lock and fuse bits" window; the lines saying so.
    QStringList handOnElfParts(const ElfImage &elf);
    QString portAsLoaded_;                         // what the store gave
    QString partlyLoadedFile_;                     // the last file opened, when not all its words fit
    QString banner_;                               // the running operation's, in the title
    QString titleProgress_;                        // and how far it is
    QHash<QWidget *, bool> heldLockFuseCommands_;  // each one's own enabled state before the work
    bool lastVerifyPassed_ = false;                // the last "verify flash" ran to its end without a difference
    std::unique_ptr<ChipSession> session_;
    TEepromWindow *eepromWindow_ = nullptr;
    TLockFuseWindow *lockFuseWindow_ = nullptr;
};
