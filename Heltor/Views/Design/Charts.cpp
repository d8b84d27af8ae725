/*
 * Draws timed readings as line charts and plain lists of values as sparklines, and lets the
 * pointer or the keyboard read a chart at one moment. The ChartMath functions do the arithmetic
 * (ceiling, time marks, smoothed curves), and the widgets paint what these return. A chart holds a
 * pointer time and a keyboard time; shownDate gives the one in force, and the painted rule and the
 * readout box are both placed from it. The box is a child of the window, not of the chart, so the
 * chart makes, moves, hides and deletes it itself. A change that shifts the plot needs
 * updateReadout as well as update, or box and rule drift apart. The keyboard time also decides the
 * accessible name, so it is set or cleared before the name is worked out.
 */
#include "Heltor/Views/Design/Charts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Presenters/ChartCursor.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace ChartMath {

namespace {

// In the zone of the machine, as timeMarks needs that zone's distance from UTC to find round local
// times.
QDateTime localTime(Date d) {
    return QDateTime::fromMSecsSinceEpoch(roundOrZero<qint64>(d.unixSeconds() * 1000.0));
}

}  // namespace

// A given maximum is taken as it is, even zero or negative, and is not rounded. Without one, the
// largest finite reading of all series goes through niceCeiling.
double chartCeiling(const std::vector<ChartSeries>& series, std::optional<double> yMax) {
    if (yMax) return *yMax;
    double largest = -std::numeric_limits<double>::infinity();
    for (const auto& s : series) {
        for (const auto& p : s.points) {
            if (std::isfinite(p.value)) largest = std::max(largest, p.value);
        }
    }
    // Without a positive reading (no points, all zero, all negative) the scale still gets a height
    // of 1. The test is written so that minus infinity, the start value, fails it too.
    if (!(largest > 0)) return 1.0;
    return niceCeiling(largest);
}

// From the earliest to the latest point over all series together, whatever order the points are
// in. Without points the bounds stay at their infinities, hi is below lo, and the span is 0.
double timeSpan(const std::vector<ChartSeries>& series) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& s : series) {
        for (const auto& p : s.points) {
            lo = std::min(lo, p.date.secondsSinceReferenceDate);
            hi = std::max(hi, p.date.secondsSinceReferenceDate);
        }
    }
    return hi >= lo ? hi - lo : 0;
}

// The least distance in seconds between two marks for which a label of this style can still
// change: two marks 30 seconds apart would both carry the same hour and minute.
double minimumMarkStep(TimeLabelStyle style) {
    switch (style) {
        case TimeLabelStyle::hourMinuteSecond: return 1;
        case TimeLabelStyle::hourMinute: return 60;
        case TimeLabelStyle::monthDay: return 86400;
    }
    return 1;
}

// Takes the smallest round step that is no finer than minimumStep and cuts the span into at most
// desired + 1 pieces. For an hour with desired 4, 600 gives 6 pieces, too many, and 900 gives 4,
// so the marks stand on the quarter hours.
std::vector<Date> timeMarks(Date start, Date end, int desired, double minimumStep) {
    static constexpr std::array<double, 24> kSteps{
        1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200,
        86400, 172800, 604800, 1209600, 2592000, 7776000, 31536000};
    const double span = end.timeIntervalSince(start);
    // An empty or reversed span has no room for steps, and its start is the one mark.
    if (!(span > 0) || desired < 1) return {start};
    // Stays in force when the span is too long for each of the steps; the limit of 64 marks below
    // then bounds the result.
    double step = kSteps.back();
    for (double s : kSteps) {
        if (s >= minimumStep && span / s <= desired + 1) {
            step = s;
            break;
        }
    }
    // Round local times: offset by the zone's distance from UTC at the start.
    const double offset = localTime(start).offsetFromUtc();
    // Rounds up in local seconds, then goes back to UTC. With a start at 1000, a zone 19800
    // seconds ahead and a step of 3600, 20800 rounds up to 21600 and the first mark is 1800, a
    // full hour on the local clock. Rounding in UTC would put it on a half hour there.
    const double first = std::ceil((start.unixSeconds() + offset) / step) * step - offset;
    std::vector<Date> marks;
    // The small tolerance keeps a mark that floating-point error puts just past the end.
    for (double t = first; t <= end.unixSeconds() + 1e-6 && marks.size() < 64; t += step) marks.push_back(Date::fromUnix(t));
    return marks;
}

namespace {

// Appends the cubic Bézier from a (already in the polyline) to b in pieces no wider than step.
void appendCubic(QPolygonF& out, const QPointF& a, const QPointF& c1, const QPointF& c2, const QPointF& b, double step) {
    // The control points count as well as the ends, since the curve may reach further sideways
    // than its end points do.
    const double span = std::max({std::abs(b.x() - a.x()), std::abs(c1.x() - a.x()), std::abs(c2.x() - b.x())});
    // The inner clamp comes before the cast, as a quotient too large for an int must not be
    // converted to one. A span of 10 with a step of 3 gives 3.33, so 4 pieces: three points in
    // between and the end.
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::clamp(span / step, 0.0, 64.0))), 1, 64);
    for (int k = 1; k < pieces; ++k) {
        const double t = static_cast<double>(k) / pieces;
        const double u = 1 - t;
        out << u * u * u * a + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * b;
    }
    // The end is added as given, not computed at t = 1, so that the next piece starts on exactly
    // the same point.
    out << b;
}

}  // namespace

