/*
 * Draws plain text and symbols as small widgets that size themselves to their content. A text
 * label lays its text out into lines for a given width; painting, wrapped heights and the check
 * for cut text read the same cached lines, so a change to the text, the font or a layout rule must
 * drop that cache first. Setters return early when nothing changes and ask the parent's layout
 * again only where the size hint may move. Symbols are centred in a square derived from a font
 * size, and the button form adds room for a focus ring.
 */
#include "Heltor/Views/Design/TextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

namespace {

QString displayText(const QString& text) { return PlainText::shown(text); }

// QFont reports a pixel size of -1 when it was set in points, so the size is scaled in the unit it
// was given. Pixel sizes are whole and round down, so the result is not larger than asked: 13 at
// 0.9 is 11.7 and becomes 11.
QFont shrunkFont(const QFont& font, double scale) {
    QFont f = font;
    if (font.pixelSize() > 0) f.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
    else f.setPointSizeF(font.pointSizeF() * scale);
    return f;
}

}  // namespace

TextLabel::TextLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(displayText(text)) {
    installDesignAccessibility();
    updateAccessibleName(this, text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    const QString shown = displayText(text);
    if (shown == text_) return;
    // The hint has to be taken before the text is replaced. Wrapped text skips it, as it asks for
    // a new layout in any case and measuring would lay out every line.
    const QSize hintBefore = maxLines_ == 1 ? sizeHint() : QSize();
    text_ = shown;
    forgetLines();
    updateAccessibleName(this, text_);
    // A figure that changes at every reading in a text as wide as before ("12%" to "13%") leaves
    // the layouts as they are: asking them to lay out again climbs through every layout up to
    // the window. Wrapped text may need another height for the same width, so it always asks.
    if (maxLines_ != 1 || sizeHint() != hintBefore) updateGeometry();
    update();
}

void TextLabel::setInk(const Ink& ink) {
    if (ink == ink_) return;
    ink_ = ink;
    update();
}

void TextLabel::setMaximumLines(int lines) {
    // A negative count is taken as 0, which means no limit.
    lines = std::max(0, lines);
    if (lines == maxLines_) return;
    maxLines_ = lines;
    forgetLines();
    // Wrapped text takes the height its width needs, which only a preferred height allows.
    QSizePolicy policy(QSizePolicy::Preferred, maxLines_ == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines_ != 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    update();
}

void TextLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode == elideMode_) return;
    elideMode_ = mode;
    forgetLines();
    update();
}

void TextLabel::setMaximumTextWidth(double width) {
    if (width == maxTextWidth_) return;
    maxTextWidth_ = width;
    forgetLines();
    updateGeometry();
    update();
}

void TextLabel::setMinimumScale(double scale) {
    // Clamping does not settle a NaN, so a value that is not finite means no shrinking. The floor
    // of 0.1 keeps the font size above zero.
    scale = std::isfinite(scale) ? std::clamp(scale, 0.1, 1.0) : 1.0;
    if (scale == minScale_) return;
    minScale_ = scale;
    forgetLines();
    update();
}

// Answers for the present width, so a resize can change it. A line drawn smaller to fit still
// counts as whole.
bool TextLabel::showsWholeText() const {
    for (const Line& line : lines(width())) {
        if (line.cut) return false;
    }
    return true;
}

double TextLabel::lineHeight() const { return QFontMetricsF(font()).height(); }

double TextLabel::naturalWidth() const { return QFontMetricsF(font()).horizontalAdvance(text_); }

// The reference points into the cache: a call for another width may erase or move its entries, and
// forgetLines empties it. Use the result at once and do not keep it.
const std::vector<TextLabel::Line>& TextLabel::lines(double width) const {
    for (const auto& [w, laid] : laidOut_) {
        if (w == width) return laid;
    }
    // With four widths held, the one laid out longest ago goes, even if it was asked for recently.
    if (laidOut_.size() >= 4) laidOut_.erase(laidOut_.begin());
    laidOut_.emplace_back(width, layOut(width));
    return laidOut_.back().second;
}

