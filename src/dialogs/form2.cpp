#include "dialogs/form2.h"

#include "core/state.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace {

// The longest device path the system opens (PATH_MAX counts the closing
// zero).
constexpr int MaxDevicePathLength = PATH_MAX - 1;

}  // namespace

TForm2::TForm2(QWidget *parent) : FixedDialog(parent, QStringLiteral("Ports"), ClientWidth, ClientHeight)
{
    ok = placedButton(this, QStringLiteral("ok"), QRect(97, 144, 75, 25));
    cancel = placedButton(this, QStringLiteral("cancel"), QRect(177, 144, 75, 25));
    Port_ = new QGroupBox(QStringLiteral("Port"), this);
    Port_->setGeometry(16, 8, 318, 129);

    ports_ = new QButtonGroup(this);
    // Two columns wide enough for a Com port's device beside its name.
    Com1 = placedPort(QStringLiteral("Com1"), QStringLiteral("Com1"), QRect(8, 16, 150, 17));
    Com2 = placedPort(QStringLiteral("Com2"), QStringLiteral("Com2"), QRect(8, 32, 150, 17));
    Com3 = placedPort(QStringLiteral("Com3"), QStringLiteral("Com3"), QRect(8, 48, 150, 17));
    Com4 = placedPort(QStringLiteral("Com4"), QStringLiteral("Com4"), QRect(8, 64, 150, 17));
    Com5 = placedPort(QStringLiteral("Com5"), QStringLiteral("Com5"), QRect(160, 16, 150, 17));
    Com6 = placedPort(QStringLiteral("Com6"), QStringLiteral("Com6"), QRect(160, 32, 150, 17));
    Com7 = placedPort(QStringLiteral("Com7"), QStringLiteral("Com7"), QRect(160, 48, 150, 17));
    Com8 = placedPort(QStringLiteral("Com8"), QStringLiteral("Com8"), QRect(160, 64, 150, 17));
    Other = placedPort(QStringLiteral("Other"), QStringLiteral("other:"), QRect(8, 80, 57, 17));
    placeOtherPort();

    chainTabOrder({ok, cancel, Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8, Other, OtherPort});

    // Enter takes the port chosen (a path typed into "other:" too), Escape
    // keeps the old one; on a focused button Enter presses that one.
    ok->setAutoDefault(true);
    cancel->setAutoDefault(true);
    ok->setDefault(true);
    setEscapeButton(cancel);
    connect(ok, &QPushButton::clicked, this, &TForm2::okClick);
    connect(cancel, &QPushButton::clicked, this, &TForm2::cancelClick);
}

// A port's radio button.
QRadioButton *TForm2::placedPort(const QString &name, const QString &caption, const QRect &geometry)
{
    auto *button = new QRadioButton(caption, Port_);
    button->setObjectName(name);
    button->setGeometry(geometry);
    ports_->addButton(button);
    return button;
}

// The device field below "other:". Choosing or typing in it chooses "other:".
void TForm2::placeOtherPort()
{
    OtherPort = new QComboBox(Port_);
    OtherPort->setObjectName(QStringLiteral("OtherPort"));
    OtherPort->setGeometry(8, 98, 302, 21);
    OtherPort->setEditable(true);
    // A typed path is taken as typed: Enter adds nothing to the list, and
    // no completion turns "/dev/ttyUSB1" into a listed "/dev/ttyUSB10".
    OtherPort->setInsertPolicy(QComboBox::NoInsert);
    OtherPort->setCompleter(nullptr);
    OtherPort->lineEdit()->setMaxLength(MaxDevicePathLength);
    connect(OtherPort, &QComboBox::activated, Other, [this] { Other->setChecked(true); });
    connect(OtherPort->lineEdit(), &QLineEdit::textEdited, Other, [this] { Other->setChecked(true); });
    // A listed device shows as its adapter's name; the tooltip names the
    // device "ok" takes.
    connect(OtherPort, &QComboBox::currentTextChanged, OtherPort, [this] { OtherPort->setToolTip(otherPortPath()); });
}

void TForm2::showComDevices(const QStringList &devicePaths)
{
    const QList<QRadioButton *> comPorts{Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8};
    for (qsizetype i = 0; i < comPorts.size() && i < devicePaths.size(); ++i)
        comPorts[i]->setText(QStringLiteral("%1 (%2)").arg(comPorts[i]->objectName(), devicePaths[i]));
}

void TForm2::setDeviceChoices(const QStringList &devicePaths, const QStringList &labels)
{
    OtherPort->clear();
    for (qsizetype i = 0; i < devicePaths.size(); ++i) {
        OtherPort->addItem(i < labels.size() ? labels[i] : devicePaths[i], devicePaths[i]);
        // A by-id link and its device share a label; the tooltip tells them apart.
        OtherPort->setItemData(OtherPort->count() - 1, devicePaths[i], Qt::ToolTipRole);
    }
    // The field is narrow; the list opens as wide as its longest label.
    QAbstractItemView *list = OtherPort->view();
    int listWidth = std::max(0, list->sizeHintForColumn(0)) + 2 * list->frameWidth();
    if (OtherPort->count() > OtherPort->maxVisibleItems())
        listWidth += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(listWidth);
}

void TForm2::FormActivate()
{
    FixedDialog::FormActivate();
    QAbstractButton *shown = state.ComPort.isEmpty() ? Com1 : Other;
    for (QAbstractButton *port : {Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8}) {
        // "COM2" opens the same port as "Com2".
        if (state.ComPort.compare(port->objectName(), Qt::CaseInsensitive) == 0)
            shown = port;
    }
    shown->setChecked(true);
    // A stored name beyond that length is still shown whole, never cut: a
    // cut name could open another port.
    OtherPort->lineEdit()->setMaxLength(std::max(MaxDevicePathLength, int(state.ComPort.size())));
    // What was typed at an earlier showing goes.
    OtherPort->setCurrentIndex(-1);
    if (shown == Other) {
        const int listed = OtherPort->findData(state.ComPort, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (listed >= 0)
            OtherPort->setCurrentIndex(listed);
        else
            OtherPort->setEditText(state.ComPort);
    } else if (OtherPort->count() > 0) {
        OtherPort->setCurrentIndex(0);  // offered for "other:" without being chosen
    }
}

// The device "other:" stands for: the path of a listed device chosen and
// left as the list shows it, else the text as typed, without blanks around
// it.
QString TForm2::otherPortPath() const
{
    const QString text = OtherPort->currentText();
    int listed = OtherPort->currentIndex();
    if (listed < 0 || OtherPort->itemText(listed) != text)
        listed = OtherPort->findText(text.trimmed(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (listed >= 0)
        return OtherPort->itemData(listed).toString();
    return text.trimmed();
}

void TForm2::okClick()
{
    const QAbstractButton *chosen = ports_->checkedButton();
    if (chosen == Other) {
        // No device named: the port stays as it was.
        const QString path = otherPortPath();
        if (!path.isEmpty())
            state.ComPort = path;
    } else if (chosen) {
        state.ComPort = chosen->objectName();
    }
    close();
}

void TForm2::cancelClick()
{
    close();
}
