/*
 * Draws the widgets' icons from vector outlines. paint finds the name in kNames, has symbolPath
 * build the outline on first use, and maps the grid onto a centred square. Lines are turned into
 * outlines first, so parts can be united or cut away and the whole symbol painted with one fill. A
 * name has to be in both kNames and symbolPath: in kNames alone it would draw nothing yet report
 * success, and in symbolPath alone it is rejected.
 */
#include "HeltorWidgets/Components/WidgetSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace heltor::WidgetSymbols {

namespace {

// Every symbol is drawn on a 24 × 24 grid, then scaled into its box.
constexpr double kGrid = 24;

QPainterPath roundedRect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Returns the stroke's area as a path to fill, reaching half of `width` to each side of the line.
QPainterPath strokeOf(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath bolt(double scale = 1, QPointF centre = {12, 12}) {
    // A lightning bolt around (12, 12), scaled about its centre.
    const std::array<QPointF, 6> points{{{13.6, 2.2}, {4.6, 13.4}, {11.2, 13.4}, {10.2, 21.8}, {19.4, 10.4}, {12.8, 10.4}}};
    QPainterPath p;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The offset from (12, 12) is scaled, then moved to the new centre: at 0.52 around (10.9,
        // 12) the tip (13.6, 2.2) lands near (11.73, 6.90).
        const QPointF q = centre + (points[i] - QPointF(12, 12)) * scale;
        if (i == 0) p.moveTo(q);
        else p.lineTo(q);
    }
    p.closeSubpath();
    return p;
}

// The battery's case and terminal; the level fills `fraction` of the inside.
QPainterPath battery(double fraction) {
    // Half of the 1.7 stroke lies outside the rectangle, so the case spans 0.95 to 20.65 across
    // the grid.
    QPainterPath p = strokeOf(roundedRect(1.8, 6.8, 18, 10.4, 3), 1.7);
    QPainterPath terminal;
    terminal.moveTo(22, 10.3);
    terminal.lineTo(22, 13.7);
    p = p.united(strokeOf(terminal, 2.2));
    // A full level is 13.8 wide and a quarter 3.45. Zero adds no shape at all, which gives
    // "battery.slash" its empty case.
    if (fraction > 0) p = p.united(roundedRect(4, 9, 13.8 * std::min(fraction, 1.0), 6, 1.4));
    return p;
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

// One open path from the tip of the upright hand through the centre to the other tip: length 6 at
// (12, 12) runs (12, 6), (12, 12), (16.5, 14.1).
QPainterPath clockHands(QPointF centre, double length) {
    QPainterPath hands;
    hands.moveTo(centre.x(), centre.y() - length);
    hands.lineTo(centre);
    hands.lineTo(centre.x() + length * 0.75, centre.y() + length * 0.35);
    return hands;
}

QPainterPath symbolPath(std::string_view name) {
    if (name == "battery.100percent") return battery(1);
    if (name == "battery.75percent") return battery(0.75);
    if (name == "battery.50percent") return battery(0.5);
    if (name == "battery.25percent") return battery(0.25);
    if (name == "battery.100percent.bolt") {
        // The bolt's outline is cut from the full level before the bolt is put back, leaving a gap
        // of 0.7 around it. In a single colour the bolt would otherwise vanish into the level.
        return battery(1).subtracted(strokeOf(bolt(0.52, {10.9, 12}), 1.4)).united(bolt(0.52, {10.9, 12}));
    }
    if (name == "battery.slash") {
        QPainterPath slash;
        slash.moveTo(3.5, 3.5);
        slash.lineTo(20.5, 20.5);
        // A band of 4.2 is cleared and a line of 1.8 laid in it, so 1.2 stays free on each side of
        // the slash.
        return battery(0).subtracted(strokeOf(slash, 4.2)).united(strokeOf(slash, 1.8));
    }
    if (name == "bolt.fill") return bolt();
    if (name == "internaldrive.fill") {
        QPainterPath p = roundedRect(2, 6, 20, 12, 3);
        p = p.subtracted(circle({17.2, 12}, 1.5));
        return p.subtracted(roundedRect(5.6, 11.1, 6.4, 1.8, 0.9));
    }
    if (name == "clock.fill") {
        return circle({12, 12}, 10).subtracted(strokeOf(clockHands({12, 12}, 6), 2));
    }
    if (name == "clock.badge.checkmark") {
        const QPointF badge(18, 18);
        QPainterPath clock = strokeOf(circle({10.5, 10.5}, 8.3), 1.8).united(strokeOf(clockHands({10.5, 10.5}, 4.8), 1.8));
        // Clears a disc of 6.4 for a badge of 5.2, so a ring of 1.2 separates it from the clock.
        // This must precede the union below, or the badge would be cut away too.
        clock = clock.subtracted(circle(badge, 6.4));
        QPainterPath check;
        check.moveTo(15.4, 18.2);
        check.lineTo(17.3, 20.1);
        check.lineTo(20.8, 16.0);
        return clock.united(circle(badge, 5.2).subtracted(strokeOf(check, 1.6)));
    }
    if (name == "desktopcomputer") {
        QPainterPath p = strokeOf(roundedRect(2.2, 3.2, 19.6, 13.2, 2), 1.7);
        QPainterPath stand;
        stand.moveTo(12, 16.4);
        stand.lineTo(12, 20.2);
        stand.moveTo(8, 20.6);
        stand.lineTo(16, 20.6);
        return p.united(strokeOf(stand, 1.8));
    }
    return {};
}

constexpr std::array<std::string_view, 11> kNames{
    "battery.100percent", "battery.75percent", "battery.50percent", "battery.25percent",
    "battery.100percent.bolt", "battery.slash", "bolt.fill", "internaldrive.fill",
    "clock.fill", "clock.badge.checkmark", "desktopcomputer"};

}  // namespace

bool exists(std::string_view name) { return std::find(kNames.begin(), kNames.end(), name) != kNames.end(); }

bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    if (!exists(name) || box.isEmpty()) return false;
    // Each path is built once and kept; symbols are drawn on the main thread only.
    static std::array<QPainterPath, kNames.size()> paths;
    static std::array<bool, kNames.size()> built{};
    // The name is known to exist here, so the index stays inside both arrays.
    const auto index = static_cast<std::size_t>(std::find(kNames.begin(), kNames.end(), name) - kNames.begin());
    if (!built[index]) {
        // simplified() removes overlaps between outlines, which the default odd-even fill would
        // show as holes.
        paths[index] = symbolPath(name).simplified();
        built[index] = true;
    }
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scale because it is in the caller's units. A 40 × 20 box gives a
    // side of 20, starting 10 left of and 10 above the centre, and a scale of 20/24.
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side / kGrid, side / kGrid);
    painter.fillPath(paths[index], color);
    painter.restore();
    return true;
}

}  // namespace heltor::WidgetSymbols
