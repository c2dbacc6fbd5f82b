#pragma once

#include <functional>

// Root passes every permission check, so a test of what permissions do
// runs its case as an ordinary user too: in a child process that has
// dropped to "nobody" when this one is root, else right here as the user
// it is. Returns what work returned, or -1 when the child failed to run it.
int asOrdinaryUser(const std::function<int()> &work);

// The ordinary user's ids: nobody's for root, else this process's own.
unsigned ordinaryUserId();
unsigned ordinaryGroupId();
