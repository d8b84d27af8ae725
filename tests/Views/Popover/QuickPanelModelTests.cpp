/*
 * Pins down the texts, colours and optional items that the quick panel's cards show for given
 * metrics. Each test fills a metrics struct, passes it to a present function or a text helper and
 * compares the plain result, so no widget is involved. Many cases sit on either side of a
 * threshold or use NaN, infinity or a missing value. An item that is absent and an item shown as a
 * dash are different outcomes, and the tests keep them apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Heltor/Views/Popover/QuickPanelModel.h"
#include "Shared/Formatters.h"
#include "PanelFixtures.h"
#include "support/ScopedLocale.h"
#include "support/NonFinite.h"

using namespace heltor;
using namespace heltor::QuickPanel;
using namespace heltor::testing;

namespace {

using heltor::testing::kNaN;
using heltor::testing::kInf;

// Uses the same formatter as the shared code, so expectations built with it check which number is
// shown and not how bytes are spelled. The literal texts further down pin the spelling.
QString b(uint64_t bytes) { return QString::fromStdString(Formatters::formatBytes(bytes)); }

}  // namespace

TEST(QuickPanelModel, SectionsKeepTheUsersOrderAndLeaveOutHiddenOnes) {
    const std::vector<PopoverSection> order = {PopoverSection::processes, PopoverSection::battery, PopoverSection::cpu,
                                               PopoverSection::wifi};
    // Battery is taken out of the middle, and the other three must keep their relative order.
    const auto shown = visibleSections(order, [](PopoverSection s) { return s != PopoverSection::battery; });
    EXPECT_EQ(shown, (std::vector<PopoverSection>{PopoverSection::processes, PopoverSection::cpu, PopoverSection::wifi}));
    EXPECT_TRUE(visibleSections(order, [](PopoverSection) { return false; }).empty());
}

TEST(QuickPanelModel, StyleAndTextColourFollowTheSettingsAndTheAppearance) {
    const PanelStyle light = panelStyle(0.35, GlassVariant(GlassVariant::c), 1.3, 0.8, Appearance::light);
    EXPECT_EQ(light.glassOpacity, 0.35);
    EXPECT_EQ(light.glassVariant, GlassVariant(GlassVariant::c));
    EXPECT_EQ(light.textScale, 1.3);
    EXPECT_EQ(light.textColorBrightness, 0.8);
    EXPECT_TRUE(light.textColorIsDark) << "text is drawn dark in the light appearance";
    EXPECT_FALSE(panelStyle(0.35, GlassVariant(GlassVariant::c), 1.3, 0.8, Appearance::dark).textColorIsDark);

    struct Row { double brightness; Appearance appearance; double level; };
    // The brightness is the grey level itself in dark appearance and is mirrored in light: 0.8
    // gives 1 - 0.8 = 0.2. NaN counts as full brightness, so the text stays readable instead of
    // getting an undefined colour.
    for (const Row& r : {Row{0.8, Appearance::dark, 0.8}, Row{0.8, Appearance::light, 0.2}, Row{1.0, Appearance::dark, 1.0},
                         Row{1.0, Appearance::light, 0.0}, Row{kNaN, Appearance::dark, 1.0}}) {
        const QColor c = panelTextColor(r.brightness, r.appearance);
        EXPECT_NEAR(c.redF(), r.level, 1e-6) << r.brightness;
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.alphaF(), 1.0f) << "full opacity";
    }
}

TEST(QuickPanelModel, PercentagesAreCutTowardZeroAndNeverLeaveTheirScale) {
    struct Row { double fraction; const char* shown; };
    // Cutting means 0.999 stays at 99% and only a full 1.0 reaches 100%. 0.29 is the trap: 0.29 *
    // 100 is slightly below 29 in floating point, so a bare cut would show 28%. Infinities and
    // values out of range stop at the ends of the scale, and only NaN becomes a dash.
    for (const Row& r : {Row{0.457, "45%"}, Row{0.999, "99%"}, Row{1.0, "100%"}, Row{0.005, "0%"}, Row{0, "0%"},
                         Row{0.29, "29%"}, Row{kNaN, "—"}, Row{kInf, "100%"}, Row{-kInf, "0%"}, Row{1e300, "100%"},
                         Row{-0.2, "0%"}}) {
        EXPECT_EQ(percentText(r.fraction), QString::fromUtf8(r.shown)) << r.fraction;
    }
    // The fraction field holds degrees here. Cutting toward zero turns -3.7 into -3, not -4.
    // Unlike a percentage, an infinite temperature is a dash, while a huge finite one stops at the
    // largest 64-bit integer, because converting it directly would be undefined.
    for (const Row& r : {Row{52.9, "52°C"}, Row{45.99, "45°C"}, Row{-3.7, "-3°C"}, Row{kNaN, "—"}, Row{kInf, "—"},
                         Row{1e300, "9223372036854775807°C"}}) {
        EXPECT_EQ(wholeDegrees(r.fraction), QString::fromUtf8(r.shown)) << r.fraction;
    }
}

TEST(QuickPanelModel, CPUCard) {
    SystemMetrics m;
    m.cpu.totalUsage = 0.457;
    m.cpu.userUsage = 0.3;
    m.cpu.systemUsage = 0.157;
    m.cpu.idleUsage = 0.543;
    m.cpu.activeCores = 4;
    m.cpu.totalCores = 10;
    // Each share is cut on its own, so the shown parts need not add up to 100: here 30 + 15 + 54 =
    // 99.
    CPUCard card = presentCPU(m);
    EXPECT_EQ(card.value, "45%");
    EXPECT_EQ(card.user, "30%");
    EXPECT_EQ(card.system, "15%");
    EXPECT_EQ(card.idle, "54%");
    EXPECT_EQ(card.cores, "4/10");
    EXPECT_FALSE(card.temperature || card.fan || card.power) << "no sensors, no items";

    struct Row { std::optional<int64_t> fan; std::optional<double> power; const char* fanText; const char* powerText; };
    // A fan at 0 is present but still, so it reads "Off" and is not left out. Power has one
    // decimal, which makes 0.04 "0.0W". A NaN power keeps its item and shows a dash, whereas a
    // missing one has no item.
    for (const Row& r : {Row{0, 12.34, "Off", "12.3W"}, Row{1, 0.04, "1 RPM", "0.0W"}, Row{1850, kNaN, "1850 RPM", "—"}}) {
        m.thermal.fanRPM = r.fan;
        m.thermal.systemPower = r.power;
        m.thermal.cpuTemperature = 52.9;
        card = presentCPU(m);
        EXPECT_EQ(card.fan, QString::fromUtf8(r.fanText));
        EXPECT_EQ(card.power, QString::fromUtf8(r.powerText));
        EXPECT_EQ(card.temperature, QStringLiteral("52°C"));
    }
    // The first reading after start.
    SystemMetrics first;
    first.cpu.idleUsage = 1;
    card = presentCPU(first);
    EXPECT_EQ(card.value, "0%");
    EXPECT_EQ(card.idle, "100%");
}

TEST(QuickPanelModel, MemoryAndDiskCardsUseBinaryBytes) {
    MemoryMetrics mem;
    mem.total = 17'179'869'184;
    mem.used = 8 * GiB;
    mem.appMemory = 5 * GiB;
    const MemoryCard memory = presentMemory(mem);
    // 17,179,869,184 is 16 times 2^30, so "GB" counts in powers of 1024. The bar gets 8 / 16 =
    // 0.5.
    EXPECT_EQ(memory.value, b(8 * GiB) + " / " + b(17'179'869'184));
    EXPECT_EQ(b(17'179'869'184), "16 GB");
    EXPECT_DOUBLE_EQ(memory.usage, 0.5);
    // A total of zero must not be divided by, since 0 / 0 would hand the bar a NaN.
    EXPECT_EQ(presentMemory(MemoryMetrics{}).usage, 0) << "no total draws an empty bar";

    SystemMetrics m;
    // The sizes are 2^40 and 2^39 bytes, so the total is exactly 1 TB in binary units.
    m.disk.totalSpace = 1'099'511'627'776;
    m.disk.usedSpace = 549'755'813'888;
    // Speeds count in powers of 1000, unlike sizes. The unit is chosen before rounding: 999,999 is
    // below a million, so it stays in kB, and 999.999 then rounds to 1000.0.
    m.disk.readSpeed = 1'500'000;
    m.disk.writeSpeed = 999'999;
    DiskCard disk = presentDisk(m);
    EXPECT_EQ(disk.value, b(549'755'813'888) + " / 1 TB");
    EXPECT_EQ(disk.read, "1.5 MB/s");
    EXPECT_EQ(disk.write, "1000.0 kB/s");
    EXPECT_FALSE(disk.temperature);
    // The disk temperature is rounded, 38.6 to 39, where wholeDegrees would cut it to 38.
    m.thermal.ssdTemperature = 38.6;
    EXPECT_EQ(presentDisk(m).temperature, QStringLiteral("39°C")) << "no decimals, as printf writes them";
    EXPECT_EQ(presentDisk(SystemMetrics{}).read, "0 B/s");
}

TEST(QuickPanelModel, BatteryIconColourAndTime) {
    struct Row {
        int64_t percentage;
        bool charging;
        const char* symbol;
        QColor color;
    };
    // Charging wins over the level, so 5 % shows the green bolt. Otherwise 9 is red, 10 already
    // orange and 20 green again. The symbol goes to the nearest quarter: 10 is closer to 0, 13 to
    // 25, 63 to 75 and 88 to 100. A level of -1 gets the full green battery, yet the text still
    // says -1%.
    for (const Row& r : {Row{5, true, "battery.100percent.bolt", toQColor(NamedColor::green)},
                         Row{9, false, "battery.0percent", toQColor(NamedColor::red)},
                         Row{10, false, "battery.0percent", toQColor(NamedColor::orange)},
                         Row{13, false, "battery.25percent", toQColor(NamedColor::orange)},
                         Row{20, false, "battery.25percent", toQColor(NamedColor::green)},
                         Row{50, false, "battery.50percent", toQColor(NamedColor::green)},
                         Row{63, false, "battery.75percent", toQColor(NamedColor::green)},
                         Row{88, false, "battery.100percent", toQColor(NamedColor::green)},
                         Row{-1, false, "battery.100percent", toQColor(NamedColor::green)}}) {
        SystemMetrics m;
        BatteryMetrics battery;
        battery.percentage = r.percentage;
        battery.isCharging = r.charging;
        m.battery = battery;
        const auto card = presentBattery(m);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->symbol, r.symbol) << r.percentage;
        EXPECT_EQ(card->color, r.color) << r.percentage;
        EXPECT_EQ(card->value, QString::number(r.percentage) + "%");
    }
    EXPECT_FALSE(presentBattery(SystemMetrics{})) << "no battery, no card";

    struct Time {
        bool charging, plugged;
        std::optional<double> seconds;
        std::optional<LabelledValue> shown;
        const char* status;
    };
    // A usable time is labelled "Full In" while charging and "Remaining" on battery. With no time,
    // or zero, a plugged-in battery shows ∞, while one running on battery has no time item at all.
    // Infinity and NaN count as unusable too.
    for (const Time& t : {Time{false, false, 5400, LabelledValue{"Remaining", "1h 30m"}, "On Battery"},
                          Time{true, true, 1800, LabelledValue{"Full In", "30m"}, "Charging"},
                          Time{true, true, std::nullopt, LabelledValue{"Remaining", "∞"}, "Charging"},
                          Time{false, true, 0, LabelledValue{"Remaining", "∞"}, "Plugged In"},
                          Time{false, false, 0, std::nullopt, "On Battery"},
                          Time{false, false, kInf, std::nullopt, "On Battery"},
                          Time{false, false, kNaN, std::nullopt, "On Battery"}}) {
        SystemMetrics m;
        BatteryMetrics battery;
        battery.isCharging = t.charging;
        battery.isPluggedIn = t.plugged;
        battery.timeRemaining = t.seconds;
        m.battery = battery;
        const auto card = presentBattery(m);
        // The -1 only stands for a missing time in the failure message.
        EXPECT_EQ(card->time, t.shown) << t.seconds.value_or(-1);
        EXPECT_EQ(card->status, QString::fromUtf8(t.status));
    }

    SystemMetrics m = laptopReading();
    auto card = presentBattery(m);
    EXPECT_EQ(card->temperature, QStringLiteral("31.4°C"));
    EXPECT_EQ(card->health, QStringLiteral("90%"));
    EXPECT_EQ(card->cycles, QStringLiteral("312"));
    // Health is a ratio of two capacities, so losing the design capacity alone removes it, even
    // though the maximum is still known.
    m.battery->designCapacity.reset();
    m.battery->cycleCount.reset();
    card = presentBattery(m);
    EXPECT_FALSE(card->health || card->cycles) << "only what is known";
}

TEST(QuickPanelModel, GPUCard) {
    GPUMetrics gpu;
    GPUCard card = presentGPU(gpu);
    EXPECT_FALSE(card.percent || card.usage || card.load || card.vram || card.temperature);

    // The text is cut to 0% while the bar keeps 0.005, so the two are not derived from each other.
    gpu.utilization = 0.005;
    gpu.temperature = 45.99;
    card = presentGPU(gpu);
    EXPECT_EQ(card.percent, QStringLiteral("0%"));
    EXPECT_EQ(card.load, QStringLiteral("Load 0%"));
    EXPECT_EQ(card.usage, 0.005) << "the bar gets the raw fraction";
    EXPECT_EQ(card.temperature, QStringLiteral("45°C"));

    // Memory is shown independently of the load, so a GPU that reports only memory still has that
    // item.
    gpu.utilization.reset();
    gpu.vramUsed = GiB + GiB / 2;
    card = presentGPU(gpu);
    EXPECT_FALSE(card.percent || card.usage || card.load);
    EXPECT_EQ(card.vram, "VRAM " + b(GiB + GiB / 2));

    // NaN is a present value, so the text is a dash rather than missing, and the bar gets 0
    // because it cannot draw a NaN.
    gpu.utilization = kNaN;
    card = presentGPU(gpu);
    EXPECT_EQ(card.percent, QStringLiteral("—"));
    EXPECT_EQ(card.usage, 0.0);
}

TEST(QuickPanelModel, NetworkCard) {
    NetworkMetrics n;
    EXPECT_EQ(presentNetwork(n), (NetworkCard{"0 B/s", "0 B/s", b(0), b(0)}));
    // 100 times 2^20 bytes reads as 104.9 MB/s, since speeds use decimal units. The total below
    // uses binary ones through b().
    n.downloadSpeed = 104'857'600;
    n.uploadSpeed = 999;
    n.totalDownloaded = 12 * GiB;
    const NetworkCard card = presentNetwork(n);
    EXPECT_EQ(card.down, "104.9 MB/s");
    EXPECT_EQ(card.up, "999 B/s");
    EXPECT_EQ(card.totalDown, b(12 * GiB));
}

TEST(QuickPanelModel, WiFiCardSignalColoursAndPlainNames) {
    WiFiMetrics w;
    // A strength and an address without a network name do not count as connected: the name
    // decides, and the other two are held back.
    w.rssi = -40;
    w.localIP = "10.0.0.2";
    WiFiCard card = presentWiFi(w);
    EXPECT_FALSE(card.connected);
    EXPECT_EQ(card.network, "Not Connected");
    EXPECT_EQ(card.symbolColor, toQColor(NamedColor::gray));
    EXPECT_FALSE(card.signal || card.bar || card.localIP) << "nothing below the header while not connected";

    struct Row { int64_t rssi; QColor color; };
    // The pairs mark the limits: green down to -50, yellow from -51 to -71, red from -72.
    for (const Row& r : {Row{-40, toQColor(NamedColor::green)}, Row{-50, toQColor(NamedColor::green)}, Row{-51, toQColor(NamedColor::yellow)},
                         Row{-71, toQColor(NamedColor::yellow)}, Row{-72, toQColor(NamedColor::red)}, Row{-100, toQColor(NamedColor::red)}}) {
        w.ssid = "Home";
        w.rssi = r.rssi;
        card = presentWiFi(w);
        ASSERT_TRUE(card.bar);
        EXPECT_EQ(card.bar->color, r.color) << r.rssi;
        EXPECT_EQ(card.signal, QString::number(r.rssi) + " dBm");
    }
    // A name chosen by anyone nearby reaches the card as it is, to be drawn as plain text.
    w.ssid = "<b>Free</b>&amp;\nWiFi";
    // Still connected, as the name is set, so the symbol is blue. Without a strength only the
    // signal item and its bar go; the rate, the channel and the address set earlier remain.
    w.rssi.reset();
    w.txRate = 866;
    w.channel = "36";
    w.publicIP.reset();
    card = presentWiFi(w);
    EXPECT_EQ(card.network, QStringLiteral("<b>Free</b>&amp;\nWiFi"));
    EXPECT_EQ(card.symbolColor, toQColor(NamedColor::blue));
    EXPECT_FALSE(card.signal || card.bar) << "no signal item and no bar without a strength";
    EXPECT_EQ(card.rate, QStringLiteral("866 Mbps"));
    EXPECT_EQ(card.channel, QStringLiteral("Ch 36"));
    EXPECT_EQ(card.localIP, QStringLiteral("10.0.0.2"));
    EXPECT_FALSE(card.publicIP);
}

TEST(QuickPanelModel, SystemInfoCard) {
    SystemInfoMetrics info;
    EXPECT_EQ(presentSystemInfo(info), (SystemInfoCard{"", "", "", "", "0m"}));
    // Seconds are dropped, so 59 is still 0m, and 86,399, one second short of a day, is 23h 59m.
    // Hours keep their minutes even when those are zero. 90,061 is 86,400 + 3,600 + 60 + 1.
    for (const auto& [seconds, shown] : std::vector<std::pair<double, QString>>{
             {59, "0m"}, {3600, "1h 0m"}, {86'399, "23h 59m"}, {90'061, "1d 1h 1m"}}) {
        info.uptime = seconds;
        EXPECT_EQ(presentSystemInfo(info).uptime, shown);
    }
    const SystemInfoCard card = presentSystemInfo(laptopReading().systemInfo);
    EXPECT_EQ(card.system, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(card.model, "LENOVO ThinkPad X1 Carbon Gen 11");
}

TEST(QuickPanelModel, TopProcessesFollowTheMetric) {
    // Holds the locale steady for the whole test, because the expected texts have a decimal point.
    ScopedLocale english;
    // The first name holds a right-to-left override character, which must come through unchanged.
    // CPU values are already percentages and may pass 100, as 250 does. 12.7 is rounded to a whole
    // number and 3.26 to one decimal, a negative value shows as 0.0%, and infinity as a dash.
    const std::vector<ProcessUsage> byCPU = {{11, "spin\u202Ener", 250, 1000}, {22, "b", 12.7, 2000}, {33, "c", 3.26, 3000},
                                             {44, "d", -1, 0}, {55, "e", kInf, 0}};
    const std::vector<ProcessUsage> byMemory = {{33, "c", 3.26, 3 * GiB}};
    TopProcessesCard card = presentTopProcesses(byCPU, byMemory, TopMetric::cpu);
    // Stops the test here if rows are missing, since the lines below index up to the fifth.
    ASSERT_EQ(card.rows.size(), 5u);
    EXPECT_EQ(card.rows[0], (TopProcessRow{11, QStringLiteral("spin\u202Ener"), "250%"}));
    EXPECT_EQ(card.rows[1].value, "13%");
    EXPECT_EQ(card.rows[2].value, "3.3%");
    EXPECT_EQ(card.rows[3].value, "0.0%");
    EXPECT_EQ(card.rows[4].value, "—");
    // The metric selects both the list and the column: the row now comes from byMemory and shows
    // its bytes instead of its 3.26 % CPU.
    card = presentTopProcesses(byCPU, byMemory, TopMetric::memory);
    EXPECT_EQ(card.rows, (std::vector<TopProcessRow>{{33, "c", b(3 * GiB)}}));
    EXPECT_TRUE(presentTopProcesses({}, {}, TopMetric::cpu).rows.empty());
}
