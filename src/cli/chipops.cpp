/*
 * Carries out a run's chip work over the session's lines: identifying the chip, with an erase that
 * unlocks a locked one; checks that refuse before anything changes; flash and EEPROM reads, writes
 * and verifies; and fuse and lock writes. identify stores how_ and may leave unlockPending_ set,
 * so checkThenUnlock has to follow it to erase and check the chip again. unlocked_, once set by
 * unlock, makes refuseAfterUnlock reword any later refusal. Each memory operation runs under its
 * own ConsoleProgress on err_, and finish is called once the work returns. stopIfAsked is called
 * around each operation, and refusals and differences leave as Failure.
 */
#include "cli/chipops.h"

#include "buffer/hexword.h"
#include "cli/runoutput.h"
#include "core/errors.h"
#include "core/stoprequest.h"
#include "link/chiptable.h"
#include "link/eepromops.h"
#include "link/isp.h"
#include "link/libcfuses.h"
#include "session/chiprules.h"
#include "session/eepromkeep.h"

#include <QElapsedTimer>

namespace {

// The flash operations' progress on a terminal: one line redrawn at most
// ten times a second with the share done, the words per second and the
// time left; plain lines at each tenth where the output is no terminal.
class ConsoleProgress : public MemoryProgress {
public:
    // Quiet: nothing is drawn.
    ConsoleProgress(std::FILE *err, bool quiet, const char *step, const char *units = "words")
        : err_(err), step_(step), units_(units), terminal_(::isatty(::fileno(err)) != 0), quiet_(quiet)
    {
    }

    // Resets the last step to only the operation and its total, so the share done counts from this
    // start; started_ tells finish that there is something to close.
    void started(MemoryOperation operation, qint32 total) override
    {
        last_ = {.operation = operation, .total = total};
        started_ = true;
    }
    void wordDone(const ProgressStep &step) override
    {
        // Each report replaces the whole step; draw may still skip showing it.
        last_ = step;
        draw(false);
    }
    // The operation polls this, so a stop asked for through StopRequest ends it between words.
    bool stopRequested() const override { return StopRequest::requested(); }

    // The done count of the last step reported, which callers return as the words or bytes gone
    // through.
    qint32 done() const { return last_.done; }
    // Nothing to show for work that never started (a refusal first).
    void finish()
    {
        if (quiet_ || !started_)
            return;
        // The last draw is forced past the 100 ms throttle so the final share shows; on a terminal
        // the newline ends the line that \r kept redrawing.
        draw(true);
        if (terminal_)
            std::fputc('\n', err_);
    }

private:
    void draw(bool last)
    {
        if (quiet_)
            return;
        const int percent = last_.percent();
        if (terminal_) {
            // drawn_ is invalid before the first draw, so the first step always shows; later ones
            // wait 100 ms unless this is the last.
            if (!last && drawn_.isValid() && drawn_.elapsed() < 100)
                return;
            drawn_.start();
            // Elapsed time is floored at 1 ms so the rate never divides by zero; 512 words after
            // 0.5 s show as 1024 words/s.
            const double seconds = qMax(1e-3, double(last_.elapsedNs) / 1e9);
            const qint64 left = last_.secondsLeft();
            // \r returns to the line's start to overwrite it; the time left is left out while
            // unknown (negative) and on the last draw.
            std::fprintf(err_, "\r%s: %3d%%  %.0f %s/s  %s ", step_, percent, last_.done / seconds, units_,
                         left < 0 || last ? "" : qPrintable(QStringLiteral("%1 s left").arg(left)));
        } else if (percent >= nextTenth_ || (last && percent != printed_)) {
            std::fprintf(err_, "%s: %d%%\n", step_, percent);
            printed_ = percent;
            // Rounds down to the tenth and adds one: 37% gives 40, so a jump from 12% to 37%
            // prints a single line.
            nextTenth_ = percent / 10 * 10 + 10;
        }
        // The redrawn line has no newline, so it is flushed to appear at once.
        std::fflush(err_);
    }

