#include "dialogs/form7.h"

#include "core/errors.h"
#include "dialogs/circuitdiagram.h"
#include "dialogs/pageprint.h"

#include <QLabel>
#include <QPushButton>

TForm7::TForm7(QWidget *parent) : FixedDialog(parent, QStringLiteral("hardware circuit"), ClientWidth, ClientHeight)
{
    // The picture is shown unscaled from its top-left corner; the control
    // cuts off only white margin.
    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, 777, 513);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap::fromImage(circuitDiagram()));

    BitBtn1 = placedButton(this, QStringLiteral("print"), QRect(312, 520, 75, 25));
    BitBtn2 = placedButton(this, QStringLiteral("close"), QRect(392, 520, 75, 25));
    chainTabOrder({BitBtn1, BitBtn2});

    connect(BitBtn1, &QPushButton::clicked, this, [this] { runEntryPoint([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
}

void TForm7::BitBtn1Click()
{
    printFitted(grab().toImage());
}

void TForm7::BitBtn2Click()
{
    close();
}
