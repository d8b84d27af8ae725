/*
 * Paints and measures one table cell, and gives that to a view through an item delegate. The
 * delegate reads a TableCell from the index under cellRole; an index without one gets the stock
 * QStyledItemDelegate behaviour. When painting, the style draws the panel first, then the cell's
 * rectangle is inset by the padding and handed to the name or the figure painter. Measuring adds
 * up the same constants and fonts as the painters, so a change to one layout must be made in the
 * other too. The chevron's rectangle likewise serves both drawing and click testing.
 */
#include "Heltor/Views/Design/TableCells.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

namespace {

// In points, and shared by painting and measuring. An app row's name starts 12 + 7 + 16 + 7 = 42
// points after the padding, a process row's name after the indent of 30.
constexpr double kPadding = 6;
constexpr double kBarFrame = 40;
constexpr double kBarHeight = 3;
constexpr double kBarGap = 8;
constexpr double kFigureMinimum = 56;
constexpr double kChevronWidth = 12;
constexpr double kChevronHeight = 16;
constexpr double kIconSide = 16;
constexpr double kNameGap = 7;
constexpr double kChildIndent = 30;

QFont nameFont(bool child) { return systemFont(child ? 12 : 12.5); }
QFont pidFont() { return withMonospacedDigits(systemFont(10.5)); }

// The level's number indexes the opacities, so it must stay within 0 to 2. A selected row starts
// from the highlighted-text colour because the ordinary foreground is meant for the unselected
// background.
QColor ink(const QWidget* widget, Hierarchy level, bool selected) {
    if (!selected) return Theme::foreground(widget, level);
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    constexpr double kOpacity[] = {1.0, 0.8, 0.6};
    return withOpacity(palette.color(QPalette::HighlightedText), kOpacity[static_cast<int>(level)]);
}

// Control characters are replaced before eliding, so the width is measured on the characters that
// are drawn. A box of negative width, from a column narrower than its padding, counts as 0.
void drawText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment) {
    p.setFont(font);
    p.setPen(color);
    // Names are outside text: control characters show as U+FFFD rather than act.
    const QString shown = QFontMetricsF(font).elidedText(PlainText::shown(text), Qt::ElideRight, std::max(0.0, box.width()));
    p.drawText(box, alignment | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void paintFigure(QPainter& p, const QRectF& inner, const TableCell& cell, const QWidget* widget, bool selected) {
    const QFont font = TableCells::figureFont(cell.child);
    const Hierarchy level = cell.child || cell.secondary ? Hierarchy::secondary : Hierarchy::primary;
    if (cell.kind == TableCell::Kind::figure) {
        drawText(p, inner, cell.text, font, ink(widget, level, selected), Qt::AlignRight);
        return;
    }
    // A bar cell: [bar in a 40-point frame] 8 points [text at least 56 wide], at the trailing edge.
    const double textWidth = std::max(kFigureMinimum, QFontMetricsF(font).horizontalAdvance(cell.text));
    // The box hugs the trailing edge and shrinks with the column. With an inner width of 120 and
    // text 40 wide it takes the minimum of 56, so it runs from 64 to 120 and the bar from 16 to
    // 56.
    const QRectF textBox(std::max(inner.left(), inner.right() - textWidth), inner.top(),
                         std::min(textWidth, inner.width()), inner.height());
    drawText(p, textBox, cell.text, font, ink(widget, level, selected), Qt::AlignRight);
    // Leaving after the text keeps figures without a bar in line with those that have one.
    if (cell.child || !cell.fraction) return;
    const QRectF frame(textBox.left() - kBarGap - kBarFrame, inner.center().y() - kBarHeight / 2, kBarFrame, kBarHeight);
    // A bar without room is left out whole rather than clipped: text at its minimum needs an inner
    // width of 56 + 8 + 40 = 104.
    if (frame.left() < inner.left()) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // On a selected row the tint would vanish into the highlight: the bar takes the text's colour.
    const QColor selectedInk = ink(widget, Hierarchy::primary, true);
    p.setBrush(selected ? withOpacity(selectedInk, 0.3) : Theme::track(widget));
    p.drawRoundedRect(frame, kBarHeight / 2, kBarHeight / 2);
    const double fill = Meter::fillWidth(*cell.fraction, frame.width());
    if (fill > 0) {
        p.setBrush(selected ? selectedInk : cell.tint);
        p.drawRoundedRect(QRectF(frame.topLeft(), QSizeF(fill, frame.height())), kBarHeight / 2, kBarHeight / 2);
    }
}

void paintName(QPainter& p, const QRectF& inner, const TableCell& cell, const QWidget* widget, bool selected) {
    double x = inner.left();
    if (cell.child) {
        x += kChildIndent;
        QString pid;
        double pidWidth = 0;
        if (cell.pid) {
            pid = QString::number(*cell.pid);
            pidWidth = QFontMetricsF(pidFont()).horizontalAdvance(pid);
        }
        const QFont font = nameFont(true);
        // Room for the process number is set aside first, so a long name is elided before the
        // number is. With an inner width of 200 and a number 30 wide, the name gets 200 - 30 - 37
        // = 133.
        const double nameRoom = std::max(0.0, inner.right() - x - (cell.pid ? pidWidth + kNameGap : 0));
        // The number follows the drawn name, not the room for it: a name 50 wide puts the number
        // at 30 + 50 + 7 = 87.
        const double nameWidth = std::min(nameRoom, QFontMetricsF(font).horizontalAdvance(cell.text));
        drawText(p, QRectF(x, inner.top(), nameRoom, inner.height()), cell.text, font,
                 ink(widget, Hierarchy::secondary, selected), Qt::AlignLeft);
        if (cell.pid) {
            const double pidX = x + nameWidth + kNameGap;
            drawText(p, QRectF(pidX, inner.top(), std::max(0.0, inner.right() - pidX), inner.height()), pid, pidFont(),
                     ink(widget, Hierarchy::tertiary, selected), Qt::AlignLeft);
        }
        return;
    }
    if (cell.disclosure != Disclosure::none) {
        // The padding is added back because disclosureRect expects the whole cell, as the click
        // test passes it. Handing it the inset rectangle would draw the chevron 6 points beside
        // the place that takes clicks.
        const QRectF frame = TableCells::disclosureRect(inner.adjusted(-kPadding, 0, kPadding, 0));
        const double side = Symbols::boxForFontSize(9);
        const QRectF box(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        // Turned a quarter to point down when unfolded.
        Symbols::paint(p, cell.disclosure == Disclosure::expanded ? "chevron.down" : "chevron.right", box,
                       ink(widget, Hierarchy::secondary, selected));
    }
    // The chevron's room is kept even in rows without one, so icons and names line up down the
    // column.
    x += kChevronWidth + kNameGap;
    const QRectF icon(x, inner.center().y() - kIconSide / 2, kIconSide, kIconSide);
    if (cell.paintIcon) {
        // Whatever pen, clip or transform the callback sets must not reach the name drawn after
        // it.
        p.save();
        cell.paintIcon(p, icon);
        p.restore();
    } else {
        // The inset is a fraction of the icon's side: 0.125 takes 2 points off each edge and
        // leaves a symbol of 12.
        const double inset = kIconSide * cell.iconInset;
        Symbols::paint(p, cell.iconSymbol, icon.adjusted(inset, inset, -inset, -inset), ink(widget, Hierarchy::secondary, selected));
    }
    x += kIconSide + kNameGap;
    drawText(p, QRectF(x, inner.top(), std::max(0.0, inner.right() - x), inner.height()), cell.text, nameFont(false),
             ink(widget, Hierarchy::primary, selected), Qt::AlignLeft);
}

}  // namespace

namespace TableCells {

QFont figureFont(bool child) { return withMonospacedDigits(systemFont(child ? 11.5 : 12)); }

// Centred vertically, after the padding: a cell at the origin, 24 high, gives x from 6 to 18 and y
// from 4 to 20.
QRectF disclosureRect(const QRectF& rect) {
    return {rect.left() + kPadding, rect.center().y() - kChevronHeight / 2, kChevronWidth, kChevronHeight};
}

void paint(QPainter& painter, const QRectF& rect, const TableCell& cell, const QWidget* widget, bool selected) {
    painter.save();
    const QRectF inner = rect.adjusted(kPadding, 0, -kPadding, 0);
    // Intersecting keeps the clip the view may have set; replacing it could let a partly scrolled
    // cell draw outside the view's area.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (cell.kind == TableCell::Kind::name) {
        paintName(painter, inner, cell, widget, selected);
    } else {
        paintFigure(painter, inner, cell, widget, selected);
    }
    painter.restore();
}

QSizeF sizeHint(const TableCell& cell) {
    const double rowHeight = 24;
    switch (cell.kind) {
        case TableCell::Kind::figure:
            return {QFontMetricsF(figureFont(cell.child)).horizontalAdvance(cell.text) + 2 * kPadding, rowHeight};
        // The bar is counted even when the cell has no fraction. Text 40 wide gives 40 + 8 + 56 +
        // 12 = 116.
        case TableCell::Kind::bar: {
            const double text = std::max(kFigureMinimum, QFontMetricsF(figureFont(cell.child)).horizontalAdvance(cell.text));
            return {kBarFrame + kBarGap + text + 2 * kPadding, rowHeight};
        }
        case TableCell::Kind::name:
            break;
    }
    const double name = QFontMetricsF(nameFont(cell.child)).horizontalAdvance(cell.text);
    if (cell.child) {
        const double pid = cell.pid ? kNameGap + QFontMetricsF(pidFont()).horizontalAdvance(QString::number(*cell.pid)) : 0;
        return {kChildIndent + name + pid + 2 * kPadding, rowHeight};
    }
    return {kChevronWidth + kNameGap + kIconSide + kNameGap + name + 2 * kPadding, rowHeight};
}

}  // namespace TableCells

// TableCellDelegate

void TableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant value = index.data(TableCells::cellRole);
    if (!value.canConvert<TableCell>()) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem background(option);
    // This takes over the model's background and state for the style's panel. Text and icon are
    // then emptied, as the cell's content is drawn by TableCells::paint on top.
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    TableCells::paint(*painter, option.rect, value.value<TableCell>(), widget, option.state.testFlag(QStyle::State_Selected));
}

QSize TableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant value = index.data(TableCells::cellRole);
    if (!value.canConvert<TableCell>()) return QStyledItemDelegate::sizeHint(option, index);
    const QSizeF size = TableCells::sizeHint(value.value<TableCell>());
    // Rounded up, since a column a fraction too narrow would elide text that should just fit.
    return {pixelsUp(size.width()), pixelsUp(size.height())};
}

bool TableCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QVariant value = index.data(TableCells::cellRole);
        if (mouse->button() == Qt::LeftButton && value.canConvert<TableCell>()) {
            const TableCell cell = value.value<TableCell>();
            // Only an app row's name cell with something to unfold has a live chevron; elsewhere
            // the event takes the stock path below.
            const bool onChevron = cell.kind == TableCell::Kind::name && !cell.child &&
                                   cell.disclosure != Disclosure::none &&
                                   TableCells::disclosureRect(option.rect).contains(mouse->position());
            if (onChevron) {
                // Press and double-click are consumed as well, so they do not reach the stock
                // handling, but the signal waits for the release. A plain click thus reports once,
                // and a double-click, which Qt delivers with two releases, twice.
                if (type == QEvent::MouseButtonRelease) emit disclosureClicked(index);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace heltor
