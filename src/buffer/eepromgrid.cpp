#include "buffer/eepromgrid.h"

#include "buffer/hexword.h"

#include <algorithm>

namespace {

// A byte as the user types it: one or two hexadecimal digits of either
// case, blanks around them aside.
std::optional<quint8> typedByte(const QString &text)
{
    const std::optional<quint16> value = text.trimmed().size() <= 2 ? typedWord(text) : std::nullopt;
    return value ? std::optional<quint8>(quint8(*value)) : std::nullopt;
}

}  // namespace

EepromGrid::EepromGrid(QObject *parent) : QAbstractTableModel(parent) {}

void EepromGrid::setSize(qint32 bytes)
{
    beginResetModel();
    size_ = std::clamp<qint32>(bytes, 0, EepromImage::MaxBytes);
    image_ = EepromImage();
    firstChangedRow_ = -1;
    lastChangedRow_ = -1;
    notice_.cancel();
    endResetModel();
}

void EepromGrid::setImage(const EepromImage &image)
{
    image_ = EepromImage();
    for (qint32 address = 0; address < std::min(size_, image.end()); ++address) {
        if (image.hasByte(address))
            image_.setByte(address, image.byte(address));
    }
    if (size_ > 0) {
        markChanged(0);
        markChanged(size_ - 1);
    }
}

void EepromGrid::setByte(qint32 address, quint8 byte)
{
    if (address < 0 || address >= size_)
        return;
    image_.setByte(address, byte);
    markChanged(address);
}

void EepromGrid::markChanged(qint32 address)
{
    const int row = address / BytesPerRow;
    firstChangedRow_ = firstChangedRow_ < 0 ? row : std::min(firstChangedRow_, row);
    lastChangedRow_ = std::max(lastChangedRow_, row);
    notice_.request();
}

void EepromGrid::flushChanges()
{
    notice_.cancel();
    if (firstChangedRow_ < 0)
        return;
    const QModelIndex first = index(firstChangedRow_, 0);
    const QModelIndex last = index(lastChangedRow_, TextColumn);
    firstChangedRow_ = -1;
    lastChangedRow_ = -1;
    emit dataChanged(first, last, {Qt::DisplayRole, Qt::EditRole});
}

int EepromGrid::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : (size_ + BytesPerRow - 1) / BytesPerRow;
}

int EepromGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TextColumn + 1;
}

qint32 EepromGrid::addressOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= BytesPerRow)
        return -1;
    const qint32 address = index.row() * BytesPerRow + index.column();
    return address < size_ ? address : -1;
}

QVariant EepromGrid::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    if (index.column() == TextColumn) {
        QString text;
        const qint32 rowStart = index.row() * BytesPerRow;
        for (qint32 address = rowStart; address < std::min(size_, rowStart + BytesPerRow); ++address) {
            const quint8 byte = image_.byte(address);
            if (!image_.hasByte(address))
                text += u' ';
            else
                text += byte >= 0x20 && byte < 0x7F ? QLatin1Char(char(byte)) : QLatin1Char('.');
        }
        return text;
    }
    const qint32 address = addressOf(index);
    if (address < 0)
        return QVariant();
    return image_.hasByte(address) ? hexText(image_.byte(address), 2) : QString();
}

bool EepromGrid::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const qint32 address = addressOf(index);
    if (address < 0 || role != Qt::EditRole || readOnly_)
        return false;
    const QString text = value.toString();
    if (text.trimmed().isEmpty()) {
        image_.clearByte(address);
    } else {
        const std::optional<quint8> byte = typedByte(text);
        if (!byte)
            return false;
        image_.setByte(address, *byte);
    }
    // The row's text column shows the byte too.
    emit dataChanged(index, this->index(index.row(), TextColumn), {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant EepromGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return hexText(quint32(section * BytesPerRow), 4);
    return section == TextColumn ? QStringLiteral("text") : hexText(quint32(section), 2);
}

Qt::ItemFlags EepromGrid::flags(const QModelIndex &index) const
{
    if (index.column() == TextColumn)
        return QAbstractTableModel::flags(index);
    if (addressOf(index) < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!readOnly_)
        flags |= Qt::ItemIsEditable;
    return flags;
}
