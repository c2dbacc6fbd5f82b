#include "app/form1.h"
#include "app/forms.h"
#include "app/startup.h"
#include "core/state.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    resetSharedState();
    QApplication app(argc, argv);
    applyProgramFont();
    createForms();
    Form1->show();
    const int result = app.exec();
    destroyForms();
    return result;
}