// Smooths a line without inventing peaks: the curve goes through each point and does not overshoot
// between two of them. The points have to come in ascending x, as linePoints delivers them. One
// point gives one vertex, two give a straight line.
QPolygonF monotoneCubicPolyline(const std::vector<QPointF>& points, double step) {
    QPolygonF out;
    const size_t n = points.size();
    if (n == 0) return out;
    out.reserve(static_cast<qsizetype>(n));
    out << points[0];
    if (n == 2) out << points[1];
    if (n <= 2) return out;
    // Tangents after Steffen: within each piece the curve stays between its end values.
    std::vector<double> slope(n - 1);
    std::vector<double> width(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        width[i] = points[i + 1].x() - points[i].x();
        // Two points at the same x have no slope; 0 stands in, so nothing is divided by zero.
        slope[i] = width[i] > 0 ? (points[i + 1].y() - points[i].y()) / width[i] : 0;
    }
    const auto sign = [](double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); };
    std::vector<double> tangent(n, 0);
    for (size_t i = 1; i + 1 < n; ++i) {
        const double h0 = width[i - 1];
        const double h1 = width[i];
        // Beside a piece without width the tangent stays 0, which also keeps the division below
        // from a zero sum.
        if (h0 <= 0 || h1 <= 0) continue;
        const double s0 = slope[i - 1];
        const double s1 = slope[i];
        const double p = (s0 * h1 + s1 * h0) / (h0 + h1);
        // The signs cancel at a peak or a dip, so the curve is level there. Where both slopes
        // agree they add to 2, and the tangent is at most twice the smaller slope. For slopes 1
        // and 3 over equal widths, p is 2, the minimum is 1 and the tangent is 2.
        tangent[i] = (sign(s0) + sign(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(p)});
    }
    // This end tangent makes the curve's bend vanish at the outer point. With the inner tangent
    // between 0 and 2s it lies between 0.5s and 1.5s, so the end piece keeps the direction of its
    // slope.
    const auto endTangent = [](double h, double s, double t) { return h > 0 ? (3 * s - t) / 2 : t; };
    tangent[0] = endTangent(width[0], slope[0], tangent[1]);
    tangent[n - 1] = endTangent(width[n - 2], slope[n - 2], tangent[n - 2]);
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[i + 1];
        // A jump at one x is drawn as a straight upright line.
        if (width[i] <= 0) {
            out << b;
            continue;
        }
        // Control points a third of the way along the tangents turn end values and slopes into the
        // equivalent Bézier piece.
        const double dx = width[i] / 3;
        appendCubic(out, a, QPointF(a.x() + dx, a.y() + dx * tangent[i]), QPointF(b.x() - dx, b.y() - dx * tangent[i + 1]),
                    b, step);
    }
    return out;
}

// Goes through all points like the monotone curve, but may swing past their values. alpha sets how
// far uneven spacing counts: 0 treats the points as evenly spaced, 0.5 is the centripetal form, 1
// uses the full distances.
QPolygonF catmullRomPolyline(const std::vector<QPointF>& points, double step, double alpha) {
    QPolygonF out;
    const size_t n = points.size();
    if (n == 0) return out;
    out << points[0];
    const auto distancePow = [alpha](const QPointF& a, const QPointF& b) {
        return std::pow(std::hypot(b.x() - a.x(), b.y() - a.y()), alpha);
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        // The first and the last piece lack a neighbour, so their own end point is used twice. Its
        // distance is then 0 (for a positive alpha), and the tests below leave that control point
        // on the end.
        const QPointF& p0 = points[i == 0 ? 0 : i - 1];
        const QPointF& p1 = points[i];
        const QPointF& p2 = points[i + 1];
        const QPointF& p3 = points[i + 2 < n ? i + 2 : n - 1];
        const double d1 = distancePow(p0, p1);
        const double d2 = distancePow(p1, p2);
        const double d3 = distancePow(p2, p3);
        QPointF c1 = p1;
        QPointF c2 = p2;
        // Control points of the Barry–Goldman form; an end without a neighbour keeps its own point.
        if (d1 > 1e-9 && d2 > 1e-9) {
            const double a = 2 * d1 * d1 + 3 * d1 * d2 + d2 * d2;
            const double m = 3 * d1 * (d1 + d2);
            c1 = (d1 * d1 * p2 - d2 * d2 * p0 + a * p1) / m;
        }
        if (d3 > 1e-9 && d2 > 1e-9) {
            const double b = 2 * d3 * d3 + 3 * d3 * d2 + d2 * d2;
            const double m = 3 * d3 * (d3 + d2);
            c2 = (d3 * d3 * p1 - d2 * d2 * p3 + b * p2) / m;
        }
        appendCubic(out, p1, c1, c2, p2, step);
    }
    return out;
}

