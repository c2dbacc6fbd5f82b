/*
 * Shows the main window's EEPROM buffer in a table and runs the read, write and verify of the
 * found chip's EEPROM, plus loading and saving EEPROM files. Each chip command first calls
 * chipEeprom, which rechecks the port and chip and sizes the shared buffer to that EEPROM. It then
 * runs its operation through runChipCommand in bytes and reports in the window's own status label.
 * Clicks are dropped while Busy is active, and after each one enableChipCommands sets the buttons
 * again, also after an error.
 */
#include "window/eepromwindow.h"

#include "buffer/eepromfile.h"
#include "buffer/eepromgrid.h"
#include "buffer/fileaccess.h"
#include "buffer/gridcelldelegate.h"
#include "buffer/hexword.h"
#include "buffer/memoryfile.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "dialogs/filedialogs.h"
#include "dialogs/form6.h"
#include "link/chipid.h"
#include "link/eepromops.h"
#include "window/busy.h"
#include "window/chipcommands.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/progressline.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QShortcut>
#include <QTableView>

TEepromWindow::TEepromWindow(TForm1 &form)
    : FixedDialog(&form, QStringLiteral("eeprom"), ClientWidth, ClientHeight), form_(form)
{
    grid = new QTableView(this);
    grid->setGeometry(8, 8, 532, 233);
    setUpGridView();

    // Makes a button at y 248: a click while Busy is active is dropped; otherwise the member
    // handler runs through runEntryPoint and the buttons are then enabled anew.
    const auto button = [this](const QString &caption, int left, const QString &hint,
                               void (TEepromWindow::*handler)()) {
        QPushButton *made = placedButton(this, caption, QRect(left, 248, 75, 25));
        made->setToolTip(hint);
        connect(made, &QPushButton::clicked, this, [this, handler] {
            if (Busy::active())
                return;
            runEntryPoint([this, handler] { (this->*handler)(); });
            // Also after an error: a gone adapter has closed the port.
            enableChipCommands();
        });
        return made;
    };
    readButton = button(QStringLiteral("read"), 8, tr("Read the EEPROM"), &TEepromWindow::readClick);
    writeButton = button(QStringLiteral("write"), 88, tr("Write the buffer into the EEPROM, without erasing"),
                         &TEepromWindow::writeClick);
    verifyButton = button(QStringLiteral("verify"), 168, tr("Compare the buffer with the EEPROM"),
                          &TEepromWindow::verifyClick);
    openButton = button(QStringLiteral("open"), 264, tr("Load an EEPROM file"), &TEepromWindow::openClick);
    saveButton = button(QStringLiteral("save"), 344, tr("Save the buffer as an EEPROM file"),
                        &TEepromWindow::saveClick);
    // Connected without the Busy check, so "close" acts also while an operation runs.
    closeButton = placedButton(this, QStringLiteral("close"), QRect(464, 248, 75, 25));
    connect(closeButton, &QPushButton::clicked, this, &TEepromWindow::closeClick);

    status = new QLabel(this);
    status->setGeometry(8, 282, 532, 17);
    progressLine = new ProgressLine(this);
    progressLine->setGeometry(status->geometry());
    // The designed size is the least; the buffer takes what the window gains.
    setMinimumSize(ClientWidth, ClientHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    chainTabOrder({grid, readButton, writeButton, verifyButton, openButton, saveButton, closeButton});

    // Stops a running read, write or verify at the next byte; closes the
    // window when none runs.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (Busy::active())
            StopRequest::request(1);
        else
            close();
    });
}

void TEepromWindow::resizeEvent(QResizeEvent *event)
{
    FixedDialog::resizeEvent(event);
    // Growth beyond the designed size, never negative since that size is the minimum: at 648×356,
    // wider is 100 and taller 50, so the grid becomes 632×283 and "close" moves to 564,298.
    const int wider = width() - ClientWidth;
    const int taller = height() - ClientHeight;
    grid->setGeometry(8, 8, 532 + wider, 233 + taller);
    // These buttons keep their x and only move down; "close" also follows the right edge.
    for (QPushButton *button : {readButton, writeButton, verifyButton, openButton, saveButton})
        button->move(button->x(), 248 + taller);
    closeButton->move(464 + wider, 248 + taller);
    status->setGeometry(8, 282 + taller, 532 + wider, 17);
    progressLine->setGeometry(status->geometry());
}

