#include "dialogs/form2.h"

#include "core/state.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

TForm2::TForm2(QWidget *parent) : FixedDialog(parent, QStringLiteral("Ports"), ClientWidth, ClientHeight)
{
    ok = placedButton(this, QStringLiteral("ok"), QRect(8, 112, 75, 25));
    cancel = placedButton(this, QStringLiteral("cancel"), QRect(88, 112, 75, 25));
    Port_ = new QGroupBox(QStringLiteral("Port"), this);
    Port_->setGeometry(16, 8, 137, 97);

    ports_ = new QButtonGroup(this);
    Com1 = placedPort(QStringLiteral("Com1"), QRect(8, 16, 49, 17));
    Com2 = placedPort(QStringLiteral("Com2"), QRect(8, 32, 49, 17));
    Com3 = placedPort(QStringLiteral("Com3"), QRect(8, 48, 49, 17));
    Com4 = placedPort(QStringLiteral("Com4"), QRect(8, 64, 49, 17));
    Com5 = placedPort(QStringLiteral("Com5"), QRect(72, 16, 57, 17));
    Com6 = placedPort(QStringLiteral("Com6"), QRect(72, 32, 57, 17));
    Com7 = placedPort(QStringLiteral("Com7"), QRect(72, 48, 49, 17));
    Com8 = placedPort(QStringLiteral("Com8"), QRect(72, 64, 49, 17));

    chainTabOrder({ok, cancel, Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8});

    connect(ok, &QPushButton::clicked, this, &TForm2::okClick);
    connect(cancel, &QPushButton::clicked, this, &TForm2::cancelClick);
}

// A port's radio button: its caption and its object name are the port name.
QRadioButton *TForm2::placedPort(const QString &name, const QRect &geometry)
{
    auto *button = new QRadioButton(name, Port_);
    button->setObjectName(name);
    button->setGeometry(geometry);
    ports_->addButton(button);
    return button;
}

void TForm2::FormActivate()
{
    FixedDialog::FormActivate();
    QAbstractButton *shown = Com1;
    for (QAbstractButton *port : ports_->buttons()) {
        if (state.ComPort == port->objectName())
            shown = port;
    }
    shown->setChecked(true);
}

void TForm2::okClick()
{
    if (const QAbstractButton *chosen = ports_->checkedButton())
        state.ComPort = chosen->objectName();
    close();
}

void TForm2::cancelClick()
{
    close();
}
