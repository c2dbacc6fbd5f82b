/*
 * Builds and runs the lock and fuse bits dialog for the chip the main window found. The
 * constructor lays out the fixed widgets. Each activation rebuilds the widgets that depend on the
 * chip: the boot lock check boxes and one column of fuse check boxes per fuse byte. It then
 * resizes the groups and the window, and presets the factory fuse values, or the bytes a file
 * handed over. Boxes map to bits by their order: fuseBoxes runs through each fuse byte's bits in
 * turn, and bootLockPositions_ holds each boot lock box's bit. A ticked box stands for a
 * programmed bit, a 0. The commands run through runChipCommand or lockFoundChip, which hold the
 * main window's work scope and close the port when the device is lost.
 */
#include "window/lockfusewindow.h"

#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/state.h"
#include "link/chipid.h"
#include "link/chiptable.h"
#include "link/configbits.h"
#include "link/libcfuses.h"
#include "session/chiprules.h"
#include "window/busy.h"
#include "window/chipcommands.h"
#include "window/form1.h"
#include "window/lockcommand.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

QString hexByte(quint8 value)
{
    return QStringLiteral("0x") + hexText(value, 2);
}

// "mode 1, boot loader section mode 3": the lock mode, and the boot lock
// mode of each section where it is not 1.
QString modesText(const ConfigByteDescription &lock, quint8 value)
{
    QString text = QStringLiteral("mode %1").arg(lockModeOf(lock, value));
    for (const BootLockSection &section : bootLockSections(lock)) {
        if (const int mode = section.mode(value); mode > 1)
            text += QStringLiteral(", %1 mode %2").arg(section.name).arg(mode);
    }
    return text;
}

}  // namespace

