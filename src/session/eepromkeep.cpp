/*
 * Implements the rule of keeping the EEPROM. readEepromToKeep refuses or reads inside one Read
 * step. writeBackKeptEeprom writes under a StopHeldAside. putBackKeptEeprom adds a Verify step
 * after it.
 */
#include "session/eepromkeep.h"

#include "core/stoprequest.h"
#include "link/eepromops.h"
#include "session/chiprules.h"

EepromKeepRead readEepromToKeep(Lines &lines, const ChipIdentity &chip, const ShowEepromStep &show)
{
    // The refusal comes before show runs, so no step is shown and no line moves.
    if (chip.eeprom.size <= 0)
        return {.kept = std::nullopt, .refusal = EepromNotKnownText};
    EepromKeepRead outcome;
    // The lambda fills outcome; after a stop with no lock refusal, both kept and refusal stay
    // empty.
    show(MemoryOperation::Read, [&](MemoryProgress &progress) {
        outcome.refusal = readLockedReason(lines, chip, QStringLiteral("EEPROM"));
        if (outcome.refusal)
            return;
        EepromImage image;
        AVR_READ_EEPROM(lines, chip.eeprom, image, progress);
        // A read cut short holds only part of the bytes.
        if (!progress.stopRequested())
            outcome.kept = image;
    });
    return outcome;
}

bool writeBackKeptEeprom(Lines &lines, const ChipIdentity &chip, const EepromImage &kept, const ShowEepromStep &show)
{
    bool stopped = false;
    StopHeldAside aside;
    show(MemoryOperation::Write, [&](MemoryProgress &progress) {
        AVR_WRITE_EEPROM(lines, chip.eeprom, kept, progress);
        stopped = progress.stopRequested();
    });
    return stopped;
}

EepromPutBack putBackKeptEeprom(Lines &lines, const ChipIdentity &chip, const EepromImage &kept,
                                const ShowEepromStep &show)
{
    EepromPutBack outcome;
    StopHeldAside aside;  // through the verify too
    outcome.stopped = writeBackKeptEeprom(lines, chip, kept, show);
    // A stop during the write skips the verify, so differences stay empty.
    if (outcome.stopped)
        return outcome;
    show(MemoryOperation::Verify, [&](MemoryProgress &progress) {
        outcome.differences = AVR_VERIFY_EEPROM(lines, chip.eeprom, kept, progress);
    });
    return outcome;
}