    std::FILE *err_;
    const char *step_;
    const char *units_;
    bool terminal_;
    bool quiet_;
    bool started_ = false;
    ProgressStep last_;
    // Starting at 10 means 0% is never printed on its own without a terminal.
    int nextTenth_ = 10;
    // -1 matches no share, so a last draw at 0% still prints.
    int printed_ = -1;
    QElapsedTimer drawn_;
};

QString differencesText(const char *step, const QStringList &differences)
{
    // The header gives the full count, singular for one, and is followed by at most the first ten
    // differences: 25 differences give the header and ten lines.
    QString text = QStringLiteral("%1: %2 %3 (address;chip;file)")
                       .arg(QLatin1String(step))
                       .arg(differences.size())
                       .arg(differences.size() == 1 ? QStringLiteral("difference") : QStringLiteral("differences"));
    for (const QString &difference : differences.mid(0, 10))
        text += u'\n' + difference;
    return text;
}

}  // namespace

QString unusedBitsNote(quint8 read, quint8 given)
{
    // Equal values give the empty string; otherwise the read value is shown as two hex digits,
    // e.g. read 0xF8 for given 0x08.
    if (read == given)
        return QString();
    return QStringLiteral(" (the chip reads 0x%1: the bits the byte does not have read 1)").arg(hexText(read, 2));
}

void ChipOps::step(const QString &text) const
{
    if (steps_)
        println(steps_, text);
}

const ChipIdentity &ChipOps::chip() const
{
    // A default identity lets callers take a reference before any chip has been identified.
    static const ChipIdentity none;
    return session_.chip() ? *session_.chip() : none;
}

void ChipOps::identify(const Identify &how)
{
    // Kept for checkFound, which may run only later through checkThenUnlock.
    how_ = how;
    Lines &port = session_.lines();
    session_.identify();
    // A lost port is reported before anything the identification read is acted on.
    throwIfLost(port);
    stopIfAsked();
    if (chip().locked) {
        step(QStringLiteral("chip: ") + LockedChipText);
        if (!how.unlockByErase)
            throw Failure{ChipSideFailed,
                          QStringLiteral("the chip is locked: %1 unlocks it, erasing it").arg(options_.erase)};
        // An unlocking erase would wipe what the run means to read, so it refuses instead.
        if (how.readsChip)
            throw Failure{ChipSideFailed, QStringLiteral("a locked chip cannot be read: nothing erased")};
        // Its signature is hidden: the chip named is the one the checks run
        // against before anything is erased; the erase that unlocks it
        // follows them.
        if (how.chipWanted) {
            const std::optional<ChipDescription> named = chipNamed(*how.chipWanted);
            if (!named)
                throw Failure{ChipSideFailed, QStringLiteral("%1 is no chip of the table, and the locked chip "
                                                             "cannot tell its own name: nothing erased")
                                                  .arg(*how.chipWanted)};
            ChipIdentity taken = chip();
            // Only the description part is overwritten, so identity fields such as the locked flag
            // stay as read; flashEnd is the last word's index, 1024 words giving 1023.
            static_cast<ChipDescription &>(taken) = *named;
            taken.flashEnd = named->flashWords - 1;
            session_.setChip(taken);
            // checkThenUnlock erases once its checks pass; returning here skips checkFound, whose
            // name check would be against the taken name, not a read one.
            unlockPending_ = true;
            return;
        }
        // With no chip named there is nothing to check first, so the erase happens now and
        // checkFound sees the signature it reveals.
        unlock();
    }
    refuseAfterUnlock([&] { checkFound(); });
}

void ChipOps::checkThenUnlock(const std::function<void()> &checks)
{
    refuseAfterUnlock([&] {
        checks();
        // Without a pending unlock only the checks run.
        if (!unlockPending_)
            return;
        // The flag is cleared before the erase so a later call never erases a second time.
        unlockPending_ = false;
        unlock();
        // The unlocked chip now shows its signature, and checkFound compares it with the name the
        // checks ran against.
        checkFound();
    });
}

