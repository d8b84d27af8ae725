/*
 * Paints the parts widgets are built from: a donut ring, a background, a focus ring, headers,
 * label and value rows, and a large percentage. The parts work directly on a QPainter within a
 * rectangle given by the caller. Text goes through shared helpers that measure it, shrink or
 * shorten it to the room left, and place its baseline. Heights are computed from the same fonts
 * that painting uses, so a caller can lay out rows before drawing them.
 */
#include "HeltorWidgets/Components/WidgetComponents.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "HeltorWidgets/Components/WidgetSymbols.h"

namespace heltor {

// Each limit belongs to the higher band: 0.59 is green, 0.6 yellow and 0.8 red. A negative ratio
// is red as well.
QColor usageColor(double ratio) {
    // Comparisons written so that not-a-number falls through to red.
    if (ratio >= 0 && ratio < 0.6) return widgetColor(NamedColor::green);
    if (ratio >= 0.6 && ratio < 0.8) return widgetColor(NamedColor::yellow);
    return widgetColor(NamedColor::red);
}

// The lower bound keeps a sliver of arc, 0.36 degrees, which the round caps turn into a visible
// dot at the top. Anything above 1, such as 1.7, becomes one full turn. The test is negated
// because every comparison with not-a-number is false.
double DonutRing::clampedRatio(double ratio) {
    if (!(ratio >= 0.001)) return 0.001;  // zero, negative, not a number
    return std::min(ratio, 1.0);
}

void DonutRing::paint(QPainter& painter, const QRectF& frame) const {
    const double side = std::min(frame.width(), frame.height());
    const double width = std::isfinite(lineWidth) && lineWidth > 0 ? lineWidth : 10;
    // A frame no larger than the stroke leaves no room for a ring, so nothing is drawn.
    if (!(side > width)) return;
    const QRectF square(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // A pen is centred on its path, so the path is pulled in by half the stroke. With a side of 60
    // and a width of 10 the ellipse is 50 across and the track's outer edge lands exactly on the
    // square.
    const QRectF ring = square.adjusted(width / 2, width / 2, -width / 2, -width / 2);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(color, trackOpacity), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);

    // From the top, clockwise.
    QPainterPath arc;
    // Qt measures arc angles counter-clockwise from three o'clock, so 90 is the top and a negative
    // sweep runs clockwise. A ratio of 0.25 sweeps -90 degrees and ends at three o'clock.
    arc.arcMoveTo(ring, 90);
    arc.arcTo(ring, 90, -360.0 * clampedRatio(ratio));

    // The glow: a soft edge of about 3 units around the arc.
    constexpr struct {
        double extra, alpha;
    } kGlow[] = {{6, 0.12}, {4, 0.2}, {2, 0.3}};
    // The widest and faintest stroke comes first, and the overlaps build up towards the arc. The
    // widest adds 3 units on each side, so the glow reaches that far beyond the square.
    for (const auto& g : kGlow) {
        painter.setPen(QPen(withAlpha(color, glowOpacity * g.alpha), width + g.extra, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(arc);
    }

    // The gradient turns with the arc: it starts at the left and runs clockwise, 0.65 → 1 → 0.9
    // opacity. Qt's conical gradient runs counter-clockwise, so its stops are reversed.
    QConicalGradient gradient(ring.center(), 180);
    // Position 0 and position 1 meet at the left, 0.5 is at the right and 0.75 at the top, where
    // the arc begins.
    gradient.setColorAt(0, withAlpha(color, 0.9));
    gradient.setColorAt(0.5, color);
    gradient.setColorAt(1, withAlpha(color, 0.65));
    painter.setPen(QPen(QBrush(gradient), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arc);
    painter.restore();
}

// Lays a translucent black shade, darker towards the bottom, over whatever is already painted,
// then an accent glow on top of it. The glow fades to nothing 180 units from the top left corner
// whatever the size of the bounds, and both fills follow the rounded shape.
void WidgetGradientBackground::paint(QPainter& painter, const QRectF& bounds, double cornerRadius) const {
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    QLinearGradient shade(bounds.topLeft(), bounds.bottomLeft());
    shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.55f));
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.75f));
    QRadialGradient glow(bounds.topLeft(), 180);
    glow.setColorAt(0, withAlpha(accentColor, accentIntensity));
    glow.setColorAt(1, withAlpha(accentColor, 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, shade);
    painter.fillPath(shape, glow);
    painter.restore();
}

void paintWidgetFocusRing(QPainter& painter, const QRectF& bounds) {
    constexpr double width = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, width));
    painter.setBrush(Qt::NoBrush);
    // Path and corner radius shrink by the same half stroke, so the ring stays within the bounds
    // and its outer edge keeps the widget's own corner radius.
    const double inset = width / 2;
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), kWidgetCornerRadius - inset,
                            kWidgetCornerRadius - inset);
    painter.restore();
}

