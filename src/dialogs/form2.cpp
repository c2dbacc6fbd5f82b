#include "dialogs/form2.h"

#include "core/state.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The radio buttons in name order.
constexpr QRadioButton *TForm2::*ports[8] = {&TForm2::Com1, &TForm2::Com2, &TForm2::Com3, &TForm2::Com4,
                                             &TForm2::Com5, &TForm2::Com6, &TForm2::Com7, &TForm2::Com8};

} // namespace

TForm2::TForm2(QWidget *parent) : FixedDialog(parent, QStringLiteral("Ports"), ClientWidth, ClientHeight)
{
    ok = placedButton(this, QStringLiteral("ok"), QRect(8, 112, 75, 25));
    cancel = placedButton(this, QStringLiteral("cancel"), QRect(88, 112, 75, 25));
    Port_ = new QGroupBox(QStringLiteral("Port"), this);
    Port_->setGeometry(16, 8, 137, 97);

    // Left column Com1 to Com4, right column Com5 to Com8; Com5 and Com6
    // are designed wider than the others. Each button's object name is
    // its port name.
    static constexpr int widths[8] = {49, 49, 49, 49, 57, 57, 49, 49};
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("Com%1").arg(i + 1);
        QRadioButton *&button = this->*ports[i];
        button = new QRadioButton(name, Port_);
        button->setObjectName(name);
        button->setGeometry(i < 4 ? 8 : 72, 16 + 16 * (i % 4), widths[i], 17);
    }

    chainTabOrder({ok, cancel, Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8});

    connect(ok, &QPushButton::clicked, this, &TForm2::okClick);
    connect(cancel, &QPushButton::clicked, this, &TForm2::cancelClick);
}

void TForm2::FormActivate()
{
    FixedDialog::FormActivate();
    Com1->setChecked(true);
    for (QRadioButton *TForm2::*port : ports) {
        if (state.ComPort == (this->*port)->objectName())
            (this->*port)->setChecked(true);
    }
}

void TForm2::okClick()
{
    for (QRadioButton *TForm2::*port : ports) {
        if ((this->*port)->isChecked())
            state.ComPort = (this->*port)->objectName();
    }
    close();
}

void TForm2::cancelClick()
{
    close();
}
