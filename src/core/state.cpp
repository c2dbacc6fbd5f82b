#include "core/state.h"

#include "core/lines.h"

const QString SharedState::ProgramTitle = QStringLiteral("Ferrowick V" FERROWICK_VERSION_TEXT);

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