void ChipOps::refuseAfterUnlock(const std::function<void()> &work)
{
    try {
        work();
    } catch (Failure &failure) {
        // The erase that unlocked the chip has happened: the refusal says so.
        if (unlocked_) {
            failure.message.replace(QStringLiteral("nothing erased or written"), QStringLiteral("nothing written"));
            failure.message.replace(QStringLiteral("Nothing erased or written"), QStringLiteral("Nothing written"));
            failure.message.prepend(QStringLiteral("erased to unlock the chip; then: "));
        }
        throw;
    }
}

void ChipOps::checkFound()
{
    // A late-settling line or a missing answer names the port and the chip's text, with the
    // --line-delay hint only for the lines.
    if (chip().linesUnsettled || chip().noAnswer)
        throw Failure{ChipSideFailed, QStringLiteral("%1: %2%3")
                                          .arg(how_.portName, chip().name,
                                               chip().linesUnsettled ? QStringLiteral(" (--line-delay)") : QString())};
    if (chip().unknown)
        throw Failure{ChipSideFailed,
                      QStringLiteral("%1 on %2: nothing is read, erased or written").arg(chip().name, how_.portName)};
    // A flash end of zero or less means no chip size was read, taken as no chip on the port.
    if (chip().flashEnd <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("no chip answers on %1").arg(how_.portName)};
    // The count is flashEnd + 1: an end of 1023 prints 1024 words.
    step(QStringLiteral("chip: %1, %2 words of flash").arg(chip().name).arg(chip().flashEnd + 1));
    // An unread signature goes on only with force.
    if (chip().name == QStringLiteral("not found") && !how_.force)
        throw Failure{ChipSideFailed,
                      QStringLiteral("the chip's signature is not known; %1 goes on all the same").arg(options_.force)};
    // No chip asked for, or a name matching without regard to case, passes.
    if (!how_.chipWanted || chip().name.compare(*how_.chipWanted, Qt::CaseInsensitive) == 0)
        return;
    // Known only after an erase, another chip is not worked on: the checks
    // ran against the one named.
    if (how_.forceOverridesChipWanted && !unlocked_) {
        step(QStringLiteral("found %1, not %2: %3 goes on").arg(chip().name, *how_.chipWanted, options_.force));
        return;
    }
    // After an unlocking erase the message cannot say nothing was erased.
    throw Failure{
        ChipSideFailed,
        unlocked_ ? QStringLiteral("found %1, not %2: stopped").arg(chip().name, *how_.chipWanted)
                  : QStringLiteral("found %1, not %2: nothing erased or written").arg(chip().name, *how_.chipWanted)};
}

void ChipOps::unlock()
{
    stopIfAsked();
    const UnlockOutcome outcome = eraseToUnlock(session_.lines(), chip());
    step(QStringLiteral("erase: ") + outcome.erased);
    // Set before the identity is replaced and checked, so the still-locked refusal and any later
    // ones are reworded by refuseAfterUnlock.
    unlocked_ = true;
    session_.setChip(outcome.chip);
    if (chip().locked)
        throw Failure{ChipSideFailed, QStringLiteral("the chip is still locked after the erase")};
}

void ChipOps::checkBuiltFor(const QString &builtFor, const QString &path, bool force) const
{
    if (builtForAnother(chip(), builtFor) && !force)
        throw Failure{ChipSideFailed, QStringLiteral("%1 was built for the %2, not the %3 found: nothing erased "
                                                     "or written (%4 goes on)")
                                          .arg(path, builtFor, chip().name, options_.force)};
}

void ChipOps::checkFitsFlash(const FlashImage &image, const QString &path) const
{
    // Words named above flashEnd are counted, and the first one is shown as a hex word address.
    const FlashImage::LeftOut leftOut = image.beyond(chip().flashEnd);
    if (leftOut.words > 0) {
        throw Failure{ChipSideFailed,
                      QStringLiteral("%1: %2 words from address %3 on do not fit into the chip: nothing erased or "
                                     "written")
                          .arg(path)
                          .arg(leftOut.words)
                          .arg(hexWordText(quint16(leftOut.firstAddress)))};
    }
}

