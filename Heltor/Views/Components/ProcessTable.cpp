#include "Heltor/Views/Components/ProcessTable.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <unordered_set>

#include "Heltor/State/Processes.h"
#include "Heltor/State/Selection.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Components/TableAccessible.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TableCells.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

namespace {

constexpr int kRowHeight = 24;
constexpr int kHeaderHeight = 26;
constexpr double kHeaderPadding = 6;

QFont headerFont(bool sorted) { return systemFont(11, sorted ? FontWeight::semibold : FontWeight::medium); }

// The least width that shows a column's title whole in the sorted look, the heavier one with
// its chevron, so choosing a sort column never shortens its title.
int headerWidth(const QString& title) {
    const double text = QFontMetricsF(headerFont(true)).horizontalAdvance(title);
    return static_cast<int>(std::ceil(text + Symbols::boxForFontSize(8) + 4 + 2 * kHeaderPadding));
}

// Column widths for the room there is: the ideal widths with the rest given to the name;
// narrower, every column between its minimum and ideal alike; narrower still, the minimums
// (and the table scrolls sideways).
std::vector<int> columnWidths(const std::vector<ProcessColumn>& columns, int available) {
    int minimum = 0;
    int ideal = 0;
    for (const ProcessColumn& c : columns) {
        minimum += c.minimumWidth;
        ideal += c.idealWidth;
    }
    std::vector<int> widths;
    widths.reserve(columns.size());
    if (available >= ideal) {
        for (const ProcessColumn& c : columns) widths.push_back(c.idealWidth);
        if (!widths.empty()) widths.front() += available - ideal;
    } else if (available > minimum && ideal > minimum) {
        const double share = static_cast<double>(available - minimum) / (ideal - minimum);
        int used = 0;
        for (const ProcessColumn& c : columns) {
            widths.push_back(c.minimumWidth + static_cast<int>((c.idealWidth - c.minimumWidth) * share));
            used += widths.back();
        }
        if (!widths.empty()) widths.front() += available - used;
    } else {
        for (const ProcessColumn& c : columns) widths.push_back(c.minimumWidth);
    }
    return widths;
}

// The rows in the order the table keeps while the keyboard is in them: those shown before in
// their places, the processes that an unfold brings right under their app, and every other new
// row after all of them.
std::vector<ProcessRow> heldRows(const std::vector<std::string>& shown, std::vector<ProcessRow> rows,
                                 const std::set<std::string>& unfolded) {
    std::vector<std::string> listed;
    listed.reserve(rows.size());
    for (const ProcessRow& r : rows) listed.push_back(r.key());
    const std::unordered_set<std::string> before(shown.begin(), shown.end());
    std::vector<ProcessRow> held;
    held.reserve(rows.size());
    std::map<std::string, std::vector<ProcessRow>> under;  // an unfolded app's new processes
    for (const std::size_t i : rowpool::heldOrder(shown, listed)) {
        ProcessRow& r = rows[i];
        if (r.isChild && unfolded.count(r.appID) && !before.count(listed[i])) {
            under[r.appID].push_back(std::move(r));
        } else {
            held.push_back(std::move(r));
        }
    }
    if (under.empty()) return held;
    std::vector<ProcessRow> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        const std::string appID = held[i].appID;
        out.push_back(std::move(held[i]));
        // After the app's row and the processes already under it.
        const bool blockEnds = i + 1 == held.size() || !held[i + 1].isChild || held[i + 1].appID != appID;
        if (const auto found = under.find(appID); blockEnds && found != under.end()) {
            for (ProcessRow& child : found->second) out.push_back(std::move(child));
            under.erase(found);
        }
    }
    return out;
}

}  // namespace

// A column's header as the pointer, the keyboard and assistive technology reach it: laid over its
// title, read as the table's header of the column, named by the title and saying the order while
// its column leads the sort. A click, and Space, Return and Enter while it has the focus, sort by
// its column. The header draws it.
class ColumnHeaderKey final : public QWidget, public AccessibleContent {
public:
    ColumnHeaderKey(ProcessTableHeader* header, QTableView* table, int column)
        : QWidget(header), header_(header), table_(table), column_(column) {
        installDesignAccessibility();
        setFocusPolicy(Qt::TabFocus);
        readAsColumnHeader(this, column);
    }
    int column() const { return column_; }
    QAccessible::Role accessibleRole() const override { return QAccessible::ColumnHeader; }
    QWidget* accessibleParent() const override { return table_; }
    bool pressAccessibly() override {
        emit header_->sectionClicked(column_);
        return true;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool activates = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
        if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            pressAccessibly();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        if (click) pressAccessibly();
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        header_->viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        header_->viewport()->update();
    }

private:
    ProcessTableHeader* header_;
    QTableView* table_;
    int column_;
    bool pressed_ = false;
};

