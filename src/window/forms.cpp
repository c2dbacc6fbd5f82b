#include "window/forms.h"

#include "dialogs/form2.h"
#include "dialogs/form3.h"
#include "dialogs/form4.h"
#include "dialogs/form6.h"
#include "dialogs/form7.h"
#include "window/form1.h"

TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
TForm3 *Form3 = nullptr;
TForm4 *Form4 = nullptr;
TForm6 *Form6 = nullptr;
TForm7 *Form7 = nullptr;

void createForms()
{
    // The main window first: its creation composes Author, which the about
    // box copies when it is created.
    Form1 = new TForm1;
    Form2 = new TForm2(Form1);
    Form3 = new TForm3(Form1);
    Form4 = new TForm4(Form1);
    Form6 = new TForm6(Form1);
    Form7 = new TForm7(Form1);
}

void destroyForms()
{
    delete Form1;  // the other windows are its children
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form6 = nullptr;
    Form7 = nullptr;
}
