#pragma once

class TForm1;

// The program's windows, each reachable through one variable. They are
// created once at start-up, in this order, and live for the whole run.
extern TForm1 *Form1;

void createForms();
void destroyForms();
