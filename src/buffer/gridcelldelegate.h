#pragma once

#include <QStyledItemDelegate>

// Paints grid cells with a narrow text margin, so that a four-digit word
// fits its 30-pixel column whole, and edits them with a field that takes up
// to four hexadecimal digits (two for a grid of bytes).
class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(QObject *parent = nullptr, int digits = 4) : QStyledItemDelegate(parent), digits_(digits)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int digits_;
};
