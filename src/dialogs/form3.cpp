#include "dialogs/form3.h"

#include "core/state.h"

#include <QLabel>
#include <QPushButton>

TForm3::TForm3(QWidget *parent) : FixedDialog(parent, QStringLiteral("about"), ClientWidth, ClientHeight)
{
    Label1 = new QLabel(state.ProgramTitle, this);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    Label1->setFont(titleFont);
    QPalette titlePalette = Label1->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(titlePalette);
    Label1->move(16, 16);
    Label1->adjustSize();

    Label2 = placedLabel(this, QString(), 48, 32);
    Label3 = placedLabel(this, QStringLiteral("hq@quillfeld.example"), 32, 48);
    Label4 = placedLabel(this, QStringLiteral("Kettelmoor Bench Workshop"), 16, 72);
    Label5 = placedLabel(this, QStringLiteral("Lab 3B"), 64, 88);
    Button1 = placedButton(this, QStringLiteral("close"), QRect(56, 104, 75, 25));
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);

    FormCreate();
}

void TForm3::FormCreate()
{
    Label2->setText(state.Author);
    Label2->adjustSize();
}

void TForm3::Button1Click()
{
    close();
}
