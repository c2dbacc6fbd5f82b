#pragma once

// The target runs its program only once the port is released (the break,
// which holds its RESET low, ends with the port). Releases the port however
// the program ends: SIGTERM and SIGHUP (a logout, a kill) end the run as the
// window's close would, letting a running flash operation finish first; a
// program ending through exit(), as when the display connection is lost,
// releases it on the way out.
void releasePortOnEveryExit();
