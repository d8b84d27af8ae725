#pragma once
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Components/ProcessTableModel.h"
#include "Shared/NameOrder.h"


namespace heltor {

class AppActionConfirmation;
class ColumnHeaderKey;
class Processes;
class Selection;
class EmptyState;
class ProcessTable;
class Spinner;

// The column titles above the rows on the table's own background, the first sort key's column
// marked with a small chevron, a hairline under them. Each title is a stop of its own for the
// keyboard, before the rows, named by the title and saying the order where the sort leads with
// it: Space, Return or Enter on it sorts as a click does. Assistive technology reads the stops
// as the table's column headers; the strip itself is only drawn.
class ProcessTableHeader final : public QHeaderView {
    Q_OBJECT
public:
    explicit ProcessTableHeader(QWidget* parent);
    // Makes the stops of the model's columns, read as the headers of `table`.
    void setKeys(QTableView* table, int count);
    void setIndicator(int section, bool ascending);
    // Scrolls sideways with the rows.
    void follow(int offset);
    // Puts the stops over their titles, after the sections moved or were resized.
    void placeKeys();
    // The stop of a column, for tests.
    QWidget* key(int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

private:
    // Where a column's title is drawn, in the viewport: its text, the sort mark and the box around
    // both that its stop covers.
    struct Title {
        QString text;
        QFont font;
        bool sorted = false;
        QRectF textRect;
        QRectF chevronRect;
        QRectF box;
    };
    Title title(int logical) const;

    std::vector<ColumnHeaderKey*> keys_;
    int section_ = -1;
    bool ascending_ = false;
};

// The table's view: rows of TableCell values, a chevron on app rows that folds and unfolds
// them, the arrow keys that move the focus and the selection together (Up, Down) and fold (Left,
// Right), Return that takes the keyboard into the row's inspector, the focus ring on the current
// row.
class ProcessTableView final : public QTableView {
    Q_OBJECT
public:
    explicit ProcessTableView(ProcessTable& table);

    // The chevron of the app row at a point in the viewport; none elsewhere.
    std::optional<int> chevronRowAt(const QPoint& point) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A secondary click opens the menu of the row under it; the Menu key or Shift+F10 that of the
    // row the keyboard is on.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class ProcessTable;
    ProcessTable& table_;
    std::optional<int> pressedChevron_;
    // Set while a new current cell is not told apart: the table takes the focus (its focus names
    // the cell), or the table merges a scan (and tells what became of the focus itself).
    bool untold_ = false;
};

// The app and process table under a metric tab: every app of the latest scan as a row that
// unfolds into its processes, the tab's figures as columns, filtered by the main window's
// search, sorted by the column headers. Selecting a row opens the app inspector beside it;
// Return on a row takes the keyboard into it; closing the inspector clears the selection and
// makes the app it showed the current row. Rows are derived afresh from the hub at each scan
// and merged into the view, so a scan keeps the selection, the scroll position and an open menu.
//
// While the keyboard is in the rows (also behind a dialog opened from them), their order holds:
// each row shows its new figures in place, a row whose item has gone leaves (the keyboard then
// goes to the row that takes its place, else the one before it, told once) and new rows come
// after all the others, so Up and Down meet every row once. The rows take the order of their
// figures as the keyboard leaves them, or at once when the user sorts.
class ProcessTable final : public QWidget {
    Q_OBJECT
public:
    ProcessTable(const ScreenContext& context, HeltorTab mode, QWidget* parent = nullptr);
    ~ProcessTable() override;

    HeltorTab mode() const { return mode_; }
    const std::vector<ProcessRow>& rows() const { return model_->rows(); }
    ProcessTableModel* model() const { return model_; }
    ProcessTableView* view() const { return view_; }
    ProcessTableHeader* header() const { return header_; }

    const std::vector<SortKey>& sortOrder() const { return sortOrder_; }
    // A column's header was clicked: its field becomes the first key (ascending), or the first
    // key turns around; earlier keys stay behind it.
    void sortByColumn(int column);