namespace {

// Draws the line as short polylines that share their end vertices. 30 points give runs starting at
// 0, 12 and 24, with 13, 13 and 6 points. The pen is a copy, so the changed cap stays here, but
// the painter keeps the new pen and brush: the caller saves and restores it.
void strokeRuns(QPainter& painter, const QPolygonF& line, QPen pen) {
    constexpr qsizetype kRun = 12;  // segments per run
    // Runs meet at a shared vertex; square ends make them overlap there instead of leaving a
    // faint seam where two antialiased ends meet.
    if (line.size() > kRun + 1) pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A run needs two vertices. With 25 points the second run already ends on the last one, and no
    // run of a single point follows.
    for (qsizetype start = 0; start + 1 < line.size(); start += kRun) {
        const qsizetype count = std::min<qsizetype>(kRun + 1, line.size() - start);
        painter.drawPolyline(line.constData() + start, static_cast<int>(count));
    }
}

}  // namespace

void strokePolyline(QPainter& painter, const QPolygonF& line, const QPen& pen) {
    if (line.size() < 2) return;
    painter.save();
    const QColor color = pen.color();
    // Drawn directly where no overlap can show: an opaque colour, or at most 13 points, which make
    // a single run. A transform that is not affine goes this way too, since the layer is laid down
    // as a plain upright image.
    if (color.alpha() == 255 || line.size() <= 13 || !painter.transform().isAffine()) {
        strokeRuns(painter, line, pen);
        painter.restore();
        return;
    }
    // A see-through line would show where runs overlap: draw it opaque on a layer, then lay the
    // layer down at the line's opacity.
    const double margin = pen.widthF() + 2;
    const QRectF bounds = line.boundingRect().adjusted(-margin, -margin, margin, margin);
    // The layer gets the device's own resolution, or the line would look blurred on a scaled
    // screen.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer(QSize(pixelsUp(bounds.width() * dpr), pixelsUp(bounds.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // An image that could not be allocated is null. The line is then drawn directly, with its
    // overlaps, rather than not at all.
    if (layer.isNull()) {
        strokeRuns(painter, line, pen);
        painter.restore();
        return;
    }
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the layer is used as an image.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // Moves the line's coordinates so that the corner of its bounds falls on the layer's
        // origin.
        lp.translate(-bounds.topLeft());
        QPen opaque = pen;
        QColor solid = color;
        solid.setAlpha(255);
        opaque.setColor(solid);
        strokeRuns(lp, line, opaque);
    }
    // Multiplied with the opacity already set, not put in its place: a line at 0.5 under a painter
    // at 0.8 comes out at 0.4.
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
}

// Spreads the values evenly over the width and scales them to the height, with y growing
// downwards. In a box of 100 by 20 without a maximum, 0, 5 and 10 become (0, 20), (50, 10) and
// (100, 0). Fewer than two values give no points, as the spacing divides by n - 1.
std::vector<QPointF> sparklinePoints(const std::vector<double>& values, std::optional<double> maxValue, double w,
                                     double h) {
    std::vector<QPointF> out;
    const size_t n = values.size();
    if (n < 2) return out;
    double top = -std::numeric_limits<double>::infinity();
    if (maxValue) {
        top = *maxValue;
    } else {
        // The order of the arguments matters: std::max keeps top when v is not a number, so one
        // such reading does not spoil the scale.
        for (double v : values) top = std::max(top, v);
    }
    const double divisor = top > 0.0001 ? top : 0.0001;  // also when the top is not a number
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = w / static_cast<double>(n - 1) * static_cast<double>(i);
        const double r = values[i] / divisor;
        double y = h;
        // Values over the maximum sit on the top edge, and negative ones stay at the bottom.
        if (r > 0) y = h * (1 - std::min(r, 1.0));  // not a number stays at the bottom
        out.emplace_back(x, y);
    }
    return out;
}

}  // namespace ChartMath

// The readout of the pointer's or the keyboard cursor's time: a box above the chart's rule,
// painted in the window over everything. What it says is in the chart's element.
class ChartReadoutBox : public QWidget {
public:
    using Row = ChartReadoutContent::Row;

    explicit ChartReadoutBox(QWidget* parent) : QWidget(parent) {
        // Without this the box could come under the pointer and take the mouse from the chart,
        // which would then lose its hover and hide the box.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void setContent(ChartReadoutContent content) {
        time_ = std::move(content.time);
        rows_ = std::move(content.rows);
        // No layout manages the box, so it sizes itself here. updateReadout relies on that and
        // reads the size only after setting the content.
        resize(sizeHint());
        update();
    }

