#include "Heltor/Views/Components/TableAccessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

#include <initializer_list>
#include <map>
#include <utility>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/TableCells.h"

namespace heltor {

namespace {

constexpr const char* kMarker = "heltorReadsTableAccessibly";
constexpr const char* kColumnHeader = "heltorColumnHeader";
constexpr const char* kHeaderOfTable = "heltorHeaderOfTable";

constexpr const char* kColumn = "heltorReadsAsColumnHeader";

// The header drawn for a view's columns: its own unless another was named.
const QHeaderView* columnHeaderOf(const QTableView* view) {
    if (const auto* drawn = qobject_cast<const QHeaderView*>(view->property(kColumnHeader).value<QObject*>())) return drawn;
    return view->horizontalHeader();
}

// The widget that stands for a column's header, if the drawn header has one.
QWidget* columnWidget(const QTableView* view, int column) {
    for (QWidget* w : columnHeaderOf(view)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->property(kColumn).toInt() == column + 1) return w;
    }
    return nullptr;
}

// One place of the table: a cell (row, column ≥ 0), a column header (row −1), a row header
// (column −1) or the corner (both −1). What it says is read from the view when it is asked. A cell
// stays with what it shows when the rows are re-sorted, as the view's current cell does: a reader
// on it is still on it, and the row that comes to its old place is another object, told when the
// keyboard gets there. A cell whose row has gone is gone.
class PlaceAccessible final : public QAccessibleInterface,
                              public QAccessibleTableCellInterface,
                              public QAccessibleActionInterface {
public:
    PlaceAccessible(QTableView* view, int row, int column) : view_(view), row_(row), column_(column) {
        if (isCell() && view->model()) cell_ = view->model()->index(row, column, view->rootIndex());
    }

    bool isValid() const override {
        if (!view_ || !view_->model()) return false;
        const QAbstractItemModel* model = view_->model();
        if (isCell()) return cell_.isValid() && cell_.model() == model;
        return row_ < model->rowCount(view_->rootIndex()) && column_ < model->columnCount(view_->rootIndex());
    }
    bool isCell() const { return row_ >= 0 && column_ >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::Role role() const override {
        if (isCell()) return QAccessible::Cell;
        if (row_ < 0 && column_ < 0) return QAccessible::Button;
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const QAbstractItemModel* model = view_->model();
        if (!isCell()) {
            if (t != QAccessible::Name || (row_ < 0 && column_ < 0)) return {};
            const bool columnHeader = row_ < 0;
            return model->headerData(columnHeader ? column_ : row_, columnHeader ? Qt::Horizontal : Qt::Vertical)
                .toString();
        }
        const QModelIndex index = this->index();
        switch (t) {
            case QAccessible::Name: {
                const QString accessible = index.data(Qt::AccessibleTextRole).toString();
                return accessible.isEmpty() ? index.data(Qt::DisplayRole).toString() : accessible;
            }
            case QAccessible::Description: return index.data(Qt::AccessibleDescriptionRole).toString();
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        if (isCell()) {
            const QRect at = view_->visualRect(index());
            return QRect(view_->viewport()->mapToGlobal(at.topLeft()), at.size());
        }
        if (row_ < 0 && column_ >= 0) {
            const QHeaderView* header = columnHeaderOf(view_);
            const QRect at(header->sectionViewportPosition(column_), 0, header->sectionSize(column_), header->height());
            return QRect(header->viewport()->mapToGlobal(at.topLeft()), at.size());
        }
        return {};
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        if (!isCell()) {
            // The headers the view hides (the row headers, the corner) are not shown to a reader.
            const QHeaderView* header = row_ < 0 && column_ >= 0 ? columnHeaderOf(view_) : nullptr;
            s.invisible = !header || !header->isVisible();
            return s;
        }
        const QRect shown(view_->viewport()->mapToGlobal(QPoint()), view_->viewport()->size());
        s.invisible = !view_->isVisible() || !shown.intersects(rect());
        const QModelIndex index = this->index();
        const Qt::ItemFlags flags = index.flags();
        if (flags & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
        }
        if (const QItemSelectionModel* selection = view_->selectionModel()) {
            s.selected = selection->isSelected(index);
            s.focused = selection->currentIndex() == index && view_->hasFocus();
        }
        // The row folds and unfolds by its name cell; its other cells say nothing of it, or a
        // reader reading the row says "collapsed" after every figure.
        const QVariant name = index.data(TableCells::cellRole);
        if (name.canConvert<TableCell>()) {
            const TableCell cell = name.value<TableCell>();
            if (cell.kind == TableCell::Kind::name && !cell.child && cell.disclosure != Disclosure::none) {
                s.expandable = true;
                s.expanded = cell.disclosure == Disclosure::expanded;
                s.collapsed = !s.expanded;
            }
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (!isCell()) return nullptr;
        if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // The table's cell.
    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isCell() ? cell_.column() : column_; }
    int rowIndex() const override { return isCell() ? cell_.row() : row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Its action: choosing the row (or letting it go), as a click does.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override {
        if (name != toggleAction() || !isValid() || !view_->selectionModel()) return;
        const auto command = (isSelected() ? QItemSelectionModel::Deselect : QItemSelectionModel::ClearAndSelect) |
                             QItemSelectionModel::Rows;
        view_->selectionModel()->setCurrentIndex(index(), command);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const { return cell_; }

    QPointer<QTableView> view_;
    int row_;
    int column_;
    QPersistentModelIndex cell_;
};

// The table: the view's rows as they are, however the model came to them.
class TableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableAccessible(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~TableAccessible() override {
        for (const auto& [index, id] : places_) QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Children as Qt lays them out: the corner and the column headers, then each row after its
    // row header.
    int childCount() const override {
        const QAbstractItemModel* model = this->model();
        return model ? (rowCount() + 1) * (columnCount() + 1) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const int width = columnCount() + 1;
        return place(index / width - 1, index % width - 1);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (auto* w = child ? qobject_cast<QWidget*>(child->object()) : nullptr; w && w->property(kColumn).toInt() > 0) {
            const int column = w->property(kColumn).toInt() - 1;
            return column < columnCount() && columnWidget(view(), column) == w ? column + 1 : -1;
        }
        const auto* place = dynamic_cast<const PlaceAccessible*>(child);
        if (!place || place->table() != this || !place->isValid()) return -1;
        return (place->rowIndex() + 1) * (columnCount() + 1) + place->columnIndex() + 1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(inViewport)) return nullptr;
        const QModelIndex index = view()->indexAt(inViewport);
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }

    // The table interface.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
        return place(row, column);
    }
    int rowCount() const override {
        const QAbstractItemModel* model = this->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    int columnCount() const override {
        const QAbstractItemModel* model = this->model();
        return model ? model->columnCount(view()->rootIndex()) : 0;
    }
    QString columnDescription(int column) const override {
        const QAbstractItemModel* model = this->model();
        return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        const QAbstractItemModel* model = this->model();
        return model ? model->headerData(row, Qt::Vertical).toString() : QString();
    }
    int selectedCellCount() const override { return static_cast<int>(selectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selectedIndexes()) cells << cellAt(index.row(), index.column());
        return cells;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel* selection = view()->selectionModel()) {
            for (const QModelIndex& index : selection->selectedRows()) rows << index.row();
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* selection = view()->selectionModel();
        return selection && model() && selection->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override { return chooseRow(row, QItemSelectionModel::ClearAndSelect); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return chooseRow(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }

    // Places are read afresh whenever asked; a change lets go of those past the end and of cells
    // whose rows have gone, and files each cell kept under the place it has come to.
    void modelChange(QAccessibleTableModelChangeEvent* change) override {
        refiledSinceChange_ = change == nullptr;
        const int width = columnCount() + 1;
        const bool columnsChanged = width != placesWidth_;
        std::map<int, QAccessible::Id> kept;
        for (const auto& [number, id] : places_) {
            const auto* place = static_cast<const PlaceAccessible*>(QAccessible::accessibleInterface(id));
            if (!place) continue;
            const int row = place->rowIndex();
            if (columnsChanged || !place->isValid() || row >= rowCount()) {
                QAccessible::deleteAccessibleInterface(id);
                continue;
            }
            if (!kept.emplace((row + 1) * width + place->columnIndex() + 1, id).second) QAccessible::deleteAccessibleInterface(id);
        }
        places_ = std::move(kept);
        placesWidth_ = width;
    }

    // Lets go of the cell's element, so the next to ask gets a new one.
    void renew(int row, int column) {
        const int index = (row + 1) * (columnCount() + 1) + column + 1;
        if (const auto it = places_.find(index); it != places_.end()) {
            QAccessible::deleteAccessibleInterface(it->second);
            places_.erase(it);
        }
    }

private:
    QTableView* view() const { return static_cast<QTableView*>(widget()); }
    // Chooses a row (the current one, as a click does) or lets it go.
    bool chooseRow(int row, QItemSelectionModel::SelectionFlag how) {
        QItemSelectionModel* selection = view()->selectionModel();
        if (row < 0 || row >= rowCount() || !selection) return false;
        const QModelIndex index = model()->index(row, 0, view()->rootIndex());
        if (how == QItemSelectionModel::Deselect) {
            selection->select(index, how | QItemSelectionModel::Rows);
        } else {
            selection->setCurrentIndex(index, how | QItemSelectionModel::Rows);
        }
        return true;
    }
    QAbstractItemModel* model() const { return view()->model(); }
    QModelIndexList selectedIndexes() const {
        const QItemSelectionModel* selection = view()->selectionModel();
        return selection ? selection->selectedIndexes() : QModelIndexList();
    }

    // The interface of a place, made once and kept (a reader refers to it by its id) while the
    // place lies within the table.
    QAccessibleInterface* place(int row, int column) const {
        if (row < 0 && column >= 0) {
            if (QWidget* drawn = columnWidget(view(), column)) return QAccessible::queryAccessibleInterface(drawn);
        }
        const int width = columnCount() + 1;
        if (width != placesWidth_) const_cast<TableAccessible*>(this)->modelChange(nullptr);
        const int index = (row + 1) * width + column + 1;
        const auto there = [&]() -> QAccessibleInterface* {
            const auto it = places_.find(index);
            if (it == places_.end()) return nullptr;
            QAccessibleInterface* found = QAccessible::accessibleInterface(it->second);
            const auto* place = static_cast<const PlaceAccessible*>(found);
            return place && place->isValid() && place->rowIndex() == row && place->columnIndex() == column ? found : nullptr;
        };
        if (QAccessibleInterface* found = there()) return found;
        // Rows may have moved without a word to the table: the cells are refiled first, where one
        // is found filed under another place, or once since the last change told.
        if (places_.count(index) > 0 || !refiledSinceChange_) {
            const_cast<TableAccessible*>(this)->modelChange(nullptr);
            if (QAccessibleInterface* found = there()) return found;
        }
        auto* made = new PlaceAccessible(view(), row, column);
        places_.emplace(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    mutable std::map<int, QAccessible::Id> places_;  // by child number
    mutable int placesWidth_ = 0;
    bool refiledSinceChange_ = false;
};

QList<QAccessibleInterface*> PlaceAccessible::columnHeaderCells() const {
    QAccessibleInterface* table = parent();
    if (!table || !columnHeaderOf(view_)->isVisible()) return {};
    return {table->child(columnIndex() + 1)};
}

// The headers of a table read here (the view's own, hidden, and the one drawn above it, whose
// titles' stops are the table's column headers) are no elements of their own. What Qt sends of
// them at each change of the model (the table tells those already) carries no element and reaches
// no one.
class HeaderAccessible final : public QAccessibleWidget {
public:
    explicit HeaderAccessible(QHeaderView* header) : QAccessibleWidget(header) {}
    bool isValid() const override { return false; }
};

QAccessibleInterface* tableFactory(const QString&, QObject* object) {
    if (auto* header = qobject_cast<QHeaderView*>(object)) {
        return header->property(kHeaderOfTable).toBool() ? new HeaderAccessible(header) : nullptr;
    }
    auto* view = qobject_cast<QTableView*>(object);
    if (!view || !view->property(kMarker).toBool()) return nullptr;
    return new TableAccessible(view);
}

}  // namespace

void readAsColumnHeader(QWidget* widget, int column) { widget->setProperty(kColumn, column + 1); }

void announceCell(QTableView* view, const QModelIndex& index, QAccessibleEvent& event) {
    if (!QAccessible::isActive() || !view->model() || !index.isValid()) return;
    // The child number the table gives the cell: the column headers first, a row header before each row.
    const int child = (index.row() + 1) * (view->model()->columnCount(view->rootIndex()) + 1) + index.column() + 1;
    if (event.type() == QAccessible::Focus) {
        announceFocus(view, child);
        return;
    }
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void retellCell(QTableView* view, const QModelIndex& index) {
    if (!needsRetelling(/*expanded=*/true) || !QAccessible::isActive() || !view->hasFocus() || !index.isValid() || view->currentIndex() != index) return;
    auto* table = dynamic_cast<TableAccessible*>(QAccessible::queryAccessibleInterface(view));
    if (!table) return;
    // Filed under its place first, so the element let go is the one a reader was handed.
    if (table->cellAt(index.row(), index.column()) == nullptr) return;
    table->renew(index.row(), index.column());
    QAccessibleEvent focus(view, QAccessible::Focus);
    announceCell(view, index, focus);
}

void readTableAccessibly(QTableView* view, QHeaderView* columnHeader) {
    static const bool installed = (QAccessible::installFactory(tableFactory), true);
    (void)installed;
    view->setProperty(kMarker, true);
    view->setProperty(kColumnHeader, QVariant::fromValue<QObject*>(columnHeader));
    // Interfaces Qt made for the view and its headers before are dropped, so the next question
    // makes these.
    const auto dropQtsOwn = [](QObject* object) {
        QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(object);
        if (existing && !dynamic_cast<TableAccessible*>(existing) && !dynamic_cast<HeaderAccessible*>(existing)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        }
    };
    dropQtsOwn(view);
    for (QHeaderView* header : {view->horizontalHeader(), view->verticalHeader(), columnHeader}) {
        if (!header) continue;
        header->setProperty(kHeaderOfTable, true);
        dropQtsOwn(header);
    }
}

}  // namespace heltor
