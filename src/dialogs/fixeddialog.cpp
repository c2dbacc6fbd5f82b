#include "dialogs/fixeddialog.h"

#include "dialogs/dialogplacement.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

FixedDialog::FixedDialog(QWidget *parent, const QString &caption, int clientWidth, int clientHeight) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setModal(true);
}

void FixedDialog::FormActivate()
{
    centreOverMainWindow(this);
}

void FixedDialog::showEvent(QShowEvent *event)
{
    // QDialog places a first showing over its parent; the centring rule
    // replaces that placement.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void FixedDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog's own Escape would close the window without its handler.
    if (event->matches(QKeySequence::Cancel)) {
        if (escapeButton_ && escapeButton_->isEnabled())
            escapeButton_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QPushButton *placedButton(QWidget *container, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, container);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QCheckBox *placedCheckBox(QWidget *container, const QString &caption, const QRect &geometry)
{
    auto *box = new QCheckBox(caption, container);
    box->setGeometry(geometry);
    return box;
}

QLabel *placedLabel(QWidget *container, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, container);
    label->move(left, top);
    label->adjustSize();
    return label;
}

void chainTabOrder(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
