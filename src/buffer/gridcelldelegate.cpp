#include "buffer/gridcelldelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace {
constexpr int TextMargin = 2;
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

    const bool selected = cell.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(cell.rect.adjusted(TextMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      text);
    painter->restore();
}

int GridCellDelegate::columnWidth(const QFont &font, int digits)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF"))
        widest = qMax(widest, metrics.horizontalAdvance(digit));
    // The text starts after its margin; one more keeps it off the grid line.
    return digits * widest + 2 * TextMargin + 1;
}

QWidget *GridCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *field = qobject_cast<QLineEdit *>(editor)) {
        const QRegularExpression digits(QStringLiteral("[0-9A-Fa-f]{0,%1}").arg(digits_));
        field->setValidator(new QRegularExpressionValidator(digits, field));
        field->setMaxLength(digits_);
    }
    return editor;
}
