/*
 * Checks the desktop shell bottom up: the text, tooltip and picture of the tray item, then the
 * quick panel, the main window, launch and quit. The first tests call free functions on a
 * SystemMetrics built by hand. The later ones build an AppState around a fixture of fakes, hand
 * readings to its fake monitor and look at what reaches the tray item and the windows. Launch and
 * quit drive a whole AppDelegate, with a tray host on a private D-Bus. Much of the work arrives
 * through the event loop, so the tests pump the main thread until a condition holds before they
 * check it. Appearance, palette and compositor override belong to the whole process, which is why
 * tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/StatusLine.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Popover/QuickPanelView.h"
#include "Heltor/Views/Settings/SettingsWindow.h"
#include "QuietDesktop.h"
#include "Shared/Formatters.h"
#include "State/HubFakes.h"
#include "support/FakeTrayHost.h"
#include "support/HeldDataFolder.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"
#include "Views/Screenshots.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// The last line of every tooltip expected here. It follows a line break when readings or a history
// statement come before it, and stands alone when there is nothing else to say.
const std::string kHint = "Vexlor Quick Panel · Middle-click to toggle the full dashboard";

// The common starting point: CPU at 12.9 %, which shows as 12 because percentages are cut and not
// rounded, and 8.1 billion bytes of memory in use. Other fields keep their defaults, so a case
// that enables the fan or the battery without setting it tests an absent reading.
SystemMetrics reading() {
    SystemMetrics m;
    m.cpu.totalUsage = 0.129;
    m.memory.used = 8'100'000'000;
    return m;
}

// Builds the line for a chosen set of items. The position of a segment comes from `order` alone;
// the sequence inside `enabled` has no effect, as it is just searched for membership.
std::vector<StatusSegment> lineOf(const SystemMetrics& m, std::vector<MenuBarItem> enabled,
                                  std::vector<MenuBarItem> order = {}) {
    // An empty `order` means the built-in order of all items, so this helper cannot be used to
    // test a line with an empty order.
    if (order.empty()) order.assign(MenuBarItem::allCases().begin(), MenuBarItem::allCases().end());
    return statusLine(m, order, [&](MenuBarItem i) { return std::find(enabled.begin(), enabled.end(), i) != enabled.end(); });
}

// Flattens a line into one string that a failed test can print whole. A segment without a value
// keeps its symbol, so "[clock]" (an item with nothing to say) differs from "" (no item at all).
std::string shown(const std::vector<StatusSegment>& line) {
    std::string s;
    for (const auto& seg : line) s += "[" + seg.symbol + (seg.value ? " " + *seg.value : std::string()) + "]";
    return s;
}

}  // namespace

// ---- The status line, tooltip and icon ---------------------------------------------------------

TEST(StatusLine, ReadingsAsTheTrayShowsThem) {
    struct Case {
        // Printed with a failure, since the loop below reports the same source line for each case.
        const char* name;
        std::function<void(SystemMetrics&)> edit;
        std::vector<MenuBarItem> enabled;
        std::string expected;
    };
    // Full, with the charging and plugged-in flags at their defaults. Cases copy it into the
    // reading before they change a flag, so one case cannot alter the battery another one gets.
    BatteryMetrics discharging;
    discharging.percentage = 100;
    // Power is rounded (12.34 gives 12W, 12.6 gives 13W) while CPU and temperature are cut (0.999
    // gives 99%, 61.9 gives 61°). The 0.57 case guards the cut itself: 0.57 * 100 is
    // 56.99999999999999 in a double, so a bare cast to int would show 56. The absurd disk comes to
    // about 1.8 billion percent and has to end as a dash, while 104% is still shown as it is.
    const std::vector<Case> cases = {
        {"defaults", [](SystemMetrics&) {}, {MenuBarItem::cpuUsage, MenuBarItem::memory},
         "[cpu.fill 12%][memorychip.fill " + Formatters::formatBytes(8'100'000'000) + "]"},
        {"absent readings leave no trace", [](SystemMetrics&) {},
         {MenuBarItem::fanRPM, MenuBarItem::gpu, MenuBarItem::battery, MenuBarItem::batteryTime, MenuBarItem::ip,
          MenuBarItem::cpuTemp, MenuBarItem::power},
         ""},
        {"nothing enabled", [](SystemMetrics&) {}, {}, ""},
        {"fan at rest", [](SystemMetrics& m) { m.thermal.fanRPM = 0; }, {MenuBarItem::fanRPM}, "[fan.fill Off]"},
        {"fan turning", [](SystemMetrics& m) { m.thermal.fanRPM = 1850; }, {MenuBarItem::fanRPM}, "[fan.fill 1850]"},
        {"power rounds down", [](SystemMetrics& m) { m.thermal.systemPower = 12.34; }, {MenuBarItem::power}, "[bolt.fill 12W]"},
        {"power rounds up", [](SystemMetrics& m) { m.thermal.systemPower = 12.6; }, {MenuBarItem::power}, "[bolt.fill 13W]"},
        {"CPU truncates", [](SystemMetrics& m) { m.cpu.totalUsage = 0.999; }, {MenuBarItem::cpuUsage}, "[cpu.fill 99%]"},
        {"CPU not a number", [](SystemMetrics& m) { m.cpu.totalUsage = std::nan(""); }, {MenuBarItem::cpuUsage}, ""},
        {"CPU as every other text", [](SystemMetrics& m) { m.cpu.totalUsage = 0.57; }, {MenuBarItem::cpuUsage},
         "[cpu.fill 57%]"},
        {"over-full disk", [](SystemMetrics& m) { m.disk.totalSpace = 100; m.disk.usedSpace = 104; }, {MenuBarItem::disk},
         "[internaldrive.fill 104%]"},
        {"absurd disk", [](SystemMetrics& m) { m.disk.totalSpace = 1'000'000'000'000; m.disk.usedSpace = UINT64_MAX; },
         {MenuBarItem::disk}, "[internaldrive.fill \u2014]"},
        {"temperature truncates", [](SystemMetrics& m) { m.thermal.cpuTemperature = 61.9; }, {MenuBarItem::cpuTemp},
         "[thermometer.medium 61°]"},
        {"full battery not charging", [&](SystemMetrics& m) { m.battery = discharging; }, {MenuBarItem::battery},
         "[battery.75percent 100%]"},
        {"charging", [&](SystemMetrics& m) { m.battery = discharging; m.battery->isCharging = true; m.battery->percentage = 5; },
         {MenuBarItem::battery}, "[battery.100percent.bolt 5%]"},
        {"time on battery without estimate", [&](SystemMetrics& m) { m.battery = discharging; },
         {MenuBarItem::batteryTime, MenuBarItem::disk}, "[clock][internaldrive.fill 0%]"},
        {"time plugged in without estimate", [&](SystemMetrics& m) { m.battery = discharging; m.battery->isPluggedIn = true; },
         {MenuBarItem::batteryTime}, "[clock ∞]"},
        {"local address as it is", [](SystemMetrics& m) { m.network.localIP = "192.168.1.20"; }, {MenuBarItem::ip},
         "[network 192.168.1.20]"},
        {"the default route's address, wired, beside Wi-Fi's own",
         [](SystemMetrics& m) {
             // Two different addresses, so the expected text tells which of the two fields was
             // read. With equal ones the case would pass whichever was used.
             m.network.localIP = "192.0.2.2";
             m.wifi.localIP = "192.168.1.20";
         },
         {MenuBarItem::ip}, "[network 192.0.2.2]"},
    };
    // Each case edits a fresh reading, so the cases can be reordered or removed freely.
    for (const auto& c : cases) {
        SystemMetrics m = reading();
        c.edit(m);
        EXPECT_EQ(shown(lineOf(m, c.enabled)), c.expected) << c.name;
    }
    // The user's order is the line's order.
    EXPECT_EQ(shown(lineOf(reading(), {MenuBarItem::cpuUsage, MenuBarItem::memory},
                           {MenuBarItem::memory, MenuBarItem::cpuUsage})),
              "[memorychip.fill " + Formatters::formatBytes(8'100'000'000) + "][cpu.fill 12%]");
}

// The tooltip has up to three parts in a fixed order: the readings joined by two spaces, a
// statement about the history, and the hint. An empty part takes its line break with it.
TEST(StatusLine, TooltipCarriesTheLineAndTheLinuxGesture) {
    const auto line = lineOf(reading(), {MenuBarItem::cpuUsage, MenuBarItem::memory});
    const std::string readings = "CPU Usage 12%  Memory " + Formatters::formatBytes(8'100'000'000);
    EXPECT_EQ(trayToolTip(line), readings + "\n" + kHint);
    // No readings must not leave an empty first line.
    EXPECT_EQ(trayToolTip({}), kHint);
    // While another Vexlor keeps the history, on a line of its own.
    EXPECT_EQ(trayToolTip(line, false), readings + "\nHistory kept by another Vexlor\n" + kHint);
    // The history statement does not depend on readings being there.
    EXPECT_EQ(trayToolTip({}, false), "History kept by another Vexlor\n" + kHint);
    // While nobody can keep it, that it is not kept and why, with the whole path.
    const LockObstacle link{"/home/al/.local/share/Vexlor/app.lock", "is a symbolic link"};
    // With an obstacle given, its reason replaces the sentence about another instance; the two
    // statements do not appear together.
    EXPECT_EQ(trayToolTip(line, false, link),
              readings + "\nHistory not kept: /home/al/.local/share/Vexlor/app.lock is a symbolic link\n" + kHint);
    // The flag decides first: while the history is kept, an obstacle passed along with it is not
    // mentioned.
    EXPECT_EQ(trayToolTip(line, true, link), readings + "\n" + kHint);
}

// The short value is what gets painted into the icon, so its length is a hard limit. Each case
// enables one item and compares its short form; items that cannot be shortened usefully have none.
TEST(StatusLine, ShortValuesFitInFourCharacters) {
    // The expected texts below, such as 7.5G and 4.1k, use a point as decimal sign, so the locale
    // has to be set before the first value is formatted.
    ScopedLocale locale;
    struct Case {
        const char* name;
        MenuBarItem item;
        std::function<void(SystemMetrics&)> edit;
        // Empty when the item has a segment but no short form, as with an address or a battery
        // time without an estimate. The segment itself must still exist.
        std::optional<std::string> expected;
    };
    BatteryMetrics battery;
    battery.percentage = 100;
    // Makes the edit for a battery-time case. The returned closure holds copies, so it can be kept
    // in the table and run later in the loop.
    const auto withTime = [battery](double seconds, bool plugged) {
        return [battery, seconds, plugged](SystemMetrics& m) {
            m.battery = battery;
            m.battery->isPluggedIn = plugged;
            // Zero seconds means no estimate: timeRemaining stays unset instead of being set to 0.
            if (seconds > 0) m.battery->timeRemaining = seconds;
        };
    };
    // The values sit where a text would become too long or change its unit. A speed of 999'700
    // would round to 1000k, five characters, so it moves on to 1.0M; 9'960 would round to 10.0k
    // and drops its decimal to give 10k. Twelve hours show as 12h because 12:00 has five
    // characters, while 7500 seconds give 2:05. Memory counts in powers of 1024 (8.1 billion /
    // 1024³ is about 7.54, so 7.5G) but speeds in powers of 1000.
    const std::vector<Case> cases = {
        {"CPU", MenuBarItem::cpuUsage, [](SystemMetrics& m) { m.cpu.totalUsage = 0.239; }, "23"},
        {"CPU full", MenuBarItem::cpuUsage, [](SystemMetrics& m) { m.cpu.totalUsage = 1.0; }, "100"},
        {"temperature", MenuBarItem::cpuTemp, [](SystemMetrics& m) { m.thermal.cpuTemperature = 67.8; }, "67°"},
        {"fan at rest", MenuBarItem::fanRPM, [](SystemMetrics& m) { m.thermal.fanRPM = 0; }, "Off"},
        {"fan", MenuBarItem::fanRPM, [](SystemMetrics& m) { m.thermal.fanRPM = 1850; }, "1850"},
        {"fast fan", MenuBarItem::fanRPM, [](SystemMetrics& m) { m.thermal.fanRPM = 12400; }, "12k"},
        {"power", MenuBarItem::power, [](SystemMetrics& m) { m.thermal.systemPower = 12.6; }, "13W"},
        {"much power", MenuBarItem::power, [](SystemMetrics& m) { m.thermal.systemPower = 1520; }, "1.5k"},
        {"memory", MenuBarItem::memory, [](SystemMetrics& m) { m.memory.used = 8'100'000'000; }, "7.5G"},
        {"download", MenuBarItem::networkDown, [](SystemMetrics& m) { m.network.downloadSpeed = 4'120; }, "4.1k"},
        {"download under a unit", MenuBarItem::networkDown, [](SystemMetrics& m) { m.network.downloadSpeed = 999; },
         "999"},
        {"download rounding up a unit", MenuBarItem::networkDown,
         [](SystemMetrics& m) { m.network.downloadSpeed = 999'700; }, "1.0M"},
        {"download at ten", MenuBarItem::networkDown, [](SystemMetrics& m) { m.network.downloadSpeed = 9'960; },
         "10k"},
        {"upload", MenuBarItem::networkUp, [](SystemMetrics& m) { m.network.uploadSpeed = 512'000'000; }, "512M"},
        {"battery", MenuBarItem::battery, [battery](SystemMetrics& m) { m.battery = battery; }, "100"},
        {"minutes left", MenuBarItem::batteryTime, withTime(45 * 60 + 30, false), "45m"},
        {"hours left", MenuBarItem::batteryTime, withTime(2 * 3600 + 5 * 60, false), "2:05"},
        {"many hours left", MenuBarItem::batteryTime, withTime(12 * 3600, false), "12h"},
        {"plugged in", MenuBarItem::batteryTime, withTime(0, true), "∞"},
        {"no estimate", MenuBarItem::batteryTime, withTime(0, false), std::nullopt},
        {"disk", MenuBarItem::disk, [](SystemMetrics& m) { m.disk.totalSpace = 100; m.disk.usedSpace = 70; }, "70"},
        {"over-full disk", MenuBarItem::disk, [](SystemMetrics& m) { m.disk.totalSpace = 100; m.disk.usedSpace = 104; },
         "104"},
        {"absurd disk", MenuBarItem::disk,
         [](SystemMetrics& m) { m.disk.totalSpace = 1'000'000'000'000; m.disk.usedSpace = UINT64_MAX; }, "\u2014"},
        {"an address does not fit", MenuBarItem::ip, [](SystemMetrics& m) { m.network.localIP = "192.168.1.20"; },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SystemMetrics m = reading();
        c.edit(m);
        const auto line = lineOf(m, {c.item});
        // Has to stop the test on failure, because front() of an empty vector below is undefined.
        ASSERT_EQ(line.size(), 1u) << c.name;
        EXPECT_EQ(line.front().shortValue, c.expected) << c.name;
        if (line.front().shortValue) {
            // Counts code points and not bytes: "67°" takes four bytes in UTF-8 but three
            // characters, and "∞" takes three bytes for one character.
            EXPECT_LE(QString::fromStdString(*line.front().shortValue).toUcs4().size(), 4) << c.name;
        }
    }
    // The decimal sign is the user's.
    ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // The same 4'120 gave 4.1k as a download above, so the locale is the one thing that differs.
    EXPECT_EQ(compactNumber(4'120), "4,1k");
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye finds it. The weights add up to 1, so black gives 0 and white gives 1. Alpha is
// ignored, so the colour passed in has to be opaque already.
double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The strongest contrast within the icon as it shows on a panel of `panel`'s colour.
double strongestContrastOn(const QImage& icon, const QColor& panel) {
    // The icon is laid over an opaque panel colour first, since transparent pixels have no
    // luminance of their own and the panel shows through them.
    QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(panel);
    // The painter is a temporary and ends with this statement. That finishes the painting before
    // the pixels are read below.
    QPainter(&shown).drawImage(0, 0, icon);
    // Both start at the opposite end of the range, so the first pixel replaces both. An image
    // without pixels would give 0.05 / 1.05, far under any limit checked here, and so fails
    // instead of passing.
    double darkest = 1, lightest = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const double l = luminance(shown.pixelColor(x, y));
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
    }
    // The WCAG contrast ratio, from 1 for a single colour to 21 for black beside white (1.05 /
    // 0.05).
    return (lightest + 0.05) / (darkest + 0.05);
}

// The bounds of the white ink above `bottom`.
QRect inkBounds(const QImage& icon, int bottom) {
    // Starts as a null rectangle, which the union below ignores. If no ink is found it is returned
    // as it is, with height 0, and the height check of the caller fails.
    QRect bounds;
    for (int y = 0; y < bottom; ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            // Fully opaque and bright: this leaves out the transparent surroundings and the dim
            // blended pixels at the edges of glyphs, so the bounds cover solid strokes. Blue is
            // not looked at.
            if (c.alpha() == 255 && c.red() > 160 && c.green() > 160) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

}  // namespace

// Checks the picture pixel by pixel at three sizes, then the key that stands for it, then that
// drawing leaves nothing behind. The picture has two parts that are measured apart: the level bar
// at the bottom and the short value above it.
TEST(StatusLine, IconReadsOnEveryPanelWithTheValueOverAWholePixelLevelBar) {
    // A dark and a light extreme; an icon that relied on the colour of the panel would lose its
    // contrast on one of them.
    const QColor darkPanel(0x35, 0x35, 0x35), lightPanel(0xf0, 0xf0, 0xf0);
    SystemMetrics m = reading();
    // Exactly half, so the filled part of the bar ends on a pixel border that can be computed
    // below.
    m.cpu.totalUsage = 0.5;
    m.network.downloadSpeed = 4'120;
    m.thermal.cpuTemperature = 67;
    m.network.localIP = "10.0.0.2";
    for (const int side : {16, 22, 44}) {
        // The level bar: across the bottom, half filled in solid white, the track faint, and no
        // pixel half covered at its ends.
        const auto cpu = lineOf(m, {MenuBarItem::cpuUsage});
        const QImage icon = paintTrayIcon(&cpu.front(), side);
        ASSERT_EQ(icon.size(), QSize(side, side));
        // Must agree with where paintTrayIcon puts the bar. For 22 px: margin 2, height 2, inset
        // 3, so the bar starts at row 18 and is 16 px wide. Half of it is columns 3 to 10 in
        // white, and column 11 is the first of the track. The width is the side less twice the
        // inset, hence even at all three sizes, and the half falls on a whole pixel.
        const int margin = std::max(1, side / 11), barHeight = std::max(2, side / 10), inset = std::max(2, side / 7);
        const int barY = side - margin - barHeight, barWidth = side - 2 * inset;
        const QColor white(Qt::white);
        EXPECT_EQ(icon.pixelColor(inset, barY), white) << side;
        EXPECT_EQ(icon.pixelColor(inset + barWidth / 2 - 1, barY + barHeight - 1), white) << side;
        EXPECT_NE(icon.pixelColor(inset + barWidth / 2, barY), white) << side;
        // The pixels beside the bar are compared with each other and not with a fixed colour, so
        // the tile may change its colour without breaking this. A bar end that covered part of a
        // pixel would tint one of them.
        EXPECT_EQ(icon.pixelColor(inset - 1, barY), icon.pixelColor(inset - 1, barY + barHeight - 1)) << side;
        EXPECT_EQ(icon.pixelColor(inset + barWidth, barY), icon.pixelColor(inset - 1, barY)) << side;

        for (const MenuBarItem item : {MenuBarItem::cpuUsage, MenuBarItem::memory, MenuBarItem::networkDown,
                                       MenuBarItem::cpuTemp, MenuBarItem::ip}) {
            const auto line = lineOf(m, {item});
            const QImage picture = paintTrayIcon(&line.front(), side);
            // Light on a tile of its own: strong contrast on a dark panel and on a light one.
            EXPECT_GE(strongestContrastOn(picture, darkPanel), 4.5) << side << " " << item.rawValue();
            EXPECT_GE(strongestContrastOn(picture, lightPanel), 4.5) << side << " " << item.rawValue();
            // At 16 px there is too little room to ask for a minimum text size, and an address has
            // no short value to measure, so for these the contrast is the whole check.
            if (side < 22 || !line.front().shortValue) continue;
            // The value is large enough to read at 22 px and at 2× (44 px), and stays inside.
            const QRect ink = inkBounds(picture, line.front().level ? barY - 1 : side);
            // With a level the search stopped above the bar, because its white fill would
            // otherwise count as ink and hide a value that is too small. The integer division asks
            // for 6 px of height at 22 and 13 px at 44.
            EXPECT_GE(ink.height(), side * 3 / 10) << side << " " << *line.front().shortValue;
            EXPECT_GE(ink.left(), 1) << side << " " << *line.front().shortValue;
            // right() of a QRect is the last column inside it, so this leaves one free column at
            // the right edge, as the check before it does at the left.
            EXPECT_LE(ink.right(), side - 2) << side << " " << *line.front().shortValue;
        }
    }
    // Equal keys draw equal pictures: a move that keeps the value and the bar's step keeps the icon.
    SystemMetrics a = reading(), b = reading();
    // 50.1 % and 50.9 % both show 50 and fall on the same step of the bar, so nothing visible
    // differs and the keys must match.
    a.cpu.totalUsage = 0.501;
    b.cpu.totalUsage = 0.509;
    EXPECT_EQ(trayIconKey(lineOf(a, {MenuBarItem::cpuUsage})), trayIconKey(lineOf(b, {MenuBarItem::cpuUsage})));
    b.cpu.totalUsage = 0.9;
    EXPECT_NE(trayIconKey(lineOf(a, {MenuBarItem::cpuUsage})), trayIconKey(lineOf(b, {MenuBarItem::cpuUsage})));
    // Without any segment there is no value to paint, and the key is a fixed word of its own.
    EXPECT_EQ(trayIconKey({}), "mark");

    // Pictures start from one tile per size: a picture keeps nothing of the one drawn before it,
    // and every size of the icon is the picture drawn for that size alone.
    b.cpu.totalUsage = 0.07;
    const auto wide = lineOf(a, {MenuBarItem::cpuUsage}), narrow = lineOf(b, {MenuBarItem::cpuUsage});
    // Narrow, wide, narrow again: "7" covers fewer pixels than "50", so remains of the wide value
    // would show beside the second narrow one.
    const QImage first = paintTrayIcon(&narrow.front(), 22);
    paintTrayIcon(&wide.front(), 22);
    EXPECT_EQ(paintTrayIcon(&narrow.front(), 22), first);
    const QIcon icon = trayIcon(narrow);
    for (const int side : {16, 22, 44}) {
        // QImage's comparison also counts the pixel format, and toImage chooses its own, so the
        // pixmap is converted first.
        EXPECT_EQ(icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  paintTrayIcon(&narrow.front(), side))
            << side;
    }
}

// ---- The quick panel ----------------------------------------------------------------------------

TEST(QuickPanel, HeightAndPlacement) {
    // The four values fit the available height less 96, held between 480 and 720: 1000 gives 904
    // and is cut to 720, 500 gives 404 and is raised to 480, 700 gives 604. Without a known screen
    // the result is 704, what a height of 800 would give.
    EXPECT_EQ(QuickPanelHost::panelHeight(1000), 720);
    EXPECT_EQ(QuickPanelHost::panelHeight(500), 480);
    EXPECT_EQ(QuickPanelHost::panelHeight(700), 604);
    EXPECT_EQ(QuickPanelHost::panelHeight(std::nullopt), 704);

    const QRect screen(0, 0, 1920, 1080);
    // Worked through for the first tray: centring 300 px on x 1902 would end the panel at 2052,
    // beyond the screen, so it moves left to 1920 - 300 = 1620, and it starts at y 24 where the
    // tray ends. The second tray has its centre at 911, which gives x 761; its panel ends where
    // the tray begins, so y is 1056 - 720 = 336.
    const QSize size(300, 720);
    // A tray at the top right: under it, kept on screen.
    EXPECT_EQ(QuickPanelHost::placement(QRect(1890, 0, 24, 24), screen, size), QRect(1620, 24, 300, 720));
    // A tray at the bottom: above it.
    EXPECT_EQ(QuickPanelHost::placement(QRect(900, 1056, 24, 24), screen, size), QRect(761, 336, 300, 720));
}

// A widget may be asked to repaint just a small region, for example when a bar moves on top of it.
// If the background were laid out from the region and not from the panel, such a repaint would
// leave a visible patch.
TEST(QuickPanel, ARepaintInsideThePanelLooksAsTheWholePanelDoesThere) {
    for (const bool translucent : {false, true}) {
        // Set for the whole process. Both values are forced, so the result does not depend on
        // whether the machine running the test has a compositor.
        Glass::setCompositorOverride(translucent);
        for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
            QuickPanelHost panel;
            panel.setPalette(Theme::palette(appearance));
            panel.resize(340, 480);
            // The region's corner is drawn at the offset given.
            const auto render = [&panel](const QRect& area) {
                // The image has the size of the panel and starts transparent, so the region lands
                // at its own coordinates and can be cut out with the same rectangle. Just the
                // window background is drawn, without child widgets.
                QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                panel.render(&image, area.topLeft(), QRegion(area), QWidget::DrawWindowBackground);
                return image.copy(area);
            };
            const QImage whole = render(panel.rect());
            // Behind a card's moving bar, and a spot just inside the outline between the corners.
            for (const QRect area : {QRect(30, 200, 280, 5), QRect(100, 1, 40, 6)}) {
                EXPECT_EQ(render(area), whole.copy(area)) << translucent << " " << area.y();
            }
        }
    }
    // Clears the override again, or later tests in this process would inherit it. The checks above
    // do not leave the test early, so this line is reached.
    Glass::setCompositorOverride(std::nullopt);
}

// ---- The application around a hub of fakes -------------------------------------------------------

namespace {

// A tray item and a main window wired to one state, without the application delegate. Each part
// refers to the ones declared before it, so the order of building and taking down matters.
struct Shell {
    HubFixture hub;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowController> window;
    std::unique_ptr<StatusBarController> tray;

    // `dataFolder`: the hold on the data folder the hub checks; none: no folder to hold.
    explicit Shell(std::shared_ptr<DataFolderHold> dataFolder = nullptr) {
        // The hold on the folder has to be put in before the services are moved into AppState,
        // which takes them once at construction.
        AppStateServices services = hub.services();
        services.dataFolder = std::move(dataFolder);
        state = std::make_unique<AppState>(std::move(services));
        window = std::make_unique<MainWindowController>(hub.settings);
        // A window controller without a state shows no window, so it is configured before the tray
        // item gets a reference to it.
        window->configure(state.get());
        tray = std::make_unique<StatusBarController>(*state, *window);
    }
    // Takes the parts down in reverse order by hand: the tray item refers to the window and the
    // state, and the window to the state. The fixture goes last, as a member.
    ~Shell() {
        tray.reset();
        window.reset();
        state.reset();
    }
};

}  // namespace

// Walks one shell through each kind of click. After each step both the widget and the flag in the
// selection are checked, since the two must agree.
TEST(StatusBar, ClicksOpenThePanelOrToggleTheWindow) {
    Shell s;
    QuickPanelHost& panel = s.tray->panel();
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(panel.isOpen());
    EXPECT_TRUE(s.state->selection().isPopoverVisible());
    EXPECT_EQ(panel.width(), 300);
    // The height is derived from the screen the test runs on, so no fixed number is expected here.
    const int visible = QGuiApplication::primaryScreen()->availableGeometry().height();
    EXPECT_EQ(panel.height(), QuickPanelHost::panelHeight(visible));
    // A QPointer turns null when the widget is destroyed, which is how the test sees that the
    // content was deleted and not merely hidden.
    QPointer<QWidget> content = panel.content();
    ASSERT_TRUE(content);

    // A second click closes it and its content goes.
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(s.state->selection().isPopoverVisible());
    // The deletion may need the event loop to run. The result of the wait is dropped because the
    // next line makes the check.
    pumpMainThreadUntil([&] { return content.isNull(); }, 2s);
    EXPECT_TRUE(content.isNull());

    // A middle click closes an open panel and shows the window, a second hides it.
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    s.tray->handleActivation(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(panel.isOpen());
    ASSERT_NE(s.window->window(), nullptr);
    EXPECT_TRUE(s.window->window()->isVisible());
    s.tray->handleActivation(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(s.window->window()->isVisible());
    // The menu: the window, Settings (off until it has a screen), Quit.
    QStringList items;
    // Separators are skipped and disabled entries marked, so one comparison covers the texts,
    // their order and what can be chosen.
    for (QAction* a : s.tray->menu().actions()) {
        if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
    }
    EXPECT_EQ(items, (QStringList{"Show Vexlor Window", "Settings… (off)", "Quit Vexlor"}));
    EXPECT_EQ(s.window->showWindowAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(s.window->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(StatusBar, ThePanelIsATransientToolWindowThatClosesAsAPopupDoes) {
    Shell s;
    s.window->showWindow(std::nullopt);
    MainWindow* w = s.window->window();
    // The window has to be active before the panel opens; otherwise the panel gaining and losing
    // activation would prove nothing.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return QApplication::activeWindow() == w; }, 2s));
    QuickPanelHost& panel = s.tray->panel();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // The three ways in which the panel must close without a click on the tray item. Each is run
    // against a newly opened panel.
    const Case cases[] = {
        {"Escape", [&] { QTest::keyClick(&panel, Qt::Key_Escape); }},
        {"a press in another window", [&] { QTest::mousePress(w->centralWidget(), Qt::LeftButton); }},
        {"another window becomes active", [&] { QApplication::setActiveWindow(w); }},
    };
    for (const Case& c : cases) {
        s.tray->togglePanel();
        // A toggle just after a close is taken for the same click and only ends that pause.
        if (!panel.isOpen()) s.tray->togglePanel();
        ASSERT_TRUE(panel.isOpen()) << c.name;
        // Not a popup, which Qt leaves out of the windows a screen reader is shown: a tool
        // window, which Qt keeps transient (over the application's windows, out of the taskbar).
        EXPECT_EQ(panel.windowHandle()->type(), Qt::Tool) << c.name;
        EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint)) << c.name;
        // It asked to be the active window, and is.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return QApplication::activeWindow() == &panel; }, 2s)) << c.name;
        // Events still queued from the activation are handled first, so that they cannot close the
        // panel later and be taken for the effect of the press.
        ASSERT_TRUE(drainMainThread());
        // A press inside the panel leaves it open.
        QTest::mousePress(panel.content(), Qt::LeftButton, {}, QPoint(150, 5));
        QTest::mouseRelease(panel.content(), Qt::LeftButton, {}, QPoint(150, 5));
        ASSERT_TRUE(panel.isOpen()) << c.name;
        c.act();
        // Checked at once, without pumping: the panel closes while the event itself is being
        // handled.
        EXPECT_FALSE(panel.isOpen()) << c.name;
        EXPECT_FALSE(s.state->selection().isPopoverVisible()) << c.name;
        // If the check above failed, the panel is closed here so that the next case still starts
        // from a closed one.
        if (panel.isOpen()) panel.close();
        // Focus goes back to the window, as a window manager gives it.
        w->activateWindow();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return QApplication::activeWindow() == w; }, 2s)) << c.name;
    }
}

// The item and Qt's tray icon are separate things. Picture and tooltip are ready before a tray is
// known, and attaching hands them over as they are.
TEST(StatusBar, TheItemGoesToTheTrayWhenAttachedWithThePictureItAlreadyHas) {
    Shell s;
    // Made before any tray is known: nothing is handed to Qt's tray yet, but the item is kept.
    EXPECT_EQ(s.tray->trayIcon(), nullptr);
    EXPECT_FALSE(s.tray->icon().isNull());
    EXPECT_FALSE(s.tray->toolTip().isEmpty());
    s.tray->attachToTray();
    QSystemTrayIcon* icon = s.tray->trayIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    // Checked right after attaching, with no reading delivered in between: tooltip, menu and
    // picture must come from what the item already had.
    EXPECT_EQ(icon->toolTip(), s.tray->toolTip());
    EXPECT_EQ(icon->contextMenu(), &s.tray->menu());
    EXPECT_EQ(icon->icon().availableSizes(), s.tray->icon().availableSizes());
    // Attached once: Qt takes the same icon to a tray that restarts.
    s.tray->attachToTray();
    EXPECT_EQ(s.tray->trayIcon(), icon);
}

TEST(StatusBar, ReadingsGoOnAndTheTooltipSaysWhileAnotherVexlorKeepsTheHistory) {
    // A Vexlor whose data folder another one took showed its last reading for good, in the
    // tray, the quick panel and the window, and nowhere said why; then it said so for good, also
    // once the other one had quit.
    HeldDataFolder held;
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    Shell s(hold);
    s.state->startMonitoring();
    // The expected end of the tooltip. It starts with a line break, so a match also proves that
    // the statement has a line of its own below the readings.
    const std::string statement = "\nHistory kept by another Vexlor\n" + kHint;
    // Delivers one reading and handles what it causes. The timestamp comes from the fake clock,
    // which then moves on by 2, so each reading is newer than the one before. False means that the
    // monitor did not take the reading or the main thread did not settle.
    const auto deliver = [&](double cpu) {
        SystemMetrics m = reading();
        m.cpu.totalUsage = cpu;
        m.timestamp = s.hub.clock->now();
        s.hub.clock->advance(2);
        return s.hub.monitor->deliver(m) && drainMainThread();
    };
    // Repeated until it succeeds, because monitoring starts on another thread and a reading may
    // not be accepted right away.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return deliver(0.12); }));
    std::string tip = s.tray->toolTip().toStdString();
    EXPECT_NE(tip.find("CPU Usage 12%"), std::string::npos) << tip;
    EXPECT_EQ(tip.find("History kept"), std::string::npos) << tip;

    ASSERT_TRUE(held.anotherTakesIt());
    // Two readings, so the test sees the numbers still moving and the statement staying beyond the
    // first one.
    for (const double cpu : {0.34, 0.56}) {
        ASSERT_TRUE(deliver(cpu));
        tip = s.tray->toolTip().toStdString();
        // Cutting to int works for these two values. One like 0.57 would not do: times 100 it lies
        // just under 57 and would give 56 here.
        const std::string value = "CPU Usage " + std::to_string(static_cast<int>(cpu * 100)) + "%";
        EXPECT_NE(tip.find(value), std::string::npos) << tip;
        // Compares the tail. The min matters: with a tooltip shorter than the statement the
        // unsigned difference would wrap round and substr would throw, where a plain failed
        // comparison is wanted.
        EXPECT_EQ(tip.substr(tip.size() - std::min(tip.size(), statement.size())), statement) << tip;
        EXPECT_EQ(s.state->readings().metrics().cpu.totalUsage, cpu);
    }

    // The other one quits: the reading that takes the folder drops the line.
    held.anotherLetsGo();
    // One reading has to be enough, so there is no waiting loop here: the folder is tried again
    // with the reading, and the tooltip is rebuilt from the outcome.
    ASSERT_TRUE(deliver(0.78));
    tip = s.tray->toolTip().toStdString();
    EXPECT_NE(tip.find("CPU Usage 78%"), std::string::npos) << tip;
    EXPECT_EQ(tip.find("History kept"), std::string::npos) << tip;
}

TEST(StatusBar, TheTooltipSaysWhyNobodyKeepsTheHistoryWhileTheLockCannotBeMade) {
    // With a symbolic link in the lock file's place the Vexlor wrote its history anyway; kept
    // from writing, its tray item must say so, and why.
    HeldDataFolder held;
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    Shell s(hold);
    s.state->startMonitoring();
    // As in the test before, but with the CPU left at its 12 %, as here the statement is what
    // changes.
    const auto deliver = [&] {
        SystemMetrics m = reading();
        m.timestamp = s.hub.clock->now();
        s.hub.clock->advance(2);
        return s.hub.monitor->deliver(m) && drainMainThread();
    };
    ASSERT_TRUE(pumpMainThreadUntil(deliver));
    // With the folder held, the tooltip says nothing about the history at all, neither kept nor
    // not kept.
    EXPECT_EQ(s.tray->toolTip().toStdString().find("History"), std::string::npos);

    held.obstruct(HeldDataFolder::Obstacle::danglingLink);
    ASSERT_TRUE(deliver());
    // Built with the path of this run's lock file, so the tooltip must name the real file in full.
    const std::string statement = "\nHistory not kept: " + held.lockFile + " is a symbolic link\n" + kHint;
    std::string tip = s.tray->toolTip().toStdString();
    EXPECT_NE(tip.find("CPU Usage 12%"), std::string::npos) << tip;
    EXPECT_EQ(tip.substr(tip.size() - std::min(tip.size(), statement.size())), statement) << tip;

    // As a desktop shows a tooltip, light and dark.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Theme::applyAppearance(appearance);
        writeToolTipScreenshot(s.tray->toolTip(), QPoint(40, 40), nullptr, "tray-tooltip-history-not-kept", appearance);
    }
    // Goes back to no forced appearance, as the loop above changed it for the whole process.
    Theme::applyAppearance(std::nullopt);

    // A plain file there again: the reading that takes the folder drops the line.
    held.putBackAPlainFile();
    ASSERT_TRUE(deliver());
    tip = s.tray->toolTip().toStdString();
    EXPECT_EQ(tip.find("History"), std::string::npos) << tip;
}

// A tray panel may have a colour that has nothing to do with the application's appearance, so the
// picture must not follow the theme. Both pictures are made by the same item, one after the other.
TEST(StatusBar, ThePictureIsTheSameInTheLightAndTheDarkAppearance) {
    Shell s;
    std::vector<QImage> pictures;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Theme::applyAppearance(appearance);
        // Asks for the label again under the new appearance; the first picture could otherwise be
        // compared with itself without the theme having had a say.
        s.tray->updateLabel();
        pictures.push_back(s.tray->icon().pixmap(22).toImage());
    }
    QApplication::setPalette(QPalette());
    EXPECT_EQ(pictures[0], pictures[1]);
}

// Covers the order of events of a real click on the item while the panel is open. The second of
// the two would open the panel again unless the close is remembered.
TEST(StatusBar, TheClickOnTheItemThatClosedThePanelDoesNotReopenIt) {
    Shell s;
    QuickPanelHost& panel = s.tray->panel();
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(panel.isOpen());
    // The press on the item closes the popup first; the click reaches the item right after.
    panel.close();
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    // The swallowed click also uses up the memory of the close. The next one therefore opens the
    // panel, without any waiting in between.
    EXPECT_FALSE(panel.isOpen());
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(panel.isOpen());
}

// Follows two counters of the tray item: iconUpdates for pictures handed over and iconsDrawn for
// pictures painted. They part when an earlier picture is used again, which raises the first one
// and not the second.
TEST(StatusBar, EveryReadingRedrawsTheItemButTheIconOnlyWhenItsPictureChanges) {
    Shell s;
    s.state->startMonitoring();
    // The loop starts on the hub's worker.
    pumpMainThreadUntil([&] { return !s.hub.monitor->calls().empty() && s.hub.monitor->calls().back().rfind("start", 0) == 0; }, 2s);
    // One reading object is changed step by step from here on, so each delivery differs from the
    // last just in the fields set before it.
    SystemMetrics m = reading();
    m.cpu.totalUsage = 0.50;
    s.tray->attachToTray();
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    // Taken after the first delivery. The checks below count from here, so they do not depend on
    // how many pictures were made while the shell was built.
    const int updates = s.tray->iconUpdates();
    // Copies of a QIcon share this key and a newly built icon has another one, so an equal key
    // later proves that it is the same picture and not an equal one.
    const qint64 atFifty = s.tray->icon().cacheKey();
    EXPECT_EQ(s.tray->trayIcon()->toolTip().toStdString(),
              "CPU Usage 50%  Memory " + Formatters::formatBytes(8'100'000'000) + "\n" + kHint);
    // The same value and bar: the tooltip follows, the icon stays.
    m.cpu.totalUsage = 0.5001;
    // The memory must change enough to alter its text; otherwise the tooltip would look the same
    // whether it followed or not.
    m.memory.used = 8'200'000'000;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    EXPECT_EQ(s.tray->iconUpdates(), updates);
    EXPECT_NE(s.tray->trayIcon()->toolTip().toStdString().find(Formatters::formatBytes(8'200'000'000)), std::string::npos);
    m.cpu.totalUsage = 0.51;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    // 51 instead of 50 is a new value in the picture, so exactly one update is due.
    EXPECT_EQ(s.tray->iconUpdates(), updates + 1);
    EXPECT_EQ(s.tray->trayIcon()->icon().availableSizes(), s.tray->icon().availableSizes());
    // Back to a value shown lately: the item gets the picture drawn then, not one drawn again;
    // after eight others it is drawn again.
    const int drawn = s.tray->iconsDrawn();
    m.cpu.totalUsage = 0.50;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    // Going from 51 back to 50 is a change for the tray, hence the second update, while the number
    // of drawn pictures stays as it was.
    EXPECT_EQ(s.tray->iconUpdates(), updates + 2);
    EXPECT_EQ(s.tray->iconsDrawn(), drawn);
    EXPECT_EQ(s.tray->icon().cacheKey(), atFifty);
    EXPECT_EQ(s.tray->trayIcon()->icon().cacheKey(), atFifty);
    // Shows as many new values as pictures are kept, from 60 % upwards. Each has a text of its own
    // and none is 50 or 51, so each needs a drawing and together they push the picture for 50 out.
    for (int percent = 60; percent < 60 + static_cast<int>(StatusBarController::kRecentIcons); ++percent) {
        m.cpu.totalUsage = percent / 100.0;
        ASSERT_TRUE(s.hub.monitor->deliver(m));
    }
    EXPECT_EQ(s.tray->iconsDrawn(), drawn + static_cast<int>(StatusBarController::kRecentIcons));
    m.cpu.totalUsage = 0.50;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    // One more than the loop drew: the picture for 50 is no longer kept and has to be painted
    // again.
    EXPECT_EQ(s.tray->iconsDrawn(), drawn + static_cast<int>(StatusBarController::kRecentIcons) + 1);
    m.cpu.totalUsage = 0.51;
    // A change of the menu-bar settings shows with the next reading.
    s.state->settings().setMenuBarOrder({MenuBarItem::memory, MenuBarItem::cpuUsage});
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    // rfind with position 0 tests whether the text starts with "Memory", which it does just when
    // the new order was used.
    EXPECT_EQ(s.tray->trayIcon()->toolTip().toStdString().rfind("Memory", 0), 0u);
}

// ---- The main window ---------------------------------------------------------------------------

TEST(MainWindow, SizesHideOnCloseAndVisibility) {
    Shell s;
    s.window->showWindow(std::nullopt);
    MainWindow* w = s.window->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(1120, 780));
    EXPECT_EQ(w->minimumSize(), QSize(940, 640));
    EXPECT_EQ(w->windowTitle(), "Vexlor");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A few pixels of difference are allowed, since centring in whole pixels and window frames can
    // move the centre slightly.
    EXPECT_LE((w->geometry().center() - available.center()).manhattanLength(), 8);
    pumpMainThreadUntil([&] { return s.state->selection().isMainWindowVisible(); }, 2s);
    EXPECT_TRUE(s.state->selection().isMainWindowVisible());
    // A size below the minimum in both directions is raised to the minimum.
    w->resize(600, 400);
    EXPECT_EQ(w->size(), QSize(940, 640));

    // Closing hides; the same window comes back with a fresh view tree.
    QPointer<QWidget> first = w->centralWidget();
    ASSERT_TRUE(first);
    // close() returns false because the window refuses the close event and hides itself instead.
    // The object survives and can be shown again.
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());
    // No pumping here: a hidden window counts as not visible at once, while the checks after
    // showing one allow it some time.
    EXPECT_FALSE(s.state->selection().isMainWindowVisible());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return first.isNull(); }));
    s.window->showWindow(HeltorTab::diagnosis);
    // The same window object with a new central widget: pointers to the window stay valid over a
    // close, pointers into its view tree do not.
    EXPECT_EQ(s.window->window(), w);
    EXPECT_NE(w->centralWidget(), nullptr);
    EXPECT_NE(w->centralWidget()->objectName(), "");
    // The tab has to be chosen although the window was hidden when the request came.
    EXPECT_EQ(s.state->selection().selectedTab(), HeltorTab::diagnosis);
    pumpMainThreadUntil([&] { return s.state->selection().isMainWindowVisible(); }, 2s);
    EXPECT_TRUE(s.state->selection().isMainWindowVisible());

    // Minimised is not visible; restored it is again.
    w->showMinimized();
    pumpMainThreadUntil([&] { return !s.state->selection().isMainWindowVisible(); }, 2s);
    EXPECT_FALSE(s.state->selection().isMainWindowVisible());
    w->showNormal();
    pumpMainThreadUntil([&] { return s.state->selection().isMainWindowVisible(); }, 2s);
    EXPECT_TRUE(s.state->selection().isMainWindowVisible());

    // A tab given while the window is in front still switches.
    s.window->showWindow(HeltorTab::memory);
    EXPECT_EQ(s.state->selection().selectedTab(), HeltorTab::memory);
    s.window->toggleWindow();
    EXPECT_FALSE(w->isVisible());
    s.window->toggleWindow();
    EXPECT_TRUE(w->isVisible());
}

TEST(MainWindow, ClosingQuitsOnlyWhenThereIsNoTrayToComeBackFrom) {
    Shell s;
    int quits = 0;
    QObject::connect(s.window.get(), &MainWindowController::quitRequested, [&] { ++quits; });
    bool trayThere = true;
    // The question is asked at each close and not once when it is set. Changing trayThere below is
    // therefore enough to change what the next close does.
    s.window->setQuitsWhenClosed([&] { return !trayThere; });
    s.window->showWindow(std::nullopt);
    MainWindow* w = s.window->window();
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(quits, 0);
    trayThere = false;
    s.window->showWindow(std::nullopt);
    // The window behaves the same as with a tray, refusing the event and hiding. The difference is
    // the request to quit that comes with it.
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(quits, 1);
    // The menu's Quit is the same request.
    s.tray->menu().actions().back()->trigger();
    EXPECT_EQ(quits, 2);
}

TEST(MainWindow, CtrlNAndCtrlQWorkInTheWindowAndInTheQuickPanel) {
    Shell s;
    int quits = 0;
    // The request is merely counted, nothing ends the application here. That lets the test go on
    // and press the keys again in the same shell.
    QObject::connect(s.window.get(), &MainWindowController::quitRequested, [&] { ++quits; });
    s.window->showWindow(std::nullopt);
    MainWindow* w = s.window->window();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return QApplication::activeWindow() == w; }, 2s));
    // The key goes to the window itself, so the shortcut must be known there and not just in the
    // tray menu.
    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);

    // With the window hidden, the quick panel has the focus: Ctrl+Q quits, Ctrl+N brings the window.
    s.window->hideWindow();
    s.tray->togglePanel();
    QuickPanelHost& panel = s.tray->panel();
    ASSERT_TRUE(panel.isOpen());
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return QApplication::activeWindow() == &panel; }, 2s));
    // Sent to the panel while the main window is hidden, so the shortcut cannot be answered by the
    // window.
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
    QTest::keyClick(&panel, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(w->isVisible());
}

TEST(MainWindow, NothingBeforeConfigureAndTheFrameIsKept) {
    HubFixture hub;
    AppState state(hub.services());
    {
        MainWindowController controller(hub.settings);
        // Without a state the call has no effect whatsoever: no window is made, and the tab asked
        // for is not remembered for later, as the check of the tab shows.
        controller.showWindow(HeltorTab::cpu);
        EXPECT_EQ(controller.window(), nullptr);
        EXPECT_EQ(state.selection().selectedTab(), HeltorTab::overview);
        controller.configure(&state);
        controller.showWindow(std::nullopt);
        // Differs from the default in position and size, so the later comparison cannot be met by
        // a window that simply opened in its usual place.
        controller.window()->setGeometry(100, 120, 1000, 700);
        controller.hideWindow();  // saves the frame at once
    }
    EXPECT_TRUE(hub.settings->value(MainWindowController::kFrameKey).has_value());
    // A second controller on the same settings plays the next start of the application. The first
    // one is gone by then, so the frame can come from the settings alone.
    MainWindowController later(hub.settings);
    later.configure(&state);
    later.showWindow(std::nullopt);
    EXPECT_EQ(later.window()->geometry(), QRect(100, 120, 1000, 700));

    // A damaged saved frame is ignored: the window opens at its default size.
    hub.settings->setValue(MainWindowController::kFrameKey, "%%%not a frame");
    MainWindowController third(hub.settings);
    third.configure(&state);
    third.showWindow(std::nullopt);
    EXPECT_EQ(third.window()->size(), QSize(1120, 780));
}

// ---- Launch --------------------------------------------------------------------------------------

namespace {

// Records what the desktop is asked to do, and whether monitoring had started by then.
class OrderedDesktop final : public hub::DesktopHooks {
public:
    // Keeps a reference to the log, so the vector has to outlive this object; the tests declare it
    // before the delegate that owns the desktop.
    explicit OrderedDesktop(std::shared_ptr<FakeReadingSource> monitor, std::vector<std::string>& log)
        : monitor_(std::move(monitor)), log_(log) {}
    void setShowsDockIcon(bool shown) override { log_.push_back(step(shown ? "dock on" : "dock off")); }
    void applyAppearance(AppAppearance a) override { log_.push_back(step("appearance " + std::string(a.rawValue()))); }

private:
    // Marks a step that came too late. It looks through the calls the monitor has received so far,
    // and one that begins with "start" adds " (after start)", which then fails the comparison in
    // the launch test.
    std::string step(std::string what) const {
        for (const auto& c : monitor_->calls()) {
            if (c.rfind("start", 0) == 0) return what + " (after start)";
        }
        return what;
    }
    std::shared_ptr<FakeReadingSource> monitor_;
    std::vector<std::string>& log_;
};

}  // namespace

TEST(Launch, SequenceAndWhetherTheWindowOpens) {
    struct Case {
        const char* name;
        bool showInDock;
        bool openAtLaunch;
        bool login;
        bool tray;
        bool windowOpens;
    };
    // The expected column follows one rule. Without a tray the window opens whatever the settings
    // say, as nothing else could be clicked. With a tray it opens if openAtLaunch is set, unless
    // it is a login launch with the dock shown. So login, dock and openAtLaunch give a closed
    // window, and the same without the dock an open one.
    const Case cases[] = {
        {"first start with defaults", true, true, false, true, true},
        {"no dock, ordinary launch", false, true, false, true, true},
        {"login launch with the dock", true, true, true, true, false},
        {"login launch without the dock", false, true, true, true, true},
        {"not at launch", true, false, false, true, false},
        {"not at launch, at login", false, false, true, true, false},
        {"no tray", true, false, true, false, true},
    };
    // A bus of its own, so that a tray running on the machine cannot answer and the case without a
    // tray really has none.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    // Numbers the bus connections. Qt keeps them by name for the whole process and returns the
    // existing one for a known name, so each case needs a new name.
    int connections = 0;
    for (const Case& c : cases) {
        HubFixture hub;
        TypedSettings typed(*hub.settings);
        typed.setBoolean(SettingsKeys::firstRunMarker, true);  // past the first run, so the values below stand
        typed.setBoolean("showInDock", c.showInDock);
        typed.setBoolean("openWindowAtLaunch", c.openAtLaunch);
        typed.setString(SettingsKeys::appearance, "Dark");
        // Built just for cases with a tray; it leaves the bus at the end of its round, so the case
        // after it starts without a tray.
        std::optional<FakeTrayHost> host;
        if (c.tray) host.emplace(bus.address());
        const QString name = QStringLiteral("launch%1").arg(++connections);
        TrayHostWatcher trayHost(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name));
        std::vector<std::string> steps;
        ApplicationServices services;
        services.hub = hub.services();
        int clickHandlers = 0;
        std::function<void()> click;
        // Takes the place of the desktop's notifications: it counts how often the delegate asks
        // for clicks and keeps the handler, so the test can click by itself later.
        services.connectNotificationClicks = [&](QObject*, std::function<void()> handler) {
            ++clickHandlers;
            click = std::move(handler);
        };
        AppDelegate delegate(std::move(services), std::make_shared<OrderedDesktop>(hub.monitor, steps));
        // With a tray the grace never runs out before the tray has answered, however slow the bus.
        delegate.applicationDidFinishLaunching({.loginLaunch = c.login,
                                                .trayHost = &trayHost,
                                                .trayGrace = c.tray ? std::chrono::milliseconds(3'600'000)
                                                                    : std::chrono::milliseconds(300)});
        // Dock and appearance first, then monitoring, then the tray item and the window.
        EXPECT_EQ(steps, (std::vector<std::string>{c.showInDock ? "dock on" : "dock off", "appearance Dark"})) << c.name;
        EXPECT_TRUE(delegate.appState().isMonitoring()) << c.name;
        // The item is there from launch; it goes to the tray once the tray has answered.
        ASSERT_NE(delegate.statusBarController(), nullptr) << c.name;
        // The tray answers; without one, the grace runs out and the window opens.
        if (c.tray) {
            // Waits for the item to reach the tray, the moment from which a tray is known to be
            // there and the decision about the window can be checked.
            ASSERT_TRUE(pumpMainThreadUntil([&] { return delegate.statusBarController()->trayIcon() != nullptr; }))
                << c.name;
        } else {
            ASSERT_TRUE(pumpMainThreadUntil([&] {
                return delegate.windowController().window() && delegate.windowController().window()->isVisible();
            })) << c.name;
        }
        EXPECT_EQ(delegate.statusBarController()->trayIcon() != nullptr, c.tray) << c.name;
        // The window is made when it is first shown, so the pointer is null in cases where it
        // stays closed and has to be tested first.
        const bool open = delegate.windowController().window() && delegate.windowController().window()->isVisible();
        EXPECT_EQ(open, c.windowOpens) << c.name;
        EXPECT_EQ(clickHandlers, 1) << c.name;

        // A click on a notification opens the Diagnosis tab; a reopen with the window visible
        // changes nothing.
        ASSERT_TRUE(click);
        // Called whether or not the window is open, so it covers both showing the window and
        // switching the tab of one that is there.
        click();
        EXPECT_EQ(delegate.appState().selection().selectedTab(), HeltorTab::diagnosis) << c.name;
        pumpMainThreadUntil([&] { return delegate.appState().selection().isMainWindowVisible(); }, 2s);
        MainWindow* w = delegate.windowController().window();
        EXPECT_TRUE(delegate.applicationShouldHandleReopen());
        EXPECT_EQ(delegate.windowController().window(), w);
        delegate.windowController().hideWindow();
        // With the window hidden the same call must bring it back; the object is still the one
        // noted above.
        delegate.applicationShouldHandleReopen();
        EXPECT_TRUE(w->isVisible()) << c.name;
    }
    // After the loop, when the watchers that used these connections are gone. Leaving them would
    // keep the names in Qt's list.
    for (int n = 1; n <= connections; ++n) QDBusConnection::disconnectFromBus(QStringLiteral("launch%1").arg(n));
}

TEST(Launch, ATrayThatComesWithinTheGraceTakesTheItemAndTheWindowStaysClosed) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        HubFixture hub;
        TypedSettings typed(*hub.settings);
        typed.setBoolean(SettingsKeys::firstRunMarker, true);
        // With this off and a tray present the window has no reason to open. If it opens all the
        // same, the grace ran out without the tray being counted.
        typed.setBoolean("openWindowAtLaunch", false);
        TrayHostWatcher trayHost(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "late"));
        ApplicationServices services;
        services.hub = hub.services();
        std::vector<std::string> steps;
        AppDelegate delegate(std::move(services), std::make_shared<OrderedDesktop>(hub.monitor, steps));
        // No tray exists on the bus yet, so the launch has to wait. The item must not be attached,
        // nor the window opened, before the grace is over.
        delegate.applicationDidFinishLaunching({.trayHost = &trayHost, .trayGrace = std::chrono::milliseconds(1500)});
        pumpMainThreadFor(300ms);
        EXPECT_EQ(delegate.statusBarController()->trayIcon(), nullptr);
        FakeTrayHost host(bus.address());
        ASSERT_TRUE(host.ok());
        EXPECT_TRUE(pumpMainThreadUntil([&] { return delegate.statusBarController()->trayIcon() != nullptr; }, 5s));
        // Together with the 300 ms before, this goes past the 1500 ms of the grace. A timer still
        // running after the tray came would open the window in this time.
        pumpMainThreadFor(1500ms);
        // Not even created: a window that had been opened and hidden again would fail here too.
        EXPECT_EQ(delegate.windowController().window(), nullptr);
    }
    QDBusConnection::disconnectFromBus("late");
}

// ---- Quit ----------------------------------------------------------------------------------------

namespace {

}  // namespace

// Quit ends the application whatever is open, through its quit steps, from each of its entry
// points: run in the real event loop, so Qt's own quit (which first asks every window to close)
// is what is tested.
TEST(Quit, EndsTheApplicationWithTheMainWindowAndSettingsOpenFromEveryEntryPoint) {
    // Settings and data of the run go into a folder that is deleted at the end, so the user's own
    // files are neither read nor changed.
    QTemporaryDir dir;
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8().constData());
    ScopedEnvironmentVariable data("XDG_DATA_HOME", (dir.path() + "/data").toUtf8().constData());
    // As the application has it: a closed window is not a quit.
    QApplication::setQuitOnLastWindowClosed(false);
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeTrayHost host(bus.address());
    ASSERT_TRUE(host.ok());

    // One way to quit. The trigger gets the delegate and the open Settings window and runs inside
    // the event loop, not before it.
    struct Entry {
        const char* name;
        std::function<void(AppDelegate&, QWidget* settings)> trigger;
    };
    // The window is made active first, because a shortcut is matched against the active window.
    const auto ctrlQ = [](QWidget* window) {
        QApplication::setActiveWindow(window);
        pumpMainThreadUntil([&] { return QApplication::activeWindow() == window; }, 2s);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    };
    const Entry entries[] = {
        {"the quick panel's Quit",
         [](AppDelegate& d, QWidget*) {
             // A failed check inside this function ends just the function and not the test. No
             // quit comes then, and the timer set below ends the loop instead.
             d.statusBarController()->togglePanel();
             auto* view = qobject_cast<QuickPanelView*>(d.statusBarController()->panel().content());
             ASSERT_NE(view, nullptr);
             view->quitButton()->click();
         }},
        {"Ctrl+Q in Settings", [&](AppDelegate&, QWidget* settings) { ctrlQ(settings); }},
        {"Ctrl+Q in the main window", [&](AppDelegate& d, QWidget*) { ctrlQ(d.windowController().window()); }},
        {"the tray menu's Quit Vexlor",
         [](AppDelegate& d, QWidget*) {
             QAction* quit = d.statusBarController()->menu().actions().back();
             ASSERT_EQ(quit->text(), "Quit Vexlor");
             quit->trigger();
         }},
        {"told to end (a signal, a later launch)", [](AppDelegate& d, QWidget*) { d.quit(); }},
    };
    int connections = 0;
    // Every entry gets a new delegate and fixture in each round, so nothing of one quit can help
    // the next.
    for (const Entry& entry : entries) {
        // Several rounds: Qt visits the windows in no fixed order.
        for (int round = 0; round < 3; ++round) {
            HubFixture hub;
            const QString name = QStringLiteral("quit%1").arg(++connections);
            TrayHostWatcher trayHost(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name));
            int flushes = 0;
            ApplicationServices services;
            services.hub = hub.services();
            // Counts the runs of the quit steps. It is declared outside the inner block, so it can
            // still be read after the delegate is destroyed.
            services.flushAtQuit = [&] { ++flushes; };
            services.screens = std::make_shared<ScreenServices>();
            // A second hold on the same object, taken before the services are moved into the
            // delegate. The Settings window is opened through it below.
            auto screens = services.screens;
            {
                AppDelegate delegate(std::move(services), std::make_shared<QuietDesktop>());
                delegate.applicationDidFinishLaunching({.trayHost = &trayHost, .trayGrace = 100ms});
                ASSERT_TRUE(pumpMainThreadUntil([&] { return trayHost.isPresent(); }, 5s)) << entry.name;
                delegate.windowController().showWindow(std::nullopt);
                screens->openSettings();
                // Read again after the quit: null then means that the Settings window was
                // destroyed and not just hidden.
                QPointer<QWidget> settings = SettingsWindow::current();
                ASSERT_TRUE(settings) << entry.name;
                ASSERT_TRUE(delegate.windowController().window()->isVisible()) << entry.name;

                QTimer stuck;  // a quit that never comes ends the loop with 1
                stuck.setSingleShot(true);
                QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
                stuck.start(5s);
                // Queued, so it runs once exec() has begun. A quit asked for before the loop runs
                // would have no effect in Qt.
                QTimer::singleShot(0, &delegate, [&] { entry.trigger(delegate, settings); });
                // 0 is the code of an ordinary quit and 1 comes from the timer, so a quit that a
                // window held back is told from one that went through.
                EXPECT_EQ(QApplication::exec(), 0) << entry.name << ", round " << round;
                EXPECT_EQ(flushes, 1) << entry.name << ", round " << round;
                EXPECT_FALSE(settings) << entry.name;
                // The main window is hidden but still exists, as the delegate is alive; the
                // Settings window is gone altogether.
                EXPECT_FALSE(delegate.windowController().window()->isVisible()) << entry.name;
                EXPECT_FALSE(delegate.statusBarController()->panel().isOpen()) << entry.name;
            }
            // The quit steps ran with the quit, not again when the delegate went.
            EXPECT_EQ(flushes, 1) << entry.name;
        }
    }
    // Back to Qt's default, since this is a setting of the application object that the other tests
    // share.
    QApplication::setQuitOnLastWindowClosed(true);
    for (int n = 1; n <= connections; ++n) QDBusConnection::disconnectFromBus(QStringLiteral("quit%1").arg(n));
}
