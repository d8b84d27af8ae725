/*
 * Draws the battery widget and puts the same readings into words. The entry point checks for a
 * missing battery once, then hands the plain metrics to the small or the medium painter. Both
 * painters take their tint, symbol, status and ring fill from the same public helpers, so the two
 * sizes cannot disagree about a state. The text figures reuse the medium size's rows. No state is
 * kept here: only the ring goes through the caller's cache.
 */
#include "HeltorWidgets/Views/BatteryWidgetView.h"

#include <QLocale>
#include <QPainter>

#include "HeltorWidgets/Components/WidgetSymbols.h"
#include "HeltorWidgets/Views/WidgetLayout.h"
#include "Shared/Formatters.h"
#include "Shared/Percent.h"

namespace heltor::BatteryWidgetView {

namespace {

constexpr const char* kInfinity = "\u221E";

QString duration(double seconds) { return QString::fromStdString(Formatters::formatDuration(seconds)); }

// An absent, zero or negative time all count as unknown, so callers may dereference the time once
// this returns true.
bool hasTimeRemaining(const BatteryMetrics& b) { return b.timeRemaining && *b.timeRemaining > 0; }

// A shared reading's level and health are printed only as far as a reading can go.
QString percentText(int64_t percent) {
    return QString::fromStdString(Percent::textFromPercent(static_cast<double>(percent)));
}
std::optional<int64_t> levelPercent(const BatteryMetrics& b) {
    return Percent::wholeFromPercent(static_cast<double>(b.percentage));
}

// Symbol, a gap of 8 and one text line are centred as a single block. The line height comes from
// the font before fitting, so fitting the text does not move the block.
void paintNoBattery(QPainter& painter, const QRectF& content) {
    const QFont font = widgetFont(12, WidgetWeight::medium);
    const double box = WidgetSymbols::boxForFontSize(28);
    const double textHeight = lineHeight(font);
    const double top = content.center().y() - (box + 8 + textHeight) / 2;
    const QColor style = widgetForeground(WidgetHierarchy::secondary);
    WidgetSymbols::paint(painter, "battery.slash", QRectF(content.center().x() - box / 2, top, box, box), style);
    const FittedText text = fitText(QStringLiteral("No Battery"), font, content.width());
    drawLine(painter, QRectF(content.left(), top + box + 8, content.width(), textHeight), text.font, style, text.text,
             Qt::AlignHCenter);
}

// The percentage with, while charging, a bolt on its baseline; `box` is where the percentage goes.
struct Level {
    BigPercent percent;
    bool bolt = false;
    int boltSize = 11;
    QColor color;

