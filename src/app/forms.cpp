#include "app/forms.h"

#include "app/form1.h"

TForm1 *Form1 = nullptr;

void createForms()
{
    // The main window first: its creation composes Author, which the about
    // box copies when it is created.
    Form1 = new TForm1;
}

void destroyForms()
{
    delete Form1;
    Form1 = nullptr;
}
