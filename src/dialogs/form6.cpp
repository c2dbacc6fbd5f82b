#include "dialogs/form6.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TForm6::TForm6(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("flashverify result"));
    setFixedSize(ClientWidth, ClientHeight);
    move(340, 268);

    Label1 = new QLabel(QStringLiteral("adress;µC-data;buffer-data"), this);
    // A label sizes itself to its caption: 125 pixels wide in the designed
    // font, wider where a substitute font needs more.
    Label1->setGeometry(8, 8, qMax(125, Label1->sizeHint().width()), 13);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(8, 24, 169, 113);
    QFont memoFont(QStringLiteral("Courier"));
    memoFont.setStyleHint(QFont::TypeWriter);  // any monospace font where Courier is missing
    memoFont.setPixelSize(11);
    Memo1->setFont(memoFont);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Button1 = new QPushButton(QStringLiteral("close"), this);
    Button1->setGeometry(56, 144, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
}

void TForm6::setDifferences(const QStringList &lines)
{
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm6::Button1Click()
{
    close();
}
