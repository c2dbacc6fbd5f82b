#include "window/form1.h"

#include "auto/filetrigger.h"
#include "auto/jobrunner.h"
#include "buffer/eepromgrid.h"
#include "buffer/flashgrid.h"
#include "buffer/gridcelldelegate.h"
#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "dialogs/dialogplacement.h"
#include "dialogs/fixeddialog.h"
#include "dialogs/form2.h"
#include "dialogs/form3.h"
#include "dialogs/form4.h"
#include "dialogs/form6.h"
#include "dialogs/form7.h"
#include "link/chipid.h"
#include "link/flashops.h"
#include "link/isp.h"
#include "link/portopener.h"
#include "link/serialdevices.h"
#include "link/serialport.h"
#include "session/chiprules.h"
#include "session/chipsession.h"
#include "window/busy.h"
#include "window/chipcommands.h"
#include "window/eepromkeeper.h"
#include "window/eepromwindow.h"
#include "window/forms.h"
#include "window/lockcommand.h"
#include "window/lockfusewindow.h"
#include "window/progressline.h"
#include "window/statuspanels.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QTableView>

namespace {

QPushButton *makeButton(QWidget *parent, const QString &caption, int left, int top, const QString &hint, bool enabled)
{
    QPushButton *button = placedButton(parent, caption, QRect(left, top, 75, 25));
    if (!hint.isEmpty())
        button->setToolTip(hint);
    button->setEnabled(enabled);
    return button;
}

// ComPort's short name followed by `portState`, in `room` pixels of a
// caption painted with `metrics`: where both do not fit, the name is
// shortened in its middle, so that the state still shows whole.
QString portCaption(const QString &portState, const QFontMetrics &metrics, int room)
{
    const QString name = shortPortName(state.ComPort);
    // Measured whole first: the parts' widths, each rounded, may add up to
    // a pixel more than the caption takes.
    if (metrics.horizontalAdvance(name + portState) <= room)
        return name + portState;
    return metrics.elidedText(name, Qt::ElideMiddle, room - metrics.horizontalAdvance(portState)) + portState;
}

// The width the style paints a button's caption in.
int captionRoom(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

}  // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), session_(std::make_unique<ChipSession>(state.PortHandle))
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("___"));
    buildMenu();
    buildControls();
    setMinimumSize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    resize(minimumSize());
    layout()->activate();  // the client area has its size before the window shows
    move(200, 214);

    Timer1.setInterval(5000);
    connect(&Timer1, &QTimer::timeout, this, [this] { runEntryPoint([this] { Timer1Timer(); }); });
    Timer1.start();

    FormCreate();
}

TForm1::~TForm1() = default;

template <typename Signal, typename Sender>
void TForm1::connectCommand(Sender *sender, Signal signal, void (TForm1::*handler)(), WhileBusy whileBusy)
{
    connect(sender, signal, this, [this, handler, whileBusy] {
        if (whileBusy == WhileBusy::Refuse && Busy::active())
            return;
        runEntryPoint([this, handler] { (this->*handler)(); });
    });
}

void TForm1::buildMenu()
{
    Datei1 = menuBar()->addMenu(QStringLiteral("&File"));
    ffne1 = Datei1->addAction(QStringLiteral("&open"));
    ffne1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    spe1 = Datei1->addAction(QStringLiteral("&save"));
    spe1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    clos1 = Datei1->addAction(QStringLiteral("&close"));
    Port1 = menuBar()->addAction(QStringLiteral("&Port"));
    Chip1 = menuBar()->addAction(QStringLiteral("&Chip"));
    AutoMode1 = menuBar()->addAction(QStringLiteral("&Mode"));
    // The chip's memories beside the flash.
    Memory1 = menuBar()->addMenu(QStringLiteral("M&emory"));
    eeprom1 = Memory1->addAction(QStringLiteral("&eeprom"));
    lockfuse1 = Memory1->addAction(QStringLiteral("&lock and fuse bits"));
    About1 = menuBar()->addMenu(QStringLiteral("&?"));
    about2 = About1->addAction(QStringLiteral("&about"));
    circuit1 = About1->addAction(QStringLiteral("&hardware"));

    connectCommand(ffne1, &QAction::triggered, &TForm1::ffne1Click, WhileBusy::Refuse);
    connectCommand(spe1, &QAction::triggered, &TForm1::spe1Click, WhileBusy::Refuse);
    connectCommand(clos1, &QAction::triggered, &TForm1::clos1Click, WhileBusy::Run);
    connectCommand(Port1, &QAction::triggered, &TForm1::Port1Click, WhileBusy::Refuse);
    connectCommand(Chip1, &QAction::triggered, &TForm1::Chip1Click, WhileBusy::Refuse);
    connectCommand(AutoMode1, &QAction::triggered, &TForm1::AutoMode1Click, WhileBusy::Run);
    connectCommand(about2, &QAction::triggered, &TForm1::about2Click, WhileBusy::Run);
    connectCommand(circuit1, &QAction::triggered, &TForm1::circuit1Click, WhileBusy::Run);
    connectCommand(eeprom1, &QAction::triggered, &TForm1::eeprom1Click, WhileBusy::Refuse);
    connectCommand(lockfuse1, &QAction::triggered, &TForm1::lockfuse1Click, WhileBusy::Refuse);
}