// ---- ProcessTableHeader -------------------------------------------------------------------------

ProcessTableHeader::ProcessTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    installDesignAccessibility();
    // As wide as the rows below it, whatever its columns add up to; as high as one line of titles.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(kHeaderHeight);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(10);
    // The titles sit on the table's own background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void ProcessTableHeader::setKeys(QTableView* table, int count) {
    while (static_cast<int>(keys_.size()) < count) {
        keys_.push_back(new ColumnHeaderKey(this, table, static_cast<int>(keys_.size())));
    }
    placeKeys();
}

void ProcessTableHeader::setIndicator(int section, bool ascending) {
    if (section == section_ && ascending == ascending_) return;
    section_ = section;
    ascending_ = ascending;
    viewport()->update();
    placeKeys();
    for (ColumnHeaderKey* key : keys_) {
        const bool sorted = key->column() == section_;
        const QString order = !sorted     ? QString()
                              : ascending_ ? QStringLiteral("Sorted ascending")
                                           : QStringLiteral("Sorted descending");
        updateAccessibleDescription(key, order);
        // Sorted by its own key: the header is read again, with its order.
        retellFocused(key);
    }
}

QWidget* ProcessTableHeader::key(int column) const {
    return column >= 0 && column < static_cast<int>(keys_.size()) ? keys_[static_cast<std::size_t>(column)] : nullptr;
}

void ProcessTableHeader::follow(int offset) {
    setOffset(offset);
    placeKeys();
}

void ProcessTableHeader::placeKeys() {
    for (ColumnHeaderKey* key : keys_) {
        const int column = key->column();
        const Title t = title(column);
        updateAccessibleName(key, t.text);
        key->setGeometry(t.box.toAlignedRect().translated(viewport()->pos()));
        key->setVisible(column < count() && !isSectionHidden(column));
    }
}

void ProcessTableHeader::resizeEvent(QResizeEvent* event) {
    QHeaderView::resizeEvent(event);
    placeKeys();
}

void ProcessTableHeader::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) continue;
        const QRect rect(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
        if (rect.right() < 0 || rect.left() > viewport()->width()) continue;
        paintSection(&p, rect, logical);
    }
    p.setPen(QPen(opaqueOver(Theme::hairline(this), Theme::panel(this)), 1));
    p.drawLine(QPointF(0, viewport()->height() - 0.5), QPointF(viewport()->width(), viewport()->height() - 0.5));
    // The focused title is ringed over the hairline, which would cut the ring's lower edge.
    for (const ColumnHeaderKey* key : keys_) {
        if (!showsFocusRing(key)) continue;
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRingInside(p, title(key->column()).box, 5, this);
    }
}