void TEepromWindow::setUpGridView()
{
    // The model is the main window's eepromGrid, so this window and the rest of the program share
    // one buffer.
    grid->setModel(form_.eepromGrid);
    grid->setItemDelegate(new GridCellDelegate(grid, 2));
    QFont gridFont(QStringLiteral("Courier New"));
    gridFont.setStyleHint(QFont::TypeWriter);
    gridFont.setPixelSize(11);
    grid->setFont(gridFont);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->setCornerButtonEnabled(false);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (QHeaderView *header : {grid->horizontalHeader(), grid->verticalHeader()}) {
        header->setFont(gridFont);
        header->setMinimumSectionSize(14);
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
    }
    // Byte columns get at least 22 pixels; the text column is fixed at 128.
    grid->horizontalHeader()->setDefaultSectionSize(qMax(22, GridCellDelegate::columnWidth(gridFont, 2)));
    grid->horizontalHeader()->resizeSection(EepromGrid::TextColumn, 128);
    grid->horizontalHeader()->setFixedHeight(16);
    grid->verticalHeader()->setDefaultSectionSize(16);
    grid->verticalHeader()->setFixedWidth(36);
}

void TEepromWindow::FormActivate()
{
    FixedDialog::FormActivate();
    const ChipIdentity *chip = form_.foundChip();
    const qint32 size = chip ? chip->eeprom.size : 0;
    // A file opened before this chip was found, or a larger chip's read,
    // may have given bytes beyond its EEPROM.
    const bool cut = size > 0 && form_.eepromGrid->image().end() > size;
    // cut is worked out before fitBufferTo drops those bytes; with no chip (size 0) the buffer
    // stays as it is. A 512-byte EEPROM and a buffer ending at 1024 add the drop note from the hex
    // form of 512.
    if (size > 0)
        fitBufferTo(size);
    enableChipCommands();
    QString text = size > 0 ? tr("%1: %2 bytes of EEPROM").arg(chip->name).arg(size) : QString();
    if (cut)
        text += tr("; the buffer's bytes from %1 on did not fit and were dropped").arg(hexWordText(quint16(size)));
    showStatus(text);
}

bool TEepromWindow::chipWithEepromFound() const
{
    // PortOpen and FlashEnd above 0 are tested first; FlashEnd is 0 without a chip, so foundChip
    // is non-null when dereferenced.
    return state.PortOpen && form_.FlashEnd() > 0 && form_.foundChip()->eeprom.size > 0;
}

void TEepromWindow::enableChipCommands()
{
    // File commands need only idleness; chip commands also need an open port and a chip with
    // EEPROM.
    const bool idle = !Busy::active();
    for (QPushButton *command : {readButton, writeButton, verifyButton})
        command->setEnabled(idle && chipWithEepromFound());
    for (QPushButton *command : {openButton, saveButton})
        command->setEnabled(idle);
}

const MemoryDescription *TEepromWindow::chipEeprom()
{
    // Buttons are set first, so they match the state also when this returns nothing.
    enableChipCommands();
    const ChipIdentity *chip = form_.foundChip();
    if (!chipWithEepromFound()) {
        showStatus(tr("no chip with EEPROM found: open the port and find the chip"));
        return nullptr;
    }
    // Another chip may have been found meanwhile (a job ran).
    fitBufferTo(chip->eeprom.size);
    return &chip->eeprom;
}

void TEepromWindow::fitBufferTo(qint32 size)
{
    EepromGrid &buffer = *form_.eepromGrid;
    // An equal size leaves the buffer untouched; otherwise the image is copied before setSize and
    // put back after it.
    if (size == buffer.size())
        return;
    const EepromImage kept = buffer.image();
    buffer.setSize(size);
    buffer.setImage(kept);
}

void TEepromWindow::showStatus(const QString &text)
{
    status->setText(text);
}

QString TEepromWindow::statusText() const
{
    return status->text();
}

void TEepromWindow::readClick()
{
    const MemoryDescription *eeprom = chipEeprom();
    if (!eeprom)
        return;
    // Outside the lambda, so the count of bytes read is still there for the status.
    EepromImage image;
    const ChipCommandEnd end = runChipCommand(
        form_, EepromReadBanner,
        [&](MemoryProgress &progress) {
            // The bytes read stay, also when the device goes away.
            refuseIfReadLocked(form_, QStringLiteral("EEPROM"));
            // Set up after the lock check, so a refused read leaves the buffer alone; from here on
            // the buffer takes what was read when the lambda leaves, by return or by exception.
            const auto shown = qScopeGuard([&] { form_.eepromGrid->setImage(image); });
            AVR_READ_EEPROM(portLines(), *eeprom, image, progress);
        },
        ChipUnit::Byte);
    showStatus(end.stoppedBefore ? tr("read stopped at %1").arg(hexWordText(quint16(*end.stoppedBefore)))
                                 : tr("read: %1 bytes").arg(image.count()));
}

