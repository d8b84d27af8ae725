/*
 * Checks the figures, texts, colours and symbol names the widgets show, without painting a widget.
 * Most tests are tables: each row holds an input and the expected results, and a loop feeds the
 * input to the static functions of a view. Rows sit on both sides of each threshold, so moving a
 * limit by one step breaks a row. Shared pieces such as the usage bands, the ring's clamp and text
 * fitting are tested first, because the battery, storage and system views that follow build on
 * them.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <limits>

#include "HeltorWidgets/Components/WidgetComponents.h"
#include "HeltorWidgets/Components/WidgetSymbols.h"
#include "HeltorWidgets/Views/BatteryWidgetView.h"
#include "HeltorWidgets/Views/StorageWidgetView.h"
#include "HeltorWidgets/Views/SystemInfoWidgetView.h"
#include "HeltorWidgets/Views/WidgetView.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"
#include "support/NonFinite.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

using heltor::testing::kNaN;

// Sets the level and the two power flags only. Time, cycles and capacities keep their defaults,
// which the views treat as unknown, so a test adds just the values it is about.
BatteryMetrics battery(int64_t percentage, bool charging = false, bool plugged = false) {
    BatteryMetrics b;
    b.percentage = percentage;
    b.isCharging = charging;
    b.isPluggedIn = plugged;
    return b;
}

// Free space stops at 0 when more is used than the total. The values are unsigned, so 100 - 150
// would otherwise wrap to a number near 18 quintillion.
DiskMetrics disk(uint64_t total, uint64_t used) {
    DiskMetrics d;
    d.totalSpace = total;
    d.usedSpace = used;
    d.freeSpace = total > used ? total - used : 0;
    return d;
}

}  // namespace

// The named colours come out as the platform's system colours in bytes, which the widgets draw.
TEST(WidgetComponents, NamedColoursAreTheSystemBytes) {
    // QColor compares its channels at 16 bits, so a colour built from fractions that merely rounds
    // to the same byte would not be equal: widgetColor has to go through whole bytes.
    const std::pair<SRGBColor, QColor> colours[] = {
        {NamedColor::green, QColor(52, 199, 89)},   {NamedColor::yellow, QColor(255, 204, 0)},
        {NamedColor::orange, QColor(255, 149, 0)},  {NamedColor::red, QColor(255, 59, 48)},
        {NamedColor::gray, QColor(142, 142, 147)},  {NamedColor::blue, QColor(0, 122, 255)},
        {NamedColor::blueOnDark, QColor(10, 132, 255)},
    };
    for (const auto& [named, bytes] : colours) EXPECT_EQ(widgetColor(named), bytes) << bytes.name().toStdString();
}

TEST(WidgetComponents, UsageBandsAndRingClamp) {
    // Each band includes its lower limit: green below 0.6, yellow from 0.6, red from 0.8. A
    // negative or NaN ratio is red as well, so a broken reading never looks healthy.
    const std::pair<double, QColor> bands[] = {
        {0, widgetColor(NamedColor::green)},      {0.5999, widgetColor(NamedColor::green)}, {0.6, widgetColor(NamedColor::yellow)},
        {0.7999, widgetColor(NamedColor::yellow)}, {0.8, widgetColor(NamedColor::red)},     {1.5, widgetColor(NamedColor::red)},
        {-0.1, widgetColor(NamedColor::red)},      {kNaN, widgetColor(NamedColor::red)},
    };
    for (const auto& [ratio, colour] : bands) EXPECT_EQ(usageColor(ratio), colour) << ratio;

    // The ring's share is held between 0.001 and 1, so an empty disk still gives an arc to draw.
    // NaN goes to the lower end and infinity to the upper; a plain comparison could let NaN
    // through.
    const std::pair<double, double> clamps[] = {{0, 0.001},  {-1, 0.001}, {kNaN, 0.001},
                                                {0.25, 0.25}, {1.5, 1},   {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& [ratio, clamped] : clamps) EXPECT_EQ(DonutRing::clampedRatio(ratio), clamped) << ratio;
}

TEST(WidgetComponents, EverySymbolTheViewsNameIsDrawn) {
    // The names are plain strings in the views, which the compiler cannot check. A view that
    // starts using a new symbol needs its name here as well.
    for (const char* name : {"battery.slash", "battery.100percent.bolt", "battery.100percent", "battery.75percent",
                             "battery.50percent", "battery.25percent", "bolt.fill", "internaldrive.fill", "clock.fill",
                             "clock.badge.checkmark", "desktopcomputer"}) {
        EXPECT_TRUE(WidgetSymbols::exists(name)) << name;
    }
    // An unknown name must give false; if exists() said yes to everything, the loop above would
    // prove nothing.
    EXPECT_FALSE(WidgetSymbols::exists("apple.logo"));
}

// fitText works in two steps: it first lowers the font size, down to the given share of the
// original, and cuts the text only if that is still too wide.
TEST(WidgetComponents, LongTextShrinksToItsLimitThenIsCut) {
    const QFont font = widgetFont(20, WidgetWeight::bold);
    const FittedText fits = fitText(QStringLiteral("3h 7m"), font, 500, 0.6);
    EXPECT_EQ(fits.font.pixelSize(), 20);
    EXPECT_EQ(fits.text, QStringLiteral("3h 7m"));

    const QString longText(80, QLatin1Char('W'));
    // Eighty capital Ws are far wider than 100 pixels even at the smallest size, so both steps are
    // needed: the font drops from 20 to 12 pixels, then the end gives way to an ellipsis.
    const FittedText cut = fitText(longText, font, 100, 0.6);
    EXPECT_EQ(cut.font.pixelSize(), 12);  // 60 % of 20, no smaller
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
    // Measured with the reduced font and with the ellipsis included, since that is what gets
    // drawn.
    EXPECT_LE(QFontMetricsF(cut.font).horizontalAdvance(cut.text), 100);
}

// Colour and symbol have limits of their own. The colour changes at 10, 20 and 50 percent, the
// symbol at 25, 50 and 75, so 20 and 25 share yellow but not the symbol. Charging overrides both:
// 5 percent is green with a bolt instead of red. Being plugged in without charging changes only
// the label.
TEST(BatteryWidget, ColourAndSymbolFollowTheLevelAndChargingWins) {
    struct Row {
        std::optional<BatteryMetrics> battery;
        QColor colour;
        std::string_view icon;
        const char* status;
    };
    const Row rows[] = {
        {std::nullopt, widgetColor(NamedColor::gray), "battery.slash", "Battery"},
        {battery(9), widgetColor(NamedColor::red), "battery.25percent", "Battery"},
        {battery(10), widgetColor(NamedColor::orange), "battery.25percent", "Battery"},
        {battery(19), widgetColor(NamedColor::orange), "battery.25percent", "Battery"},
        {battery(20), widgetColor(NamedColor::yellow), "battery.25percent", "Battery"},
        {battery(25), widgetColor(NamedColor::yellow), "battery.50percent", "Battery"},
        {battery(49), widgetColor(NamedColor::yellow), "battery.50percent", "Battery"},
        {battery(50), widgetColor(NamedColor::green), "battery.75percent", "Battery"},
        {battery(75), widgetColor(NamedColor::green), "battery.100percent", "Battery"},
        {battery(5, true, true), widgetColor(NamedColor::green), "battery.100percent.bolt", "Charging"},
        {battery(100, false, true), widgetColor(NamedColor::green), "battery.100percent", "Plugged"},
    };
    for (const auto& row : rows) {
        // An absent battery is traced as -1, which no row uses as a level.
        SCOPED_TRACE(row.battery ? row.battery->percentage : -1);
        EXPECT_EQ(BatteryWidgetView::color(row.battery), row.colour);
        EXPECT_EQ(BatteryWidgetView::headerIcon(row.battery), row.icon);
        EXPECT_EQ(BatteryWidgetView::statusLabel(row.battery), QString::fromUtf8(row.status));
    }
}

// The small widget has room for one line and picks the most telling value it has; the medium one
// lists the known values in a fixed order and leaves out the others.
TEST(BatteryWidget, BottomLineAndRowsSayWhatIsKnown) {
    BatteryMetrics charging = battery(40, true, true);
    charging.timeRemaining = 5400;
    // On power but not charging, there is no time to count down, so both layouts show an infinity
    // sign.
    BatteryMetrics onPower = battery(100, false, true);
    BatteryMetrics healthy = battery(64);
    // 4350 of 5000 is 87 %. The cycles are known too, and the small widget must still prefer the
    // health; the medium one shows both.
    healthy.maxCapacity = 4350;
    healthy.designCapacity = 5000;
    healthy.cycleCount = 312;
    BatteryMetrics cycles = battery(64);
    cycles.cycleCount = 312;
    cycles.maxCapacity = 4000;  // no design capacity: no health
    BatteryMetrics bare = battery(64);
    BatteryMetrics zeroTime = battery(64);
    // Zero counts as no estimate: the widget falls back to the level and does not claim "0m" left.
    zeroTime.timeRemaining = 0;

    struct Row {
        const char* what;
        std::optional<BatteryMetrics> battery;
        QString bottom;
        std::vector<std::pair<QString, QString>> rows;
    };
    const QString infinity = QString::fromUtf8("\u221E");
    const Row rows[] = {
        {"absent", std::nullopt, QString(), {}},
        {"charging with time", charging, "1h 30m", {{"Status", "Charging"}, {"Full In", "1h 30m"}}},
        {"on power", onPower, infinity, {{"Status", "Plugged"}, {"Left", infinity}}},
        {"health", healthy, "Health 87%", {{"Status", "Battery"}, {"Health", "87%"}, {"Cycles", "312"}}},
        {"cycles", cycles, "312 cycles", {{"Status", "Battery"}, {"Cycles", "312"}}},
        {"level only", bare, "64%", {{"Status", "Battery"}}},
        {"zero time left", zeroTime, "64%", {{"Status", "Battery"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(BatteryWidgetView::smallBottomLine(row.battery), row.bottom);
        // mediumRows takes a battery, not an optional, so the absent row stops after its bottom
        // line. Its empty list of rows is not compared.
        if (!row.battery) continue;
        std::vector<std::pair<QString, QString>> shown;
        // Turned into pairs so that one comparison covers labels, values and their order.
        for (const auto& r : BatteryWidgetView::mediumRows(*row.battery)) shown.emplace_back(r.label, r.value);
        EXPECT_EQ(shown, row.rows);
    }
}

// The percent is cut, not rounded, so that number and colour agree: 5,999 of 10,000 is 59.99 %,
// which rounding would show as 60 on green although 60 is where yellow begins. Up to 999 the
// number is shown even above 100; from 1000 on there is no percent.
TEST(StorageWidget, PercentIsCutAndColouredByItsBand) {
    struct Row {
        DiskMetrics disk;
        std::optional<int64_t> percent;
        QColor colour;
    };
    const Row rows[] = {
        {disk(0, 0), 0, widgetColor(NamedColor::green)},  // no total: ratio 0
        {disk(100, 57), 56, widgetColor(NamedColor::green)},  // 0.57 × 100 lies just below 57
        {disk(10'000, 5'999), 59, widgetColor(NamedColor::green)},
        {disk(100, 60), 60, widgetColor(NamedColor::yellow)},
        {disk(10'000, 7'999), 79, widgetColor(NamedColor::yellow)},
        {disk(100, 80), 80, widgetColor(NamedColor::red)},
        {disk(100, 150), 150, widgetColor(NamedColor::red)},  // more used than the total: shown as it is
        {disk(100, 999), 999, widgetColor(NamedColor::red)},
        {disk(100, 1000), std::nullopt, widgetColor(NamedColor::red)},  // beyond 999 % no reading is meant
        {disk(1'000'000'000'000, UINT64_MAX), std::nullopt, widgetColor(NamedColor::red)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.disk.usedSpace);
        const auto figures = StorageWidgetView::figuresOf(row.disk);
        EXPECT_EQ(figures.percent, row.percent);
        EXPECT_EQ(figures.color, row.colour);
        // Also takes the reading through a whole entry, the way the widget receives it, to check
        // the text. The percent must stay the first figure; with no percent the text is a dash.
        const auto shown = StorageWidgetView::figures(HeltorEntry{{}, [&] {
                                                          SystemMetrics m = SystemMetrics::empty();
                                                          m.disk = row.disk;
                                                          return m;
                                                      }()});
        EXPECT_EQ(shown.front().value, row.percent ? QString::number(*row.percent) + u'%' : QStringLiteral("\u2014"));
    }
    // The ring of an over-full disk is full; a dash is narrower than any number.
    EXPECT_EQ(DonutRing::clampedRatio(StorageWidgetView::figuresOf(disk(1'000'000'000'000, UINT64_MAX)).ratio), 1.0);
    EXPECT_LT(BigPercent{std::nullopt}.size().width(), BigPercent{0}.size().width());
    // Sizes in steps of 1,024: 500 GB of the disk maker reads as 465.66 GB.
    EXPECT_EQ(StorageWidgetView::figuresOf(disk(500'000'000'000, 0)).total, QStringLiteral("465.66 GB"));
    // The accent follows the same bands as the ring: 80 of 100 is a ratio of 0.8, the first value
    // that is red.
    EXPECT_EQ(widgetAccent(WidgetKind::storage, HeltorEntry{{}, [] {
                               SystemMetrics m = SystemMetrics::empty();
                               m.disk = disk(100, 80);
                               return m;
                           }()}),
              widgetColor(NamedColor::red));
}

// The uptime is worked out from the boot date and the clock passed in, not stored in the entry, so
// one entry gives different texts as time goes on. It shows the two largest units: 3 days and 4
// hours read "3d 4h".
TEST(SystemInfoWidget, UptimeAdvancesWithTheClockAndTextsStayAsRead) {
    SystemInfoEntry entry;
    entry.bootDate = Date::fromUnix(1'800'000'000);
    entry.osVersion = "Debian GNU/Linux 12 (bookworm)";
    // An escape character followed by "[2J", the sequence that clears a terminal. Only the escape
    // is replaced below; the printable rest stays visible.
    entry.modelName = "LENOVO\x1b[2J ThinkPad";
    EXPECT_EQ(SystemInfoWidgetView::uptimeText(entry, entry.bootDate.addingSeconds(3 * 3600 + 7 * 60)), "3h 7m");
    EXPECT_EQ(SystemInfoWidgetView::uptimeText(entry, entry.bootDate.addingSeconds(3 * 86400 + 4 * 3600)), "3d 4h");
    // A boot date an hour ahead of the clock (a clock set back) has lasted no time yet.
    EXPECT_EQ(SystemInfoWidgetView::uptimeText(entry, entry.bootDate.addingSeconds(-3599)), "0s");

    const auto figures = SystemInfoWidgetView::figures(entry, entry.bootDate.addingSeconds(45));
    // The order is fixed: uptime, system, model, boot time. An assertion, because the lines below
    // index into the list and would read past the end of a shorter one.
    ASSERT_EQ(figures.size(), 4u);
    EXPECT_EQ(figures[0], (WidgetFigure{"Uptime", "45s"}));
    EXPECT_EQ(figures[1], (WidgetFigure{"System", "Debian GNU/Linux 12 (bookworm)"}));
    // Outside text is shown as plain text: a control character cannot reach the screen.
    EXPECT_EQ(figures[2].value, QString::fromUtf8("LENOVO\uFFFD[2J ThinkPad"));
    // Checked only for being present, as its wording depends on the locale and time zone of the
    // machine; the exact text is tested below with both pinned.
    EXPECT_FALSE(figures[3].value.isEmpty());
    // Nor a right-to-left override that would show the version backwards.
    SystemInfoEntry turned = entry;
    turned.osVersion = "Debian \u202E12 (bookworm)";
    EXPECT_EQ(SystemInfoWidgetView::figures(turned, entry.bootDate)[1].value, QStringLiteral("Debian \uFFFD12 (bookworm)"));

    // The boot's month, day, hour and minute, as the locale writes them.
    ScopedTimeZone zone("UTC");
    entry.bootDate = Date::fromUnix(1'796'078'400);  // 2026-11-30 22:40 UTC
    {
        // The inner block ends this locale before the next one is set, so the two do not overlap.
        // The same minute reads 10:40 PM here and 22:40 in the C locale: the hour format comes
        // from the locale.
        ScopedLocale american;
        // Newer locale data puts a narrow space before the marker.
        EXPECT_EQ(SystemInfoWidgetView::bootedText(entry).replace(QChar(0x202F), QLatin1Char(' ')),
                  QStringLiteral("Nov 30, 10:40 PM"));
    }
    ScopedLocale c(QLocale::c());
    EXPECT_EQ(SystemInfoWidgetView::bootedText(entry), QStringLiteral("Nov 30, 22:40"));
}
