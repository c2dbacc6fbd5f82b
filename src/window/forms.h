#pragma once

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm6;
class TForm7;

// The program's windows, each reachable through one variable. They are
// created once at start-up, in this order, and live for the whole run.
extern TForm1 *Form1;  // main window
extern TForm2 *Form2;  // port selection
extern TForm3 *Form3;  // about box
extern TForm4 *Form4;  // job definition
extern TForm6 *Form6;  // flash verify result
extern TForm7 *Form7;  // hardware circuit

void createForms();
void destroyForms();