ProcessTableHeader::Title ProcessTableHeader::title(int logical) const {
    Title t;
    t.text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
    const auto alignment = model() ? model()->headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>()
                                   : Qt::Alignment();
    const bool trailing = alignment & Qt::AlignRight;
    t.sorted = logical == section_;
    t.font = headerFont(t.sorted);
    const QRectF section(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
    const QRectF inner = section.adjusted(kHeaderPadding, 0, -kHeaderPadding, 0);
    const double chevron = t.sorted ? Symbols::boxForFontSize(8) : 0;
    const double gap = t.sorted ? 4 : 0;
    const double textWidth =
        std::min(QFontMetricsF(t.font).horizontalAdvance(t.text), std::max(0.0, inner.width() - chevron - gap));
    const double textLeft = trailing ? inner.right() - textWidth : inner.left();
    t.textRect = QRectF(textLeft, inner.top(), textWidth, inner.height());
    const double x = trailing ? textLeft - gap - chevron : textLeft + textWidth + gap;
    t.chevronRect = QRectF(x, inner.center().y() - chevron / 2, chevron, chevron);
    const double left = trailing ? x : textLeft;
    t.box = QRectF(left - kHeaderPadding, section.top(), textWidth + gap + chevron + 2 * kHeaderPadding, section.height()) &
            section;
    return t;
}

void ProcessTableHeader::paintSection(QPainter* p, const QRect& rect, int logical) const {
    if (!model()) return;
    p->save();
    p->setClipRect(rect);
    const Title t = title(logical);
    p->setFont(t.font);
    p->setPen(Theme::foreground(this, t.sorted ? Hierarchy::primary : Hierarchy::secondary));
    p->drawText(t.textRect, Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetricsF(t.font).elidedText(t.text, Qt::ElideRight, t.textRect.width()));
    if (t.sorted) {
        Symbols::paint(*p, ascending_ ? "chevron.up" : "chevron.down", t.chevronRect,
                       Theme::foreground(this, Hierarchy::secondary));
    }
    p->restore();
}

// ---- ProcessTableView ---------------------------------------------------------------------------

ProcessTableView::ProcessTableView(ProcessTable& table) : QTableView(&table), table_(table) {
    // The rows change at every scan: read through the table interface that follows them.
    readTableAccessibly(this, table.header());
    // The titles are drawn above the view (ProcessTableHeader), where Tab meets them before the
    // rows; the view's own header keeps the columns' places, unseen.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(10);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table in one step; the arrows move within it.
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setItemDelegate(new TableCellDelegate(this));
    // The host's panel shows through between and behind the rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

std::optional<int> ProcessTableView::chevronRowAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != 0) return std::nullopt;
    const QVariant value = index.data(TableCells::cellRole);
    if (!value.canConvert<TableCell>()) return std::nullopt;
    const TableCell cell = value.value<TableCell>();
    if (cell.kind != TableCell::Kind::name || cell.child || cell.disclosure == Disclosure::none) return std::nullopt;
    if (!TableCells::disclosureRect(visualRect(index)).contains(point)) return std::nullopt;
    return index.row();
}

void ProcessTableView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
            // They unfold and fold, and never move to another cell: rows are chosen whole, and a
            // screen reader on one cell would read it alone. Left on a process row goes to its
            // app's row, as a tree goes to the parent.
            if (event->key() == Qt::Key_Left && table_.chooseAppOfProcessRow()) {
                event->accept();
                return;
            }
            table_.setExpanded(event->key() == Qt::Key_Right);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            table_.inspectCurrentRow();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            // The focus and the selection move together, the row told as the focus: the first
            // Down from the row the keyboard came in on goes on to the next, as from any other.
            QTableView::keyPressEvent(event);
            event->accept();
            // At the first or last row nothing moves: the row the keyboard is on is chosen there,
            // told as a move to it would be (the current cell did not change, so the view tells
            // nothing).
            const QModelIndex current = currentIndex();
            if (current.isValid() && !selectionModel()->isRowSelected(current.row(), current.parent())) {
                selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QAccessibleEvent focus(this, QAccessible::Focus);
                announceCell(this, current, focus);
            }
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void ProcessTableView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = currentIndex();
        if (!current.isValid()) return;
        const QRect row = visualRect(current);
        table_.openContextMenu(current.row(), viewport()->mapToGlobal(QPoint(row.left() + 24, row.bottom())), true);
        return;
    }
    // From a click, the point is the viewport's.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) table_.openContextMenu(index.row(), viewport()->mapToGlobal(event->pos()));
}

// The chevron is a button of its own: pressing it neither selects the row nor counts towards
// a double click.
void ProcessTableView::mousePressEvent(QMouseEvent* event) {
    // A secondary click opens the row's menu (whose first entry inspects) without selecting it.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (const auto row = chevronRowAt(event->position().toPoint())) {
            pressedChevron_ = row;
            event->accept();
            return;
        }
    }
    pressedChevron_.reset();
    QTableView::mousePressEvent(event);
}

void ProcessTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedChevron_) {
        const auto pressed = std::exchange(pressedChevron_, std::nullopt);
        if (chevronRowAt(event->position().toPoint()) == pressed) {
            if (const ProcessRow* row = table_.model()->rowAt(*pressed)) table_.toggle(row->appID);
        }
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void ProcessTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto row = chevronRowAt(event->position().toPoint())) {
            pressedChevron_ = row;  // a second click on the chevron
            event->accept();
            return;
        }
    }
    QTableView::mouseDoubleClickEvent(event);
}

void ProcessTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    QPainter p(viewport());
    const auto& key = table_.contextMenuRow();
    if (const int row = key ? table_.model()->rowOf(*key) : -1; row >= 0) {
        const QRect first = visualRect(table_.model()->index(row, 0));
        const QRectF outline = QRectF(0, first.top(), viewport()->width(), first.height()).adjusted(1, 1, -1, -1);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::accent(this), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outline, 4, 4);
    }
    if (!showsFocusRing(this)) return;
    // Keyboard focus rings the current row (the whole view before there is one); on a selected
    // row, filled with the accent, the ring takes the selected text's colour and lies inside the
    // fill, which edges it on both sides: at the row's edge it would run into a light table.
    const QModelIndex current = currentIndex();
    const QRect first = current.isValid() ? visualRect(current.siblingAtColumn(0)) : QRect();
    if (first.isValid() && first.intersects(viewport()->rect())) {
        const bool selected = selectionModel() && selectionModel()->isRowSelected(current.row(), current.parent());
        const double inset = selected ? kFocusRingWidth : 0;
        const QRectF row = QRectF(0, first.top(), viewport()->width(), first.height()).adjusted(inset, inset, -inset, -inset);
        const QColor ink = selected ? palette().color(QPalette::HighlightedText) : Theme::accent(this);
        paintFocusRingInside(p, row, 5 - inset, ink);
    } else {
        paintFocusRingInside(p, QRectF(viewport()->rect()), 5, this);
    }
}

void ProcessTableView::focusInEvent(QFocusEvent* event) {
    untold_ = true;
    QTableView::focusInEvent(event);
    untold_ = false;
    viewport()->update();
}

void ProcessTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void ProcessTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Qt's table tells every new current cell as the focus, wherever the keyboard is (a scan that
    // brings the selected row back moves it while the keyboard is in the inspector): told here
    // through the one gate instead. The row Qt makes current as the focus arrives is not told
    // apart: the table's own focus names it at once, one focus for one key. Nor is the row Qt
    // makes current as a scan removes the one the keyboard was on: the table tells where the
    // keyboard went.
    QAbstractItemView::currentChanged(current, previous);
    if (!untold_ && current.isValid()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        announceCell(this, current, focus);
    }
    // The ring spans the row, beyond the cells Qt repaints for a new current one.
    if (hasFocus()) viewport()->update();
}

void ProcessTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    table_.layoutColumns();
    table_.placeOverlay();
}

// ---- ProcessTable -------------------------------------------------------------------------------

ProcessTable::ProcessTable(const ScreenContext& context, HeltorTab mode, QWidget* parent)
    : QWidget(parent),
      processes_(context.processes),
      screenSelection_(context.selection),
      actions_(context.services),
      mode_(mode),
      sortOrder_{defaultSortKey(mode)},
      model_(new ProcessTableModel(mode, this)),
      header_(new ProcessTableHeader(this)),
      view_(new ProcessTableView(*this)),
      confirmation_(AppActionConfirmation::of(this, actions_)),
      spinner_(new Spinner(16, this)),
      empty_(new EmptyState("magnifyingglass", QStringLiteral("No matching apps"), QString(), this)),
      inspected_(screenSelection_.inspectedAppID()) {
    setObjectName(QStringLiteral("ProcessTable"));
    view_->setModel(model_);
    header_->setModel(model_);
    header_->setKeys(view_, model_->columnCount());
    view_->setAccessibleName(QStringLiteral("Apps"));
    spinner_->setAccessibleName(QStringLiteral("Reading processes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(view_, 1);
    orderChildrenAsLaidOut(this);
    applyRowColours();

    connect(header_, &QHeaderView::sectionClicked, this, &ProcessTable::sortByColumn);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, header_, &ProcessTableHeader::follow);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ProcessTable::selectionChanged);
    connect(view_, &QAbstractItemView::doubleClicked, this, &ProcessTable::doubleClicked);
    connect(&processes_, &Processes::snapshotChanged, this, &ProcessTable::refresh);
    connect(&screenSelection_, &Selection::searchTextChanged, this, &ProcessTable::refresh);
    connect(&screenSelection_, &Selection::inspectedAppIDChanged, this, &ProcessTable::inspectedAppChanged);

    const auto columns = model_->columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].field == sortOrder_.front().field) {
            header_->setIndicator(static_cast<int>(i), false);
        }
    }
    refresh();
}

ProcessTable::~ProcessTable() = default;

void ProcessTable::refresh() { derive(Order::held); }