    // Zero without a bolt, so callers can subtract it from the room for the digits without asking
    // whether one is shown.
    double boltBox() const { return bolt ? WidgetSymbols::boxForFontSize(boltSize) : 0; }
    double width() const { return percent.size().width() + (bolt ? 2 + boltBox() : 0); }
    void paint(QPainter& painter, const QRectF& box) const {
        percent.paint(painter, box, widgetForeground());
        if (!bolt) return;
        const double side = boltBox();
        // The bolt hangs from the digits' baseline, not from the box's centre: nine tenths of its
        // box lie above the baseline and one tenth below. A box of 20 starts 18 above it and ends
        // 2 below.
        const double baseline = box.top() + percent.ascent();
        WidgetSymbols::paint(painter, "bolt.fill",
                             QRectF(box.left() + percent.size().width() + 2, baseline - side * 0.9, side, side), color);
    }
};

void paintSmall(QPainter& painter, const QRectF& content, const BatteryMetrics& b, WidgetPaintCache* cache) {
    const Battery battery = b;
    const QColor tint = color(battery);
    WidgetHeader{headerIcon(battery), QStringLiteral("BATTERY")}.paint(
        painter, QRectF(content.left(), content.top(), content.width(), WidgetHeader::height()));

    // The bottom line is measured before the ring is placed, because its height limits the zone
    // left for the ring.
    const QFont bottomFont = widgetFont(10, WidgetWeight::medium, true);
    const double bottomHeight = lineHeight(bottomFont);
    const FittedText bottom = fitText(smallBottomLine(battery), bottomFont, content.width());
    drawLine(painter, QRectF(content.left(), content.bottom() - bottomHeight, content.width(), bottomHeight),
             bottom.font, widgetForeground(WidgetHierarchy::secondary), bottom.text, Qt::AlignHCenter);

    // The 12 taken off the height is two gaps of 6, one under the header and one above the bottom
    // line. Changing one gap means changing both the top and the height here.
    const QRectF zone(content.left(), content.top() + WidgetHeader::height() + 6, content.width(),
                      content.height() - WidgetHeader::height() - bottomHeight - 12);
    const DonutRing ring{ringRatio(battery), tint};
    const QRectF ringFrame = squareIn(zone);
    paintRing(painter, ringFrame, ring, cache);

    Level level{BigPercent{levelPercent(b)}, b.isCharging, 11, tint};
    // Only the digits shrink; the bolt keeps its size, so its box is taken off the room first. The
    // gap of 2 before the bolt comes out of the air that innerWidth leaves inside the stroke.
    level.percent = fitPercent(level.percent, innerWidth(ringFrame, ring.lineWidth) - level.boltBox());
    const QFont caption = captionFont();
    const QString status = QLocale().toUpper(statusLabel(battery));
    // The caption is pulled 2 units up into the percentage's box. The same 2 is taken off where
    // the caption is drawn, and the two must stay equal or the pair is no longer centred in the
    // ring.
    const double height = level.percent.size().height() - 2 + lineHeight(caption);
    const double top = ringFrame.center().y() - height / 2;
    level.paint(painter, QRectF(ringFrame.center().x() - level.width() / 2, top, level.width(), level.percent.size().height()));
    const FittedText fitted = fitText(status, caption, innerWidth(ringFrame, ring.lineWidth));
    drawLine(painter, QRectF(ringFrame.left(), top + level.percent.size().height() - 2, ringFrame.width(), lineHeight(caption)),
             fitted.font, widgetForeground(WidgetHierarchy::tertiary), fitted.text, Qt::AlignHCenter);
}

void paintMedium(QPainter& painter, const QRectF& content, const BatteryMetrics& b, WidgetPaintCache* cache) {
    const Battery battery = b;
    const QColor tint = color(battery);
    const QRectF ringFrame(content.left(), content.center().y() - kRingBlock / 2, kRingBlock, kRingBlock);
    const DonutRing ring{ringRatio(battery), tint};
    paintRing(painter, ringFrame, ring, cache);
    // The number stands alone here, with larger starting sizes; the charging bolt goes to the end
    // of the header instead.
    paintCentredPercent(painter, ringFrame, fitPercent(BigPercent{levelPercent(b), 28, 14}, innerWidth(ringFrame, ring.lineWidth)));

    WidgetMediumHeader header{headerIcon(battery), QStringLiteral("Battery")};
    if (b.isCharging) {
        // The width is set together with the painter, which takes its side from the rectangle it
        // is given and centres the bolt vertically in it. The tint is captured by value, so the
        // callback does not refer back to this function's locals.
        header.trailingWidth = WidgetSymbols::boxForFontSize(10);
        header.trailing = [tint](QPainter& p, const QRectF& r) {
            const double side = r.width();
            WidgetSymbols::paint(p, "bolt.fill", QRectF(r.left(), r.center().y() - side / 2, side, side), tint);
        };
    }
    paintDetails(painter, QRectF(ringFrame.right() + 16, content.top(), content.right() - ringFrame.right() - 16, content.height()),
                 header, mediumRows(b));
}

}  // namespace

QColor color(const Battery& battery) {
    if (!battery) return widgetColor(NamedColor::gray);
    // Charging is tested before the level, so a battery at 5 % on charge is green, not red. The
    // strict bounds then run upwards: 10 is already orange, 20 yellow and 50 green.
    if (battery->isCharging) return widgetColor(NamedColor::green);
    if (battery->percentage < 10) return widgetColor(NamedColor::red);
    if (battery->percentage < 20) return widgetColor(NamedColor::orange);
    if (battery->percentage < 50) return widgetColor(NamedColor::yellow);
    return widgetColor(NamedColor::green);
}

// The steps are lower bounds at quarters and are independent of the colour's steps: 60 % gives the
// 75 percent symbol, 74 % still does, and 75 % gives the full one.
std::string_view headerIcon(const Battery& battery) {
    if (!battery) return "battery.slash";
    if (battery->isCharging) return "battery.100percent.bolt";
    if (battery->percentage >= 75) return "battery.100percent";
    if (battery->percentage >= 50) return "battery.75percent";
    if (battery->percentage >= 25) return "battery.50percent";
    return "battery.25percent";
}

QString statusLabel(const Battery& battery) {
    if (battery && battery->isCharging) return QStringLiteral("Charging");
    if (battery && battery->isPluggedIn) return QStringLiteral("Plugged");
    return QStringLiteral("Battery");
}

QString smallBottomLine(const Battery& battery) {
    if (!battery) return {};
    // The first reading that exists wins, so a plugged-in battery with a known time shows that
    // time and not the infinity sign. Health and cycles are tested for presence, not for value: a
    // cycle count of 0 is still printed.
    if (hasTimeRemaining(*battery)) return duration(*battery->timeRemaining);
    if (battery->isPluggedIn) return QString::fromUtf8(kInfinity);
    if (const auto health = battery->healthPercent()) return QStringLiteral("Health ") + percentText(*health);
    if (battery->cycleCount) return QStringLiteral("%1 cycles").arg(*battery->cycleCount);
    return percentText(battery->percentage);
}

std::vector<WidgetStatRow> mediumRows(const BatteryMetrics& b) {
    std::vector<WidgetStatRow> rows;
    rows.push_back({QStringLiteral("Status"), statusLabel(b), color(b)});
    if (const auto health = b.healthPercent()) rows.push_back({QStringLiteral("Health"), percentText(*health)});
    if (b.cycleCount) rows.push_back({QStringLiteral("Cycles"), QString::number(*b.cycleCount)});
    // On battery power without a known time the row is left out. Plugged in, not charging and
    // without a time, it reads "Left" with the infinity sign.
    if (hasTimeRemaining(b) || b.isPluggedIn) {
        rows.push_back({b.isCharging ? QStringLiteral("Full In") : QStringLiteral("Left"),
                        hasTimeRemaining(b) ? duration(*b.timeRemaining) : QString::fromUtf8(kInfinity)});
    }
    return rows;
}

// A level of 45 gives 0.45. The ratio is not limited here; paintRing clamps it before drawing.
double ringRatio(const Battery& battery) { return battery ? static_cast<double>(battery->percentage) / 100.0 : 0.0; }

void paint(QPainter& painter, const QRectF& content, const HeltorEntry& entry, WidgetFamily family,
           WidgetPaintCache* cache) {
    const auto& battery = entry.metrics.battery;
    // The painters below receive a dereferenced battery, so this test must come first. Any family
    // other than medium gets the small layout.
    if (!battery) paintNoBattery(painter, content);
    else if (family == WidgetFamily::medium) paintMedium(painter, content, *battery, cache);
    else paintSmall(painter, content, *battery, cache);
}

WidgetFigures figures(const HeltorEntry& entry) {
    const auto& battery = entry.metrics.battery;
    if (!battery) return {{QStringLiteral("Battery"), QStringLiteral("No Battery")}};
    // The level is added by hand because the medium rows do not contain it: on screen it is the
    // number in the ring. The rest is copied from those rows, so a new row shows up here too.
    WidgetFigures out{{QStringLiteral("Level"), percentText(battery->percentage)}};
    for (const auto& row : mediumRows(*battery)) out.push_back({row.label, row.value});
    return out;
}

}  // namespace heltor::BatteryWidgetView