void TextLabel::forgetLines() { laidOut_.clear(); }

std::vector<TextLabel::Line> TextLabel::layOut(double width) const {
    const QFontMetricsF metrics(font());
    std::vector<Line> out;
    if (maxLines_ == 1) {
        const double natural = metrics.horizontalAdvance(text_);
        if (natural > width && minScale_ < 1 && natural > 0) {
            // The largest size, in steps of a hundredth, at which the line fits, if one does.
            const QFont base = font();
            // The ratio of the widths is only a first guess, because glyph widths and whole pixel
            // sizes do not scale evenly, so each step is measured. Text 130 wide in 100 starts at
            // 0.76 and goes down to the minimum; with a minimum of 0.8 only 0.8 is tried.
            for (double scale = std::max(minScale_, std::floor(width / natural * 100) / 100); scale >= minScale_;
                 scale -= 0.01) {
                const QFontMetricsF smaller(shrunkFont(base, scale));
                const double w = smaller.horizontalAdvance(text_);
                if (w <= width) {
                    out.push_back({text_, w, scale, false});
                    return out;
                }
            }
        }
        // Reached by text that fits, which comes back unchanged, and by text too wide even at the
        // smallest scale, which is cut at full size.
        const QString elided = metrics.elidedText(text_, elideMode_, width);
        out.push_back({elided, metrics.horizontalAdvance(elided), 1, elided != text_});
        return out;
    }
    if (maxTextWidth_ > 0) width = std::min(width, maxTextWidth_);
    QTextLayout layout(text_, font());
    QTextOption option;
    // A word longer than the line is broken inside rather than left to run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 3, the first two lines come from the layout, and the third starts where
        // the layout's third line does but takes all the remaining text. It counts as cut only if
        // eliding changed it.
        if (maxLines_ > 0 && static_cast<int>(out.size()) == maxLines_ - 1) {
            // The last allowed line takes the rest of the text, elided.
            const QString rest = text_.mid(line.textStart());
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
            out.push_back({elided, metrics.horizontalAdvance(elided), 1, elided != rest});
            break;
        }
        // Trimming drops the space at which the line was broken, which would otherwise shift
        // centred or trailing text.
        const QString part = text_.mid(line.textStart(), line.textLength()).trimmed();
        // Half a point of slack keeps rounding from marking a line that just fills the width as
        // cut.
        out.push_back({part, line.naturalTextWidth(), 1, line.naturalTextWidth() > width + 0.5});
    }
    layout.endLayout();
    // Callers rely on at least one line; with none, the height for a width would be 0.
    if (out.empty()) out.push_back({});
    return out;
}

QSize TextLabel::sizeHint() const {
    double width = naturalWidth();
    if (maxLines_ != 1 && maxTextWidth_ > 0) width = std::min(width, maxTextWidth_);
    // Rounding up comes before the height is asked: text 80.3 wide is laid out at 81, while at 80
    // its last word could wrap and add a line.
    const int w = pixelsUp(width);
    return {w, maxLines_ == 1 ? pixelsUp(lineHeight()) : heightForWidth(w)};
}

// A single line may shrink to nothing since it can be elided. Wrapped text keeps about six average
// characters, or its own width if that is less.
QSize TextLabel::minimumSizeHint() const {
    if (maxLines_ == 1) return {0, pixelsUp(lineHeight())};
    return {std::min(sizeHint().width(), pixelsUp(QFontMetricsF(font()).averageCharWidth() * 6)),
            pixelsUp(lineHeight())};
}

int TextLabel::heightForWidth(int width) const {
    if (maxLines_ == 1) return pixelsUp(lineHeight());
    return pixelsUp(lineHeight() * static_cast<double>(lines(std::max(1, width)).size()));
}

void TextLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto& shown = lines(width());
    // Only the single-line layout sets a scale below 1, so looking at the first line is enough.
    const QFont drawn = shown.size() == 1 && shown.front().scale < 1 ? shrunkFont(font(), shown.front().scale) : font();
    p.setFont(drawn);
    p.setPen(ink_.resolve(this));
    const QFontMetricsF metrics(drawn);
    const double h = metrics.height();
    const double total = h * static_cast<double>(shown.size());
    double y = 0;
    // The lines are placed as one block: two lines of 15 in a height of 40 start at (40 - 30) / 2
    // = 5. Without a centre or bottom flag the block stays at the top.
    if (alignment_ & Qt::AlignVCenter) y = (height() - total) / 2;
    if (alignment_ & Qt::AlignBottom) y = height() - total;
    for (const auto& line : shown) {
        double x = 0;
        if (alignment_ & Qt::AlignHCenter) x = (width() - line.width) / 2;
        if (alignment_ & Qt::AlignRight) x = width() - line.width;
        // Drawing at a point takes the baseline, not the top of the line, hence the ascent.
        p.drawText(QPointF(x, y + metrics.ascent()), line.text);
        y += h;
    }
}

void TextLabel::changeEvent(QEvent* event) {
    // The cached widths and line breaks were measured with the old font, and the size hint depends
    // on it too.
    if (event->type() == QEvent::FontChange) {
        forgetLines();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

TextLabel* makeTextLabel(const QString& text, const QFont& font, const Ink& ink, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setFont(font);
    label->setInk(ink);
    return label;
}

SymbolView::SymbolView(std::string_view symbol, double fontSize, const Ink& ink, QWidget* parent)
    : QWidget(parent), symbol_(symbol), fontSize_(fontSize), ink_(ink) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size comes from the font size alone, so another symbol needs a repaint but no new layout.
void SymbolView::setSymbol(std::string_view symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void SymbolView::setFontSize(double fontSize) {
    if (fontSize == fontSize_) return;
    fontSize_ = fontSize;
    updateGeometry();
    update();
}

void SymbolView::setInk(const Ink& ink) {
    if (ink == ink_) return;
    ink_ = ink;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = pixelsUp(Symbols::boxForFontSize(fontSize_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The symbol shrinks with a widget smaller than its box, so it stays square and is not cut
    // off.
    const double side = std::min({Symbols::boxForFontSize(fontSize_), static_cast<double>(width()), static_cast<double>(height())});
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    Symbols::paint(p, symbol_, box, ink_.resolve(this));
}

SymbolButton::SymbolButton(std::string_view symbol, double fontSize, const Ink& ink, QWidget* parent)
    : DesignButton(parent), symbol_(symbol), fontSize_(fontSize), ink_(ink) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

// The ring's room is added on both sides, so it can be drawn inside the widget without touching
// the symbol.
QSize SymbolButton::sizeHint() const {
    const int side = pixelsUp(Symbols::boxForFontSize(fontSize_) + 2 * kFocusRingRoomApart);
    return {side, side};
}

void SymbolButton::setFontSize(double fontSize) {
    if (fontSize == fontSize_) return;
    fontSize_ = fontSize;
    updateGeometry();
    update();
}

// Going through click() sends the same signals as a mouse click. A disabled button reports that
// nothing was pressed.
bool SymbolButton::pressAccessibly() {
    if (!isEnabled()) return false;
    click();
    return true;
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double side = std::min({Symbols::boxForFontSize(fontSize_), static_cast<double>(width()), static_cast<double>(height())});
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    // A pressed plain button dims a little, as the platform's plain style does.
    const QColor ink = ink_.resolve(this);
    // Being pressed takes precedence over being disabled. The factor multiplies the ink's own
    // opacity, so ink at 0.5 is drawn at 0.3 while pressed.
    Symbols::paint(p, symbol_, box, withOpacity(ink, isDown() ? 0.6 : isEnabled() ? 1.0 : 0.5));
    // Around the whole button, clear of a square symbol's corners.
    if (showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), std::min(width(), height()) / 2.0, this);
}

}  // namespace heltor
