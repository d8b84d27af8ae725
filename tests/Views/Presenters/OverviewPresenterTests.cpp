/*
 * Checks the functions that turn readings, insights, histories and app groups into the texts,
 * figures and bars of the overview, plus the insight line of the status footer. Each test builds
 * plain values with the helpers below, calls a presenter function and compares the model it
 * returns with literal text. Times are second offsets from one fixed instant, and the fixture pins
 * locale and time zone, because clock times and numbers are compared as finished strings. Current
 * time is handed to the functions that depend on it, so results do not change with the day of the
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/InsightRowModel.h"
#include "Heltor/Views/Presenters/OverviewPresenters.h"
#include "Heltor/Views/Presenters/StatusFooterPresenter.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "support/AppGroups.h"
#include "support/ByteUnits.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::overview;
using heltor::testing::app;
using heltor::testing::GiB;
using heltor::testing::MiB;

namespace {

// 2023-03-08 12:00 UTC plus `seconds`.
Date at(double seconds) { return Date::fromUnix(1'678'276'800 + seconds); }

// The two members hold their settings for as long as the fixture object lives, and the test
// framework builds a new one for each test. A test of formatted text written with plain TEST
// instead of TEST_F would run under the machine's own locale and zone, where "9:15 AM" could read
// differently.
class Overview : public ::testing::Test {
private:
    heltor::testing::ScopedLocale english_;
    heltor::testing::ScopedTimeZone utc_{"UTC"};
};

// Sets just the four values the summary line reads; everything else keeps its default. The CPU
// figure is a fraction, so 0.12 reads as 12%. The temperature is optional, so that a missing value
// and one that is not a number can be tried separately.
SystemMetrics reading(double cpu, MemoryPressureLevel pressure, uint64_t free, std::optional<double> temperature) {
    SystemMetrics m;
    m.cpu.totalUsage = cpu;
    m.memory.pressure = pressure;
    m.disk.freeSpace = free;
    m.thermal.cpuTemperature = temperature;
    return m;
}

// The insight begins ten minutes before it was last seen. Its id is made of that time and the
// subject, so two calls with the same time and subject give equal ids; a test that must tell such
// insights apart sets the id itself.
Insight insight(InsightKind kind, std::optional<std::string> subject, double lastSeen, bool active = true) {
    Insight i;
    // The subject has to be read here, before it is moved into subjectID two lines down;
    // afterwards its text would be unspecified.
    i.id = "ID-" + std::to_string(lastSeen) + (subject ? *subject : std::string());
    i.kind = kind;
    i.subjectID = std::move(subject);
    i.title = "Title";
    i.detail = "Detail";
    i.firstSeen = at(lastSeen - 600);
    i.lastSeen = at(lastSeen);
    i.isActive = active;
    return i;
}

// Each sample's value is its own index, two seconds apart, so a value found in a result tells
// which sample it came from. A count of 300 fills the history with 0 to 299.
MetricHistory ramp(int count) {
    MetricHistory h(300);
    for (int i = 0; i < count; ++i) h.append(i, at(i * 2));
    return h;
}

}  // namespace

// The first case has three active insights but no reading yet: the waiting text must win and the
// summary must be absent, not empty. The other cases separate none, one and several, since one
// takes the singular "thing needs".
TEST_F(Overview, TheHeadlineFollowsTheFirstReadingAndTheActiveInsights) {
    // Free disk space is written in powers of ten, so 245'300'000'000 bytes reads 245.3 GB. The
    // temperature loses its fraction without rounding: 48.7 gives 48.
    const SystemMetrics m = reading(0.12, MemoryPressureLevel::nominal, 245'300'000'000, 48.7);
    struct Case {
        bool received;
        std::size_t active;
        QString title;
        std::optional<QString> summary;
    };
    const QString full = QStringLiteral("CPU 12% \u00B7 memory pressure normal \u00B7 245.3 GB free \u00B7 48 \u00B0C");
    for (const Case& c : std::vector<Case>{
             {false, 3, QStringLiteral("Reading this computer\u2026"), std::nullopt},
             {true, 0, QStringLiteral("Everything looks normal."), full},
             {true, 1, QStringLiteral("1 thing needs attention."), full},
             {true, 3, QStringLiteral("3 things need attention."), full},
         }) {
        const HeadlineModel h = statusHeadline(c.received, c.active, m);
        EXPECT_EQ(h.title, c.title) << c.active;
        EXPECT_EQ(h.summary, c.summary) << c.active;
    }
}

// A part without a usable value goes together with its separator, so no double dot or placeholder
// is left in the line. Pressure drops out when unavailable; temperature drops out when it is
// absent, not a number or infinite. A negative temperature is a real one and stays, cut towards
// zero: -3.7 gives -3, where rounding down would give -4.
TEST_F(Overview, TheSummaryLeavesOutWhatTheReadingLacks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SystemMetrics metrics;
        QString line;
    };
    for (const Case& c : std::vector<Case>{
             {reading(0.5, MemoryPressureLevel::unavailable, 1'000'000'000, std::nullopt), QStringLiteral("CPU 50% \u00B7 1 GB free")},
             {reading(0.5, MemoryPressureLevel::critical, 1'000'000'000, std::nullopt),
              QStringLiteral("CPU 50% \u00B7 memory pressure critical \u00B7 1 GB free")},
             {reading(0.5, MemoryPressureLevel::warning, 1'000'000'000, nan),
              QStringLiteral("CPU 50% \u00B7 memory pressure elevated \u00B7 1 GB free")},
             {reading(0.5, MemoryPressureLevel::unavailable, 1'000'000'000, std::numeric_limits<double>::infinity()),
              QStringLiteral("CPU 50% \u00B7 1 GB free")},
             {reading(0.5, MemoryPressureLevel::unavailable, 1'000'000'000, -3.7), QStringLiteral("CPU 50% \u00B7 1 GB free \u00B7 -3 \u00B0C")},
         }) {
        EXPECT_EQ(summaryLine(c.metrics), c.line);
    }
}

// Without an earlier update there is no text at all. Otherwise the difference is cut to whole
// seconds, 7.9 giving 7, and a negative one is held at 0, so an update stamped 30 seconds ahead of
// now reads as just made.
TEST_F(Overview, TheUpdatedTextCountsWholeSecondsAndNeverGoesBelowZero) {
    EXPECT_EQ(updatedText(std::nullopt, at(10)), std::nullopt);
    EXPECT_EQ(updatedText(at(0), at(0)), QStringLiteral("Updated 0 s ago"));
    EXPECT_EQ(updatedText(at(0), at(7.9)), QStringLiteral("Updated 7 s ago"));
    EXPECT_EQ(updatedText(at(0), at(-30)), QStringLiteral("Updated 0 s ago")) << "the clock was set back";
}

// The second argument decides the form of the model. With a running app the panel gets a chip with
// one figure, the action "Inspect" and the app's id; with a null pointer it gets just the tab to
// open, named in the action.
TEST_F(Overview, ThePrimaryInsightShowsTheRunningAppAndLeadsToItsTab) {
    AppGroup busy = app("org.example.render", "Render", 152.4, 3 * GiB);

    Insight cpu = insight(InsightKind::appCPU, busy.id, 3600);
    cpu.evidence = {"Now 152%", "3 processes"};
    // The base instant is noon, so taking off 12 hours reaches midnight and adding 9 hours 15
    // minutes gives the time expected below. The day before shows that the text carries the time
    // of day alone.
    cpu.firstSeen = at(-86'400 + 9 * 3600 + 15 * 60 - 12 * 3600);  // yesterday, 09:15
    const PrimaryInsightModel running = primaryInsight(cpu, &busy);
    // Stops the test when the chip is missing, since the next lines dereference it.
    ASSERT_TRUE(running.chip);
    EXPECT_EQ(running.chip->name, QStringLiteral("Render"));
    EXPECT_EQ(running.chip->figure, QStringLiteral("152%"));
    EXPECT_EQ(running.evidence, (std::vector<QString>{QStringLiteral("Now 152%"), QStringLiteral("3 processes")}));
    EXPECT_EQ(running.actionTitle, QStringLiteral("Inspect"));
    EXPECT_EQ(running.appID, busy.id);
    EXPECT_EQ(running.tab, HeltorTab::cpu);
    EXPECT_EQ(running.symbol, "cpu");
    // Locale data differs between library versions in the space before AM: some use a plain space,
    // others the narrow no-break space U+202F. Both must pass.
    EXPECT_TRUE(running.since == QStringLiteral("Since 9:15 AM") || running.since == QStringLiteral("Since 9:15\u202FAM"))
        << running.since.toStdString();

    // Any other kind shows the app's memory.
    const PrimaryInsightModel growing = primaryInsight(insight(InsightKind::appMemoryGrowth, busy.id, 3600), &busy);
    ASSERT_TRUE(growing.chip);
    // Memory counts in powers of two although the unit reads GB: 3 GiB shows as 3 GB, whereas disk
    // sizes in these tests use powers of ten.
    EXPECT_EQ(growing.chip->figure, QStringLiteral("3 GB"));

    struct Case {
        InsightKind kind;
        std::optional<std::string> subject;
        std::string symbol;
        QString action;
        HeltorTab tab;
    };
    // No running app (a system finding, or the app has quit): the tab only.
    for (const Case& c : std::vector<Case>{
             {InsightKind::appMemoryGrowth, std::string("gone"), "memorychip", QStringLiteral("Open Memory"), HeltorTab::memory},
             {InsightKind::systemCPU, std::nullopt, "cpu", QStringLiteral("Open CPU"), HeltorTab::cpu},
             {InsightKind::memoryPressure, std::nullopt, "memorychip", QStringLiteral("Open Memory"), HeltorTab::memory},
             {InsightKind::lowDisk, std::nullopt, "internaldrive", QStringLiteral("Open Disk"), HeltorTab::disk},
             {InsightKind::thermal, std::nullopt, "cpu", QStringLiteral("Open CPU"), HeltorTab::cpu},
         }) {
        // The first case names a subject, "gone", yet passes no app. The id must still be absent,
        // which shows that it is taken from the running app and not from the insight's subject.
        const PrimaryInsightModel m = primaryInsight(insight(c.kind, c.subject, 3600), nullptr);
        EXPECT_FALSE(m.chip);
        EXPECT_TRUE(m.evidence.empty());
        EXPECT_EQ(m.actionTitle, c.action);
        EXPECT_EQ(m.symbol, c.symbol);
        EXPECT_EQ(m.tab, c.tab);
        EXPECT_EQ(m.appID, std::nullopt);
        // The button takes the colour of the tab it opens, so the two cannot disagree.
        EXPECT_EQ(m.actionTint, Tints::tint(c.tab));
    }
}

// An app's name at the start of an insight's title: Worth a Look, the primary panel and the
// footer isolate it (a right-to-left name would otherwise turn the title around); the record
// keeps no marks, and an override in the name is replaced.
TEST_F(Overview, EveryScreenIsolatesTheAppsNameInAnInsightsTitle) {
    struct Case {
        std::string name, title;
        QString shown;
    };
    // U+2068 and U+2069 open and close an isolate, U+202E is the right-to-left override and U+FFFD
    // the replacement character. In the third case the name still holds the raw override while the
    // title is already cleaned, so the two match only when compared after cleaning. In the last
    // case the name is not at the start of the title, and no isolate is added.
    const Case cases[] = {
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD is keeping the CPU busy",
         QStringLiteral("\u2068\u05E9\u05DC\u05D5\u05DD\u2069 is keeping the CPU busy")},
        // A record stored before names were cleaned.
        {"rlo\u202Exyz", "rlo\u202Exyz is using more and more memory",
         QStringLiteral("\u2068rlo\uFFFDxyz\u2069 is using more and more memory")},
        {"rlo\u202Exyz", "rlo\uFFFDxyz is using more and more memory",
         QStringLiteral("\u2068rlo\uFFFDxyz\u2069 is using more and more memory")},
        // A title that does not begin with the name is only cleaned.
        {"Old Name", "New\u202EName is keeping the CPU busy", QStringLiteral("New\uFFFDName is keeping the CPU busy")},
    };
    for (const Case& c : cases) {
        Insight i = insight(InsightKind::appCPU, std::string("org.example.app"), 3600);
        // The name to look for in the title comes from subjectName; the subject id, the same in
        // all cases, does not appear in the title.
        i.subjectName = c.name;
        i.title = c.title;
        // The same expected text is checked through four routes, so a screen that used the raw
        // title instead of the isolated one would fail here.
        EXPECT_EQ(insightTitle(i), c.shown) << c.title;
        EXPECT_EQ(insightRowModel(i, nullptr, at(3600)).title, c.shown) << c.title;
        EXPECT_EQ(primaryInsight(i, nullptr).title, c.shown) << c.title;
        EXPECT_EQ(presentStatusFooter(hub::FullSnapshot{}, {i}, false, 2).insight, c.shown) << c.title;
    }
    // A finding about the whole computer has no name to isolate.
    EXPECT_EQ(insightTitle(insight(InsightKind::lowDisk, std::nullopt, 3600)), QStringLiteral("Title"));
}

// A reading with nothing in it must still give all six blocks. CPU prints a plain 0, while GPU and
// battery print a dash, because a 0 there would pass for a measurement.
TEST_F(Overview, TheEmptyReadingShowsNamesUnavailableDashesAndTheNoBatteryBlock) {
    const auto blocks = metricBlocks(SystemMetrics::empty(), {});
    // Must stop the test on failure, as the checks below index the blocks by position.
    ASSERT_EQ(blocks.size(), 6u);
    // The blocks carry no key other than their tab, and later tests pick them by index, 0 for CPU
    // up to 5 for battery. A change of this order has to be carried into those tests too.
    const std::vector<HeltorTab> order{HeltorTab::cpu, HeltorTab::memory, HeltorTab::gpu,
                                       HeltorTab::disk, HeltorTab::network, HeltorTab::battery};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(blocks[i].tab, order[i]);
    EXPECT_EQ(blocks[0].label, QStringLiteral("Unavailable"));
    EXPECT_EQ(blocks[0].value, QStringLiteral("0"));
    EXPECT_FALSE(blocks[1].badge) << "no pressure is known yet";
    EXPECT_EQ(blocks[2].label, QStringLiteral("GPU"));
    EXPECT_EQ(blocks[2].value, QStringLiteral("\u2014"));
    EXPECT_EQ(blocks[2].unit, QString());
    for (const BlockStat& s : blocks[2].stats) EXPECT_EQ(s.value, QStringLiteral("\u2014")) << s.name.toStdString();
    EXPECT_EQ(blocks[5].label, QStringLiteral("No internal battery"));
    EXPECT_EQ(blocks[5].value, QStringLiteral("\u2014"));
    // The accessible name is put together from the block's figures, so a figure that is no number
    // would be read aloud from here even if the drawn value were right.
    for (const auto& b : blocks) {
        EXPECT_FALSE(b.accessibleName.contains(QStringLiteral("nan"))) << b.accessibleName.toStdString();
    }
}

// The inputs are chosen so that rounding and units show in the result: 0.423 becomes 42%, a load
// of 2.345 becomes 2.35, and 12 GiB plus 512 MiB becomes 12.50 GB.
TEST_F(Overview, TheBlocksReadTheirDomains) {
    SystemMetrics m;
    m.cpu.chipModel = "AMD EPYC 7763";
    m.cpu.totalUsage = 0.423;
    m.cpu.userUsage = 0.30;
    m.cpu.systemUsage = 0.123;
    m.cpu.loadAverage1Min = 2.345;
    m.memory.total = 16 * GiB;
    // Used memory is a figure of its own: 12.5 GiB here, while app, wired and compressed memory
    // add up to 10.5. The block must show the former.
    m.memory.used = 12 * GiB + 512 * MiB;
    m.memory.appMemory = 8 * GiB;
    m.memory.wired = 2 * GiB;
    m.memory.compressed = 512 * MiB;
    m.memory.pressure = MemoryPressureLevel::warning;
    m.memory.pressurePercent = 63;
    m.gpu.utilization = 0.21;
    m.gpu.model = "Radeon";
    m.gpu.vramUsed = GiB;
    m.gpu.coreCount = 16;
    // Present but not a number, which is different from absent; the GPU block has to print a dash
    // for it and not the text "nan".
    m.thermal.gpuTemperature = std::numeric_limits<double>::quiet_NaN();
    // Powers of ten, so the total reads 500 GB. Used over total is 350 / 500, the 70% expected in
    // the third column of the disk block.
    m.disk.totalSpace = 500'000'000'000;
    m.disk.usedSpace = 350'000'000'000;
    m.disk.freeSpace = 150'000'000'000;
    m.disk.readSpeed = 1500;
    m.disk.writeSpeed = 2'500'000;
    m.network.downloadSpeed = 1500;
    m.network.uploadSpeed = 999;
    m.network.todayDownloaded = 2'000'000'000;
    m.network.todayUploaded = 5'000'000;

    // The trends come separately from the reading. The CPU trend is cut by recentValues() before
    // it gets here, while the three disk values are expected back unchanged.
    BlockTrends trends;
    trends.cpu = recentValues(ramp(300));
    trends.diskWrite = {1, 2, 3};
    const auto b = metricBlocks(m, trends);

    EXPECT_EQ(b[0].label, QStringLiteral("AMD EPYC 7763"));
    // Value and unit are separate fields. A percent sign follows the number directly when drawn,
    // but the accessible name puts a space between them, as in "42 %", and goes on with each
    // column's name and value.
    EXPECT_EQ(b[0].value + b[0].unit, QStringLiteral("42%"));
    EXPECT_EQ(b[0].stats[2].value, QStringLiteral("2.35"));
    EXPECT_EQ(b[0].toolTip, QStringLiteral("Open CPU (Ctrl+2)"));
    EXPECT_EQ(b[0].accessibleName, QStringLiteral("CPU, AMD EPYC 7763, 42 %, User 30%, System 12%, Load 2.35"));
    EXPECT_EQ(b[0].accessibleHint, QStringLiteral("Opens the CPU details."));
    // The sparkline draws the last 150 of a full history: the newest at its end.
    ASSERT_EQ(b[0].trend.size(), 150u);
    // The ramp holds 0 to 299, so a first value of 150 and a last of 299 prove that the older half
    // was dropped and the order kept.
    EXPECT_EQ(b[0].trend.front(), 150);
    EXPECT_EQ(b[0].trend.back(), 299);

    EXPECT_EQ(b[1].label, QStringLiteral("In use of 16 GB"));
    EXPECT_EQ(b[1].value + u' ' + b[1].unit, QStringLiteral("12.50 GB"));
    ASSERT_TRUE(b[1].badge);
    EXPECT_EQ(b[1].badge->text, QStringLiteral("Elevated \u00B7 63%"));
    // The colour follows the pressure level, here a warning, and not the percentage next to it.
    EXPECT_EQ(b[1].badge->color, Tints::caution());
    // Read as drawn, the figure before what it is, and its pressure too.
    EXPECT_TRUE(b[1].accessibleName.startsWith(QStringLiteral("Memory, 12.50 GB in use of 16 GB, Elevated \u00B7 63%, App ")))
        << b[1].accessibleName.toStdString();

    EXPECT_EQ(b[2].label, QStringLiteral("Radeon"));
    EXPECT_EQ(b[2].value + b[2].unit, QStringLiteral("21%"));
    EXPECT_EQ(b[2].stats[1].value, QStringLiteral("\u2014")) << "a temperature that is no number";
    EXPECT_EQ(b[2].stats[2].value, QStringLiteral("16"));

    EXPECT_EQ(b[3].label, QStringLiteral("Free of 500 GB"));
    EXPECT_EQ(b[3].stats[2].value, QStringLiteral("70%"));
    EXPECT_EQ(b[4].label, QStringLiteral("Downloading"));
    // The main figure is the download, so the upload moves to the first column. 999 is just below
    // the step to the next unit and stays in plain bytes.
    EXPECT_EQ(b[4].stats[0].value, QStringLiteral("999 B/s"));
    EXPECT_EQ(b[4].stats[1].name, QStringLiteral("Today \u2193"));

    // Disk and network scale to their own largest value; the others to 1.
    const std::vector<std::optional<double>> maxima{1.0, 1.0, 1.0, std::nullopt, std::nullopt, 1.0};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(b[i].trendMax, maxima[i]) << i;
    EXPECT_EQ(b[3].trend, (std::vector<double>{1, 2, 3}));
}

// The label is chosen from three flags: not plugged in, charging, plugged in and full, or plugged
// in and neither. While charging, the first two columns also change their names, because the time
// then counts up to full and the power flows in.
TEST_F(Overview, TheBatteryBlockFollowsThePowerStateOrTheThermalStateWithoutABattery) {
    struct Case {
        bool charging, plugged, full;
        std::optional<double> watts;
        QString label, remainingName, powerName, power;
    };
    // The first case has a negative wattage: the sign is dropped and one decimal kept, so -7.46
    // reads 7.5 W. A missing wattage and one that is not a number both give a dash.
    for (const Case& c : std::vector<Case>{
             {false, false, false, -7.46, QStringLiteral("On battery"), QStringLiteral("Remaining"), QStringLiteral("Power"),
              QStringLiteral("7.5 W")},
             {true, true, false, 30.0, QStringLiteral("Charging"), QStringLiteral("Until full"), QStringLiteral("Charging"),
              QStringLiteral("30.0 W")},
             {false, true, true, std::nullopt, QStringLiteral("Charged"), QStringLiteral("Remaining"), QStringLiteral("Power"),
              QStringLiteral("\u2014")},
             {false, true, false, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("On power adapter, not charging"),
              QStringLiteral("Remaining"), QStringLiteral("Power"), QStringLiteral("\u2014")},
         }) {
        SystemMetrics m;
        BatteryMetrics battery;
        battery.percentage = 64;
        battery.isCharging = c.charging;
        battery.isPluggedIn = c.plugged;
        battery.isFullyCharged = c.full;
        battery.powerWatts = c.watts;
        // 7500 seconds, shown as 2h 5m. The capacities below give 4500 / 5000, the 90% of the
        // third column.
        battery.timeRemaining = 2 * 3600 + 5 * 60;
        battery.maxCapacity = 4500;
        battery.designCapacity = 5000;
        m.battery = battery;
        const auto b = metricBlocks(m, {})[5];
        EXPECT_EQ(b.label, c.label);
        EXPECT_EQ(b.value + b.unit, QStringLiteral("64%"));
        EXPECT_EQ(b.stats[0].name, c.remainingName);
        EXPECT_EQ(b.stats[0].value, QStringLiteral("2h 5m"));
        EXPECT_EQ(b.stats[1].name, c.powerName);
        EXPECT_EQ(b.stats[1].value, c.power);
        EXPECT_EQ(b.stats[2].value, QStringLiteral("90%"));
    }

    // No battery: the thermal state and the fan, with an empty third column.
    SystemMetrics desktop;
    desktop.thermal.stateLabel = "Normal";
    desktop.thermal.fanRPM = 1200;
    BlockTrends trends;
    trends.battery = {0.5, 0.6};  // left from a battery that went away
    auto b = metricBlocks(desktop, trends)[5];
    EXPECT_EQ(b.label, QStringLiteral("No internal battery"));
    EXPECT_EQ(b.stats[0].value, QStringLiteral("Normal"));
    EXPECT_EQ(b.stats[1].value, QStringLiteral("1200 rpm"));
    // The third column is kept as a default value and not removed, so the block still has three.
    EXPECT_EQ(b.stats[2], BlockStat{});
    // The reading has no battery, so a leftover trend must not be drawn next to a dash.
    EXPECT_TRUE(b.trend.empty());
    // The empty third column is left out of the spoken text, which ends with the fan and no
    // trailing comma.
    EXPECT_EQ(b.accessibleName, QStringLiteral("Battery, No internal battery, \u2014, Thermal Normal, Fan 1200 rpm"));
    desktop.thermal.fanRPM.reset();
    EXPECT_EQ(metricBlocks(desktop, {})[5].stats[1].value, QStringLiteral("\u2014"));
}

// Active insights stay whatever their age; inactive ones stay while younger than 86'400 seconds.
// What is left is ordered active first, then latest seen first, and cut to four.
TEST_F(Overview, WorthALookKeepsActiveAndRecentInsightsActiveFirstAtMostFour) {
    const Date now = at(10 * 86'400);
    const auto ids = [](const std::vector<Insight>& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i.id);
        return out;
    };
    // The age is taken from the same ten days that `now` stands for, so the two must change
    // together. The id is replaced because insight() would give "a", "b" and "d" below, all 60
    // seconds old, one and the same id.
    const auto named = [&](std::string id, double age, bool active) {
        Insight i = insight(InsightKind::systemCPU, std::nullopt, 10 * 86'400 - age, active);
        i.id = std::move(id);
        return i;
    };

    // An active one seen three days ago comes before an inactive one of a minute ago; an
    // inactive one exactly a day old is gone.
    EXPECT_EQ(ids(worthALook({named("old-active", 3 * 86'400, true), named("recent", 60, false),
                              named("day-old", 86'400, false), named("almost", 86'399, false)},
                             now)),
              (std::vector<std::string>{"old-active", "recent", "almost"}));
    // Equal activity and time keep the list's order; six qualify, four are shown.
    EXPECT_EQ(ids(worthALook({named("a", 60, false), named("b", 60, false), named("c", 10, true), named("d", 60, false),
                              named("e", 5, false), named("f", 60, true)},
                             now)),
              (std::vector<std::string>{"c", "f", "e", "a"}));
    // An empty list gives an empty result, not a failure.
    EXPECT_TRUE(worthALook({}, now).empty());

    // The title appears from the fifth insight on, in line with the four that worthALook() lets
    // through: with four or fewer there is nothing more to show.
    EXPECT_EQ(showAllTitle(0), std::nullopt);
    EXPECT_EQ(showAllTitle(4), std::nullopt);
    EXPECT_EQ(showAllTitle(5), QStringLiteral("Show All 5"));
    EXPECT_EQ(showAllTitle(7), QStringLiteral("Show All 7"));
}

// The chart has two sources: the minute history, or the live readings when fewer than three minute
// samples lie within the hour. Usage fractions become percentages on either path, 0.25 giving 25.
TEST_F(Overview, TheChartTakesTheMinuteHistoryOnceItHoldsThreeSamplesOfTheLastHour) {
    // Puts the start of the last hour at 3600, the edge that the second call tests.
    const Date now = at(7200);
    MetricHistory cpu(300), memory(300);
    cpu.append(0.25, at(7100));
    cpu.append(0.5, at(7102));
    memory.append(0.75, at(7100));
    memory.append(0.5, at(7102));
    // Memory is the same in each minute sample, so the 40 expected at the end can come only from
    // this history and not from the live readings, which hold 75 and 50.
    const auto minute = [](double t, double c) {
        HistoricalMetricSample s;
        s.timestamp = at(t);
        s.cpuUsage = c;
        s.memoryUsage = 0.4;
        return s;
    };

    // Two samples of the hour (and one older): the readings since launch.
    ChangeChart c = changeChart({minute(3000, 0.9), minute(4000, 0.1), minute(5000, 0.2)}, cpu, memory, now);
    EXPECT_EQ(c.caption, QStringLiteral("Since Vexlor opened"));
    EXPECT_EQ(c.cpu, (std::vector<ChartPoint>{{at(7100), 25}, {at(7102), 50}}));
    EXPECT_EQ(c.memory, (std::vector<ChartPoint>{{at(7100), 75}, {at(7102), 50}}));

    // A sample exactly an hour old counts: three now.
    c = changeChart({minute(3000, 0.9), minute(3600, 0.1), minute(4000, 0.2), minute(5000, 0.3)}, cpu, memory, now);
    EXPECT_EQ(c.caption, QStringLiteral("Last hour \u00B7 one reading a minute"));
    ASSERT_EQ(c.cpu.size(), 3u);
    // The sample at 3000 is not only left out of the count but also out of the points, so the line
    // begins at 3600.
    EXPECT_EQ(c.cpu.front(), (ChartPoint{at(3600), 10}));
    EXPECT_EQ(c.memory.back(), (ChartPoint{at(5000), 40}));
}

// An app is a mover when it has enough samples over a long enough span and its memory grew by at
// least the threshold. The result is sorted by growth and cut to four, which is why a second store
// is needed to look at the threshold itself.
TEST_F(Overview, MoversAreAppsWhoseMemoryGrewAHundredMebibytesWithinTheirLastHour) {
    AppTrendStore store;
    // Each app's samples: (seconds, memory). The threshold is 100 × 2^20 bytes, not 10^8.
    const auto record = [&](double t, std::vector<AppGroup> groups) { store.record(groups, at(t)); };
    const uint64_t base = 500 * MiB;
    // Four scans a minute apart span 180 seconds, exactly the 5 % of an hour that is required.
    // Memory stays flat for three of them and jumps in the last, so growth runs from base to the
    // final sample.
    for (int step = 0; step < 4; ++step) {
        const double t = step * 60.0;
        const uint64_t grow = step == 3 ? 1 : 0;
        record(t, {
                      app("exact", "Exactly", 0, base + grow * kMoverThreshold),
                      app("short", "One byte short", 0, base + grow * (kMoverThreshold - 1)),
                      app("big", "Big", 0, base + grow * 900 * MiB),
                      app("mid", "Middle", 0, base + grow * 400 * MiB),
                      app("small", "Small", 0, base + grow * 200 * MiB),
                      app("tie", "Tie", 0, base + grow * 200 * MiB),
                  });
    }
    // Three samples only, however big the change.
    record(300, {app("few", "Few", 0, base)});
    record(360, {app("few", "Few", 0, base)});
    record(420, {app("few", "Few", 0, base + 2 * GiB)});
    // Four samples within 180 s: too short a span (minimum coverage 5 % of an hour).
    for (int i = 0; i < 4; ++i) record(500 + i * 59.0, {app("brief", "Brief", 0, base + (i == 3 ? 2 * GiB : 0))});

    // The six apps of the first loop are absent from all the scans recorded after it and still
    // have to be found here, so the store must keep an app's samples for a while once it is gone.
    const auto movers = memoryMovers(*store.snapshot());
    std::vector<std::string> ids;
    for (const auto& m : movers) ids.push_back(m.id);
    // Largest first, four at most; "small" and "tie" are equal and come in id order.
    EXPECT_EQ(ids, (std::vector<std::string>{"big", "mid", "small", "tie"}));
    EXPECT_EQ(movers[0].name, "Big");
    // Growth is signed, since memory can also fall, so the unsigned expected value is cast before
    // the comparison.
    EXPECT_EQ(movers[0].growth.delta(), static_cast<int64_t>(900 * MiB));

    // With the bigger ones gone from the list, the edge shows: exactly 100 MiB counts.
    AppTrendStore edge;
    // The same four scans as above with two apps only. One grows by the threshold itself and is
    // listed, the other by one byte less and is not.
    for (int step = 0; step < 4; ++step) {
        const uint64_t grow = step == 3 ? 1 : 0;
        edge.record({app("exact", "Exactly", 0, base + grow * kMoverThreshold),
                     app("short", "One byte short", 0, base + grow * (kMoverThreshold - 1))},
                    at(step * 60.0));
    }
    const auto edgeMovers = memoryMovers(*edge.snapshot());
    ASSERT_EQ(edgeMovers.size(), 1u);
    EXPECT_EQ(edgeMovers[0].id, "exact");
}

TEST_F(Overview, AMoverRowReadsItsChangeAndStillOpensAnAppThatHasQuit) {
    // Growth from 1 GiB to 1 GiB plus 300 MiB reads +300 MB. The start is noon less three hours
    // plus thirty minutes, which is 9:30.
    Mover mover{"org.example.editor", "Editor", MemoryGrowth{GiB, GiB + 300 * MiB, at(-3 * 3600 + 1800), at(0), 1.0}};
    AppGroup running = app("org.example.editor", "Editor", 1, GiB + 300 * MiB);
    MoverRowModel row = moverRow(mover, &running);
    EXPECT_TRUE(row.icon);
    EXPECT_EQ(row.change, QStringLiteral("+300 MB"));
    EXPECT_TRUE(row.rising);
    EXPECT_TRUE(row.since == QStringLiteral("9:30 AM") || row.since == QStringLiteral("9:30\u202FAM")) << row.since.toStdString();
    // The row's own time text is appended, so the check holds whichever space stands before AM.
    EXPECT_EQ(row.accessibleName, QStringLiteral("\u2068Editor\u2069, memory changed up by 300 MB since ") + row.since);
    EXPECT_EQ(row.accessibleHint, QStringLiteral("Inspects this app in Memory."));

    // Quit since: the stored name, no icon of its own, the same id to open.
    row = moverRow(mover, nullptr);
    EXPECT_FALSE(row.icon);
    EXPECT_EQ(row.name, QStringLiteral("Editor"));
    EXPECT_EQ(row.appID, "org.example.editor");

    // A fall reads as one.
    std::swap(mover.growth.from, mover.growth.to);
    row = moverRow(mover, nullptr);
    EXPECT_FALSE(row.rising);
    // The drawn figure uses the minus sign U+2212, not a hyphen. The spoken text carries the
    // direction as "down by" with a bare amount, so no sign has to be read out.
    EXPECT_EQ(row.change, QStringLiteral("\u2212300 MB"));
    EXPECT_EQ(row.accessibleName, QStringLiteral("\u2068Editor\u2069, memory changed down by 300 MB since ") + row.since);
}

// The same apps are ranked twice, once by memory and once by CPU. Each bar is the app's figure
// divided by the largest in its own list: Alpha's 2 GiB against Beta's 4 GiB gives 0.5, and Beta's
// 125 against Alpha's 250 gives 0.5 again.
TEST_F(Overview, TopConsumersListFiveOfEachWithBarsAgainstTheLargest) {
    // Zeta is last by both figures and so falls outside both lists of five. Gamma and Delta tie in
    // both, which tests that the sort is stable.
    std::vector<AppGroup> apps{
        app("a", "Alpha", 250, 2 * GiB), app("b", "Beta", 125, 4 * GiB), app("c", "Gamma", 10, GiB),
        app("d", "Delta", 10, GiB),      app("e", "Eps", 5, 512 * MiB),  app("f", "Zeta", 1, 256 * MiB),
    };
    apps[5].kind = AppGroupKind::system;
    const TopConsumersModel m = topConsumers(apps, 612);
    EXPECT_EQ(m.processCount, QStringLiteral("612 processes"));

    const auto names = [](const std::vector<ConsumerRowModel>& rows) {
        std::vector<QString> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    };
    // Equal memory (Gamma, Delta) and equal CPU keep the scan's order.
    EXPECT_EQ(names(m.memory), (std::vector<QString>{"Beta", "Alpha", "Gamma", "Delta", "Eps"}));
    EXPECT_EQ(names(m.cpu), (std::vector<QString>{"Alpha", "Beta", "Gamma", "Delta", "Eps"}));
    EXPECT_DOUBLE_EQ(m.memory[0].fraction, 1.0);
    EXPECT_DOUBLE_EQ(m.memory[1].fraction, 0.5);
    EXPECT_DOUBLE_EQ(m.cpu[0].fraction, 1.0);
    EXPECT_DOUBLE_EQ(m.cpu[1].fraction, 0.5);
    EXPECT_EQ(m.memory[0].tab, HeltorTab::memory);
    EXPECT_EQ(m.cpu[0].tab, HeltorTab::cpu);
    EXPECT_EQ(m.memory[0].accessibleName, QStringLiteral("\u2068Beta\u2069, Memory, 4 GB"));
    // App CPU is counted in percent of one core, so a figure above 100 is valid and must not be
    // capped in the text.
    EXPECT_EQ(m.cpu[0].accessibleName, QStringLiteral("\u2068Alpha\u2069, CPU, 250%"));
    EXPECT_EQ(m.cpu[1].accessibleHint, QStringLiteral("Inspects this app in CPU."));

    // Near idle: the CPU scale stays at 1 % of a core. No memory anywhere: empty bars, not NaN.
    const TopConsumersModel idle = topConsumers({app("x", "Idle", 0.4, 0), app("y", "Idler", 0.1, 0)}, 2);
    // 0.4 divided by the floor of 1 stays 0.4. Divided by the largest value it would be a full bar
    // for an app that does almost nothing.
    EXPECT_DOUBLE_EQ(idle.cpu[0].fraction, 0.4);
    for (const auto& r : idle.memory) EXPECT_EQ(r.fraction, 0.0);

    // No apps at all must give empty lists without looking for a largest value, and the count
    // still reads as a plural.
    const TopConsumersModel none = topConsumers({}, 0);
    EXPECT_TRUE(none.memory.empty());
    EXPECT_TRUE(none.cpu.empty());
    EXPECT_EQ(none.processCount, QStringLiteral("0 processes"));
}