bool ProcessTable::keyboardInRows() const { return view_->window()->focusWidget() == view_; }

void ProcessTable::derive(Order order, const std::set<std::string>& unfolded) {
    const auto& groups = processes_.appGroups();
    std::vector<ProcessRow> rows =
        buildProcessRows({groups, screenSelection_.searchText(), sortOrder_, expanded_, names_, disk_});
    std::vector<std::string> shown;
    shown.reserve(model_->rows().size());
    for (const ProcessRow& r : model_->rows()) shown.push_back(r.key());
    bool unsorted = false;
    if (order == Order::held && keyboardInRows()) {
        std::vector<std::string> figures;
        figures.reserve(rows.size());
        for (const ProcessRow& r : rows) figures.push_back(r.key());
        rows = heldRows(shown, std::move(rows), unfolded);
        for (std::size_t i = 0; i < rows.size() && !unsorted; ++i) unsorted = rows[i].key() != figures[i];
    }
    unsorted_ = unsorted;
    if (unsorted_ && !focusWatch_) {
        focusWatch_ = rowpool::watchFocus([this] {
            if (unsorted_ && !keyboardInRows()) derive(Order::figures);
        });
    }

    // The row the keyboard is on: should it go, the view moves it to the row that takes its place,
    // else the one before it (as a single-selection view does), told once the rows are in.
    const QModelIndex current = view_->currentIndex();
    const ProcessRow* on = current.isValid() ? model_->rowAt(current.row()) : nullptr;
    const std::optional<std::string> onKey = on ? std::optional(on->key()) : std::nullopt;

    const auto& snapshot = processes_.snapshot();
    const ProcessCellContext context{mode_, barScales(groups), snapshot.hasNetworkAttribution, snapshot.hasGPUAttribution};
    applying_ = true;
    view_->untold_ = true;
    model_->setRows(std::move(rows), context, processes_.sharedAppGroups());
    restoreSelection();
    view_->untold_ = false;
    applying_ = false;
    // Told once, where the keyboard went; behind a dialog, as the window comes back.
    if (onKey && model_->rowOf(*onKey) < 0 && view_->currentIndex().isValid()) {
        QAccessibleEvent focus(view_, QAccessible::Focus);
        announceCell(view_, view_->currentIndex(), focus);
    }
    updateOverlay();
}

void ProcessTable::restoreSelection() {
    QItemSelectionModel* selection = view_->selectionModel();
    const int row = selection_ ? model_->rowOf(*selection_) : -1;
    const QModelIndexList selected = selection->selectedRows();
    if (row < 0) {
        // The selected row is not shown now (filtered out, or its process has gone): nothing is
        // highlighted, and the selection comes back with the row.
        if (!selected.isEmpty()) selection->clearSelection();
        return;
    }
    if (selected.size() == 1 && selected.front().row() == row) return;
    const QModelIndex index = model_->index(row, 0);
    // The row comes back where the keyboard is not; where it is in the rows, it stays where the
    // user put it.
    if (keyboardInRows()) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void ProcessTable::selectionChanged() {
    if (applying_) return;
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        // A selection of nothing leaves the inspector as it is.
        selection_.reset();
        return;
    }
    const ProcessRow* row = model_->rowAt(selected.front().row());
    if (!row) return;
    selection_ = row->key();
    screenSelection_.setInspectedAppID(row->appID, /*followsSelection=*/true);
}

void ProcessTable::inspectedAppChanged() {
    const std::optional<std::string> shown = std::exchange(inspected_, screenSelection_.inspectedAppID());
    if (inspected_) return;
    // The inspector was closed: the keyboard comes back to the app it showed.
    selection_.reset();
    applying_ = true;
    view_->selectionModel()->clearSelection();
    const QModelIndex current = view_->currentIndex();
    const ProcessRow* on = current.isValid() ? model_->rowAt(current.row()) : nullptr;
    if (const int row = shown ? model_->rowOf("app:" + *shown) : -1; row >= 0 && (!on || on->appID != *shown)) {
        view_->selectionModel()->setCurrentIndex(model_->index(row, current.isValid() ? current.column() : 0),
                                                 QItemSelectionModel::NoUpdate);
    }
    applying_ = false;
}

