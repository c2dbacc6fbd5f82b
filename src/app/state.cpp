#include "app/state.h"

#include "link/lines.h"

SharedState state;

void resetSharedState()
{
    state = SharedState{};
}