void TForm1::buildControls()
{
    auto *client = new QWidget(this);
    setCentralWidget(client);

    Label1 = new QLabel(QStringLiteral("flashbuffer"), client);
    Label1->move(8, 0);
    Label1->adjustSize();  // labels size themselves to their text

    grid = new FlashGrid(this);
    connect(grid, &FlashGrid::edited, this, [this] { bufferEdited_ = true; });
    eepromGrid = new EepromGrid(this);
    StringGrid1 = new QTableView(client);
    StringGrid1->setGeometry(8, 16, 553, 193);
    setUpGridView();

    buildButtons(client);

    StatusBar1 = new StatusPanels(client);
    StatusBar1->setGeometry(0, 276, ClientWidth, 19);
    // The file panel's text does not change while an operation runs.
    progressLine = new ProgressLine(StatusBar1);
    StatusBar1->coverPanel(FilePanel, progressLine);

    chainTabOrder({Button2, Button3, Button4, Button1, Button10, Button11, autoprog, StringGrid1, Button5, Button6});

    // Stops a running read, verify, write or job at the next word.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [] {
        if (Busy::active())
            StopRequest::request(1);
    });
}

void TForm1::setUpGridView()
{
    StringGrid1->setModel(grid);
    StringGrid1->setItemDelegate(new GridCellDelegate(StringGrid1));
    QFont gridFont(QStringLiteral("Arial"));
    gridFont.setPixelSize(11);
    StringGrid1->setFont(gridFont);
    StringGrid1->viewport()->setCursor(Qt::PointingHandCursor);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setTabKeyNavigation(false);
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setTextElideMode(Qt::ElideNone);  // a column is as wide as a word
    StringGrid1->setCornerButtonEnabled(false);
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (QHeaderView *header : {StringGrid1->horizontalHeader(), StringGrid1->verticalHeader()}) {
        header->setFont(gridFont);
        header->setMinimumSectionSize(14);
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    StringGrid1->horizontalHeader()->setDefaultSectionSize(qMax(30, GridCellDelegate::columnWidth(gridFont, 4)));
    StringGrid1->horizontalHeader()->setFixedHeight(14);
    StringGrid1->verticalHeader()->setDefaultSectionSize(14);
    StringGrid1->verticalHeader()->setFixedWidth(30);
}

void TForm1::buildButtons(QWidget *client)
{
    Button2 = makeButton(client, QStringLiteral("Port open"), 8, 216, tr("Open the port"), true);
    Button3 = makeButton(client, QStringLiteral("Port close"), 8, 248, tr("Close the port"), false);
    Button4 = makeButton(client, QStringLiteral("find µC"), 96, 216, tr("Identify the AVR type"), false);
    Button1 = makeButton(client, QStringLiteral("erase µC"), 96, 248, tr("Erase the AVR"), false);
    Button10 = makeButton(client, QStringLiteral("read flash"), 192, 216, tr("Read the AVR's program memory"), false);
    Button11 = makeButton(client, QStringLiteral("write flash"), 192, 248, tr("Write the program memory"), false);
    Button5 = makeButton(client, QStringLiteral("verify flash"), 272, 216, tr("Compare the buffer with the flash"),
                         false);
    autoprog = makeButton(client, QStringLiteral("program job"), 272, 248, tr("Start the defined job"), true);
    Button6 = makeButton(client, QStringLiteral("close"), 488, 248, QString(), true);

    // Keys for the commands users repeat, named in their hints; a key does
    // what a click does, nothing while its button is greyed.
    const std::pair<QPushButton *, Qt::Key> keys[] = {{Button4, Qt::Key_F4},  {Button1, Qt::Key_F5},
                                                      {Button11, Qt::Key_F6}, {Button5, Qt::Key_F7},
                                                      {Button10, Qt::Key_F8}, {autoprog, Qt::Key_F9}};
    for (const auto &[button, key] : keys) {
        const QKeySequence sequence(key);
        button->setToolTip(button->toolTip()
                           + QStringLiteral(" (%1)").arg(sequence.toString(QKeySequence::NativeText)));
        connect(new QShortcut(sequence, this), &QShortcut::activated, button, &QPushButton::click);
    }

    connectCommand(Button2, &QPushButton::clicked, &TForm1::Button2Click, WhileBusy::Refuse);
    connectCommand(Button3, &QPushButton::clicked, &TForm1::Button3Click, WhileBusy::Refuse);
    connectCommand(Button4, &QPushButton::clicked, &TForm1::Button4Click, WhileBusy::Refuse);
    connectCommand(Button1, &QPushButton::clicked, &TForm1::Button1Click, WhileBusy::Refuse);
    connectCommand(Button10, &QPushButton::clicked, &TForm1::Button10Click, WhileBusy::Refuse);
    connectCommand(Button11, &QPushButton::clicked, &TForm1::Button11Click, WhileBusy::Refuse);
    connectCommand(Button5, &QPushButton::clicked, &TForm1::Button5Click, WhileBusy::Refuse);
    connectCommand(autoprog, &QPushButton::clicked, &TForm1::autoprogClick, WhileBusy::Refuse);
    connectCommand(Button6, &QPushButton::clicked, &TForm1::Button6Click, WhileBusy::Run);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layOutClient();
}

void TForm1::layOutClient()
{
    const QSize client = centralWidget()->size();
    const int wider = client.width() - ClientWidth;
    const int taller = client.height() - ClientHeight;
    StringGrid1->setGeometry(8, 16, 553 + wider, 193 + taller);
    const int buttonRows[] = {216 + taller, 248 + taller};
    for (QPushButton *button : {Button2, Button4, Button10, Button5})
        button->move(button->x(), buttonRows[0]);
    for (QPushButton *button : {Button3, Button1, Button11, autoprog})
        button->move(button->x(), buttonRows[1]);
    Button6->move(488 + wider, buttonRows[1]);
    StatusBar1->setGeometry(0, 276 + taller, client.width(), 19);
}

void TForm1::FormCreate()
{
    static const char authorName[] = "Hobart Quillfeld";
    static_assert(sizeof(authorName) - 1 == 16);
    state.Author = QStringLiteral("by ");
    for (const char c : std::string_view(authorName))
        state.Author += QLatin1Char(c);

    StatusBar1->setPanelWidth(ChipPanel, 100);
    StatusBar1->setPanelText(ChipPanel, QStringLiteral("Chip:"));
    // A USB converter's name and the port's state whole, where the font
    // needs more than the 70 pixels designed; the file panel, the last,
    // gives the room.
    StatusBar1->setPanelWidth(PortPanel, qMax(70, StatusBar1->widthShowingWhole({QStringLiteral("ttyUSB0: open"),
                                                                                 QStringLiteral("ttyUSB0: close")})));
    // What a whole chip's read or write leaves there shows whole too.
    StatusBar1->setPanelWidth(
        ProgressPanel,
        qMax(80, StatusBar1->widthShowingWhole({finishedText(MemoryOperation::Read, ChipUnit::Word, 65536),
                                                finishedText(MemoryOperation::Write, ChipUnit::Word, 65536)})));
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        runEntryPoint([this] { FormActivate(); });
    }
    return QMainWindow::event(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The main window takes the focus when it first appears, also on a
    // desktop whose window manager does not hand it over by itself.
    if (!activated_)
        activateWindow();
}

void TForm1::FormActivate()
{
    // A load that failed has still loaded every other value: the window is
    // made ready all the same, then the error box names the failure.
    std::optional<PlatformError> loadFailure;
    try {
        ReadRegistry();
    } catch (const PlatformError &error) {
        loadFailure = error;
    }
    state.MainBounds = frameGeometry();
    setWindowTitle(state.ProgramTitle);
    keys();
    // The file named on the command line replaces the stored one, as a file
    // chosen in "open" does; both failures are told.
    std::optional<PlatformError> openFailure;
    if (fileAtStart_) {
        state.LastFile = QFileInfo(*std::exchange(fileAtStart_, std::nullopt)).absoluteFilePath();
        try {
            loadLastFile();
        } catch (const PlatformError &error) {
            openFailure = error;
        }
    }
    if (loadFailure && openFailure)
        throw PlatformError(loadFailure->text() + u'\n' + openFailure->text());
    if (loadFailure)
        throw *loadFailure;
    if (openFailure)
        throw *openFailure;
}

void TForm1::FormClose()
{
    WriteRegistry();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (closeSaved_) {
        event->setAccepted(!Busy::active());
        return;
    }
    // A save that fails is shown once, and the window closes all the same:
    // a store that cannot be written must not keep the program open.
    runEntryPoint([this] { FormClose(); });
    if (Busy::active()) {
        // The running operation goes on to its end; then the window closes.
        // The title says so, so that nobody kills the program meanwhile.
        closeSaved_ = true;
        renderTitle();
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::showTitle(const QString &banner)
{
    banner_ = banner;
    titleProgress_.clear();
    renderTitle();
}

QList<ProgressLine *> TForm1::progressLines() const
{
    QList<ProgressLine *> lines{progressLine};
    if (eepromWindow_)
        lines << eepromWindow_->progressLine;
    return lines;
}

void TForm1::showOperationStart(const QString &banner)
{
    showTitle(banner);
    for (ProgressLine *line : progressLines())
        line->start();
}

void TForm1::showOperationProgress(const ProgressStep &step)
{
    titleProgress_ = QStringLiteral("  ") + operationProgressText(step);
    renderTitle();
    for (ProgressLine *line : progressLines())
        line->showStep(step);
}

void TForm1::showOperationEnd()
{
    showTitle();
    for (ProgressLine *line : progressLines())
        line->finish();
}

void TForm1::renderTitle()
{
    setWindowTitle(state.ProgramTitle + banner_ + titleProgress_ + (closeSaved_ ? ClosingNote : QString()));
}

TForm1::WorkScope::WorkScope(TForm1 *form) : form_(form)
{
    const bool outermost = !Busy::active();
    if (outermost)
        StopRequest::clear();
    Busy::enter();
    form_->grid->setReadOnly(true);
    form_->eepromGrid->setReadOnly(true);
    if (outermost)
        form_->keys();
}

TForm1::WorkScope::~WorkScope()
{
    Busy::leave();
    if (Busy::active())
        return;
    form_->grid->setReadOnly(false);
    form_->eepromGrid->setReadOnly(false);
    form_->keys();
    if (form_->closeSaved_)
        QMetaObject::invokeMethod(form_, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::setPortCaptions()
{
    for (const auto &[button, action] :
         {std::pair{Button2, QStringLiteral(" open")}, std::pair{Button3, QStringLiteral(" close")}})
        button->setText(portCaption(action, button->fontMetrics(), captionRoom(button)));
}

void TForm1::showPortState(bool open)
{
    setPanelText(PortPanel, portCaption(open ? QStringLiteral(": open") : QStringLiteral(": close"),
                                        StatusBar1->fontMetrics(), StatusBar1->textRect(PortPanel).width()));
    // The whole name, and the USB converter behind it.
    const QString adapter = describeAdapter(devicePathForPort(state.ComPort)).text;
    StatusBar1->setPanelToolTip(PortPanel, adapter.isEmpty() ? state.ComPort : state.ComPort + u'\n' + adapter);
}

void TForm1::keys()
{
    setPortCaptions();

    const ChipIdentity *chip = foundChip();
    const bool idle = !Busy::active();
    const bool chipReady = FlashEnd() > 0 && state.PortOpen && idle;
    for (QPushButton *button : {Button1, Button10, Button11, Button5})
        button->setEnabled(chipReady);

    Button2->setEnabled(!state.PortOpen && idle);
    Chip1->setEnabled(state.PortOpen && idle);
    Button3->setEnabled(state.PortOpen && idle);
    Button4->setEnabled(state.PortOpen && idle);
    Port1->setEnabled(!state.PortOpen && idle);
    eeprom1->setEnabled(chipReady && chip->eeprom.size > 0);
    lockfuse1->setEnabled(chipReady && !chip->lock.bits.empty());
    // A locked chip shows no signature and no flash, but an erase unlocks it.
    if (state.PortOpen && chip && chip->locked)
        Button1->setEnabled(idle);
    for (QAction *action : {ffne1, spe1})
        action->setEnabled(idle);
    autoprog->setEnabled(idle);
    if (eepromWindow_)
        eepromWindow_->enableChipCommands();
    holdLockFuseCommands(!idle);
}

void TForm1::holdLockFuseCommands(bool hold)
{
    if (!lockFuseWindow_ || hold == !heldLockFuseCommands_.isEmpty())
        return;
    const TLockFuseWindow &window = *lockFuseWindow_;
    for (QWidget *command :
         {window.readLockButton, window.writeLockButton, window.readFusesButton, window.writeFusesButton}) {
        if (hold) {
            // Its own state, not its group's.
            heldLockFuseCommands_.insert(command, !command->testAttribute(Qt::WA_ForceDisabled));
            command->setEnabled(false);
        } else {
            command->setEnabled(heldLockFuseCommands_.value(command));
        }
    }
    if (!hold)
        heldLockFuseCommands_.clear();
}

void TForm1::generateGrid(qint32 lastAddress)
{
    grid->generateGrid(lastAddress);
}

QString TForm1::panelText(int panel) const
{
    return StatusBar1->panelText(panel);
}

void TForm1::setPanelText(int panel, const QString &text)
{
    StatusBar1->setPanelText(panel, text);
}

void TForm1::Button2Click()
{
    if (state.ComPort.isEmpty())
        state.ComPort = QStringLiteral("Com1");
    QString reason;
    state.PortOpen = session_->open(state.ComPort, &reason, state.LineDelay);
    if (state.PortOpen)
        keys();
    else
        messages().warning(tr("error opening %1").arg(portAndReason(state.ComPort, reason, u"\n")));
    showPortState(state.PortOpen);
}

void TForm1::Button3Click()
{
    session_->close();
    state.PortOpen = false;
    keys();
    showPortState(false);
    setPanelText(ChipPanel, QStringLiteral("Chip: ?????"));
}

void TForm1::Button6Click()
{
    close();
}

void TForm1::clos1Click()
{
    close();
}

void TForm1::Timer1Timer()
{
    if (windowTitle() == QStringLiteral("___"))
        setWindowTitle(state.ProgramTitle);
    if (state.ComPort.isEmpty())
        state.ComPort = QStringLiteral("Com1");
    setPortCaptions();
    if (Timer1.interval() != 1000)
        Timer1.setInterval(1000);
    // The next tick comes a full interval after this one was handled.
    TimerPause paused(Timer1);
    // While a flash operation or a job runs the check waits for a later
    // tick: a job started now would clock the chip in the middle of it.
    if (!Busy::active())
        checkFileTrigger([this] { autoprogClick(); });
}

void TForm1::autoprogClick()
{
    WorkScope work(this);
    EepromKeeper eeprom(*this);
    runJob({.portOpen = [this] { Button2Click(); },
            // The job loads its file again after the find: nothing to ask.
            .findChip = [this] { findChip(BufferOnFind::KeepWords); },
            .openFile = [this] { ffne1Click(); },
            .erase = [this] { Button1Click(); },
            .keepEeprom = [&eeprom] { eeprom.keep(); },
            .restoreEeprom = [&eeprom] { eeprom.restore(); },
            .writeFlash = [this] { Button11Click(); },
            .verifyFlash = [this] { Button5Click(); },
            .verifyPassed = [this] { return lastVerifyPassed_; },
            .lock = [this] { lockFoundChip(*this, state.JobLockMode); },
            .portClose = [this] { Button3Click(); },
            .repaint = [this] { repaint(); },
            .showProgress = [this](const QString &text) { setPanelText(ProgressPanel, text); }},
           Timer1);
}

const ChipIdentity *TForm1::foundChip() const
{
    return session_->chip();
}

qint32 TForm1::FlashEnd() const
{
    return foundChip() ? foundChip()->flashEnd : 0;
}

QString TForm1::ChipName() const
{
    return session_->lastChipName();
}

qint32 TForm1::FlashPageWords() const
{
    return foundChip() ? foundChip()->pageWords : 0;
}

qint32 TForm1::FlashPageWriteWait() const
{
    return foundChip() ? foundChip()->pageWriteWaitMs : 0;
}

qint32 TForm1::ChipEraseWait() const
{
    return foundChip() ? foundChip()->eraseWaitMs : 0;
}

IspProtocol TForm1::chipProtocol() const
{
    return foundChip() ? foundChip()->protocol : IspProtocol{};
}

void TForm1::Button4Click()
{
    Chip1Click();
}

namespace {

// The whole name (a refused chip's with the reason, which the narrow panel
// cuts off) and why nothing is done with it.
QString unknownChipHint(const QString &name)
{
    return name
         + TForm1::tr(": not in the chip table, so nothing tells how it is programmed; nothing is read, erased "
                      "or written.");
}

}  // namespace

void TForm1::Chip1Click()
{
    findChip(BufferOnFind::AskBeforeDiscard);
}

void TForm1::unlockByErase()
{
    UnlockOutcome outcome;
    try {
        outcome = eraseToUnlock(portLines(), *foundChip());
    } catch (const LinesLost &) {
        closePortIfLost(*this);
        throw;
    }
    // Unlocked: the chip shows itself again.
    session_->setChip(outcome.chip);
    showFoundChip(outcome.chip, BufferOnFind::KeepWords);
    if (outcome.chip.locked)
        throw PlatformError(tr("The chip is still locked after the erase."));
    setPanelText(ProgressPanel, tr("unlocked"));
}

void TForm1::findChip(BufferOnFind buffer)
{
    setPanelText(ChipPanel, QStringLiteral("Chip:  search"));
    const ChipIdentity chip = session_->identify();
    closePortIfLost(*this);
    showFoundChip(chip, buffer);
}

void TForm1::showFoundChip(const ChipIdentity &chip, BufferOnFind buffer)
{
    // The panel is narrow: a sentence is there in whole as its tooltip.
    const bool sentence = chip.linesUnsettled || chip.noAnswer;
    setPanelText(ChipPanel, sentence ? chip.name : QStringLiteral("Chip: ") + chip.name);
    const QString hint = chip.unknown ? unknownChipHint(chip.name)
                       : chip.flashEnd > 0 || chip.locked
                           ? QString()
                           : lineDelayHint(deviceDriver(devicePathForPort(state.ComPort)), state.LineDelay);
    StatusBar1->setPanelToolTip(ChipPanel, sentence ? chip.name : hint);
    keys();
    if (!bufferFile_) {
        generateGrid(chip.flashEnd);
        return;
    }
    // An opened file is not dropped for an empty grid: a write and a
    // verify would then leave the chip blank and say "verify ok".
    if (chip.flashEnd <= 0)
        return;
    const bool reload = buffer == BufferOnFind::AskBeforeDiscard
                     && (!bufferEdited_
                         || messages().questionYesNo(tr("The buffer was edited since %1 was opened. Discard "
                                                        "the edits and load the file again for this chip?")
                                                         .arg(*bufferFile_)));
    if (reload) {
        state.LastFile = *bufferFile_;
        loadLastFile(LoadReport::WordsLeftOut);
        return;
    }
    fitBufferToChip();
}

void TForm1::fitBufferToChip()
{
    // The edited words as they are, in a grid the chip's size.
    FlashImage words;
    for (qint32 address = 0; address < (grid->gridRowCount() - 1) * 16; ++address) {
        const QString text = grid->wordText(address);
        if (!text.isEmpty())
            words.setWord(address, quint16(HexToWord(text)));
    }
    const FlashImage::LeftOut leftOut = ChipSession::fillGrid(words, *grid, FlashEnd()).leftOut;
    if (leftOut.words > 0)
        messages().information(tr("%1 words of the buffer, from address %2 on, do not fit into the chip "
                                  "and were dropped.")
                                   .arg(leftOut.words)
                                   .arg(hexWordText(quint16(leftOut.firstAddress))));
}

void TForm1::Button1Click()
{
    setPanelText(ProgressPanel, QString());  // a "verify ok" from before no longer holds
    const ChipIdentity *chip = foundChip();
    const bool locked = chip && chip->locked;
    if (FlashEnd() <= 0 && !locked)
        return;
    if (locked) {
        unlockByErase();
        return;
    }
    ErasedMemories erased;
    try {
        erased = erasedMemoriesOf(portLines(), *chip);
    } catch (const LinesLost &) {
        closePortIfLost(*this);
        throw;
    }
    AVR_ERASE(portLines(), ChipEraseWait(), chipProtocol());
    closePortIfLost(*this);
    // What went with the flash; the narrow panel says all of it as its
    // tooltip.
    StatusBar1->setPanelText(ProgressPanel, erased.shortText, tr("erased %1").arg(erased.text));
}

void TForm1::Button10Click()
{
    bufferFile_.reset();  // the buffer holds the chip's words from now on
    runChipCommand(*this, ReadBanner, [this](MemoryProgress &progress) {
        refuseIfReadLocked(*this, QStringLiteral("flash"));
        AVR_READ_FLASH(portLines(), *grid, progress, FlashEnd(), chipProtocol());
    });
}

FlashWriteSettings TForm1::flashWriteSettings() const
{
    return ChipSession::writeSettings(
        {.maxBlankRun = state.MaxFFFF, .programAll = state.ProgrammAll, .writeWaitMs = state.FlashWriteWait},
        FlashPageWords(), FlashPageWriteWait(), chipProtocol());
}

void TForm1::Button11Click()
{
    // The write keeps the settings it starts with: "&Mode" stays usable
    // while it runs, and its changes apply from the next write on.
    const FlashWriteSettings settings = flashWriteSettings();
    const ChipCommandEnd end = runChipCommand(*this, WriteBanner, [this, &settings](MemoryProgress &progress) {
        AVR_WRITE_FLASH(portLines(), *grid, progress, FlashEnd(), settings);
    });
    if (end.stoppedBefore) {
        messages().information(tr("write stopped at %1: the chip holds only part of the image")
                                   .arg(hexWordText(quint16(*end.stoppedBefore))));
    }
}

void TForm1::Button5Click()
{
    lastVerifyPassed_ = false;
    std::optional<qsizetype> differencesFound;
    const ChipCommandEnd end = runChipCommand(*this, VerifyBanner, [this, &differencesFound](MemoryProgress &progress) {
        refuseIfReadLocked(*this, QStringLiteral("flash"));
        // What a write of the buffer covers: a verify costs what the write did.
        const qint32 writeEnd = planGridWrite(*grid, FlashEnd(), flashWriteSettings()).lastWritten();
        const QStringList differences = AVR_VERIFY_FLASH(portLines(), *grid, progress, writeEnd, chipProtocol());
        if (progress.stopRequested())
            return;  // a verify cut short has no result
        lastVerifyPassed_ = differences.isEmpty();
        Form6->setDifferences(differences);
        if (!differences.isEmpty()) {
            differencesFound = differences.size();
            showTitle(VerifyBanner);  // done: the banner alone
            Form6->exec();            // modal; the banner stays until it is closed
        }
    });
    if (differencesFound)
        showDifferencesFound(*this, *differencesFound, end.lastUnit);
}

void TForm1::Port1Click()
{
    // The serial devices present now, for the dialog's "other:" choice,
    // each labelled by the adapter it is on.
    const QStringList devices = serialDevices();
    QStringList labels;
    for (const QString &device : devices)
        labels << serialDeviceLabel(device);
    Form2->setDeviceChoices(devices, labels);
    QStringList comDevices;
    for (int com = 1; com <= 8; ++com)
        comDevices << devicePathForPort(QStringLiteral("Com%1").arg(com));
    Form2->showComDevices(comDevices);
    const QString portBefore = state.ComPort;
    openDialog(this, Form2);
    // Also after "cancel": the captions follow ComPort as it is now.
    setPortCaptions();
    if (state.ComPort == portBefore)
        return;
    // The chip found and the last result were the old port's.
    setPanelText(ChipPanel, QStringLiteral("Chip:"));
    StatusBar1->setPanelToolTip(ChipPanel, QString());
    setPanelText(ProgressPanel, QString());
    showPortState(state.PortOpen);
}

void TForm1::AutoMode1Click()
{
    openDialog(this, Form4);
}

void TForm1::about2Click()
{
    openDialog(this, Form3);
}

void TForm1::circuit1Click()
{
    openDialog(this, Form7);
}

TEepromWindow *TForm1::eepromWindow()
{
    if (!eepromWindow_)
        eepromWindow_ = new TEepromWindow(*this);
    return eepromWindow_;
}

void TForm1::eeprom1Click()
{
    openDialog(this, eepromWindow());
}

TLockFuseWindow *TForm1::lockFuseWindow()
{
    if (!lockFuseWindow_)
        lockFuseWindow_ = new TLockFuseWindow(*this);
    return lockFuseWindow_;
}

void TForm1::lockfuse1Click()
{
    openDialog(this, lockFuseWindow());
}