// Leading is left out, so this is the height that drawLine centres in its rectangle.
double lineHeight(const QFont& font) {
    const QFontMetricsF m(font);
    return m.ascent() + m.descent();
}

// Draws one line without clipping or shortening it, so callers fit the text first. The baseline
// centres ascent plus descent: with 12 and 4 around a centre of 20 it lies at 24, and the text
// spans 12 to 28.
void drawLine(QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment horizontal) {
    const QFontMetricsF m(font);
    const double width = m.horizontalAdvance(text);
    double x = rect.left();
    if (horizontal & Qt::AlignHCenter) x = rect.center().x() - width / 2;
    else if (horizontal & Qt::AlignRight) x = rect.right() - width;
    const double baseline = rect.center().y() + (m.ascent() - m.descent()) / 2;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), text);
}

// Shrinks the font one pixel at a time until the text fits or the smallest size is reached, and
// only then cuts it with an ellipsis. At 11 pixels and a scale of 0.75 the floor is 8.25 rounded
// up, so 9. A font with no pixel size is treated as starting from 12.
FittedText fitText(const QString& text, const QFont& font, double width, double minimumScale) {
    FittedText out{font, text};
    const int size = font.pixelSize() > 0 ? font.pixelSize() : 12;
    const int smallest = std::max(1, static_cast<int>(std::ceil(size * std::clamp(minimumScale, 0.0, 1.0))));
    for (int s = size; QFontMetricsF(out.font).horizontalAdvance(text) > width && s > smallest;) {
        out.font.setPixelSize(--s);
    }
    const QFontMetricsF m(out.font);
    if (m.horizontalAdvance(text) > width) out.text = m.elidedText(text, Qt::ElideRight, std::max(0.0, width));
    return out;
}

namespace {

// Measuring and painting both take their fonts from these functions; a size changed in only one of
// the two would put text off its row.
QFont headerTitleFont() { return widgetFont(9, WidgetWeight::semibold, false, 0.6); }
QFont mediumTitleFont() { return widgetFont(12, WidgetWeight::semibold); }
QFont statLabelFont() { return widgetFont(10, WidgetWeight::medium); }
QFont statValueFont() { return widgetFont(11, WidgetWeight::semibold, true); }

}  // namespace

double WidgetHeader::height() {
    return std::max(lineHeight(headerTitleFont()), WidgetSymbols::boxForFontSize(10));
}

void WidgetHeader::paint(QPainter& painter, const QRectF& row) const {
    const double box = WidgetSymbols::boxForFontSize(10);
    WidgetSymbols::paint(painter, icon, QRectF(row.left(), row.center().y() - box / 2, box, box), tint);
    // The text width stops at zero in a row too narrow for the icon and its gap.
    const QRectF text(row.left() + box + 4, row.top(), std::max(0.0, row.width() - box - 4), row.height());
    const FittedText fitted = fitText(title, headerTitleFont(), text.width());
    drawLine(painter, text, fitted.font, tint, fitted.text);
}

double WidgetMediumHeader::height() {
    return std::max(lineHeight(mediumTitleFont()), WidgetSymbols::boxForFontSize(11));
}

void WidgetMediumHeader::paint(QPainter& painter, const QRectF& row) const {
    const QColor style = widgetForeground(WidgetHierarchy::secondary);
    const double box = WidgetSymbols::boxForFontSize(11);
    WidgetSymbols::paint(painter, icon, QRectF(row.left(), row.center().y() - box / 2, box, box), style);
    const double textLeft = row.left() + box + 5;
    // Room for the trailing part and its gap is set aside before the title is fitted. In a row 200
    // wide with a 14 unit icon box and a trailing width of 40, the title gets 136.
    const double room = std::max(0.0, row.right() - textLeft - (trailing ? trailingWidth + 5 : 0));
    const FittedText fitted = fitText(title, mediumTitleFont(), room);
    drawLine(painter, QRectF(textLeft, row.top(), room, row.height()), fitted.font, style, fitted.text);
    if (trailing) {
        // The trailing part follows the title as drawn, not the row's right edge. In that row a
        // title 60 wide puts it at 84, while one filling its 136 puts it at 160, ending flush with
        // the row.
        const double x = textLeft + QFontMetricsF(fitted.font).horizontalAdvance(fitted.text) + 5;
        trailing(painter, QRectF(x, row.top(), trailingWidth, row.height()));
    }
}