    const std::set<std::string>& expanded() const { return expanded_; }
    void toggle(const std::string& appID);
    // The Right (true) and Left arrow keys, on the row the keyboard is on (else the selected one);
    // false when the key is not the table's to handle.
    bool setExpanded(bool expand);
    // Left on a process row: its app's row becomes the current and selected one. False on any
    // other row.
    bool chooseAppOfProcessRow();

    // The identity (ProcessRow::key) of the selected row.
    const std::optional<std::string>& selection() const { return selection_; }

    // Opens the menu of a row at a point on the screen; none for a row not shown. Opened by a key,
    // it is on its first entry (popUpMenu).
    QMenu* openContextMenu(int row, const QPoint& globalPosition, bool byKey = false);
    QMenu* contextMenu() const { return menu_; }
    const std::optional<std::string>& contextMenuRow() const { return menuRow_; }

    // Quit and stop wait here for the user's confirmation, the table's own.
    AppActionConfirmation* confirmation() const { return confirmation_; }
    const std::optional<AppAction>& pendingAction() const;

    // The spinner before the first scan, the empty state when nothing matches.
    Spinner* spinner() const { return spinner_; }
    EmptyState* emptyState() const { return empty_; }

    // What "Show in Files" and the quit check go through (tests); the desktop's and the app
    // actions' by default.
    void setRevealer(std::function<void(const std::string& file)> reveal) { reveal_ = std::move(reveal); }
    void setQuitCheck(std::function<bool(const AppGroup&)> canQuit) { canQuit_ = std::move(canQuit); }

    // Derives the rows from the hub and merges them into the view (in the order held while the
    // keyboard is in the rows).
    void refresh();
    // Return on a row: the row chosen, and its app asked for in the inspector, which takes the
    // keyboard.
    void inspectCurrentRow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ProcessTableView;
    enum class Order { held, figures };
    // Derives the rows and merges them into the view: in the order of their figures, or, while the
    // keyboard is in the rows, in the order they hold, the processes of the apps in `unfolded`
    // under their app.
    void derive(Order order, const std::set<std::string>& unfolded = {});
    // Whether the keyboard is in the rows: the view is its window's focus widget.
    bool keyboardInRows() const;
    void applyRowColours();
    void selectionChanged();
    void inspectedAppChanged();
    void restoreSelection();
    void updateOverlay();
    void placeOverlay();
    void layoutColumns();
    void doubleClicked(const QModelIndex& index);
    // Unfolds the apps of `expanded` and folds the others, telling assistive technology of each
    // row that changed.
    void fold(std::set<std::string> expanded);

    const Processes& processes_;
    Selection& screenSelection_;
    AppActions actions_;
    HeltorTab mode_;
    std::vector<SortKey> sortOrder_;
    std::set<std::string> expanded_;
    std::optional<std::string> selection_;
    NameOrder names_{NameOrder::Digits::byValue};
    DiskReadability disk_ = DiskReadability::ofThisProgram();
    ProcessTableModel* model_;
    ProcessTableHeader* header_;
    ProcessTableView* view_;
    AppActionConfirmation* confirmation_;
    Spinner* spinner_;
    EmptyState* empty_;
    QPointer<QMenu> menu_;
    // The row whose menu is open, outlined while it is.
    std::optional<std::string> menuRow_;
    std::function<void(const std::string&)> reveal_;
    std::function<bool(const AppGroup&)> canQuit_;
    // The app the inspector shows, whose row becomes the current one when it closes.
    std::optional<std::string> inspected_;
    // Set while the table itself changes the rows or the selection, so the view's echo of that
    // change is not taken for the user's.
    bool applying_ = false;
    // The rows are shown in the order held for the keyboard, not their figures'.
    bool unsorted_ = false;
    // Made at the first order held: the rows take their figures' order as the keyboard leaves.
    std::unique_ptr<QObject> focusWatch_;
};

}  // namespace heltor