void ChipOps::checkFitsEeprom(const EepromImage &image, const QString &path) const
{
    // Without a known EEPROM size no fit can be judged, so the image is refused.
    if (chip().eeprom.size <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("the EEPROM of this chip is not known: nothing erased or "
                                                     "written")};
    // Negative when every byte fits; otherwise the first address outside the EEPROM.
    const qint32 beyond = firstByteBeyond(chip().eeprom, image);
    if (beyond >= 0) {
        throw Failure{ChipSideFailed, QStringLiteral("%1: the bytes from address %2 on do not fit into the chip's "
                                                     "EEPROM of %3 bytes: nothing erased or written")
                                          .arg(path, hexWordText(quint16(beyond)))
                                          .arg(chip().eeprom.size)};
    }
}

void ChipOps::refuseIfReadLocked(const QString &memory) const
{
    const std::optional<QString> locked = readLockedReason(session_.lines(), chip(), memory);
    // A lost port is raised ahead of any lock reason that was read over it.
    throwIfLost(session_.lines());
    if (locked)
        throw Failure{ChipSideFailed,
                      *locked + QStringLiteral(": nothing read (%1 unlocks it, erasing it)").arg(options_.erase)};
}

qint32 ChipOps::readFlash(FlashGrid &grid)
{
    stopIfAsked();
    refuseIfReadLocked(QStringLiteral("flash"));
    ConsoleProgress progress(err_, quiet_, "read");
    AVR_READ_FLASH(session_.lines(), grid, progress, chip().flashEnd, chip().protocol);
    progress.finish();
    stopIfAsked();
    // The words read are those the progress last reported.
    return progress.done();
}

void ChipOps::erase()
{
    stopIfAsked();
    // The text of what the erase clears is taken before the erase runs.
    const QString erased = erasedMemoriesOf(session_.lines(), chip()).text;
    // Not cut short: RESET stays low until the erase has had its time.
    AVR_ERASE(session_.lines(), chip().eraseWaitMs, chip().protocol);
    throwIfLost(session_.lines());
    step(QStringLiteral("erase: ") + erased);
}

WordRanges ChipOps::flashRanges(const FlashImage &image, bool wholeChip) const
{
    // Whole chip is one range from word 0 to flashEnd; otherwise only the ranges the image names.
    return wholeChip ? WordRanges{{0, chip().flashEnd}} : image.namedRanges();
}

FlashWritePlan ChipOps::writeFlash(const FlashImage &image, const FlashWriteSettings &settings)
{
    stopIfAsked();
    // The plan is built from the ranges, the image's words and the flash end, and is returned for
    // the caller to report.
    const FlashWritePlan plan = planFlashWrite(flashRanges(image, settings.programAll), namedWordsOf(image), settings,
                                               chip().flashEnd);
    ConsoleProgress progress(err_, quiet_, "write");
    writeFlashPlan(session_.lines(), namedWordsOf(image), plan, progress, settings);
    progress.finish();
    stopIfAsked();
    return plan;
}

void ChipOps::verifyFlash(const FlashImage &against, bool wholeChip)
{
    stopIfAsked();
    refuseIfReadLocked(QStringLiteral("flash"));
    ConsoleProgress progress(err_, quiet_, "verify");
    const WordRanges ranges = flashRanges(against, wholeChip);
    const QStringList differences = verifyFlashWords(session_.lines(), namedWordsOf(against), ranges, progress,
                                                     chip().protocol);
    progress.finish();
    stopIfAsked();
    if (!differences.isEmpty())
        throw Failure{ChipSideFailed, differencesText("verify", differences)};
    // The step counts the words of the ranges checked, with the singular for one word.
    const qint32 words = wordCount(ranges);
    step(QStringLiteral("verify: %1 %2 ok")
             .arg(words)
             .arg(words == 1 ? QStringLiteral("word") : QStringLiteral("words")));
}

