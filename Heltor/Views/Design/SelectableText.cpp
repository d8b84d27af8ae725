/*
 * Draws text that can be selected and copied, cutting out its middle for an ellipsis where it
 * would take more lines than allowed. The whole text stays in text_, and the shortened form is
 * worked out anew from the width whenever it is needed. The selection, anchor_ and cursor_, counts
 * in the shortened form, so a new text, line limit, font or width sets both back to 0. Copying
 * maps them back to the whole text, so a selection across the ellipsis brings the hidden middle
 * along.
 */
#include "Heltor/Views/Design/SelectableText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

const QChar kEllipsis(0x2026);

// text_ holds what this returns, so a copy gives the displayable form and not the string passed
// in.
QString displayable(const QString& text) { return PlainText::shown(text); }

}  // namespace

SelectableText::SelectableText(const QString& text, QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    // A click gives the focus, which the copy and select-all keys need; Tab passes the text by.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void SelectableText::setText(const QString& text) {
    const QString shown = displayable(text);
    // The same text again leaves the selection alone. With no accessible name yet it goes on, so
    // that the name gets set.
    if (shown == text_ && !accessibleName().isEmpty()) return;
    text_ = shown;
    anchor_ = cursor_ = 0;
    // The whole text, so a screen reader gets the words the ellipsis hides too.
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void SelectableText::setInk(const Ink& ink) {
    if (ink == ink_) return;
    ink_ = ink;
    update();
}

void SelectableText::setMaximumLines(int lines) {
    lines = std::max(1, lines);
    if (lines == maxLines_) return;
    maxLines_ = lines;
    // Several lines make the height depend on the width, so the layout has to ask heightForWidth.
    // This replaces the horizontal policy as well: one set by a caller before is lost when the
    // limit changes.
    QSizePolicy policy(QSizePolicy::Preferred, maxLines_ == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    anchor_ = cursor_ = 0;
    updateGeometry();
    update();
}

void SelectableText::setAlignment(Qt::Alignment alignment) {
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment == alignment_) return;
    alignment_ = alignment;
    update();
}

double SelectableText::lineHeight() const { return QFontMetricsF(font()).lineSpacing(); }

// Counts up to maxLines_ + 1 at most, so the result tells whether the text fits and not how many
// lines a long one would take.
int SelectableText::lineCount(const QString& text, double width) const {
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0.0, width));
        ++lines;
        // One past the limit already says it does not fit.
        if (lines > maxLines_) break;
    }
    layout.endLayout();
    // A line wider than the width (a single character that cannot break) does not fit either.
    for (int i = 0; i < layout.lineCount(); ++i) {
        // The 0.01 absorbs rounding. A character 8 wide in a width of 5 takes one line, yet is
        // reported as over the limit.
        if (layout.lineAt(i).naturalTextWidth() > width + 0.01) return maxLines_ + 1;
    }
    return lines;
}

// Finds by bisection the most characters that fit around the ellipsis, the odd one going to the
// head. Of 10 characters with 5 kept, head is 3 and tailStart 8: the first three, the ellipsis,
// the last two. Text that fits comes back whole, with shortened false.
SelectableText::Shortened SelectableText::shorten(double width) const {
    const qsizetype n = text_.size();
    if (lineCount(text_, width) <= maxLines_) return {text_, n, n, false};
    const auto compose = [&](qsizetype kept) {
        qsizetype head = (kept + 1) / 2;
        qsizetype tailStart = n - kept / 2;
        // Never between the two halves of a surrogate pair.
        if (head > 0 && text_[head - 1].isHighSurrogate()) --head;
        if (tailStart < n && text_[tailStart].isLowSurrogate()) ++tailStart;
        return Shortened{text_.left(head) + kEllipsis + text_.mid(tailStart), head, tailStart, true};
    };
    // The whole text is known not to fit, so at least one character is hidden.
    qsizetype lo = 0, hi = n - 1;  // the most characters kept that still fit
    // Where not even the ellipsis fits, it is shown alone. Past this check, keeping lo characters
    // is known to fit, which the search relies on.
    if (lineCount(compose(0).shown, width) > maxLines_) return compose(0);
    while (lo < hi) {
        // Rounded up, so the search ends: with lo 4 and hi 5, rounding down would try 4 again and
        // again.
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (lineCount(compose(mid).shown, width) <= maxLines_) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return compose(lo);
}

QString SelectableText::shownText(double width) const { return shorten(width).shown; }

// Painting, hit testing and heightForWidth share this layout, so a click lands on the character
// drawn there. Lines start at y 0; the callers add the offset that centres them.
int SelectableText::layOut(QTextLayout& layout, double width) const {
    layout.setFont(font());
    QTextOption option(alignment_);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0.0, width));
        line.setPosition(QPointF(0, lines * lineHeight()));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Turns a position in the shown text into one in text_. With head 3 and tailStart 8, position 3