double WidgetStatRow::height() {
    const QFontMetricsF label(statLabelFont());
    const QFontMetricsF value(statValueFont());
    // Label and value share a baseline, so the tallest ascent and the deepest descent are added
    // even when they come from different fonts.
    return std::max(label.ascent(), value.ascent()) + std::max(label.descent(), value.descent());
}

void WidgetStatRow::paint(QPainter& painter, const QRectF& row) const {
    const QFont labelFont = statLabelFont();
    const QFontMetricsF labelMetrics(labelFont);
    // Taken from the value font at full size, so the baseline stays put when a long value is
    // shrunk below.
    const double ascent = std::max(labelMetrics.ascent(), QFontMetricsF(statValueFont()).ascent());
    // Spare height is split evenly above and below; a row shorter than height() starts at its top.
    const double baseline = row.top() + ascent + std::max(0.0, (row.height() - height()) / 2);
    const double labelWidth = labelMetrics.horizontalAdvance(label);
    painter.setFont(labelFont);
    painter.setPen(widgetForeground(WidgetHierarchy::secondary));
    painter.drawText(QPointF(row.left(), baseline), label);

    // The label is drawn whole and the value gets what is left after a gap of 6, shrinking to no
    // less than three quarters of its size before it is shortened.
    const double room = std::max(0.0, row.width() - labelWidth - 6);
    const FittedText fitted = fitText(value, statValueFont(), room, 0.75);
    const double valueWidth = QFontMetricsF(fitted.font).horizontalAdvance(fitted.text);
    painter.setFont(fitted.font);
    painter.setPen(valueColor);
    painter.drawText(QPointF(row.right() - valueWidth, baseline), fitted.text);
}

namespace {

QFont numberFont(int size) { return widgetFont(size, WidgetWeight::bold, true); }
QFont signFont(int size) { return widgetFont(size, WidgetWeight::semibold); }

// An absent percentage shows as an em dash, which keeps it distinct from a real 0.
QString numberText(const std::optional<int64_t>& percent) {
    return percent ? QString::number(*percent) : QStringLiteral("\u2014");
}

}  // namespace

// Both size() and paint() use this, so the baseline drawn matches the height reported.
double BigPercent::ascent() const {
    return std::max(QFontMetricsF(numberFont(numberSize)).ascent(), QFontMetricsF(signFont(symbolSize)).ascent());
}

QSizeF BigPercent::size() const {
    const QFontMetricsF number(numberFont(numberSize));
    const QFontMetricsF sign(signFont(symbolSize));
    // The 1 is the gap before the sign, the same as in paint(). Without a percentage only the dash
    // counts towards the width, but the sign's font still counts towards the height, so the height
    // does not depend on whether there is a value.
    const double width =
        number.horizontalAdvance(numberText(percent)) + (percent ? 1 + sign.horizontalAdvance(QStringLiteral("%")) : 0);
    return {width, ascent() + std::max(number.descent(), sign.descent())};
}

// Only the top left corner of `box` is used: nothing is fitted or centred, so the caller places a
// box of size(). The given colour applies to the number or dash, while the sign takes the
// secondary one.
void BigPercent::paint(QPainter& painter, const QRectF& box, const QColor& color) const {
    const QString number = numberText(percent);
    const QFont nf = numberFont(numberSize);
    const double baseline = box.top() + ascent();
    painter.setFont(nf);
    painter.setPen(color);
    painter.drawText(QPointF(box.left(), baseline), number);
    if (!percent) return;
    painter.setFont(signFont(symbolSize));
    painter.setPen(widgetForeground(WidgetHierarchy::secondary));
    painter.drawText(QPointF(box.left() + QFontMetricsF(nf).horizontalAdvance(number) + 1, baseline), QStringLiteral("%"));
}

}  // namespace heltor
