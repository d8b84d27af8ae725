#pragma once
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "HeltorWidgets/Components/WidgetStyle.h"

class QPainter;

namespace heltor {

// The pieces every widget layout is made of. Each paints into the rectangle its caller laid out
// and keeps nothing; sizes are layout units.

// The usage bands of the storage widget: green below 0.6, yellow below 0.8, red from 0.8, and
// red for a negative ratio or one that is not a number.
QColor usageColor(double ratio);

// A ring gauge: a faint full track and, over it, an arc from the top growing clockwise. The
// ratio is held to at most 1 and at least 0.001, so zero, a negative ratio and not-a-number draw
// a dot. The stroke lies inside `frame`.
struct DonutRing {
    double ratio = 0;
    QColor color;
    double lineWidth = 10;
    double trackOpacity = 0.18;
    double glowOpacity = 0.5;

    static double clampedRatio(double ratio);
    void paint(QPainter& painter, const QRectF& frame) const;
};

// The container background: a dark gradient from top to bottom and a glow of the accent colour
// from the top-leading corner.
struct WidgetGradientBackground {
    QColor accentColor;
    double accentIntensity = 0.22;

    // Fills `bounds`, rounded by `cornerRadius`.
    void paint(QPainter& painter, const QRectF& bounds, double cornerRadius = 0) const;
};

// The ring a widget shows while it has the keyboard focus: 2 units of white just inside its
// rounded edge (`bounds`, the widget's shape), over the widget's own dark ground, which it stands
// well clear of wherever the widget lies, over a white desktop too.
void paintWidgetFocusRing(QPainter& painter, const QRectF& bounds);

// The header of a small widget: symbol, title (already in capitals), then free space.
struct WidgetHeader {
    std::string_view icon;
    QString title;
    QColor tint = widgetForeground(WidgetHierarchy::secondary);

    static double height();
    void paint(QPainter& painter, const QRectF& row) const;
};

// The header of a medium widget: symbol, title and what follows it 5 units after the title.
struct WidgetMediumHeader {
    std::string_view icon;
    QString title;
    double trailingWidth = 0;
    std::function<void(QPainter&, const QRectF&)> trailing = {};  // none: an empty trailing view

    static double height();
    void paint(QPainter& painter, const QRectF& row) const;
};

// One label and value line. The label keeps its full width; a long value shrinks to 0.75 of its
// size, then is cut with an ellipsis.
struct WidgetStatRow {
    QString label;
    QString value;
    QColor valueColor = widgetForeground(WidgetHierarchy::primary);

    static double height();
    void paint(QPainter& painter, const QRectF& row) const;
};

// A large percentage: the number, then a smaller "%" on the same baseline. No clamping: 120 and
// -5 are shown as they are; without a percent, a dash alone.
struct BigPercent {
    std::optional<int64_t> percent = 0;
    int numberSize = 34;
    int symbolSize = 16;

    QSizeF size() const;
    // Height of the box above the shared baseline.
    double ascent() const;
    void paint(QPainter& painter, const QRectF& box, const QColor& color) const;
};

// Text that fits a width: the font shrunk (by whole units, to no less than `minimumScale` of its
// size), then the text cut at its end with an ellipsis if it still does not fit.
struct FittedText {
    QFont font;
    QString text;
};
FittedText fitText(const QString& text, const QFont& font, double width, double minimumScale = 1.0);

// Draws one line of text at `rect`'s left (or centre, or right), vertically centred.
void drawLine(QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment horizontal = Qt::AlignLeft);

// The height of a line of text in a font.
double lineHeight(const QFont& font);

}  // namespace heltor
