#include "core/state.h"

#include "core/lines.h"

SharedState state;

Lines &portLines()
{
    static UnconnectedLines unconnected;
    return state.PortHandle ? *state.PortHandle : unconnected;
}

void resetSharedState()
{
    state = SharedState{};
}