TLockFuseWindow::TLockFuseWindow(TForm1 &form)
    : FixedDialog(&form, QStringLiteral("lock and fuse bits"), ClientWidth, ClientHeight), form_(form)
{
    // Wraps each button's handler. A click while Busy reports active work is dropped, and any
    // other click runs the handler through runEntryPoint.
    const auto command = [this](QWidget *parent, const QString &caption, const QRect &place,
                                void (TLockFuseWindow::*handler)()) {
        QPushButton *made = placedButton(parent, caption, place);
        connect(made, &QPushButton::clicked, this, [this, handler] {
            if (!Busy::active())
                runEntryPoint([this, handler] { (this->*handler)(); });
        });
        return made;
    };
    lockGroup = new QGroupBox(QStringLiteral("lock bits"), this);
    lockGroup->setGeometry(8, 8, GroupWidth, LockGroupHeight);
    for (const LockMode &mode : lockModes()) {
        auto *button = new QRadioButton(QStringLiteral("%1: %2").arg(mode.mode).arg(mode.meaning), lockGroup);
        // The buttons stack by mode number, 18 pixels apart, so mode 1 sits at 20 and mode 3 at
        // 56. chosenMode and showLock take a button's index in modeButtons as its mode minus one.
        button->setGeometry(8, 20 + 18 * (mode.mode - 1), 388, 17);
        modeButtons << button;
    }
    readLockButton = command(lockGroup, QStringLiteral("read"), QRect(236, 74, 75, 25),
                             &TLockFuseWindow::readLockClick);
    writeLockButton = command(lockGroup, QStringLiteral("write"), QRect(320, 74, 75, 25),
                              &TLockFuseWindow::writeLockClick);
    // Beside the buttons, under the boot lock bits where the chip has them.
    bootLockModes = new QLabel(lockGroup);
    bootLockModes->setWordWrap(true);

    fuseGroup = new QGroupBox(QStringLiteral("fuse bits (ticked: programmed)"), this);
    fuseGroup->setGeometry(8, 120, GroupWidth, FuseGroupHeight);
    readFusesButton = command(fuseGroup, QStringLiteral("read"), QRect(320, 20, 75, 25),
                              &TLockFuseWindow::readFusesClick);
    writeFusesButton = command(fuseGroup, QStringLiteral("write"), QRect(320, 52, 75, 25),
                               &TLockFuseWindow::writeFusesClick);
    // The write of a value that shuts the adapter out needs this.
    iKnowBox = new QCheckBox(QStringLiteral("I know the risk"), fuseGroup);
    iKnowBox->setGeometry(320, 84, 120, 17);
    iKnowBox->setToolTip(tr("Write fuse values that shut this adapter out of the chip (RESET disabled, "
                            "debugWIRE, a clock the board may not have)"));

    // Two lines: a file's bytes take more words than a chip's.
    status = new QLabel(this);
    status->setGeometry(8, 260, StatusWidth, 32);
    status->setWordWrap(true);
    closeButton = placedButton(this, QStringLiteral("close"), QRect(ClientWidth - 84, 264, 75, 25));
    setEscapeButton(closeButton);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void TLockFuseWindow::FormActivate()
{
    FixedDialog::FormActivate();
    // Everything that depends on the chip is deleted and rebuilt at each activation, because the
    // found chip may differ from the last time the window was shown.
    qDeleteAll(fuseBoxes);
    fuseBoxes.clear();
    qDeleteAll(fuseByteLabels_);
    fuseByteLabels_.clear();
    const ChipIdentity *chip = form_.foundChip();
    const bool lockKnown = chip && !chip->lock.bits.empty();
    lockGroup->setEnabled(lockKnown);
    readLockButton->setEnabled(lockKnown && chip->lock.readable());
    readLockButton->setToolTip(lockKnown && !chip->lock.readable() ? tr("this chip cannot report its lock bits")
                                                                   : QString());
    // Mode 1 is preselected; a preset from a file, further down, can change it.
    if (lockKnown)
        modeButtons.first()->setChecked(true);
    // showBootLockBoxes returns how much taller the lock group became, and the fuse group and
    // everything below it move down by that much.
    const int lockGrow = showBootLockBoxes(lockKnown ? chip : nullptr);
    // One column of bits per fuse byte; with more than one byte only the
    // bits' names fit, their meanings are their tooltips.
    const qsizetype columns = chip ? qsizetype(chip->fuses.size()) : 0;
    // The 304 pixels left of the buttons are shared between the columns: with three fuse bytes,
    // each column gets 101 pixels.
    const int columnWidth = columns > 1 ? int(304 / columns) : 304;
    int mostBits = 0;
    for (qsizetype column = 0; column < columns; ++column) {
        const ConfigByteDescription &fuse = chip->fuses[size_t(column)];
        int top = 20;
        if (columns > 1) {
            auto *label = new QLabel(fuse.name, fuseGroup);
            label->setGeometry(8 + int(column) * columnWidth, top, columnWidth - 2, 15);
            label->show();
            fuseByteLabels_ << label;
            top += 16;
        }
        for (const ConfigBit &configBit : fuse.bits) {
            const QString text = QStringLiteral("%1: %2").arg(configBit.name, configBit.meaning);
            auto *box = new QCheckBox(columns > 1 ? configBit.name : text, fuseGroup);
            box->setGeometry(8 + int(column) * columnWidth, top, columnWidth - 2, 17);
            QString tip = columns > 1
                            ? QStringLiteral("%1 fuses, bit %2: %3").arg(fuse.name).arg(configBit.position).arg(text)
                            : text;
            // A greyed bit says why.
            if (!configBit.writable)
                tip += u'\n' + tr("cannot be changed through this adapter");
            box->setToolTip(tip);
            box->setEnabled(configBit.writable);
            box->show();
            fuseBoxes << box;
            top += 18;
        }
        mostBits = qMax(mostBits, int(fuse.bits.size()));
        // Each column starts at the byte's factory value, which the status line below announces.
        showFuses(fuse, fuse.factoryValue());
    }
    // The window grows for chips with more bits than its fuse box holds.
    const int grow = lockGrow + qMax(0, 20 + (columns > 1 ? 16 : 0) + mostBits * 18 + 6 - FuseGroupHeight);
    fuseGroup->setGeometry(8, 120 + lockGrow, GroupWidth, FuseGroupHeight + grow - lockGrow);
    // Kept for fitStatus, which places the status line below the grown groups and sets the
    // window's height.
    grow_ = grow;
    closeButton->setGeometry(ClientWidth - 84, 264 + grow, 75, 25);
    fitStatus();
    // The risk box is cleared at every activation, so a write that would lock the adapter out
    // needs a fresh tick each time. The box shows only for chips with a fuse byte that lists
    // lockouts.
    iKnowBox->setChecked(false);
    iKnowBox->setVisible(chip && std::any_of(chip->fuses.begin(), chip->fuses.end(), [](const auto &fuse) {
                             return !fuse.lockouts.empty();
                         }));
    const bool fusesKnown = !fuseBoxes.isEmpty();
    fuseGroup->setEnabled(fusesKnown);
    if (!fusesKnown)
        fuseGroup->setTitle(tr("fuse bits: none that serial programming reaches"));
    else
        fuseGroup->setTitle(QStringLiteral("fuse bits (ticked: programmed)"));
    showStatus(fusesKnown ? tr("fuse bits as the chip leaves the factory: \"read\" shows the chip's") : QString());
    // A file's bytes are applied last, over the factory preset, and their status line replaces the
    // factory note.
    if (!fileBytes_.isEmpty())
        presetFileBytes();
}

int TLockFuseWindow::showBootLockBoxes(const ChipIdentity *chip)
{
    qDeleteAll(bootLockBoxes);
    bootLockBoxes.clear();
    bootLockPositions_.clear();
    // The boxes start below the mode buttons, each 18 pixels under the last.
    int top = 76;
    for (const BootLockSection &section : chip ? bootLockSections(chip->lock) : std::vector<BootLockSection>{}) {
        for (const ConfigBit *lockBit : {section.spmBit, section.lpmBit}) {
            auto *box = new QCheckBox(QStringLiteral("%1: %2").arg(lockBit->name, lockBit->meaning), lockGroup);
            box->setGeometry(8, top, 388, 17);
            connect(box, &QCheckBox::toggled, this, &TLockFuseWindow::showBootLockModes);
            box->show();
            bootLockBoxes << box;
            bootLockPositions_ << lockBit->position;
            top += 18;
        }
    }
    // For one section with two bits, top ends at 112, so the growth is 112 + 2 - 74 = 40, and the
    // buttons and the mode label move down by 40.
    const int grow = bootLockBoxes.isEmpty() ? 0 : top + 2 - 74;
    lockGroup->setGeometry(8, 8, GroupWidth, LockGroupHeight + grow);
    readLockButton->move(236, 74 + grow);
    writeLockButton->move(320, 74 + grow);
    bootLockModes->setGeometry(8, 72 + grow, 220, 30);
    bootLockModes->setVisible(!bootLockBoxes.isEmpty());
    lockGroup->setTitle(bootLockBoxes.isEmpty() ? QStringLiteral("lock bits")
                                                : QStringLiteral("lock bits (boot lock bits ticked: programmed)"));
    // Refreshes the mode text for the new boxes; it returns early when there are none.
    showBootLockModes();
    return grow;
}

void TLockFuseWindow::showBootLockModes()
{
    const ChipIdentity *chip = form_.foundChip();
    // Without boot lock boxes the mode label is hidden, so nothing needs to be computed.
    if (!chip || bootLockBoxes.isEmpty())
        return;
    const quint8 value = chosenLockValue(chip->lock);
    QStringList modes;
    QStringList meanings;
    for (const BootLockSection &section : bootLockSections(chip->lock)) {
        const int mode = section.mode(value);
        modes << QStringLiteral("%1: boot lock mode %2").arg(section.name).arg(mode);
        meanings << QStringLiteral("%1: %2").arg(modes.last(), section.meaning(mode));
    }
    bootLockModes->setText(modes.join(u'\n'));
    bootLockModes->setToolTip(meanings.join(u'\n'));
}

void TLockFuseWindow::showLock(const ConfigByteDescription &lock, quint8 value)
{
    modeButtons[lockModeOf(lock, value) - 1]->setChecked(true);
    // A bit that is 0 is programmed, and its box is ticked.
    for (qsizetype index = 0; index < bootLockBoxes.size(); ++index)
        bootLockBoxes[index]->setChecked(((value >> bootLockPositions_[index]) & 1) == 0);
    showBootLockModes();
}

quint8 TLockFuseWindow::chosenLockValue(const ConfigByteDescription &lock) const
{
    // Starts from the chosen mode's lock value and clears the bit of each ticked boot lock box:
    // with a box at bit 3 ticked, 0xFF becomes 0xF7.
    quint8 value = lockValue(lock, chosenMode());
    for (qsizetype index = 0; index < bootLockBoxes.size(); ++index) {
        if (bootLockBoxes[index]->isChecked())
            value &= quint8(~(1 << bootLockPositions_[index]));
    }
    return value;
}

void TLockFuseWindow::presetFileBytes()
{
    QStringList said;
    if (const std::optional<quint8> lock = fileBytes_.lock) {
        const ChipIdentity *chip = form_.foundChip();
        // The file's byte follows avr-libc's layout, and its lock mode is read from that layout; a
        // value that matches no mode presets nothing.
        const std::optional<int> mode = lockModeOfLibcByte(*lock);
        if (!mode) {
            said << tr("lock %1 is no lock mode").arg(hexByte(*lock));
        } else if (chip && !chip->lock.bits.empty()) {
            // The boot lock bits it gives too, where the chip has them.
            const quint8 value = lockByteOfLibcByte(chip->lock, *lock);
            showLock(chip->lock, value);
            said << tr("lock %1").arg(modesText(chip->lock, value));
        } else {
            // With no chip, or no lock description known, only the mode button can be set.
            modeButtons[*mode - 1]->setChecked(true);
            said << tr("lock mode %1").arg(*mode);
        }
    }
    if (!fileBytes_.fuses.empty())
        said << presetFileFuses();
    // The status names the file and joins what was preset or refused, separated by semicolons.
    showStatus(tr("from %1: %2").arg(fileBytes_.fileName, said.join(QStringLiteral("; "))));
}

QString TLockFuseWindow::presetFileFuses()
{
    const std::vector<quint8> &given = fileBytes_.fuses;
    const bool one = given.size() == 1;
    QStringList values;
    for (const quint8 value : given)
        values << hexByte(value);
    const QString text = (one ? tr("fuse ") : tr("fuses ")) + values.join(u' ');
    const QString is = one ? tr("is") : tr("are");
    const ChipIdentity *chip = form_.foundChip();
    // A flashEnd of zero or less counts as no chip found, as in runChipCommand.
    if (!chip || chip->flashEnd <= 0)
        return text + tr(" not preset: no chip found");
    // Fuse bytes go by index: a file with others than the chip's (the
    // AT90S8515 has none serial programming reaches) was made for another.
    if (given.size() != chip->fuses.size())
        return tr("%1 %2 not for this chip's serial fuses").arg(text, is);
    // A file whose recorded device builtForAnother judges to be another chip presets nothing.
    if (builtForAnother(*chip, fileBytes_.builtFor))
        return tr("%1 %2 for the %3, not this %4").arg(text, is, fileBytes_.builtFor, chip->name);
    // avr-libc numbers some chips' bits otherwise than their serial byte.
    std::vector<quint8> serial = given;
    // Only the first fuse byte is translated from avr-libc's layout; the others are taken as they
    // are.
    if (chip->libcFuses) {
        const SerialFuseValue moved = serialFuseValue(*chip->libcFuses, chip->fuses.front(), given.front());
        if (!moved.unmatchedBit.isEmpty())
            return tr("%1 not preset: it sets %2, which this chip's serial byte does not have, off "
                      "avr-libc's default")
                .arg(text, moved.unmatchedBit);
        serial.front() = moved.value;
    }
    // A bit serial programming cannot change (SPIEN) keeps what the window
    // shows, so that the write does not refuse the file's byte for it.
    QStringList leftAlone;
    for (size_t index = 0; index < serial.size(); ++index) {
        const ConfigByteDescription &fuse = chip->fuses[index];
        const quint8 writable = fuse.writableMask();
        // Bits that are not writable keep their factory value, and writable bits take the file's.
        // For example, with a factory value of 0xD9, a mask of 0xDF and a file byte of 0xF9, shown
        // is 0x00 | 0xD9 = 0xD9. Bit 5 then differs from the file, so that bit's name is listed as
        // left alone.
        const quint8 shown = quint8((fuse.factoryValue() & ~writable) | (serial[index] & writable));
        showFuses(fuse, shown);
        for (const ConfigBit &configBit : fuse.bits) {
            if ((((shown ^ serial[index]) >> configBit.position) & 1) != 0)
                leftAlone << configBit.name;
        }
    }
    return leftAlone.isEmpty() ? text : tr("%1, %2 left as it is").arg(text, leftAlone.join(QStringLiteral(", ")));
}

int TLockFuseWindow::chosenMode() const
{
    // Returns the checked button's mode, counting from 1; with none checked, the result is mode 1.
    for (qsizetype index = 0; index < modeButtons.size(); ++index) {
        if (modeButtons[index]->isChecked())
            return int(index) + 1;
    }
    return 1;
}

QString TLockFuseWindow::statusText() const
{
    return status->text();
}

void TLockFuseWindow::showStatus(const QString &text)
{
    status->setText(text);
    fitStatus();
}

void TLockFuseWindow::fitStatus()
{
    // Two lines as designed; a longer text makes the window taller, so
    // that no sentence is cut.
    const int height = qMax(32, status->heightForWidth(StatusWidth));
    status->setGeometry(8, 260 + grow_, StatusWidth, height);
    setFixedSize(ClientWidth, ClientHeight + grow_ + height - 32);
}

bool TLockFuseWindow::runChipCommand(const std::function<void()> &command)
{
    // The port and the chip are checked before the work scope is entered, so a missing chip only
    // shows a status line and returns false.
    if (!state.PortOpen || form_.FlashEnd() <= 0) {
        showStatus(tr("no chip found: open the port and find the chip"));
        return false;
    }
    TForm1::WorkScope work(&form_);
    try {
        command();
    } catch (const LinesLost &) {
        // The port is closed, and the same error is then rethrown to the caller.
        closePortIfLost(form_);
        throw;
    }
    return true;
}

void TLockFuseWindow::showFuses(const ConfigByteDescription &fuse, quint8 value)
{
    const ChipIdentity *chip = form_.foundChip();
    int box = 0;
    // Boxes are numbered through every fuse byte's bits in order, so the walk counts past earlier
    // bytes' boxes and sets only the matching byte's. It needs a found chip, which is present
    // wherever fuse boxes exist.
    for (const ConfigByteDescription &each : chip->fuses) {
        for (const ConfigBit &configBit : each.bits) {
            if (&each == &fuse)
                fuseBoxes[box]->setChecked(((value >> configBit.position) & 1) == 0);
            ++box;
        }
    }
}

quint8 TLockFuseWindow::chosenFuseValue(const ConfigByteDescription &fuse, int firstBox) const
{
    // A bit without a ticked box stays 1 (unprogrammed). firstBox is the index of this byte's
    // first box in fuseBoxes.
    quint8 value = 0xFF;
    for (qsizetype index = 0; index < qsizetype(fuse.bits.size()); ++index) {
        if (fuseBoxes[firstBox + index]->isChecked())
            value &= quint8(~(1 << fuse.bits[size_t(index)].position));
    }
    return value;
}

void TLockFuseWindow::readLockClick()
{
    runChipCommand([this] {
        const ChipIdentity &chip = *form_.foundChip();
        const std::optional<quint8> value = readConfigByte(portLines(), chip.lock);
        // An empty result means the chip cannot report its lock bits, and the boxes then keep what
        // they showed.
        if (!value) {
            showStatus(tr("the %1 cannot report its lock bits").arg(chip.name));
            return;
        }
        showLock(chip.lock, *value);
        showStatus(tr("lock bits %1: %2").arg(hexByte(*value), modesText(chip.lock, *value)));
    });
}

void TLockFuseWindow::writeLockClick()
{
    const ChipIdentity *chip = form_.foundChip();
    if (!chip)
        return;
    // Checked here as in runChipCommand, because lockFoundChip opens its own work scope rather
    // than running inside one.
    if (!state.PortOpen || form_.FlashEnd() <= 0) {
        showStatus(tr("no chip found: open the port and find the chip"));
        return;
    }
    // Mode 3 finds the chip again: its description is kept here.
    const ConfigByteDescription lock = chip->lock;
    const quint8 value = chosenLockValue(lock);
    // Returns false only when the question is declined. Refusals and read-back mismatches arrive
    // as PlatformError, and then no status is set here.
    const bool written = lockFoundChip(form_, wholeLockByte(lock, value), [&] {
        return messages().questionYesNo(
            tr("Set lock %1?\n%2").arg(lockText(lock, value), lockConsequence(lockModeOf(lock, value))));
    });
    if (written)
        showStatus(tr("lock bits %1 written: %2").arg(hexByte(value), modesText(lock, value)));
}

void TLockFuseWindow::readFusesClick()
{
    runChipCommand([this] {
        QStringList read;
        for (const ConfigByteDescription &fuse : form_.foundChip()->fuses) {
            // Bytes the chip cannot report are left out of both the boxes and the status text.
            if (const std::optional<quint8> value = readConfigByte(portLines(), fuse)) {
                showFuses(fuse, *value);
                read << QStringLiteral("%1 %2").arg(fuse.name, hexByte(*value));
            }
        }
        QStringList calibration;  // one entry for all of them: "calibration 0x9A 0x9B"
        for (const ConfigByteDescription &byte : form_.foundChip()->calibration) {
            if (const std::optional<quint8> value = readConfigByte(portLines(), byte))
                calibration << hexByte(*value);
        }
        if (!calibration.isEmpty())
            read << tr("calibration %1").arg(calibration.join(u' '));
        showStatus(read.isEmpty() ? tr("the chip cannot report its fuse bits") : read.join(u' '));
    });
}

void TLockFuseWindow::writeFusesClick()
{
    runChipCommand([this] {
        const ChipIdentity &chip = *form_.foundChip();
        // Every byte is checked before any is written: nothing half done.
        std::vector<quint8> values;
        int firstBox = 0;
        for (const ConfigByteDescription &fuse : chip.fuses) {
            const quint8 wanted = chosenFuseValue(fuse, firstBox);
            firstBox += int(fuse.bits.size());
            const std::optional<FuseRefusal> refusal = fuseWriteRefusal(portLines(), fuse, wanted,
                                                                        iKnowBox->isChecked());
            // The lockout message points to the risk box; either refusal throws before any byte is
            // written.
            if (refusal && refusal->lockout)
                throw PlatformError(tr("%1 %2 would shut this adapter out: %3.\nNothing written; tick "
                                       "\"I know the risk\" to write it all the same.")
                                        .arg(fuse.name, hexByte(wanted), refusal->lockout->consequence));
            if (refusal)
                throw PlatformError(
                    tr("%1 cannot be changed by serial programming: nothing written").arg(refusal->untouchable->name));
            values.push_back(wanted);
        }
        QStringList written;
        for (size_t index = 0; index < values.size(); ++index) {
            const ConfigByteDescription &fuse = chip.fuses[index];
            const quint8 wanted = values[index];
            const ConfigWriteOutcome outcome = writeFuseChecked(portLines(), fuse, wanted);
            // A byte that takes effect only at power-up is reported without the read-back
            // comparison.
            if (outcome.takesEffectAtPowerUp) {
                written << tr("%1 %2 written: it takes effect when the target's supply is switched off "
                              "and on")
                               .arg(fuse.name, hexByte(wanted));
                continue;
            }
            // A mismatch stops at this byte: earlier bytes stay written, and later ones are not
            // written.
            if (!outcome.held)
                throw PlatformError(tr("%1 %2 written, but the chip reads %3")
                                        .arg(fuse.name, hexByte(wanted), hexByte(*outcome.readBack)));
            written << QStringLiteral("%1 %2 written").arg(fuse.name, hexByte(wanted));
        }
        showStatus(written.join(QStringLiteral("; ")));
    });
}
