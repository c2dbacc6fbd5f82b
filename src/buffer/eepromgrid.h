#pragma once

#include "buffer/eepromimage.h"
#include "core/onceperframe.h"

#include <QAbstractTableModel>

// The EEPROM buffer behind the "eeprom" window: 16 bytes a row, each shown
// and edited as two hex digits, and a read-only text column with the row's
// bytes as characters (a dot for a byte that is no printable ASCII, a
// blank for a byte not given). The rows are labelled with their first
// address in four hex digits, the columns 00 to 0F as in the flash grid.
// A byte not given (an Intel HEX file that does not name it) shows empty;
// an edit of one or two hex digits gives it, an empty edit takes it back,
// anything else is refused and the cell keeps its byte. A last row that
// the size cuts short has no cells beyond it: they show nothing and take
// no edit. Changes reach views at most once per screen frame.
class EepromGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int BytesPerRow = 16;
    static constexpr int TextColumn = BytesPerRow;

    explicit EepromGrid(QObject *parent = nullptr);

    // Sizes the grid for an EEPROM of this many bytes (0: none), every
    // byte not given.
    void setSize(qint32 bytes);
    qint32 size() const { return size_; }

    // The bytes within the size.
    const EepromImage &image() const { return image_; }
    // Takes the image's bytes within the size; the others are dropped.
    void setImage(const EepromImage &image);
    void setByte(qint32 address, quint8 byte);

    // While read-only (an operation runs) the user cannot edit cells.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }

    // Sends pending changes to the views at once.
    void flushChanges();

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The byte a cell shows, or -1 for the text column and cells beyond
    // the size.
    qint32 addressOf(const QModelIndex &index) const;
    void markChanged(qint32 address);

    qint32 size_ = 0;
    EepromImage image_;
    bool readOnly_ = false;
    int firstChangedRow_ = -1;
    int lastChangedRow_ = -1;
    OncePerFrame notice_{[this] { flushChanges(); }};
};