    // Adds up the same fonts, gaps and row heights that paintEvent draws with, so a change in one
    // belongs in the other. A row with a name 60 wide and a value 40 wide needs 8 + 6 + 60 + 8 +
    // 40 = 122, with the padding 138, and the box takes its minimum of 140.
    QSize sizeHint() const override {
        const QFontMetricsF tm(timeFont());
        const QFontMetricsF nm(nameFont());
        const QFontMetricsF vm(valueFont());
        double w = tm.horizontalAdvance(time_);
        double h = tm.height();
        for (const auto& r : rows_) {
            w = std::max(w, kSwatch + kRowSpacing + nm.horizontalAdvance(r.name) + kGap + vm.horizontalAdvance(r.value));
            h += kSpacing + std::max(nm.height(), vm.height());
        }
        w = std::max(w + 2 * kPadding, kMinimumWidth);
        return {pixelsUp(w), pixelsUp(h + 2 * kPadding)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        // The regular material: the raised surface, slightly see-through.
        p.fillPath(shape, withOpacity(Theme::raised(this), 0.94));
        // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and is not cut
        // at the widget's edge; the radius shrinks by the same half.
        QPainterPath outline;
        outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        p.setPen(QPen(Theme::border(this), 1));
        p.drawPath(outline);

        const QFontMetricsF tm(timeFont());
        const QFontMetricsF nm(nameFont());
        const QFontMetricsF vm(valueFont());
        double y = kPadding;
        p.setFont(timeFont());
        p.setPen(Theme::foreground(this, Hierarchy::secondary));
        p.drawText(QPointF(kPadding, y + tm.ascent()), time_);
        y += tm.height();
        for (const auto& r : rows_) {
            y += kSpacing;
            const double rowHeight = std::max(nm.height(), vm.height());
            // Swatch, name and value are each centred on this line, as their heights differ.
            const double cy = y + rowHeight / 2;
            QPainterPath swatch;
            swatch.addRoundedRect(QRectF(kPadding, cy - kSwatch / 2, kSwatch, kSwatch), 2, 2);
            p.fillPath(swatch, r.color);
            p.setFont(nameFont());
            p.setPen(Theme::foreground(this, Hierarchy::secondary));
            p.drawText(QPointF(kPadding + kSwatch + kRowSpacing, cy - nm.height() / 2 + nm.ascent()), r.name);
            p.setFont(valueFont());
            p.setPen(Theme::foreground(this, Hierarchy::primary));
            // The value ends at the right padding, so the values of all rows line up on their
            // right side.
            p.drawText(QPointF(width() - kPadding - vm.horizontalAdvance(r.value), cy - vm.height() / 2 + vm.ascent()),
                       r.value);
            y += rowHeight;
        }
    }

private:
    static QFont timeFont() { return systemFont(10, FontWeight::medium); }
    static QFont nameFont() { return systemFont(10.5); }
    // Digits of equal width keep a value from shifting as its digits change under a moving
    // pointer.
    static QFont valueFont() { return withMonospacedDigits(systemFont(10.5, FontWeight::semibold)); }

    static constexpr double kPadding = 8;
    static constexpr double kSpacing = 4;
    static constexpr double kSwatch = 8;
    static constexpr double kRowSpacing = 6;
    static constexpr double kGap = 8;
    static constexpr double kMinimumWidth = 140;

    QString time_;
    std::vector<Row> rows_;
};

namespace {

// Shared by yAxisWidth, plotRect and paintEvent: the room is measured with the font the labels are
// drawn in.
QFont axisFont() { return systemFont(9.5); }

QDateTime toDateTime(Date d) {
    return QDateTime::fromMSecsSinceEpoch(roundOrZero<qint64>(d.unixSeconds() * 1000.0));
}
constexpr double kAxisGap = 4;
constexpr double kYLabelGap = 6;
constexpr double kReadoutSpacing = 4;
constexpr double kFocusRingRadius = 6;

// Works on a sorted copy, as the curve needs ascending x and a series may come in another order;
// points of the same time keep theirs. A reading left out makes no gap: the line joins its
// neighbours.
std::vector<QPointF> linePoints(const ChartSeries& s, double ceiling, const std::function<double(double)>& x,
                                const std::function<double(double)>& y) {
    std::vector<ChartPoint> sorted = s.points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.date < b.date; });
    std::vector<QPointF> out;
    out.reserve(sorted.size());
    for (const auto& p : sorted) {
        // Not a number, and minus infinity, cannot be placed; values above the ceiling sit on it.
        if (std::isnan(p.value) || p.value == -std::numeric_limits<double>::infinity()) continue;
        out.emplace_back(x(p.date.secondsSinceReferenceDate), y(std::min(ceiling, p.value)));
    }
    return out;
}

}  // namespace

// The series have to be in place before nameAfterSeries, which reads them. The chart is no Tab
// stop until setKeyboardCursor makes it one.
TimeSeriesChart::TimeSeriesChart(std::vector<ChartSeries> series, std::optional<double> yMax, double height,
                                 bool showsYAxis, Format format, QWidget* parent)
    : QWidget(parent), series_(std::move(series)), yMax_(yMax), height_(height), showsYAxis_(showsYAxis),
      format_(std::move(format)) {
    installDesignAccessibility();
    // Without tracking, Qt sends moves only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(pixelsUp(height_));
    nameAfterSeries();
}

// The box belongs to the window and would outlive the chart. Where none was made, deleting null
// does nothing.
TimeSeriesChart::~TimeSeriesChart() { delete readout_.data(); }

