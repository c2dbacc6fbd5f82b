#pragma once

// The target runs its program only once the port is released (the break,
// which holds its RESET low, ends with the port). Releases the port however
// the program ends: SIGINT, SIGTERM and SIGHUP (Ctrl+C in its terminal, a
// kill, a logout) stop a running operation or job at its next word, as
// Escape does, and end the run as the window's close would; a program
// ending through exit(), as when the display connection is lost, releases
// it on the way out.
void releasePortOnEveryExit();
