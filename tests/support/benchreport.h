#pragma once

// The figures a benchmark prints: each next to its budget, "ok" or
// "MISSED"; benchmarkStatus() is the exit status, non-zero once one was
// missed.
void report(const char *figure, double value, const char *comparison, double budget, const char *unit, bool met);
void noteMissed(bool met);
int benchmarkStatus();
