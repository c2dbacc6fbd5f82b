#include "dialogs/form4.h"

TForm4::TForm4(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("mode"));
}
