#pragma once
#include <QFont>
#include <QStyledItemDelegate>

#include "Heltor/Views/Presenters/TableCell.h"

class QPainter;
class QWidget;

namespace heltor {

namespace TableCells {

// Figures: 12 points for app rows, 11.5 for process rows, with digits of one width.
QFont figureFont(bool child);

// Draws the cell's content into `rect` (selection and row backgrounds are the view's). Text on a
// selected row takes the palette's highlighted-text colour.
void paint(QPainter& painter, const QRectF& rect, const TableCell& cell, const QWidget* widget, bool selected = false);

// Where the chevron of an app row's name cell takes clicks.
QRectF disclosureRect(const QRectF& rect);

// The room the cell's content needs.
QSizeF sizeHint(const TableCell& cell);

}  // namespace TableCells

// Paints TableCell values for a view; a click on a chevron is reported instead of selecting.
class TableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void disclosureClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace heltor
