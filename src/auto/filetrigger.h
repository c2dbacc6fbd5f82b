#pragma once

#include <functional>

// The file-date trigger, checked at each timer tick while the job word's
// bit 0 is set: when the watched file's stamp (LastFile) differs from the
// stamp the trigger acted on last, it takes the new stamp first, so that
// the same stamp never asks twice, then asks "AVR overwrite?" unless
// OhneMeldung is set; on yes, or without asking, it waits 2 s and runs
// the job.
void checkFileTrigger(const std::function<void()> &runJob);