qint32 ChipOps::readEeprom(EepromImage &image)
{
    // An unknown EEPROM size refuses before the stop or lock checks.
    if (chip().eeprom.size <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("the EEPROM of this chip is not known")};
    stopIfAsked();
    refuseIfReadLocked(QStringLiteral("EEPROM"));
    ConsoleProgress progress(err_, quiet_, "eeprom read", "bytes");
    AVR_READ_EEPROM(session_.lines(), chip().eeprom, image, progress);
    progress.finish();
    stopIfAsked();
    return progress.done();
}

qint32 ChipOps::writeEeprom(const EepromImage &image)
{
    stopIfAsked();
    ConsoleProgress progress(err_, quiet_, "eeprom write", "bytes");
    AVR_WRITE_EEPROM(session_.lines(), chip().eeprom, image, progress);
    progress.finish();
    // No stop check follows, so the bytes written are returned even when a stop was asked for.
    return progress.done();
}

ShowEepromStep ChipOps::eepromSteps(qint32 &done) const
{
    // done is captured by reference and set by each step, so it holds the bytes of the last step
    // that ran; the operation picks the label.
    return [this, &done](MemoryOperation operation, const std::function<void(MemoryProgress &)> &work) {
        ConsoleProgress progress(err_, quiet_,
                                 operation == MemoryOperation::Read    ? "eeprom read"
                                 : operation == MemoryOperation::Write ? "eeprom write"
                                                                       : "eeprom verify",
                                 "bytes");
        work(progress);
        progress.finish();
        done = progress.done();
    };
}

qint32 ChipOps::keepEeprom(EepromImage &kept, const QString &option)
{
    stopIfAsked();
    qint32 done = 0;
    const EepromKeepRead read = readEepromToKeep(session_.lines(), chip(), eepromSteps(done));
    // A lost port is raised before the refusal, which names the option that asked for the keeping.
    throwIfLost(session_.lines());
    if (read.refusal)
        throw Failure{ChipSideFailed, QStringLiteral("%1: %2: nothing erased").arg(option, *read.refusal)};
    stopIfAsked();
    // kept is filled only after the last stop check, so a stop leaves it unchanged.
    kept = *read.kept;
    return done;
}

qint32 ChipOps::writeBackEeprom(const EepromImage &kept)
{
    // Stays 0 if no step reports.
    qint32 done = 0;
    writeBackKeptEeprom(session_.lines(), chip(), kept, eepromSteps(done));
    return done;
}

void ChipOps::verifyEeprom(const EepromImage &against)
{
    stopIfAsked();
    refuseIfReadLocked(QStringLiteral("EEPROM"));
    ConsoleProgress progress(err_, quiet_, "eeprom verify", "bytes");
    const QStringList differences = AVR_VERIFY_EEPROM(session_.lines(), chip().eeprom, against, progress);
    progress.finish();
    stopIfAsked();
    if (!differences.isEmpty())
        throw Failure{ChipSideFailed, differencesText("eeprom verify", differences)};
    step(QStringLiteral("eeprom verify ok"));
}

quint8 ChipOps::serialFuseByte(size_t index, quint8 elfValue, const QString &option, bool force) const
{
    // Only index 0 is converted, and only for a chip with an avr-libc layout and at least one
    // fuse; otherwise the ELF value passes unchanged.
    if (!chip().libcFuses || index != 0 || chip().fuses.empty())
        return elfValue;
    const SerialFuseValue serial = serialFuseValue(*chip().libcFuses, chip().fuses.front(), elfValue);
    // A moved bit off avr-libc's default refuses unless force; with force the converted value is
    // written.
    if (!serial.unmatchedBit.isEmpty() && !force)
        throw Failure{UsageFileOrPort,
                      QStringLiteral("%1 sets %2 in avr-libc's layout, a bit the %3's serial fuse byte "
                                     "does not have, off its default: nothing erased or written (%4 "
                                     "writes the bits the byte has)")
                          .arg(option, serial.unmatchedBit, chip().name, options_.force)};
    return serial.value;
}