void TimeSeriesChart::setSeries(std::vector<ChartSeries> series) {
    if (series == series_) return;
    series_ = std::move(series);
    if (cursorDate_) {
        // New readings while the keyboard is on the chart: the cursor keeps its time (the drawn
        // point nearest it), read anew when the user next moves; a live figure is not told.
        const std::vector<Date> times = chartCursorTimes(series_);
        if (times.empty()) {
            // With no time left to stand on, the cursor goes. This has to come before
            // nameAfterSeries, which leaves the name alone while there is a cursor.
            cursorDate_.reset();
        } else {
            // Of two times equally near, the one listed first wins: a cursor at 100 between 90 and
            // 110 goes to 90.
            cursorDate_ = *std::min_element(times.begin(), times.end(), [this](Date a, Date b) {
                return std::abs(a.timeIntervalSince(*cursorDate_)) < std::abs(b.timeIntervalSince(*cursorDate_));
            });
        }
        untold([this] {
            if (cursorDate_) {
                setAccessibleName(cursorName(false));
            } else {
                nameAfterSeries();
            }
        });
    } else {
        nameAfterSeries();
        announceValueChange(this);
    }
    updateReadout();
    update();
}

void TimeSeriesChart::setYMax(std::optional<double> yMax) {
    if (yMax == yMax_) return;
    yMax_ = yMax;
    // The ceiling changes the width of the axis labels and with it the plot's, so the time under
    // the rule moves sideways and the box has to follow.
    updateReadout();
    update();
}

void TimeSeriesChart::setShowsYAxis(bool shows) {
    if (shows == showsYAxis_) return;
    showsYAxis_ = shows;
    updateReadout();
    update();
}

// The new format is not compared with the old one, so each call repaints. It also changes the
// width of the axis labels, and so the plot.
void TimeSeriesChart::setFormat(Format format) {
    format_ = std::move(format);
    updateReadout();
    update();
}

void TimeSeriesChart::setLocale(const QLocale& locale) {
    locale_ = locale;
    updateReadout();
    update();
}

// Changes only what the box and the spoken readout say, so the chart itself is not repainted.
void TimeSeriesChart::setReadoutTime(ReadoutTime time) {
    if (time == readoutTime_) return;
    readoutTime_ = time;
    updateReadout();
}

// A line needs two points in one series; two series with one point each are not enough. Painting,
// hovering and the cursor all ask this first, so the time domain they divide by has a width.
bool TimeSeriesChart::hasChart() const {
    return std::any_of(series_.begin(), series_.end(), [](const ChartSeries& s) { return s.points.size() >= 2; });
}

void TimeSeriesChart::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    // Under the keyboard's cursor this changes nothing yet: the name takes the new title once the
    // cursor is gone.
    nameAfterSeries();
}

// Having a cursor setting is what makes the chart a Tab stop. It also makes room for the focus
// ring, which shrinks the plot, so the readout is placed anew.
void TimeSeriesChart::setKeyboardCursor(std::optional<KeyboardCursor> cursor) {
    if (cursor == keyboard_) return;
    keyboard_ = std::move(cursor);
    setFocusPolicy(keyboard_ ? Qt::TabFocus : Qt::NoFocus);
    updateReadout();
    update();
}

// On entering, the title and the context come before the readout, so the user hears which chart
// this is. Later moves say the readout alone. Without a cursor the name is the title.
QString TimeSeriesChart::cursorName(bool entering) const {
    if (!cursorDate_) return title_;
    const QString readout = chartReadout(series_, *cursorDate_, format_, locale_, readoutTime_).spoken();
    if (!entering || !keyboard_) return readout;
    return spokenParts({spokenParts({title_, keyboard_->context}) + u'.', readout});
}

void TimeSeriesChart::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!keyboard_ || cursorDate_) return;  // back from another window: the cursor stayed
    const std::vector<Date> times = chartCursorTimes(series_);
    // Without a chart or times the focus comes in with no cursor, and keyPressEvent then leaves
    // the keys to the base class.
    if (times.empty() || !hasChart()) return;
    // The keyboard starts at the newest reading.
    cursorDate_ = times.back();
    // Read with the focus Qt tells next.
    untold([this] { setAccessibleName(cursorName(true)); });
    updateReadout();
    update();
}

void TimeSeriesChart::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // To another window or a menu the cursor stays where it is, as the focus comes back to it.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    if (!cursorDate_) return;
    // Cleared first, as nameAfterSeries does nothing while a cursor is set.
    cursorDate_.reset();
    untold([this] { nameAfterSeries(); });
    updateReadout();
    update();
}

void TimeSeriesChart::keyPressEvent(QKeyEvent* event) {
    const auto move = chartCursorMove(event->key());
    // Arrow keys on the number pad carry the keypad modifier and count as plain. With Shift, Ctrl
    // or Alt the key goes on to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!keyboard_ || !cursorDate_ || !move || !plain) return QWidget::keyPressEvent(event);
    // From here on the key is used up, even when the cursor cannot move.
    event->accept();
    const std::vector<Date> times = chartCursorTimes(series_);
    if (times.empty()) return;
    // The index of the cursor's time, or of the next later one if that time is no longer listed.
    // It equals the size of the list when all times are earlier, which is why it is limited below.
    const auto at = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), *cursorDate_) - times.begin());
    double page = keyboard_->pageSeconds;
    // Without a positive page length, a page is a tenth of the span: 60 seconds in a chart of 600.
    if (!(page > 0)) page = times.back().timeIntervalSince(times.front()) / 10;
    const std::size_t to = moveChartCursor(times, at, *move, page);
    // The cursor did not move, so its name stays and only the end reached is said; otherwise the
    // key would seem to do nothing.
    if (to == std::min(at, times.size() - 1)) {
        const bool back = *move == ChartCursorMove::earlier || *move == ChartCursorMove::first ||
                          *move == ChartCursorMove::pageEarlier;
        tellResult(this, back ? QCoreApplication::translate("Vexlor", "Start of the chart.")
                              : QCoreApplication::translate("Vexlor", "End of the chart."));
        return;
    }
    // cursorName reads this time, so it is set first. The name has to be new before retellFocused,
    // which may have the control read whole.
    cursorDate_ = times[to];
    updateAccessibleName(this, cursorName(false));
    retellFocused(this);
    updateReadout();
    update();
}

