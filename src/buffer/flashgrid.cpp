#include "buffer/flashgrid.h"

#include "buffer/hexword.h"

FlashGrid::FlashGrid(QObject *parent) : QAbstractTableModel(parent), cells_(size_t(rows_) * ColumnCount) {}

QString FlashGrid::cell(int column, int row) const
{
    if (column < 0 || column >= ColumnCount || row < 0 || row >= rows_)
        return QString();
    return cells_[size_t(row) * ColumnCount + column];
}

void FlashGrid::setCell(int column, int row, const QString &text)
{
    if (column < 0 || column >= ColumnCount || row < 0 || row >= rows_)
        return;
    cells_[size_t(row) * ColumnCount + column] = text;
    markChanged(column, row);
}

void FlashGrid::generateGrid(qint32 lastAddress)
{
    const int newRows = lastAddress < 17 ? 2 : (lastAddress + 1) / 16 + 1;
    const bool resized = newRows != rows_;
    if (resized)
        beginResetModel();
    rows_ = newRows;
    cells_.resize(size_t(rows_) * ColumnCount);

    for (int c = 1; c <= 16; ++c)
        cells_[size_t(c)] = hexText(quint32(c - 1), 2);

    static const QString erased = QStringLiteral("FFFF");
    const qint64 reach = qint64(lastAddress) + 1;
    for (qint64 m = 16; m <= reach && m / 16 < rows_; m += 16) {
        const size_t rowStart = size_t(m / 16) * ColumnCount;
        cells_[rowStart] = hexWordText(quint16(m - 16));
        for (int c = 1; c <= 16; ++c)
            cells_[rowStart + c] = erased;
    }

    if (resized) {
        pending_ = QRect();
        endResetModel();
    } else {
        markChanged(0, 0);
        markChanged(ColumnCount - 1, rows_ - 1);
    }
}

void FlashGrid::markChanged(int column, int row)
{
    pending_ = pending_.united(QRect(column, row, 1, 1));
    notice_.request();
}

void FlashGrid::flushChanges()
{
    notice_.cancel();
    if (pending_.isNull())
        return;
    const QRect changed = pending_;
    pending_ = QRect();
    if (changed.top() == 0)
        emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 2);
    if (changed.left() == 0)
        emit headerDataChanged(Qt::Vertical, qMax(0, changed.top() - 1), rows_ - 2);
    const int firstRow = qMax(1, changed.top());
    const int firstColumn = qMax(1, changed.left());
    const int lastRow = qMin(changed.bottom(), rows_ - 1);
    if (firstRow <= lastRow && firstColumn <= changed.right())
        emit dataChanged(index(firstRow - 1, firstColumn - 1), index(lastRow - 1, changed.right() - 1),
                         {Qt::DisplayRole, Qt::EditRole});
}

int FlashGrid::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_ - 1;
}

int FlashGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount - 1;
}

QVariant FlashGrid::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return cell(index.column() + 1, index.row() + 1);
}

bool FlashGrid::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || readOnly_)
        return false;
    // What is shown is what a write sends and a verify compares: a typed
    // word is kept as its hex word text; a cell may also be emptied.
    QString text;
    if (!value.toString().trimmed().isEmpty()) {
        const std::optional<quint16> word = typedWord(value.toString());
        if (!word)
            return false;
        text = hexWordText(*word);
    }
    const int column = index.column() + 1;
    const int row = index.row() + 1;
    cells_[size_t(row) * ColumnCount + column] = text;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit edited();
    return true;
}

QVariant FlashGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    return orientation == Qt::Horizontal ? cell(section + 1, 0) : cell(0, section + 1);
}

Qt::ItemFlags FlashGrid::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && !readOnly_)
        flags |= Qt::ItemIsEditable;
    return flags;
}
