#pragma once

#include "core/onceperframe.h"

#include <QAbstractTableModel>
#include <QRect>

#include <vector>

// The flash buffer: the program's only copy of a flash image, held as the
// texts of a grid of 17 columns. Row 0 is the header (00 to 0F), column 0
// the row labels (the row's first word address); word a lives in column
// (a mod 16) + 1, row (a div 16) + 1. A word cell holds a hex word text or
// nothing: what the program puts there, and what the user types (one to
// four hex digits, kept as four upper-case ones). Only the program's own
// setCell may put other text there.
//
// To views it is a table model of the data rows and word columns, with the
// header row and label column as its header data. Changes reach views at
// most once per screen frame, so an operation that sets a cell for every
// word does not repaint for every word.
class FlashGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 17;

    explicit FlashGrid(QObject *parent = nullptr);

    // Grid coordinates as above, both counted from 0.
    int gridRowCount() const { return rows_; }
    QString cell(int column, int row) const;
    // Writing outside the grid is accepted and has no effect.
    void setCell(int column, int row, const QString &text);

    QString wordText(int address) const { return cell(address % 16 + 1, address / 16 + 1); }
    void setWordText(int address, const QString &text) { setCell(address % 16 + 1, address / 16 + 1, text); }

    // Sizes and labels the grid for the words 0 to lastAddress: the row
    // count becomes 2 below 17, else (lastAddress + 1) div 16 + 1; the
    // header is written; every full row of 16 words up to lastAddress is
    // labelled and filled with "FFFF". Data rows it does not reach keep
    // their texts.
    void generateGrid(qint32 lastAddress);

    // While read-only (an operation runs) the user cannot edit cells.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }

    // Sends pending changes to the views at once.
    void flushChanges();

signals:
    // The user changed a word through a view.
    void edited();

public:
    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void markChanged(int column, int row);

    int rows_ = 2;
    std::vector<QString> cells_;  // row-major, ColumnCount texts per row
    bool readOnly_ = false;
    QRect pending_;  // grid cells changed since the last notice
    OncePerFrame notice_{[this] { flushChanges(); }};
};