// stays 3 and position 4, just after the ellipsis, becomes 8. Selecting 2 to 5 thus copies 2 to 9
// of the whole text.
qsizetype SelectableText::wholePosition(const Shortened& s, qsizetype shown) const {
    if (!s.shortened || shown <= s.head) return std::min(shown, text_.size());
    // Past the "…": the hidden middle lies before this position.
    return std::min(text_.size(), s.tailStart + (shown - s.head - 1));
}

QString SelectableText::selectedText() const {
    const Shortened s = shorten(contentWidth());
    const qsizetype a = std::clamp(std::min(anchor_, cursor_), qsizetype(0), s.shown.size());
    const qsizetype b = std::clamp(std::max(anchor_, cursor_), qsizetype(0), s.shown.size());
    if (a == b) return {};
    const qsizetype start = wholePosition(s, a), end = wholePosition(s, b);
    return text_.mid(start, end - start);
}

void SelectableText::selectAll() { selectShown(0, shownText().size()); }

void SelectableText::selectShown(qsizetype start, qsizetype end) {
    const qsizetype length = shownText().size();
    anchor_ = std::clamp(start, qsizetype(0), length);
    cursor_ = std::clamp(end, qsizetype(0), length);
    update();
}

void SelectableText::copy() const {
    const QString selected = selectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
}

QSize SelectableText::sizeHint() const {
    // Measured as one unbroken line, whatever the line limit; heightForWidth answers for wrapped
    // text.
    const double natural = QFontMetricsF(font()).horizontalAdvance(text_);
    return {pixelsUp(natural), pixelsUp(lineHeight())};
}

QSize SelectableText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // Room for two characters either side of the ellipsis, or for the whole text where that is
    // narrower.
    const double least = std::min(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(QStringLiteral("ab") + kEllipsis + "yz"));
    return {pixelsUp(least), pixelsUp(lineHeight())};
}

int SelectableText::heightForWidth(int width) const {
    const QString shown = shownText(width);
    QTextLayout layout(shown);
    return pixelsUp(std::max(1, layOut(layout, width)) * lineHeight());
}

qsizetype SelectableText::shownPositionAt(const QPointF& point) const {
    QTextLayout layout(shownText());
    const int lines = layOut(layout, contentWidth());
    if (lines == 0) return 0;
    const double top = std::max(0.0, (height() - lines * lineHeight()) / 2);
    const int index = std::clamp(truncateOrZero<int>(std::floor((point.y() - top) / lineHeight())), 0, lines - 1);
    return layout.lineAt(index).xToCursor(point.x());
}

void SelectableText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QTextLayout layout(shownText());
    const int lines = layOut(layout, contentWidth());
    const double top = std::max(0.0, (height() - lines * lineHeight()) / 2);
    QList<QTextLayout::FormatRange> selections;
    if (hasSelection()) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(std::min(anchor_, cursor_));
        range.length = static_cast<int>(std::abs(cursor_ - anchor_));
        // Without the focus the selection stays visible, in the palette's inactive colours.
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        range.format.setBackground(palette().color(group, QPalette::Highlight));
        range.format.setForeground(palette().color(group, QPalette::HighlightedText));
        selections << range;
    }
    p.setPen(ink_.resolve(this));
    p.setClipRect(rect());
    layout.draw(&p, QPointF(0, top), selections);
}

void SelectableText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Both ends meet here, clearing the old selection; a drag then moves cursor_ alone, so it can
    // run either way from the anchor. Other buttons leave the selection for the context menu to
    // copy.
    anchor_ = cursor_ = shownPositionAt(event->position());
    update();
}

void SelectableText::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    cursor_ = shownPositionAt(event->position());
    update();
}

void SelectableText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    selectAll();
}

void SelectableText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        // Other keys go to the base class, which leaves them to the parent widget.
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void SelectableText::contextMenuEvent(QContextMenuEvent* event) {
    // Qt's own texts, so its translations apply.
    auto* menu = new QMenu(this);
    // Each request makes a new menu, which would otherwise live as long as this widget.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                          [this] { copy(); });
    copyAction->setEnabled(hasSelection());
    menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, [this] { selectAll(); });
    popUpMenu(menu, event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
}

void SelectableText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Another font changes how much fits, so old positions could point at other characters. A
        // new palette only needs a repaint.
        anchor_ = cursor_ = 0;
        updateGeometry();
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    // What is shown may change with the width; a selection of the old text would point elsewhere.
    if (event->oldSize().width() != width()) anchor_ = cursor_ = 0;
    QWidget::resizeEvent(event);
}

}  // namespace heltor
