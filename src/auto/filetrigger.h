#pragma once

#include "auto/filestamp.h"

#include <functional>
#include <optional>

// The file-date trigger, checked at each timer tick while the job word's
// bit 0 is set: when the watched file's stamp (LastFile) differs from the
// stamp the trigger acted on last, it takes the new stamp first, so that
// the same stamp never asks twice. A file that is missing (or no regular
// file) starts nothing: its stamp -1 is kept, so that its return counts as
// a change. Otherwise it asks "AVR overwrite?" unless OhneMeldung is set;
// on yes, or without asking, it waits 2 s and runs the job, which finds
// the file as the trigger saw it in fileActedOn().
void checkFileTrigger(const std::function<void()> &runJob);

// The watched file as the trigger saw it when it decided to run the job
// that is running now; none for a job the trigger did not start.
std::optional<FileSnapshot> fileActedOn();

// Makes the trigger act at its next check as at its first, also on a file
// whose stamp has not changed since.
void forgetFileStamp();
