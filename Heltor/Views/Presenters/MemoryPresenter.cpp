/*
 * Turns one memory reading, the scanned app groups and two histories into the plain values the
 * Memory tab draws. presentMemoryScreen fills the hero chart, the row of tiles and the list of
 * memory types in one pass and keeps nothing between calls. memoryTypeSegments is called
 * separately, once a bar size is known, and lays out the types that pass produced. Both measure
 * shares against MemoryTypesContent::total, so the printed percents and the drawn widths agree.
 * That total is kept at 1 or more, which makes the divisions valid even for an empty reading.
 */
#include "Heltor/Views/Presenters/MemoryPresenter.h"

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

constexpr double kSegmentGap = 2;

// The system's plain gray, the same in both appearances.
QColor gray() { return QColor::fromRgbF(0.557f, 0.557f, 0.576f); }

// The number and its unit go to makeTile as separate strings. Without a meter argument the tile is
// built with none, as for swap, where only the caption gives the reference size.
TileContent bytesTile(const char* title, const char* symbol, const QColor& tint, uint64_t bytes, QString caption,
                      std::optional<double> meter = std::nullopt) {
    const NumberAndUnit shown = Display::bytes(bytes);
    return makeTile(title, symbol, tint, qtext(shown.number), qtext(shown.unit), std::move(caption), meter);
}

TileContent pressureTile(const MemoryMetrics& memory) {
    // Gray and the dash are what an unavailable pressure level shows; that case leaves both
    // untouched.
    QColor tint = gray();
    QString value = QStringLiteral("—");
    switch (memory.pressure) {
        case MemoryPressureLevel::nominal:
            tint = Tints::good();
            value = QStringLiteral("Normal");
            break;
        case MemoryPressureLevel::warning:
            tint = Tints::caution();
            value = QStringLiteral("Elevated");
            break;
        case MemoryPressureLevel::critical:
            tint = Tints::critical();
            value = QStringLiteral("Critical");
            break;
        case MemoryPressureLevel::unavailable: break;
    }
    // A stored reading may carry any number: the free share never reads below 0 %.
    const int64_t pressure = std::min<int64_t>(memory.pressurePercent, 100);
    // A pressure of 37 reads "37% · 63% free per macOS", and 130 is capped to 100, so the free
    // share reads 0. Below 1 there is no usable figure, and the reading's own description takes
    // the caption's place.
    const QString caption =
        pressure >= 1 ? platformText(QStringLiteral("%1% · %2% free per macOS").arg(pressure).arg(100 - pressure))
                      : qtext(memory.pressureDescription);
    return makeTile("Pressure", "gauge.with.needle", tint, value, std::nullopt, caption,
                static_cast<double>(memory.pressurePercent) / 100.0);
}

}  // namespace

MemoryScreenContent presentMemoryScreen(const MemoryMetrics& memory, const std::vector<AppGroup>& groups,
                                        const MetricHistory& usedHistory, const MetricHistory& swapHistory) {
    const QColor tint = Tints::tint(HeltorTab::memory);
    MemoryScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::memory;
    hero.title = QStringLiteral("Memory");
    const NumberAndUnit used = Display::bytes(memory.used);
    hero.value = {qtext(used.number), qtext(used.unit)};
    hero.subtitle = QStringLiteral("used of ") + qtext(Formatters::formatBytes(memory.total)) +
                    QStringLiteral(" · App + Wired + Compressed");
    hero.series = {ChartSeries(QStringLiteral("Used"), tint, usedHistory, 1),
                   ChartSeries(QStringLiteral("Swap"), Tints::caution(), swapHistory, 1)};
    // The chart's top is the installed memory.
    hero.yMax = static_cast<double>(memory.total);
    // The chart hands over doubles, and a plain cast of one outside the range of uint64_t is
    // undefined behavior, so the conversion goes through truncateOrZero.
    hero.format = [](double v) { return qtext(Formatters::formatBytes(truncateOrZero<uint64_t>(v))); };
    hero.legend = {{tint, QStringLiteral("Used"), std::nullopt}, {Tints::caution(), QStringLiteral("Swap"), std::nullopt}};

    c.tiles.push_back(pressureTile(memory));
    // The divisor is at least 1, so a reading with a total of 0 does not divide by zero.
    c.tiles.push_back(bytesTile("Available", "tray", tint, memory.free, QStringLiteral("free or reclaimable"),
                                static_cast<double>(memory.free) / static_cast<double>(std::max<uint64_t>(memory.total, 1))));
    c.tiles.push_back(bytesTile("Swap Used", "arrow.left.arrow.right", Tints::caution(), memory.swapUsed,
                                memory.swapTotal > 0
                                    ? QStringLiteral("of ") + qtext(Formatters::formatBytes(memory.swapTotal)) + QStringLiteral(" swap files")
                                    : QStringLiteral("no swap in use")));
    // Null when there are no groups, as before the first scan; the tile then shows a dash and says
    // that processes are being read.
    const AppGroup* largest = topApp(groups, [](const AppGroup& g) { return g.memoryBytes; });
    TileContent top = makeTile("Largest App", "crown", tint, largest ? PlainText::isolated(largest->name) : QStringLiteral("—"), std::nullopt,
                           largest ? qtext(Formatters::formatBytes(largest->memoryBytes)) + QStringLiteral(" · ") +
                                         QString::number(largest->processCount) + QStringLiteral(" processes")
                                   : QStringLiteral("Reading processes…"));
    top.hasAction = true;
    // Set only when an app is named. The tile keeps its action either way, so whoever handles it
    // must expect no id here.
    if (largest) top.inspects = largest->id;
    c.tiles.push_back(std::move(top));

    MemoryTypesContent& types = c.types;
    // Must be set before the first entry is added, because the lambda below divides by it.
    types.total = std::max(static_cast<double>(memory.total), 1.0);
    // Adds one type with its texts ready to draw: 5 GB of 16 GB is a share of 0.3125 and prints as
    // "31%". The color is stored with the entry, so a legend and the bar can use the same one.
    const auto entry = [&](const char* name, uint64_t bytes, const QColor& color) {
        types.entries.push_back({QString::fromUtf8(name), bytes, color, qtext(Formatters::formatBytes(bytes)),
                                 qtext(Percent::text(static_cast<double>(bytes) / types.total))});
    };
    // The order of these calls is the order of the entries, and so of the bar's segments from the
    // leading edge.
    entry("App", memory.appMemory, tint);
    entry("Wired", memory.wired, Tints::caution());
    entry("Compressed", memory.compressed, Tints::tint(HeltorTab::network));
    entry("Cached files", memory.cachedMemory, gray());
    return c;
}

// Returns exactly one rectangle per entry, zero-width ones included, so that a segment's index is
// also its entry's index. It divides by types.total, which must not be 0.
std::vector<QRectF> memoryTypeSegments(const MemoryTypesContent& types, double width, double height) {
    std::vector<QRectF> segments;
    double x = 0;
    for (const MemoryTypeEntry& e : types.entries) {
        // In a bar 200 wide, a type holding a quarter of the total gets 50 - 2 = 48 points, and
        // the next one starts at 50. A share of only 1 point would give -1, so it is held at 0; x
        // still moves on by the gap of 2.
        const double w = std::max(0.0, width * static_cast<double>(e.bytes) / types.total - kSegmentGap);
        segments.emplace_back(x, 0, w, height);
        x += w + kSegmentGap;
    }
    return segments;
}

}  // namespace heltor