void TEepromWindow::writeClick()
{
    const MemoryDescription *eeprom = chipEeprom();
    if (!eeprom)
        return;
    // A copy taken before the operation: the write and the final count both use it.
    const EepromImage image = form_.eepromGrid->image();
    const ChipCommandEnd end = runChipCommand(
        form_, EepromWriteBanner,
        [&](MemoryProgress &progress) { AVR_WRITE_EEPROM(portLines(), *eeprom, image, progress); }, ChipUnit::Byte);
    // A partial write is told twice: in the status and in an information box.
    if (end.stoppedBefore) {
        const QString text = tr("write stopped at %1: the EEPROM holds only part of the buffer")
                                 .arg(hexWordText(quint16(*end.stoppedBefore)));
        showStatus(text);
        messages().information(text);
        return;
    }
    showStatus(tr("written: %1 bytes").arg(image.count()));
}

void TEepromWindow::verifyClick()
{
    const MemoryDescription *eeprom = chipEeprom();
    if (!eeprom)
        return;
    const EepromImage image = form_.eepromGrid->image();
    // Stays empty until AVR_VERIFY_EEPROM returns; an empty one is reported as a stopped verify
    // below.
    std::optional<QStringList> differences;
    const ChipCommandEnd end = runChipCommand(
        form_, EepromVerifyBanner,
        [&](MemoryProgress &progress) {
            refuseIfReadLocked(form_, QStringLiteral("EEPROM"));
            differences = AVR_VERIFY_EEPROM(portLines(), *eeprom, image, progress);
            if (progress.stopRequested())
                return;  // a verify cut short has no result
            // Form6 gets the list only for a verify that ran to its end; the modal box opens only
            // when something differs.
            Form6->setDifferences(*differences);
            if (!differences->isEmpty()) {
                form_.showTitle(EepromVerifyBanner);  // done: the banner alone
                Form6->exec();
            }
        },
        ChipUnit::Byte);
    if (end.stoppedBefore || !differences) {
        showStatus(tr("verify stopped"));
    } else if (differences->isEmpty()) {
        showStatus(QStringLiteral("verify ok"));
    } else {
        showStatus(differencesText(differences->size()));
        showDifferencesFound(form_, differences->size(), end.lastUnit);
    }
}

void TEepromWindow::openClick()
{
    const std::optional<QString> chosen = fileDialogs().openFile(this, eepromOpenFilter(), lastFile_);
    if (!chosen)
        return;
    lastFile_ = *chosen;
    const EepromFile file = readEepromPart(*chosen);
    QStringList notLoaded;
    // Flash data in the file is only reported, never put into the EEPROM buffer.
    if (file.flashBytes > 0)
        notLoaded << tr("The file also holds %1 bytes of flash data, which the EEPROM buffer does not "
                        "take.")
                         .arg(file.flashBytes);
    if (const QString cut = takeFile(*chosen, file.image); !cut.isEmpty())
        notLoaded << cut;
    if (!notLoaded.isEmpty())
        messages().information(notLoaded.join(u'\n'));
}

QString TEepromWindow::takeFile(const QString &path, const EepromImage &image)
{
    lastFile_ = path;
    const qint32 size = form_.eepromGrid->size();
    // A buffer sized for no chip takes the file's end, capped at EepromImage::MaxBytes: a file
    // ending at 300 makes it 300 bytes.
    if (size <= 0)
        form_.eepromGrid->setSize(qMin(image.end(), EepromImage::MaxBytes));
    form_.eepromGrid->setImage(image);
    showStatus(path);
    // size is the value from before setSize, so a buffer sized for no chip never reports a cut; a
    // 256-byte EEPROM and a file ending at 512 give the note for address 256.
    if (size <= 0 || image.end() <= size)
        return {};
    return tr("The bytes from address %1 on do not fit into the EEPROM of %2 bytes and were not "
              "loaded.")
        .arg(hexWordText(quint16(size)))
        .arg(size);
}

void TEepromWindow::saveClick()
{
    const std::optional<QString> chosen = fileDialogs().saveFile(this, eepromSaveFilter());
    if (!chosen)
        return;
    // commit follows write, so a failing format or write throws before anything is committed.
    ReplacingFile file(*chosen, ReplacingFile::OtherTargets::Refuse);
    file.write(
        formatFile(savedFormat(*chosen, std::nullopt, FileMemory::Eeprom), MemoryBytes(form_.eepromGrid->image())));
    file.commit();
    showStatus(*chosen);
}

void TEepromWindow::closeClick()
{
    close();
}
