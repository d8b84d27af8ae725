/*
 * Serves the table's rows to Qt and merges each new scan into what a view already shows. setRows
 * does the work: it compares the identities of the new rows with those in keys_, then tells the
 * view of removals, insertions and a new order in turn, or only of changed figures when the
 * identities match. rows_ and keys_ run in parallel, so every step changes both. Cell texts are
 * derived on request from the row and context_, and app icons are looked up at the first request
 * and kept while their app is in the scan.
 */
#include "Heltor/Views/Components/ProcessTableModel.h"

#include <QPainter>

#include <unordered_set>

#include "Heltor/Views/Presenters/AppIconCache.h"
#include "Heltor/Views/Design/PlainText.h"

namespace heltor {

// The columns are fixed here by the mode; setRows replaces rows and context but not columns_.
ProcessTableModel::ProcessTableModel(HeltorTab mode, QObject* parent)
    : QAbstractTableModel(parent), columns_(processColumns(mode)) {
    context_.mode = mode;
}

const ProcessRow* ProcessTableModel::rowAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

int ProcessTableModel::rowOf(const std::string& key) const {
    const auto it = positions_.find(key);
    return it == positions_.end() ? -1 : it->second;
}

// emplace keeps the first entry, so of two rows with one identity rowOf gives the upper one.
void ProcessTableModel::reindex() {
    positions_.clear();
    positions_.reserve(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) positions_.emplace(keys_[i], static_cast<int>(i));
}

void ProcessTableModel::setRows(std::vector<ProcessRow> rows, ProcessCellContext context,
                                std::shared_ptr<const std::vector<AppGroup>> groups) {
    // The pointer tells one scan from another: rows derived again from the same scan keep the
    // index and the icons. With no groups the index is empty, so all icons go.
    if (groups != groups_) {
        groups_ = std::move(groups);
        groupIndex_.clear();
        if (groups_) {
            for (std::size_t i = 0; i < groups_->size(); ++i) groupIndex_.emplace((*groups_)[i].id, i);
        }
        // Icons only of the apps of this scan: loose programs come and go by the thousand in a build.
        std::erase_if(icons_, [this](const auto& entry) { return !groupIndex_.contains(entry.first); });
    }
    // Compared before context_ is overwritten. Cells are worked out from the context as well as
    // the row, so a new context changes them even where the rows are equal.
    const bool contextChanged = context != context_;
    context_ = context;

    std::vector<std::string> keys;
    keys.reserve(rows.size());
    // Each identity with the position it is to have in the end; used below to find rows that went
    // and to move persistent indexes.
    std::unordered_map<std::string, int> wanted;
    wanted.reserve(rows.size());
    bool unique = true;
    for (const ProcessRow& r : rows) {
        keys.push_back(r.key());
        unique = wanted.emplace(keys.back(), static_cast<int>(keys.size() - 1)).second && unique;
    }
    const int columnsCount = columnCount();

    // Two rows of one identity (a scan should never give them) cannot be told apart: start over.
    if (!unique) {
        beginResetModel();
        rows_ = std::move(rows);
        keys_ = std::move(keys);
        reindex();
        endResetModel();
        ++structureChanges_;
        return;
    }

    // The same rows in the same order: repaint what changed, in place.
    if (keys == keys_) {
        // One span covers all changes: if rows 2 and 5 differ, rows 2 to 5 are repainted. With no
        // difference and the same context, no signal is sent. The order is unchanged, so
        // positions_ stays right without a reindex.
        int first = -1;
        int last = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == rows_[i]) continue;
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
        rows_ = std::move(rows);
        if (contextChanged && !rows_.empty()) {
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnsCount - 1));
        } else if (first >= 0) {
            emit dataChanged(index(first, 0), index(last, columnsCount - 1));
        }
        return;
    }
    ++structureChanges_;

    // Rows that went, in runs from the end so the positions before them stay valid.
    for (int r = static_cast<int>(keys_.size()) - 1; r >= 0;) {
        if (wanted.count(keys_[static_cast<std::size_t>(r)])) {
            --r;
            continue;
        }
        const int end = r;
        while (r >= 0 && !wanted.count(keys_[static_cast<std::size_t>(r)])) --r;
        const int start = r + 1;
        beginRemoveRows({}, start, end);
        rows_.erase(rows_.begin() + start, rows_.begin() + end + 1);
        keys_.erase(keys_.begin() + start, keys_.begin() + end + 1);
        endRemoveRows();
    }

    // New rows go in at the end for now; the layout change below puts them in place.
    const std::unordered_set<std::string> kept(keys_.begin(), keys_.end());
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!kept.count(keys[i])) added.push_back(i);
    }
    if (!added.empty()) {
        const int at = static_cast<int>(rows_.size());
        beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
        // Copied, not moved: the whole of the new rows is still needed for the final swap below.
        for (const std::size_t i : added) {
            rows_.push_back(rows[i]);
            keys_.push_back(keys[i]);
        }
        endInsertRows();
    }

    // Both lists now hold the same identities, so only their order can differ, and each wanted.at
    // below finds its key.
    if (keys_ != keys) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Asked for only after layoutAboutToBeChanged, since a view or selection may make
        // persistent indexes in answer to it. The old rows are looked up in keys_, so this must
        // come before the swap: going from A B C to C A B, an index on row 0 (A) moves to row 1.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from) {
            to << index(wanted.at(keys_[static_cast<std::size_t>(i.row())]), i.column());
        }
        changePersistentIndexList(from, to);
        rows_ = std::move(rows);
        keys_ = std::move(keys);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        // The order already fits, as when rows only left or came in at the end, but the kept rows
        // still hold their old figures.
        rows_ = std::move(rows);
    }
    // Done before the last signal, so a slot on dataChanged can rely on rowOf. The kept rows were
    // not compared on this path, hence the repaint of the whole table.
    reindex();
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnsCount - 1));
}

int ProcessTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProcessTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// The pointer is into groups_ and holds only until setRows takes another scan.
const AppGroup* ProcessTableModel::group(const std::string& appID) const {
    const auto it = groupIndex_.find(appID);
    if (!groups_ || it == groupIndex_.end()) return nullptr;
    return &(*groups_)[it->second];
}

TableCell ProcessTableModel::cell(const ProcessRow& row, const ProcessColumn& column) const {
    TableCell cell = processCell(row, column.field, context_);
    if (column.field != ProcessField::name || row.isChild) return cell;
    auto it = icons_.find(row.appID);
    const AppGroup* g = group(row.appID);
    // An app without an icon is stored too, as an empty entry, so the lookup is not repeated at
    // each paint. An app not in the scan is not stored.
    if (it == icons_.end() && g) it = icons_.emplace(row.appID, AppIconQuery::of(*g).icon()).first;
    if (it != icons_.end() && it->second) {
        // The pixmap is captured by value, so the cell can still be painted after the cache entry
        // is gone. The empty source rectangle stands for the whole pixmap.
        cell.paintIcon = [icon = *it->second](QPainter& p, const QRectF& rect) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(rect, icon, QRectF());
        };
    } else if (row.kind == AppGroupKind::system) {
        cell.iconSymbol = "apple.logo";
        cell.iconInset = 0.1;
    }
    return cell;
}

QVariant ProcessTableModel::data(const QModelIndex& index, int role) const {
    const ProcessRow* row = rowAt(index.row());
    if (!row || index.column() < 0 || index.column() >= columnCount()) return {};
    const ProcessColumn& column = columns_[static_cast<std::size_t>(index.column())];
    switch (role) {
        case TableCells::cellRole: return QVariant::fromValue(cell(*row, column));
        case Qt::DisplayRole: return processCell(*row, column.field, context_).text;
        case Qt::AccessibleTextRole: return accessibleCellText(*row, column.field, context_);
        case Qt::AccessibleDescriptionRole:
            // The chevron's label follows the user's unfolding, not the search's.
            if (column.field == ProcessField::name && !row->isChild && row->processCount >= 2) {
                const QString name = PlainText::isolated(row->name);
                return row->isUserExpanded ? QStringLiteral("Collapse ") + name : QStringLiteral("Expand ") + name;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(column.field == ProcessField::name ? Qt::AlignLeft : Qt::AlignRight) |
                                       Qt::AlignVCenter);
        default: return {};
    }
}

QVariant ProcessTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const ProcessColumn& column = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromUtf8(column.title);
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(column.field == ProcessField::name ? Qt::AlignLeft : Qt::AlignRight) |
                                   Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags ProcessTableModel::flags(const QModelIndex& index) const {
    // Accessibility reads a cell as selectable and focusable from the selectable flag, so dropping
    // it would affect more than clicks.
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace heltor
