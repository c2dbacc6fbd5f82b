#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Paints grid cells with a narrow text margin, and edits them with a field
// that takes up to four hexadecimal digits (two for a grid of bytes).
class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(QObject *parent = nullptr, int digits = 4) : QStyledItemDelegate(parent), digits_(digits)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The width a column needs to show `digits` hex digits of the font
    // whole, the widest digit counted, with the cell's margins and line.
    static int columnWidth(const QFont &font, int digits);

private:
    int digits_;
};