void ChipOps::checkFuseWrite(const ConfigByteDescription &fuse, quint8 value, const QString &option, bool force)
{
    const std::optional<FuseRefusal> refusal = fuseWriteRefusal(session_.lines(), fuse, value, force);
    // A lockout is refused before an untouchable bit; force reaches fuseWriteRefusal, and any
    // refusal it still returns ends the run.
    if (refusal && refusal->lockout)
        throw Failure{UsageFileOrPort, QStringLiteral("%1 would shut this adapter out: %2. Nothing erased or "
                                                      "written (%3 writes it all the same)")
                                           .arg(option, refusal->lockout->consequence, options_.force)};
    if (refusal)
        throw Failure{UsageFileOrPort, QStringLiteral("%1 would change %2, which serial programming cannot change: "
                                                      "nothing erased or written")
                                           .arg(option, refusal->untouchable->name)};
}

void ChipOps::writeFuse(const ConfigByteDescription &fuse, quint8 value)
{
    stopIfAsked();
    const ConfigWriteOutcome outcome = writeFuseChecked(session_.lines(), fuse, value);
    const QString written = QStringLiteral("%1: 0x%2 written").arg(fuse.name, hexText(value, 2));
    // Such a fuse is reported as written without judging a read back.
    if (outcome.takesEffectAtPowerUp) {
        step(written + QStringLiteral("; it takes effect when the target's supply is switched off and on"));
        return;
    }
    // When the value did not hold, the read back is shown beside it.
    if (!outcome.held)
        throw Failure{ChipSideFailed, QStringLiteral("%1: 0x%2 written, but the chip reads 0x%3")
                                          .arg(fuse.name, hexText(value, 2), hexText(*outcome.readBack, 2))};
    // With no read back the value is compared with itself, so the note is empty.
    step(written + unusedBitsNote(outcome.readBack.value_or(value), value));
}

void ChipOps::checkLockWrite(const LockWrite &write, const QString &option, bool erasesFirst)
{
    // An erase first clears the lock bits anyway, so no write is refused.
    if (erasesFirst)
        return;
    const std::optional<QString> reason = lockClearingReason(session_.lines(), chip(), write);
    throwIfLost(session_.lines());
    // The refusal names the erase option as the way on.
    if (reason)
        throw Failure{UsageFileOrPort, QStringLiteral("%1 %2: lock bits are cleared only by an erase: add %3. Nothing "
                                                      "erased or written")
                                           .arg(option, *reason, options_.erase)};
}

void ChipOps::setLock(const LockWrite &write)
{
    stopIfAsked();
    const ConfigWriteOutcome outcome = writeLockChecked(session_.lines(), chip().lock, write);
    // A value that did not hold is shown with what the chip read.
    if (!outcome.held)
        throw Failure{ChipSideFailed, QStringLiteral("lock: 0x%1 written, but the chip reads 0x%2")
                                          .arg(hexText(write.value, 2), hexText(*outcome.readBack, 2))};
    // Mode 3 is judged by the signature on chips that cannot report lock bits.
    if (outcome.signatureStillShown)
        throw Failure{ChipSideFailed, QStringLiteral("lock: mode 3 written, but the chip still shows its signature")};
    // The boot lock bits the write kept are named too.
    step(QStringLiteral("lock: ") + lockText(chip().lock, outcome.readBack.value_or(write.value)));
}

quint8 ChipOps::readConfig(const ConfigByteDescription &memory)
{
    Lines &port = session_.lines();
    const std::optional<quint8> value = readConfigByte(port, memory);
    throwIfLost(port);
    // No value means the chip cannot report this byte over the serial lines.
    if (!value)
        throw Failure{ChipSideFailed,
                      QStringLiteral("the %1's %2 bits cannot be read serially").arg(chip().name, memory.name)};
    return *value;
}

void ChipOps::printConfig(const ConfigByteDescription &memory, quint8 value) const
{
    // Each line of the description becomes one step line, so nothing prints when steps are off.
    for (const QString &text : describeConfigByte(memory, value))
        step(text);
}
