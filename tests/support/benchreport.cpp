#include "support/benchreport.h"

#include <cstdio>

namespace {
bool allMet = true;
}

void report(const char *figure, double value, const char *comparison, double budget, const char *unit, bool met)
{
    std::printf("%-44s %10.3f %s   budget %s %.3f %s   %s\n", figure, value, unit, comparison, budget, unit,
                met ? "ok" : "MISSED");
    noteMissed(met);
}

void noteMissed(bool met)
{
    allMet = allMet && met;
}

int benchmarkStatus()
{
    return allMet ? 0 : 1;
}
