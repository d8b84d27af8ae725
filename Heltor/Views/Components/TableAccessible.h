#pragma once

class QAccessibleEvent;
class QHeaderView;
class QModelIndex;
class QTableView;
class QWidget;

namespace heltor {

// Makes assistive technology read a QTableView (or a subclass) through the table interface here
// instead of Qt's own. Qt's keeps each cell it has handed out under the child number it had then
// and moves them only on the change events it is sent while a screen reader listens, so a model
// that inserts, removes and reorders rows at every scan leaves cells that stand for other rows,
// or for rows that are gone (and asking for those logs "QAccessibleTable::child: Invalid index").
// Here a cell is read from the model when it is asked and goes with its row when the rows are
// re-sorted (a reader on it stays on it): the table always gives exactly the rows the view shows,
// a cell whose row has gone is no cell, and a child number beyond them is simply no child.
// Children are laid out as Qt's are, the column headers first and a row header before each row,
// so the view's own focus and selection events name the right cell.
//
// A row whose first cell is a name that folds and unfolds reads as expandable in that cell,
// expanded while unfolded. `columnHeader` is the header drawn for the columns where it is not
// the view's own.
void readTableAccessibly(QTableView* view, QHeaderView* columnHeader = nullptr);

// Makes `widget`, drawn over the title of `column` in the header named to readTableAccessibly,
// the column's header in the table as assistive technology reads it (a stop the keyboard
// reaches); the widget's element lists the table as its parent (AccessibleContent).
void readAsColumnHeader(QWidget* widget, int column);

// Tells assistive technology of a cell as the table reads it: `event` is sent for the cell at
// `index`, e.g. the focus on a cell the view did not move to (through announceFocus, so only while
// the keyboard is on the table), or a row folded or unfolded.
void announceCell(QTableView* view, const QModelIndex& index, QAccessibleEvent& event);

// The cell at `index`, the view's current one while the view has the focus, changed by the user's
// key (a row folded): handed to assistive technology anew with the focus, as retellFocused does
// for a control.
void retellCell(QTableView* view, const QModelIndex& index);

}  // namespace heltor
