#pragma once

class QTableView;

namespace heltor {

// Makes assistive technology read a QTableView (or a subclass) through the table interface here
// instead of Qt's own. Qt's keeps each cell it has handed out under the child number it had then
// and moves them only on the change events it is sent while a screen reader listens, so a model
// that inserts, removes and reorders rows at every scan leaves cells that stand for other rows,
// or for rows that are gone (and asking for those logs "QAccessibleTable::child: Invalid index").
// Here a cell is a place in the table, read from the model when it is asked: the table always
// gives exactly the rows the view shows, and a child number beyond them is simply no child.
// Children are laid out as Qt's are, the column headers first and a row header before each row,
// so the view's own focus and selection events name the right cell.
void readTableAccessibly(QTableView* view);

}  // namespace heltor
