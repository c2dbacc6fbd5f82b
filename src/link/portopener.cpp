#include "link/portopener.h"

#include "link/serialport.h"
#include "sim/simport.h"

std::unique_ptr<Lines> openPort(const QString &portName)
{
    if (portName.size() > MaxPortNameLength)
        return nullptr;
    if (portName.startsWith(SimPortPrefix, Qt::CaseInsensitive))
        return openSimulatedPort(portName.mid(SimPortPrefix.size()));
    return SerialPort::open(devicePathForPort(portName));
}
