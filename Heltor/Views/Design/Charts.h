#pragma once
#include <QColor>
#include <QPen>
#include <QLocale>
#include <QPointF>
#include <QPolygonF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Presenters/ChartReadout.h"
#include "Heltor/Views/Presenters/ChartSeries.h"
#include "Shared/Date.h"
#include "Shared/MetricSnapshot.h"

class QPainter;

namespace heltor {

namespace ChartMath {

// The top of a chart's value axis: yMax when given, else the tidy ceiling of the largest finite
// value, or 1 when there is none above 0.
double chartCeiling(const std::vector<ChartSeries>& series, std::optional<double> yMax);

// The seconds between the earliest and the latest point of all series; 0 with none.
double timeSpan(const std::vector<ChartSeries>& series);

// Mark times for an axis from start to end, about `desired` of them (at most one more), on round
// local times, at least `minimumStep` seconds apart.
std::vector<Date> timeMarks(Date start, Date end, int desired, double minimumStep = 1);
// The smallest mark step whose labels still differ in a style: 1 s, 1 min or 1 day.
double minimumMarkStep(TimeLabelStyle style);

// A smooth curve through every point (x increasing) that never overshoots: each piece stays
// between the values of its two ends. Returned as a polyline with a vertex at every point and
// pieces no wider than `step`, which the painter strokes and fills far faster than curves.
QPolygonF monotoneCubicPolyline(const std::vector<QPointF>& points, double step = 2.0);
// A centripetal Catmull–Rom curve (alpha 0.5) through every point, as such a polyline.
QPolygonF catmullRomPolyline(const std::vector<QPointF>& points, double step = 2.0, double alpha = 0.5);

// Strokes a polyline with the pen. Long polylines are stroked in short overlapping runs: the
// painter's cost for one long stroke grows much faster than its length.
void strokePolyline(QPainter& painter, const QPolygonF& line, const QPen& pen);

// The sparkline's points for plain values in a w × h box: evenly spaced, 0 at the bottom, the
// top value at the top edge, values outside clamped to the edges.
std::vector<QPointF> sparklinePoints(const std::vector<double>& values, std::optional<double> maxValue, double w,
                                     double h);

}  // namespace ChartMath

class ChartReadoutBox;

// A line chart of timed series: the first series also gets a filled area; a value axis with a
// tidy ceiling on the trailing edge; time labels whose precision follows the data's span; and a
// readout of each series' nearest value for the time under the pointer. Under two points in every
// series it shows "Collecting readings…" instead. With a keyboard cursor it is a Tab stop whose
// cursor steps through the drawn points, drawn and said as the pointer's readout.
class TimeSeriesChart : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    using Format = ChartFormat;

    TimeSeriesChart(std::vector<ChartSeries> series, std::optional<double> yMax, double height, bool showsYAxis,
                    Format format, QWidget* parent = nullptr);
    ~TimeSeriesChart() override;

    void setSeries(std::vector<ChartSeries> series);
    void setYMax(std::optional<double> yMax);
    void setShowsYAxis(bool shows);
    void setFormat(Format format);
    void setLocale(const QLocale& locale);
    // How the readout, drawn and said, names its time: with the day where the points lie days apart.
    void setReadoutTime(ReadoutTime time);
    // What assistive technology calls the chart (the panel's title); the series' names when empty.
    void setTitle(const QString& title);

    // The keyboard's cursor: the chart becomes a Tab stop (with the focus ring) whose cursor
    // stands on a drawn point, drawn as the pointer's rule and readout. Coming in it stands on the
    // latest, said with the title and `context` ("CPU, Last Day. 2:32:00 PM. CPU, 62%."); Left and
    // Right move it one drawn point, Home and End to the first and last, Page Up and Page Down by
    // `pageSeconds` (a tenth of the span when 0); each move says the readout's words, and a move
    // past the first or last point says so and stays. The focused chart's name and value are the
    // cursor's readout. None: not a Tab stop.
    struct KeyboardCursor {
        QString context;
        double pageSeconds = 0;
        bool operator==(const KeyboardCursor&) const = default;
    };
    void setKeyboardCursor(std::optional<KeyboardCursor> cursor);
    // Where the keyboard's cursor stands while the chart has the focus.
    std::optional<Date> cursorDate() const { return cursorDate_; }

    const std::vector<ChartSeries>& series() const { return series_; }
    bool hasChart() const;
    double ceiling() const { return ChartMath::chartCeiling(series_, yMax_); }
    std::optional<Date> hoverDate() const { return hoverDate_; }
    // The readout's lines for a time: its time, then "name\tvalue" per series with points.
    QStringList readoutLines(Date t) const;

    static double niceBytesCeiling(double bytes) { return ChartMath::niceBytesCeiling(bytes); }

    // Geometry, in widget coordinates.
    QRectF plotRect() const;
    std::optional<double> xForDate(Date date) const;
    std::optional<Date> dateForX(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }
    // The latest value of each series: "CPU 62%, GPU 21%"; under the keyboard's cursor, its readout.
    QString accessibleValueText() const override;
    // Under the keyboard's cursor the name says the value already.
    bool namesItsValue() const override { return cursorDate_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Domain {
        double start = 0;  // seconds since the reference date
        double end = 1;
    };
    Domain timeDomain() const;
    double yAxisWidth() const;
    double ringRoom() const;
    void setHover(std::optional<Date> date);
    void updateReadout();
    void nameAfterSeries();
    // The name under the keyboard's cursor: the readout, after the title and context as the
    // keyboard comes in.
    QString cursorName(bool entering) const;
    // The time the rule and readout are drawn at: the pointer's, else the keyboard cursor's.
    std::optional<Date> shownDate() const { return hoverDate_ ? hoverDate_ : cursorDate_; }

    std::vector<ChartSeries> series_;
    std::optional<double> yMax_;
    double height_;
    bool showsYAxis_;
    Format format_;
    QLocale locale_ = QLocale::system();
    ReadoutTime readoutTime_ = ReadoutTime::timeOfDay;
    QString title_;
    std::optional<Date> hoverDate_;
    std::optional<KeyboardCursor> keyboard_;
    std::optional<Date> cursorDate_;
    QPointer<ChartReadoutBox> readout_;
};

// A small trend of plain values without axes: a filled line from 0 up to the top value. Its owner
// gives it an accessible name; its value is the latest value.
class Sparkline : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    Sparkline(std::vector<double> values, const QColor& tint, std::optional<double> maxValue, QWidget* parent = nullptr);
    void setValues(std::vector<double> values);
    void setMaxValue(std::optional<double> maxValue);
    QSize sizeHint() const override { return {80, 24}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }
    QString accessibleValueText() const override;

    // Paints into a w × h box at the painter's origin; shared with benchmarks and tests.
    static void paint(QPainter& painter, const std::vector<double>& values, const QColor& tint,
                      std::optional<double> maxValue, double w, double h, const QColor& track);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<double> values_;
    QColor tint_;
    std::optional<double> maxValue_;
};

}  // namespace heltor
