#include "core/state.h"

#include "core/lines.h"

SharedState state;

void resetSharedState()
{
    state = SharedState{};
}