bool ProcessTable::chooseAppOfProcessRow() {
    const QModelIndex current = view_->currentIndex();
    const ProcessRow* on = current.isValid() ? model_->rowAt(current.row()) : nullptr;
    const int app = on && on->isChild ? model_->rowOf("app:" + on->appID) : -1;
    if (app < 0) return false;
    view_->selectionModel()->setCurrentIndex(model_->index(app, current.column()),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void ProcessTable::sortByColumn(int column) {
    const auto& columns = model_->columns();
    if (column < 0 || column >= static_cast<int>(columns.size())) return;
    const ProcessField field = columns[static_cast<std::size_t>(column)].field;
    if (sortOrder_.front().field == field) {
        sortOrder_.front().ascending = !sortOrder_.front().ascending;
    } else {
        std::erase_if(sortOrder_, [&](const SortKey& k) { return k.field == field; });
        sortOrder_.insert(sortOrder_.begin(), SortKey{field, true});
    }
    header_->setIndicator(column, sortOrder_.front().ascending);
    derive(Order::figures);
}

void ProcessTable::inspectCurrentRow() {
    const QModelIndex current = view_->currentIndex();
    const ProcessRow* row = current.isValid() ? model_->rowAt(current.row()) : nullptr;
    if (!row) return;
    const std::string appID = row->appID;
    if (!view_->selectionModel()->isRowSelected(current.row(), current.parent())) {
        view_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Asked for, as from a tile: the inspector takes the keyboard and a screen reader says its app.
    screenSelection_.setInspectedAppID(appID);
}

void ProcessTable::toggle(const std::string& appID) {
    std::set<std::string> next = expanded_;
    if (!next.erase(appID)) next.insert(appID);
    fold(std::move(next));
}

bool ProcessTable::setExpanded(bool expand) {
    // The row the keyboard is on, which a reader last said: closing the inspector leaves it
    // current but unselected.
    const QModelIndex current = view_->currentIndex();
    const ProcessRow* on = current.isValid() ? model_->rowAt(current.row()) : nullptr;
    auto next = heltor::setExpanded(rows(), on ? std::optional(on->key()) : selection_, expanded_, expand);
    if (!next) return false;
    if (*next != expanded_) fold(std::move(*next));
    return true;
}

void ProcessTable::fold(std::set<std::string> expanded) {
    // The app rows whose fold changes, as they are drawn before and after.
    std::vector<std::string> changed;
    std::set_symmetric_difference(expanded_.begin(), expanded_.end(), expanded.begin(), expanded.end(),
                                  std::back_inserter(changed));
    const auto disclosure = [this](const std::string& appID) {
        const int row = model_->rowOf("app:" + appID);
        const QVariant cell = row < 0 ? QVariant() : model_->index(row, 0).data(TableCells::cellRole);
        return cell.canConvert<TableCell>() ? cell.value<TableCell>().disclosure : Disclosure::none;
    };
    std::vector<Disclosure> before;
    for (const std::string& appID : changed) before.push_back(disclosure(appID));
    std::set<std::string> unfolded;
    for (const std::string& appID : changed) {
        if (expanded.count(appID)) unfolded.insert(appID);
    }
    expanded_ = std::move(expanded);
    derive(Order::held, unfolded);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const Disclosure now = disclosure(changed[i]);
        if (now == before[i] || now == Disclosure::none) continue;
        // Told on the row's name, the cell that folds.
        const int row = model_->rowOf("app:" + changed[i]);
        const QModelIndex cell = model_->index(row, 0);
        QAccessible::State state;
        state.expanded = true;
        state.collapsed = true;
        QAccessibleStateChangeEvent event(view_, state);
        announceCell(view_, cell, event);
        // The name's hint turned too ("Expand …", "Collapse …"): told as well.
        QAccessibleEvent hint(view_, QAccessible::DescriptionChanged);
        announceCell(view_, cell, hint);
        // Neither reaches a screen reader through Qt 6.4's bridge: the row the keyboard is on is
        // handed over anew, read with its new state.
        if (view_->currentIndex().row() == row) retellCell(view_, view_->currentIndex());
    }
}

void ProcessTable::doubleClicked(const QModelIndex& index) {
    if (const ProcessRow* row = model_->rowAt(index.row())) toggle(row->appID);
}

QMenu* ProcessTable::openContextMenu(int row, const QPoint& globalPosition, bool byKey) {
    const ProcessRow* shown = model_->rowAt(row);
    if (!shown) return nullptr;
    // Everything the entries act on is taken now, from the scan on screen.
    const auto& groups = processes_.appGroups();
    const auto app = std::find_if(groups.begin(), groups.end(), [&](const AppGroup& g) { return g.id == shown->appID; });
    const auto canQuit = canQuit_ ? canQuit_ : [this](const AppGroup& g) { return actions_.canQuit(g); };
    const auto entries = processMenuEntries(*shown, app == groups.end() ? nullptr : &*app,
                                            expanded_.count(shown->appID) > 0, canQuit);
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(PlainText::shown(shown->name));
    for (const ProcessMenuEntry& entry : entries) {
        if (entry.kind == ProcessMenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString());
        PlainText::setText(action, entry.text);
        connect(action, &QAction::triggered, this, [this, entry] {
            switch (entry.kind) {
                case ProcessMenuEntry::Kind::inspect: screenSelection_.setInspectedAppID(entry.value); break;
                case ProcessMenuEntry::Kind::toggle: toggle(entry.value); break;
                case ProcessMenuEntry::Kind::reveal:
                    if (reveal_) {
                        reveal_(entry.value);
                    } else {
                        showInFiles(view_, entry.value);
                    }
                    break;
                case ProcessMenuEntry::Kind::copy:
                    QGuiApplication::clipboard()->setText(QString::fromStdString(entry.value));
                    tellResult(view_, QStringLiteral("Copied"));
                    break;
                case ProcessMenuEntry::Kind::action: confirmation_->setPendingAction(entry.action); break;
                case ProcessMenuEntry::Kind::separator: break;
            }
        });
    }
    menu_ = menu;
    menuRow_ = shown->key();
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (menu_ != menu) return;
        menuRow_.reset();
        view_->viewport()->update();
    });
    view_->viewport()->update();
    popUpMenu(menu, globalPosition, byKey);
    return menu;
}

