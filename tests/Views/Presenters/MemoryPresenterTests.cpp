/*
 * Checks the memory screen's content: the hero figure with its chart, the tiles and the breakdown
 * by type. The tests hand `presentMemoryScreen` a reading, a list of apps and the histories of
 * used memory and swap, then look tiles up by title with `tileNamed`. Figures come from the
 * reading, while chart points come from the histories. The bar's geometry is tested separately
 * through `memoryTypeSegments`, and the last test takes a reading from a fixture tree and holds
 * the screen against the JSON written for the same reading.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "Heltor/Services/Collectors/MemoryMonitor.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "Heltor/Views/Presenters/MemoryPresenter.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "support/AppGroups.h"
#include "support/ByteUnits.h"
#include "support/FixtureTree.h"
#include "support/PrintQString.h"

using namespace heltor;
using namespace heltor::testing;

// An empty reading must still give a complete screen: two chart series without points, four memory
// types, and a dash or a zero wherever a figure would stand.
TEST(MemoryScreenContent, BeforeTheFirstReadingAndScan) {
    const MetricHistory none(300);
    const MemoryScreenContent c = presentMemoryScreen(MemoryMetrics::empty(), {}, none, none);
    EXPECT_EQ(c.hero.title, "Memory");
    EXPECT_EQ(c.hero.value, (ValueText{"0", "bytes"}));
    EXPECT_EQ(c.hero.subtitle, "used of " + qtext(Formatters::formatBytes(0)) + " · App + Wired + Compressed");
    EXPECT_FALSE(c.hero.secondaryValue);
    // The size is asserted, not just expected, because the next line indexes the series and must
    // not run on a shorter list.
    ASSERT_EQ(c.hero.series.size(), 2u);
    EXPECT_TRUE(c.hero.series[0].points.empty());
    EXPECT_EQ(c.hero.yMax, 0.0);

    // `tileNamed` returns a reference into `c`, which is valid as long as `c` is.
    const TileContent& pressure = tileNamed(c, "Pressure");
    EXPECT_EQ(pressure.value, "—");
    EXPECT_EQ(pressure.caption, "Unavailable");
    EXPECT_EQ(pressure.meter, 0.0);
    // A zero total is taken as 1: no division by zero.
    EXPECT_EQ(tileNamed(c, "Available").meter, 0.0);
    EXPECT_EQ(tileNamed(c, "Swap Used").caption, "no swap in use");

    // The total used for the shares is 1 here, as for the meters, while the chart's upper end
    // above stays at the real 0.
    EXPECT_EQ(c.types.total, 1.0);
    ASSERT_EQ(c.types.entries.size(), 4u);
    for (const auto& e : c.types.entries) EXPECT_EQ(e.shareText, "0%") << e.name.toStdString();
}

// The level picks the tint and the word, and the percentage picks the caption. From 1 upwards the
// caption gives the percentage and what remains of 100, so 38 reads "38% · 62% available"; at 0 it
// falls back to the description.
TEST(MemoryScreenContent, ThePressureTile) {
    struct Case {
        MemoryPressureLevel level;
        int64_t percent;
        const char* description;
        QColor tint;
        QString value;
        QString caption;
        double meter;
    };
    // The colour expected when the pressure is unavailable is written out in numbers here, so
    // changing it in the presenter means changing it here as well.
    const QColor gray = QColor::fromRgbF(0.557f, 0.557f, 0.576f);
    const std::vector<Case> cases = {
        {MemoryPressureLevel::nominal, 38, "Normal memory pressure", Tints::good(), "Normal", "38% · 62% available, as the kernel reports it", 0.38},
        {MemoryPressureLevel::warning, 1, "Elevated memory pressure", Tints::caution(), "Elevated", "1% · 99% available, as the kernel reports it", 0.01},
        {MemoryPressureLevel::critical, 100, "Critical memory pressure", Tints::critical(), "Critical", "100% · 0% available, as the kernel reports it", 1.0},
        // No percentage from the kernel: the description, even with a known level.
        {MemoryPressureLevel::warning, 0, "Elevated memory pressure", Tints::caution(), "Elevated", "Elevated memory pressure", 0},
        {MemoryPressureLevel::unavailable, 0, "Memory pressure state unavailable", gray, "—", "Memory pressure state unavailable", 0},
        // A stored reading out of range never reads a negative free share.
        {MemoryPressureLevel::critical, 150, "Critical memory pressure", Tints::critical(), "Critical", "100% · 0% available, as the kernel reports it", 1.5},
    };
    const MetricHistory none(300);
    for (const Case& k : cases) {
        // A fresh reading for each case, so nothing set for one case carries over into the next.
        MemoryMetrics m = laptopMemory();
        m.pressure = k.level;
        m.pressurePercent = k.percent;
        m.pressureDescription = k.description;
        // The tile is copied on purpose: the screen content is a temporary that ends with this
        // statement, and a reference into it would dangle.
        const TileContent t = tileNamed(presentMemoryScreen(m, {}, none, none), "Pressure");
        SCOPED_TRACE(k.caption.toStdString());
        EXPECT_EQ(t.tint, k.tint);
        EXPECT_EQ(t.value, k.value);
        EXPECT_EQ(t.unit, std::nullopt);
        EXPECT_EQ(t.caption, k.caption);
        // The meter is the percentage over 100 without the caption's limit: a stored 150 gives 1.5
        // although the caption stops at 100%.
        EXPECT_DOUBLE_EQ(*t.meter, k.meter);
    }
}

TEST(MemoryScreenContent, HeroTilesAndTypes) {
    MetricHistory used(300), swap(300);
    // The history holds 9 GiB while the reading has 9 GiB + 300 MiB. The difference shows that the
    // hero figure (9.29) comes from the reading and the chart point from the history.
    used.append(static_cast<double>(9 * GiB), Date::fromUnix(1'700'000'000.0));
    swap.append(static_cast<double>(700 * MiB), Date::fromUnix(1'700'000'000.0));
    // Two apps share the largest figure: the first listed wins.
    const std::vector<AppGroup> groups = {app("a", "Alpha", 1, 2 * GiB, 3), app("b", "Beta", 30, 2 * GiB, 2),
                                          app("c", "Gamma", 50, GiB)};
    const MemoryScreenContent c = presentMemoryScreen(laptopMemory(), groups, used, swap);
    EXPECT_EQ(c.hero.value, (ValueText{"9.29", "GB"}));
    EXPECT_EQ(c.hero.subtitle, "used of 16 GB · App + Wired + Compressed");
    EXPECT_EQ(c.hero.series[0].name, "Used");
    EXPECT_EQ(c.hero.series[0].points.front().value, static_cast<double>(9 * GiB));
    EXPECT_EQ(c.hero.series[1].name, "Swap");
    EXPECT_EQ(c.hero.series[1].color, Tints::caution());
    // The chart's upper end is the machine's total memory, not the largest point.
    EXPECT_EQ(c.hero.yMax, static_cast<double>(16 * GiB));
    // The axis: bytes, never negative, the fraction dropped.
    EXPECT_EQ(c.hero.format(-5), "0 bytes");
    EXPECT_EQ(c.hero.format(1023.9), "1,023 bytes");
    EXPECT_EQ(c.hero.format(8.0 * GiB), "8 GB");
    // The legend is indexed next, so its size has to hold first.
    ASSERT_EQ(c.hero.legend.size(), 2u);
    EXPECT_EQ(c.hero.legend[1].value, std::nullopt);

    const TileContent& available = tileNamed(c, "Available");
    // 724 MiB is 0.707 GiB, so 6 GiB + 724 MiB reads 6.71. Sizes labelled GB here are counted in
    // steps of 1024.
    EXPECT_EQ(available.value, "6.71");
    EXPECT_EQ(available.unit, "GB");
    EXPECT_EQ(available.caption, "free or reclaimable");
    // The available share of the total: 6868 of 16384 MiB, about 0.42.
    EXPECT_DOUBLE_EQ(*available.meter, static_cast<double>(6 * GiB + 724 * MiB) / static_cast<double>(16 * GiB));
    const TileContent& swapTile = tileNamed(c, "Swap Used");
    EXPECT_EQ(swapTile.value, "700.0");
    EXPECT_EQ(swapTile.unit, "MB");
    EXPECT_EQ(swapTile.caption, "of 4 GB swap files");
    // Swap shows no meter at all, which differs from a meter at 0.
    EXPECT_EQ(swapTile.meter, std::nullopt);
    // Beta and Gamma use more CPU than Alpha, so this tile goes by memory and not by CPU.
    const TileContent& largest = tileNamed(c, "Largest App");
    EXPECT_EQ(largest.value, "\u2068Alpha\u2069");
    EXPECT_EQ(largest.caption, "2 GB · 3 processes");
    // The tile carries the group's id, not the name it displays.
    EXPECT_EQ(largest.inspects, "a");

    // No swap file: nothing in use, whatever the used figure says.
    MemoryMetrics noSwap = laptopMemory();
    noSwap.swapTotal = 0;
    EXPECT_EQ(tileNamed(presentMemoryScreen(noSwap, {}, used, swap), "Swap Used").caption, "no swap in use");

    std::vector<QString> names, shares;
    for (const auto& e : c.types.entries) {
        names.push_back(e.name);
        shares.push_back(e.shareText);
    }
    EXPECT_EQ(names, (std::vector<QString>{"App", "Wired", "Compressed", "Cached files"}));
    // Shares are cut, not rounded: app memory is 7692 of 16384 MiB, or 46.9 %, and cached files
    // are 5220 of 16384, or 31.8 %. Cached files are not part of the used figure, so the first
    // three shares belong together and the fourth stands beside them.
    EXPECT_EQ(shares, (std::vector<QString>{"46%", "7%", "3%", "31%"}));
    EXPECT_EQ(c.types.entries[0].bytesText, "7.51 GB");
    EXPECT_EQ(c.types.entries[2].color, Tints::tint(HeltorTab::network));

    // A share of 12.9 % reads 12 %.
    MemoryMetrics m = MemoryMetrics::empty();
    m.total = 1000;
    m.appMemory = 129;
    EXPECT_EQ(presentMemoryScreen(m, {}, used, swap).types.entries[0].shareText, "12%");
}

// Each segment is its share of the bar less a gap of 2, never below 0, and the next one starts at
// its right end plus 2. In the first case 500 of 1000 bytes on 200 points is 100, drawn 98 wide;
// the next starts at 100, is 50 - 2 = 48 wide, and is followed by one at 150.
TEST(MemoryScreenContent, TheStackedBarsSegments) {
    struct Case {
        const char* what;
        std::vector<uint64_t> bytes;
        std::vector<std::pair<double, double>> segments;  // left, width in a 200-wide bar
    };
    const std::vector<Case> cases = {
        {"shares less the gap, 2 apart", {500, 250, 100, 0}, {{0, 98}, {100, 48}, {150, 18}, {170, 0}}},
        // 1 % of 200 is 2 points: no segment, but the gap stays.
        {"a sliver draws nothing", {10, 500, 0, 0}, {{0, 0}, {2, 98}, {102, 0}, {104, 0}}},
        // More than the whole: the last segments run past the end (the bar clips them).
        {"more than the total", {800, 400, 0, 0}, {{0, 158}, {160, 78}, {240, 0}, {242, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MemoryTypesContent types;
        types.total = 1000;
        // Only the byte counts matter for the geometry, so the name, colour and texts are fillers.
        for (uint64_t b : k.bytes) types.entries.push_back({QStringLiteral("t"), b, Qt::red, {}, {}});
        const std::vector<QRectF> got = memoryTypeSegments(types, 200, 8);
        // One rectangle per type is required even at zero width, which keeps rectangles and types
        // matched by index.
        ASSERT_EQ(got.size(), k.segments.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].left(), k.segments[i].first) << i;
            EXPECT_DOUBLE_EQ(got[i].width(), k.segments[i].second) << i;
            EXPECT_EQ(got[i].height(), 8);
        }
    }
}

// The screen and the status command read one reading the same way.
TEST(MemoryScreenContent, ShowsTheFiguresOfTheStatusCommandsJSON) {
    // The monitor reads a recorded file tree instead of the running system, so the figures are the
    // same on any machine.
    MemoryMonitor monitor(std::make_shared<SysRoot>(fixturePath("cpumem/hybrid12")));
    SystemMetrics reading = SystemMetrics::empty();
    reading.memory = monitor.read();
    // Without this, a fixture that could not be read might leave a zero reading, on which screen
    // and JSON could agree without proving anything.
    ASSERT_GT(reading.memory.total, 0u);

    std::string out;
    // The first sink gathers the JSON; whatever goes to the second is dropped.
    CommandLineOutput::writeJSON(reading, CommandLineStreams{[&](std::string_view s) { out += s; }, [](std::string_view) {}});
    const nlohmann::json memory = nlohmann::json::parse(out).at("memory");
    // `at` throws on an unknown key, so a renamed JSON field fails the test instead of reading as
    // 0.
    const auto bytes = [&](const char* key) { return memory.at(key).get<uint64_t>(); };
    const auto shown = [](const NumberAndUnit& v) { return ValueText{qtext(v.number), qtext(v.unit)}; };

    const MetricHistory none(300);
    const MemoryScreenContent c = presentMemoryScreen(reading.memory, {}, none, none);
    // The expected text is made from the JSON's raw bytes, so this compares the figure behind the
    // text as well as its form.
    EXPECT_EQ(c.hero.value, shown(heltor::Display::bytes(bytes("used"))));
    EXPECT_TRUE(c.hero.subtitle.startsWith("used of " + qtext(Formatters::formatBytes(bytes("total"))) + " · "));
    EXPECT_EQ(c.hero.yMax, static_cast<double>(bytes("total")));
    const TileContent& available = tileNamed(c, "Available");
    // The screen's "Available" is the JSON's "free".
    EXPECT_EQ((ValueText{available.value, *available.unit}), shown(heltor::Display::bytes(bytes("free"))));
    const TileContent& swapTile = tileNamed(c, "Swap Used");
    EXPECT_EQ((ValueText{swapTile.value, *swapTile.unit}), shown(heltor::Display::bytes(bytes("swapUsed"))));
    // The caption names a total only when there is one; at 0 it reads "no swap in use".
    if (bytes("swapTotal") > 0) {
        EXPECT_EQ(swapTile.caption, "of " + qtext(Formatters::formatBytes(bytes("swapTotal"))) + " swap files");
    }

    // Pairs each name on the screen with its JSON key, in the order the screen lists them, because
    // the loop compares by index.
    const std::vector<std::pair<QString, const char*>> types = {
        {"App", "appMemory"}, {"Wired", "wired"}, {"Compressed", "compressed"}, {"Cached files", "cachedMemory"}};
    ASSERT_EQ(c.types.entries.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(c.types.entries[i].name, types[i].first);
        EXPECT_EQ(c.types.entries[i].bytes, bytes(types[i].second)) << types[i].second;
        EXPECT_EQ(c.types.entries[i].bytesText, qtext(Formatters::formatBytes(bytes(types[i].second))));
    }

    const TileContent& pressure = tileNamed(c, "Pressure");
    const int64_t percent = memory.at("pressurePercent").get<int64_t>();
    // At 0 the tile shows the description instead, and the caption expected below would not apply.
    ASSERT_GE(percent, 1);
    EXPECT_EQ(pressure.caption, QStringLiteral("%1% · %2% available, as the kernel reports it").arg(percent).arg(100 - percent));
    EXPECT_DOUBLE_EQ(*pressure.meter, static_cast<double>(percent) / 100);
    const std::map<std::string, QString> levels = {
        {"nominal", "Normal"}, {"warning", "Elevated"}, {"critical", "Critical"}, {"unavailable", "—"}};
    // A level name outside the map throws and so fails the test.
    EXPECT_EQ(pressure.value, levels.at(memory.at("pressure").get<std::string>()));
}