// Under the cursor this is the readout there, otherwise the latest reading of each series, such as
// "A 12, B 40". A chart with a title but no line says that it is collecting; without a title its
// name says so already, and the value stays empty.
QString TimeSeriesChart::accessibleValueText() const {
    if (cursorDate_) return chartReadout(series_, *cursorDate_, format_, locale_, readoutTime_).spoken();
    if (!hasChart()) return title_.isEmpty() ? QString() : QCoreApplication::translate("Vexlor", "Collecting readings…");
    QStringList latest;
    for (const auto& s : series_) {
        const ChartPoint* last = nullptr;
        for (const auto& p : s.points) {
            if (std::isnan(p.value)) continue;
            // The latest by date, not by place in the list, as points may come unsorted. A series
            // with no readable value is left out.
            if (!last || last->date < p.date) last = &p;
        }
        if (!last) continue;
        const QString value = format_ ? format_(last->value) : locale_.toString(last->value);
        latest << (s.name.isEmpty() ? value : s.name + u' ' + value);
    }
    return latest.join(QStringLiteral(", "));
}

// The title comes first, then the collecting text, then the names of the series. Called after a
// change to the title, the series or the cursor.
void TimeSeriesChart::nameAfterSeries() {
    // Under the keyboard's cursor the name is the cursor's.
    if (cursorDate_) return;
    if (!title_.isEmpty()) {
        updateAccessibleName(this, title_);
        return;
    }
    if (!hasChart()) {
        updateAccessibleName(this, QCoreApplication::translate("Vexlor", "Collecting readings…"));
        return;
    }
    QStringList names;
    for (const auto& s : series_) names << s.name;
    updateAccessibleName(this, names.join(QStringLiteral(", ")));
}

TimeSeriesChart::Domain TimeSeriesChart::timeDomain() const {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& s : series_) {
        for (const auto& p : s.points) {
            lo = std::min(lo, p.date.secondsSinceReferenceDate);
            hi = std::max(hi, p.date.secondsSinceReferenceDate);
        }
    }
    if (!(hi >= lo)) return {};
    // All points at one time would give a width of 0 to divide by. A second on each side puts a
    // time of 100 in the middle of 99 to 101.
    if (hi == lo) return {lo - 1, hi + 1};
    return {lo, hi};
}

// Measures the three labels that paintEvent draws, at zero, half and full height. Without a format
// only the grid lines are drawn, and they need no extra width.
double TimeSeriesChart::yAxisWidth() const {
    if (!showsYAxis_ || !format_) return 0;
    const QFontMetricsF m(axisFont());
    const double top = ceiling();
    double w = 0;
    for (double v : {0.0, top / 2, top}) w = std::max(w, m.horizontalAdvance(format_(v)));
    return w + kYLabelGap;
}

// Painting, hovering and the readout all take the plot from here, so they agree on where a time
// lies. With the axis shown, the top leaves half a label's height, as the highest label is centred
// on the top line. A widget too small for its margins gets a size of 0, not a negative one.
QRectF TimeSeriesChart::plotRect() const {
    const QFontMetricsF m(axisFont());
    // A chart that takes the focus keeps its labels clear of the ring drawn on its edge.
    const double room = ringRoom();
    const double top = room + (showsYAxis_ ? std::ceil(m.height() / 2) : 2);
    const double bottom = m.height() + kAxisGap + room;
    return QRectF(room, top, std::max(0.0, width() - yAxisWidth() - 2 * room), std::max(0.0, height() - top - bottom));
}

double TimeSeriesChart::ringRoom() const { return keyboard_ ? kFocusRingRoomApart + 1 : 0; }

// The reverse of dateForX. A date outside the domain is not held back and lands outside the plot.
std::optional<double> TimeSeriesChart::xForDate(Date date) const {
    if (!hasChart()) return std::nullopt;
    const Domain d = timeDomain();
    const QRectF plot = plotRect();
    return plot.left() + (date.secondsSinceReferenceDate - d.start) / (d.end - d.start) * plot.width();
}

// Nothing outside the plot's sides, so hovering over the axis labels shows no readout. With a plot
// 200 wide from 0 and a domain of 100 seconds, x = 50 is 25 seconds after the start.
std::optional<Date> TimeSeriesChart::dateForX(double x) const {
    const QRectF plot = plotRect();
    if (!hasChart() || plot.width() <= 0 || x < plot.left() || x > plot.right()) return std::nullopt;
    const Domain d = timeDomain();
    return Date::fromReference(d.start + (x - plot.left()) / plot.width() * (d.end - d.start));
}