const std::optional<AppAction>& ProcessTable::pendingAction() const { return confirmation_->pendingAction(); }

void ProcessTable::updateOverlay() {
    const bool scanned = processes_.snapshot().timestamp != Date::distantPast();
    spinner_->setVisible(!scanned);
    const bool empty = scanned && model_->rowCount() == 0;
    if (empty) {
        empty_->messageLabel()->setText(QStringLiteral("Nothing running matches “") +
                                        QString::fromStdString(screenSelection_.searchText()) + QStringLiteral("”."));
    }
    empty_->setVisible(empty);
    placeOverlay();
}

void ProcessTable::placeOverlay() {
    // Centred over the rows, under the header.
    const QRect area = view_->geometry();
    const QSize spin = spinner_->sizeHint();
    spinner_->setGeometry(QRect(area.center() - QPoint(spin.width() / 2, spin.height() / 2), spin));
    const int width = std::min(area.width(), std::max(empty_->sizeHint().width(), 420));
    const int height = std::min(area.height(), std::max(empty_->hasHeightForWidth() ? empty_->heightForWidth(width)
                                                                                     : empty_->sizeHint().height(), 0));
    empty_->setGeometry(QRect(area.center().x() - width / 2, area.center().y() - height / 2, width, height));
    spinner_->raise();
    empty_->raise();
}

void ProcessTable::layoutColumns() {
    // The titles' widths follow the desktop's font; the widths set beside the columns are its least.
    std::vector<ProcessColumn> columns = model_->columns();
    for (ProcessColumn& c : columns) {
        c.minimumWidth = std::max(c.minimumWidth, headerWidth(QString::fromUtf8(c.title)));
        c.idealWidth = std::max(c.idealWidth, c.minimumWidth);
    }
    const auto widths = columnWidths(columns, view_->viewport()->width());
    for (QHeaderView* header : {view_->horizontalHeader(), static_cast<QHeaderView*>(header_)}) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (header->sectionSize(static_cast<int>(i)) != widths[i]) header->resizeSection(static_cast<int>(i), widths[i]);
        }
    }
    header_->follow(view_->horizontalScrollBar()->value());
}

void ProcessTable::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyRowColours();
}

void ProcessTable::applyRowColours() {
    // Rows on the host's panel, every other one faintly shaded, in the appearance of the moment.
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    // The table lies on a panel: the shade is the opaque colour it gives there.
    palette.setColor(QPalette::AlternateBase,
                     opaqueOver(withOpacity(Theme::foreground(this, Hierarchy::primary), 0.035), Theme::panel(this)));
    view_->setPalette(palette);
}

void ProcessTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

}  // namespace heltor
