#pragma once
#include <QAbstractTableModel>
#include <QPixmap>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Heltor/Views/Presenters/ProcessTableCells.h"

namespace heltor {

// The table's rows for a view. A new set of rows is merged in rather than swapped: rows that
// stay keep their place in the view's eyes (persistent indexes, so the selection and current
// row follow them), rows that went are removed, new ones inserted, a new order is a layout
// change, and figures that changed are repainted in place. The scroll position is untouched.
class ProcessTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ProcessTableModel(HeltorTab mode, QObject* parent = nullptr);

    // Replaces the rows. `groups` is the scan the rows came from, for the name cells' icons.
    void setRows(std::vector<ProcessRow> rows, ProcessCellContext context,
                 std::shared_ptr<const std::vector<AppGroup>> groups = {});

    const std::vector<ProcessRow>& rows() const { return rows_; }
    const std::vector<ProcessColumn>& columns() const { return columns_; }
    const ProcessCellContext& context() const { return context_; }
    const ProcessRow* rowAt(int row) const;
    // The position of the row with this identity; -1 when it is not shown.
    int rowOf(const std::string& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How many times the rows were merged with a structural change (tests, benchmarks).
    int structureChanges() const { return structureChanges_; }
    // The apps whose icon the name cells hold (tests).
    std::size_t iconCount() const { return icons_.size(); }

private:
    void reindex();
    const AppGroup* group(const std::string& appID) const;
    TableCell cell(const ProcessRow& row, const ProcessColumn& column) const;

    std::vector<ProcessColumn> columns_;
    std::vector<ProcessRow> rows_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, int> positions_;
    ProcessCellContext context_;
    std::shared_ptr<const std::vector<AppGroup>> groups_;
    std::unordered_map<std::string, std::size_t> groupIndex_;
    mutable std::unordered_map<std::string, std::optional<QPixmap>> icons_;
    int structureChanges_ = 0;
};

}  // namespace heltor