QStringList TimeSeriesChart::readoutLines(Date t) const {
    const ChartReadoutContent content = chartReadout(series_, t, format_, locale_, readoutTime_);
    QStringList lines{content.time};
    for (const auto& row : content.rows) lines << row.name + u'\t' + row.value;
    return lines;
}

QSize TimeSeriesChart::sizeHint() const { return {300, pixelsUp(height_)}; }
QSize TimeSeriesChart::minimumSizeHint() const { return {60, sizeHint().height()}; }

void TimeSeriesChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor secondary = Theme::foreground(this, Hierarchy::secondary);
    // A chart that is a Tab stop rings under keyboard focus.
    if (keyboard_ && showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), kFocusRingRadius, this);
    if (!hasChart()) {
        p.setFont(systemFont(11));
        p.setPen(secondary);
        p.drawText(rect(), Qt::AlignCenter, QCoreApplication::translate("Vexlor", "Collecting readings…"));
        return;
    }
    const QRectF plot = plotRect();
    const double top = ceiling();
    const Domain domain = timeDomain();
    const auto x = [&](double t) { return plot.left() + (t - domain.start) / (domain.end - domain.start) * plot.width(); };
    // Zero lies on the plot's bottom and the ceiling on its top: with the bottom at 100, a height
    // of 80 and a ceiling of 50, a value of 25 is drawn at 60. A ceiling of zero or less puts
    // everything on the bottom.
    const auto y = [&](double v) { return top > 0 ? plot.bottom() - v / top * plot.height() : plot.bottom(); };
    const QFont font = axisFont();
    const QFontMetricsF metrics(font);
    p.setFont(font);

    if (showsYAxis_) {
        QPen grid(Theme::grid(this), 1);
        grid.setDashPattern({2, 3});
        for (double v : {0.0, top / 2, top}) {
            // The middle of a pixel, so that a line one pixel wide is sharp and not spread over
            // two rows.
            const double gy = std::round(y(v)) + 0.5;
            p.setPen(grid);
            p.drawLine(QPointF(plot.left(), gy), QPointF(plot.right(), gy));
            if (format_) {
                p.setPen(secondary);
                p.drawText(QPointF(plot.right() + kYLabelGap, y(v) - metrics.height() / 2 + metrics.ascent()), format_(v));
            }
        }
    }

    // The clip is for the lines only; the time labels below the plot are drawn after it is taken
    // off.
    p.save();
    // Lines end on the plot's sides; above and below, half a line may stick out.
    p.setClipRect(plot.adjusted(0, -2, 0, 2));
    for (size_t i = 0; i < series_.size(); ++i) {
        const auto& s = series_[i];
        const auto points = linePoints(s, top, x, y);
        if (points.empty()) continue;
        const QPolygonF line = ChartMath::monotoneCubicPolyline(points);
        // Only the first series is filled, and the lines of the others are drawn over its area.
        if (i == 0 && points.size() >= 2) {
            QPolygonF area = line;
            // Closes the area along the zero line, last point first, so that its outline does not
            // cross itself.
            area << QPointF(points.back().x(), y(0)) << QPointF(points.front().x(), y(0));
            QLinearGradient gradient(plot.topLeft(), plot.bottomLeft());
            gradient.setColorAt(0, withOpacity(s.color, 0.28));
            gradient.setColorAt(1, withOpacity(s.color, 0.02));
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawPolygon(area);
        }
        ChartMath::strokePolyline(p, line, QPen(s.color, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    p.restore();

    // Time labels, centred under their marks, kept inside the widget and never overlapping.
    const auto style = ChartMath::timeLabelStyle(domain.end - domain.start);
    const QString format = ChartMath::timeLabelFormat(style, locale_);
    double lastRight = -std::numeric_limits<double>::infinity();
    p.setPen(secondary);
    for (Date mark : ChartMath::timeMarks(Date::fromReference(domain.start), Date::fromReference(domain.end), 4,
                                                  ChartMath::minimumMarkStep(style))) {
        const QString text = locale_.toString(toDateTime(mark), format);
        const double w = metrics.horizontalAdvance(text);
        double left = x(mark.secondsSinceReferenceDate) - w / 2;
        // std::clamp needs an upper bound no lower than the lower one; the max sees to that when a
        // label is wider than the chart.
        left = std::clamp(left, ringRoom(), std::max(ringRoom(), width() - ringRoom() - w));
        // Measured from the last label drawn, not from the last mark: after one ending at 100, a
        // label starting at 104 is left out and the next is again compared with 100.
        if (left < lastRight + 6) continue;
        p.drawText(QPointF(left, plot.bottom() + kAxisGap + metrics.ascent()), text);
        lastRight = left + w;
    }

    // The pointer's rule, else the keyboard cursor's, drawn alike.
    if (const auto shown = shownDate()) {
        if (const auto hx = xForDate(*shown)) {
            QPen rule(withOpacity(secondary, 0.35), 1);
            rule.setDashPattern({3, 3});
            p.setPen(rule);
            const double rx = std::round(*hx) + 0.5;
            p.drawLine(QPointF(rx, plot.top()), QPointF(rx, plot.bottom()));
        }
    }
}

void TimeSeriesChart::mouseMoveEvent(QMouseEvent* event) {
    // Only x counts, so the readout also shows with the pointer above or below the lines.
    setHover(dateForX(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

void TimeSeriesChart::leaveEvent(QEvent* event) {
    setHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void TimeSeriesChart::hideEvent(QHideEvent* event) {
    // Hiding the chart does not hide the box, which is the window's child, so the pointer's time
    // is dropped here.
    setHover(std::nullopt);
    QWidget::hideEvent(event);
}

void TimeSeriesChart::moveEvent(QMoveEvent* event) {
    // The box stands in the window's coordinates and does not move along by itself.
    updateReadout();
    QWidget::moveEvent(event);
}

void TimeSeriesChart::resizeEvent(QResizeEvent* event) {
    updateReadout();
    QWidget::resizeEvent(event);
}

void TimeSeriesChart::setHover(std::optional<Date> date) {
    // Moving straight up or down gives the same time, and nothing is worked out or painted again.
    if (date == hoverDate_) return;
    hoverDate_ = date;
    updateReadout();
    update();
}

// Brings the box in line with the time shown: hidden without a time or a chart, otherwise made at
// first need, filled, placed and shown. Called after each change that may alter its text or its
// place.
void TimeSeriesChart::updateReadout() {
    const auto shown = shownDate();
    if (!shown || !hasChart()) {
        if (readout_) readout_->hide();
        return;
    }
    QWidget* host = window();
    // A chart moved to another window needs a box there, as the old one is still the child of the
    // former window.
    if (!readout_ || readout_->parentWidget() != host) {
        delete readout_.data();
        readout_ = new ChartReadoutBox(host);
    }
    const Date t = *shown;
    // Comes before the placing below, since the content decides the box's size.
    readout_->setContent(chartReadout(series_, t, format_, locale_, readoutTime_));

    // Above the rule, centred on it, pushed sideways to stay over the chart, and down only as far
    // as needed to stay inside the window.
    const QRectF plot = plotRect();
    const double rx = xForDate(t).value_or(plot.center().x());
    const QPoint ruleTop = mapTo(host, QPointF(rx, plot.top()).toPoint());
    const QPoint chartLeft = mapTo(host, QPoint(0, 0));
    const QSize size = readout_->size();
    int left = ruleTop.x() - size.width() / 2;
    // With the chart at 20 and 300 wide, a box of 140 centred on a rule at 310 would start at 240
    // and is pushed back to 180. The left edge is applied last, so a box wider than the chart
    // starts where the chart does.
    left = std::min(left, chartLeft.x() + width() - size.width());
    left = std::max(left, chartLeft.x());
    int top = ruleTop.y() - static_cast<int>(kReadoutSpacing) - size.height();
    // With the plot's top at 30 and a box 50 high, the place above would be -24; the box then
    // starts at 0 and covers part of the plot.
    top = std::max(top, 0);
    readout_->move(left, top);
    // Widgets added to the window after the box would otherwise cover it.
    readout_->raise();
    readout_->show();
}

// Sparkline

Sparkline::Sparkline(std::vector<double> values, const QColor& tint, std::optional<double> maxValue, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), tint_(tint), maxValue_(maxValue) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The newest finite value, found from the end, with four significant digits: 12.3456 is read as
// 12.35 where the decimal sign is a point. Empty when there is none.
QString Sparkline::accessibleValueText() const {
    for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
        if (std::isfinite(*it)) return QLocale().toString(*it, 'g', 4);
    }
    return {};
}

void Sparkline::setValues(std::vector<double> values) {
    if (values == values_) return;
    values_ = std::move(values);
    update();
}

void Sparkline::setMaxValue(std::optional<double> maxValue) {
    if (maxValue == maxValue_) return;
    maxValue_ = maxValue;
    update();
}

// Draws from its arguments alone, in a box of w by h at the painter's origin. With fewer than two
// values there is no line, and a thin track along the bottom stands in. The caller sets
// antialiasing.
void Sparkline::paint(QPainter& painter, const std::vector<double>& values, const QColor& tint,
                      std::optional<double> maxValue, double w, double h, const QColor& track) {
    if (values.size() < 2) {
        painter.fillRect(QRectF(0, h - 1, w, 1), track);
        return;
    }
    const auto points = ChartMath::sparklinePoints(values, maxValue, w, h);
    const QPolygonF line(QList<QPointF>(points.begin(), points.end()));
    QPolygonF fill;
    fill.reserve(line.size() + 2);
    // From the bottom left along the line to the bottom right, which closes the area below it.
    fill << QPointF(0, h) << line << QPointF(w, h);
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, withOpacity(tint, 0.22));
    gradient.setColorAt(1, withOpacity(tint, 0));
    // Pen and brush are put back before the line is drawn over the fill.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPolygon(fill);
    painter.restore();
    ChartMath::strokePolyline(painter, line, QPen(tint, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, values_, tint_, maxValue_, width(), height(), Theme::track(this));
}

}  // namespace heltor
