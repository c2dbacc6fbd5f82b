#include "sim/simport.h"

std::unique_ptr<Lines> openSimulatedPort(const QString &)
{
    return nullptr;
}
