/*
 * Builds the Overview's content from the latest reading, the insights, the histories and the app
 * groups: the status headline, the main insight, the metric blocks, the recent insights, the
 * change chart, the movers and the top consumers. The functions are independent and keep no state,
 * so the caller may refresh one section without the others. Texts for assistive technology are
 * assembled beside the visible ones, from the same values. Lists are sorted stably or from a fixed
 * starting order, so equal entries do not swap places between redraws. Apps and insights are
 * handled by pointer while being ranked, and the results hold copies or ids instead.
 */
#include "Heltor/Views/Presenters/OverviewPresenters.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/InsightRowModel.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor::overview {

namespace {

// Joins the parts of the summary line, and the word and percent of the pressure badge.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// The size is passed along because a string_view need not end in a null character.
QString titleOf(HeltorTab tab) {
    const std::string_view raw = tab.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// The Overview rounds its percents.
QString percentText(double fraction) { return qtext(Percent::text(fraction, Percent::Rule::rounded)); }
// Digits and sign come apart because a block shows its value and unit separately: 0.376 gives "38"
// here and "%" from percentSign.
QString percentDigits(double fraction) { return qtext(Percent::digits(fraction, Percent::Rule::rounded)); }
QString percentSign(double fraction) {
    // When there is no whole percent to print, the unit is empty too, so no lone "%" follows the
    // placeholder.
    return Percent::whole(fraction, Percent::Rule::rounded) ? QStringLiteral("%") : QString();
}

// The size of a signed change, without overflow at the far end of the range.
uint64_t magnitude(int64_t delta) {
    // Negating the lowest int64_t directly would overflow. Adding 1 first keeps the negation in
    // range, and the 1 is given back after the cast to unsigned: -5 becomes 4, then 5.
    return delta >= 0 ? static_cast<uint64_t>(delta) : static_cast<uint64_t>(-(delta + 1)) + 1;
}

}  // namespace

// No text for a missing, infinite or NaN reading, which lets each caller choose between a dash and
// leaving the part out. Fractions of a degree are dropped, so 61.9 reads 61.
std::optional<QString> temperatureText(std::optional<double> celsius) {
    if (!celsius || !std::isfinite(*celsius)) return std::nullopt;
    return QString::number(truncateOrZero<int64_t>(*celsius)) + QStringLiteral(" \u00B0C");
}

// ---- Status headline ------------------------------------------------------------------------

HeadlineModel statusHeadline(bool hasReceivedMetrics, std::size_t activeInsightCount, const SystemMetrics& metrics) {
    HeadlineModel m;
    // Before the first reading the insight count and the metrics mean nothing yet, so only a title
    // is set and the summary stays empty.
    if (!hasReceivedMetrics) {
        m.title = platformText(QStringLiteral("Reading this Mac\u2026"));
        return m;
    }
    if (activeInsightCount == 0) {
        m.title = QStringLiteral("Everything looks normal.");
    } else if (activeInsightCount == 1) {
        m.title = QStringLiteral("1 thing needs attention.");
    } else {
        m.title = QString::number(activeInsightCount) + QStringLiteral(" things need attention.");
    }
    m.summary = summaryLine(metrics);
    return m;
}

// Gives a line such as "CPU 12% · memory pressure normal · … free · 54 °C". An unavailable
// pressure level or temperature is left out together with its separator, since the parts are
// joined only at the end.
QString summaryLine(const SystemMetrics& metrics) {
    QStringList parts{QStringLiteral("CPU ") + percentText(metrics.cpu.totalUsage)};
    switch (metrics.memory.pressure) {
        case MemoryPressureLevel::nominal: parts << QStringLiteral("memory pressure normal"); break;
        case MemoryPressureLevel::warning: parts << QStringLiteral("memory pressure elevated"); break;
        case MemoryPressureLevel::critical: parts << QStringLiteral("memory pressure critical"); break;
        case MemoryPressureLevel::unavailable: break;
    }
    parts << qtext(Formatters::formatStorage(metrics.disk.freeSpace)) + QStringLiteral(" free");
    if (const auto t = temperatureText(metrics.thermal.cpuTemperature)) parts << *t;
    return parts.join(kSeparator);
}

// Whole seconds, cut toward zero: 4.9 seconds after the reading still says 4. There is no text
// until a first reading has arrived.
std::optional<QString> updatedText(std::optional<Date> lastMetricsAt, Date now) {
    if (!lastMetricsAt) return std::nullopt;
    // A clock set back reads 0, never a negative age.
    const int64_t seconds = std::max<int64_t>(0, truncateOrZero<int64_t>(now.timeIntervalSince(*lastMetricsAt)));
    return QStringLiteral("Updated ") + QString::number(seconds) + QStringLiteral(" s ago");
}

// ---- Primary insight ------------------------------------------------------------------------

PrimaryInsightModel primaryInsight(const Insight& insight, const AppGroup* app) {
    // With an app, the insight carries a chip and an Inspect action for that app. With a null app
    // it has no chip or app id, and the action opens the insight's tab instead.
    PrimaryInsightModel m;
    m.tab = insight.tab();
    m.symbol = std::string(m.tab.sfSymbol());
    m.title = insightTitle(insight);
    m.detail = qtext(insight.detail);
    for (const auto& line : insight.evidence) m.evidence.push_back(qtext(line));
    if (app) {
        // The chip shows the figure the insight is about: CPU for appCPU, and memory for every
        // other kind that comes with an app.
        const QString figure = insight.kind == InsightKind::appCPU ? qtext(Display::cpu(app->cpuPercent))
                                                                   : qtext(Formatters::formatBytes(app->memoryBytes));
        m.chip = AppChip{AppIconQuery::of(*app), qtext(app->name), figure};
        m.appID = app->id;
        m.actionTitle = QStringLiteral("Inspect");
    } else {
        m.actionTitle = QStringLiteral("Open ") + titleOf(m.tab);
    }
    m.actionTint = Tints::tint(m.tab);
    m.since = QStringLiteral("Since ") + qtext(Formatters::timeWithoutSeconds(insight.firstSeen));
    return m;
}

// ---- Metric grid ----------------------------------------------------------------------------

std::vector<double> recentValues(const MetricHistory& history, std::size_t count) {
    // Takes the last count values in the history's own order: 200 values and a count of 60 start
    // at index 140.
    const std::vector<MetricSnapshot> all = history.values();
    // The sizes are unsigned, so subtracting without this test would wrap around for a short
    // history. Such a history is returned whole.
    const std::size_t from = all.size() > count ? all.size() - count : 0;
    std::vector<double> out;
    out.reserve(all.size() - from);
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].value);
    return out;
}

namespace {

// How a block's label is read: apart from its figure (a chip's model, a battery's state), or after
// it as the phrase that says what the figure is ("652.4 MB in use of 23.54 GB").
enum class LabelReads { apart, afterFigure };

// Assembles one block of the grid along with its tooltip and spoken text. The arguments are taken
// by value and moved into the model, so from here on the code reads b's members and not the
// parameters.
OverviewBlockModel block(HeltorTab tab, QString label, QString value, QString unit, std::array<BlockStat, 3> stats,
                         std::vector<double> trend, std::optional<double> trendMax,
                         std::optional<BlockBadge> badge = std::nullopt, LabelReads reads = LabelReads::apart) {
    OverviewBlockModel b;
    b.tab = tab;
    b.label = std::move(label);
    b.value = std::move(value);
    b.unit = std::move(unit);
    b.stats = std::move(stats);
    // The front is erased, so a trend that is too long keeps its newest points.
    if (trend.size() > kSparklinePoints) trend.erase(trend.begin(), trend.end() - static_cast<std::ptrdiff_t>(kSparklinePoints));
    b.trend = std::move(trend);
    b.trendMax = trendMax;
    b.badge = std::move(badge);
    const QString title = titleOf(tab);
    b.toolTip = QStringLiteral("Open ") + title + QStringLiteral(" (") + qtext(tab.shortcutLabel()) + u')';
    // A dash comes without a unit, and joining them blindly would leave a trailing space.
    const QString figure = b.unit.isEmpty() ? b.value : b.value + u' ' + b.unit;
    QStringList parts{title};
    if (reads == LabelReads::afterFigure && !b.label.isEmpty()) {
        // Only the first letter is lowered, so units inside the label keep their capitals: "In use
        // of 16 GB" after "6.2 GB" reads "6.2 GB in use of 16 GB". The test for an empty label
        // also protects front(), which needs at least one character.
        parts << figure + u' ' + b.label.front().toLower() + b.label.mid(1);
    } else {
        parts << b.label << figure;
    }
    if (b.badge) parts << b.badge->text;
    for (const BlockStat& s : b.stats) {
        // The battery block's empty third statistic only keeps the columns in place.
        if (s.name.isEmpty() && s.value.isEmpty()) continue;
        parts << s.name + u' ' + s.value;
    }
    b.accessibleName = spokenParts(parts);
    b.accessibleHint = QStringLiteral("Opens the ") + title + QStringLiteral(" details.");
    return b;
}

// Without a pressure level there is no badge at all, rather than a gray one.
std::optional<BlockBadge> pressureBadge(const MemoryMetrics& memory) {
    const QString n = kSeparator + QString::number(memory.pressurePercent) + u'%';
    switch (memory.pressure) {
        case MemoryPressureLevel::nominal: return BlockBadge{QStringLiteral("Normal") + n, Tints::good()};
        case MemoryPressureLevel::warning: return BlockBadge{QStringLiteral("Elevated") + n, Tints::caution()};
        case MemoryPressureLevel::critical: return BlockBadge{QStringLiteral("Critical") + n, Tints::critical()};
        case MemoryPressureLevel::unavailable: return std::nullopt;
    }
    // Reached only if the level holds a value outside the enumerators; the switch covers all the
    // named ones.
    return std::nullopt;
}

// The order of the tests matters. Charging wins over everything else, and a full battery counts as
// charged only while plugged in; unplugged at 100 % it reads "On battery".
QString powerState(const BatteryMetrics& b) {
    if (b.isCharging) return QStringLiteral("Charging");
    if (b.isPluggedIn && b.isFullyCharged) return QStringLiteral("Charged");
    if (b.isPluggedIn) return QStringLiteral("On power adapter, not charging");
    return QStringLiteral("On battery");
}

OverviewBlockModel batteryBlock(const SystemMetrics& m, std::vector<double> trend) {
    if (!m.battery) {
        // No battery (a desktop, a virtual machine): the thermal state and the fan instead.
        const QString fan = m.thermal.fanRPM ? QString::number(*m.thermal.fanRPM) + QStringLiteral(" rpm") : kDash;
        // The given trend is not used here: without a battery there is nothing to chart, so the
        // block gets an empty one.
        return block(HeltorTab::battery, QStringLiteral("No internal battery"), kDash, QString(),
                     {BlockStat{QStringLiteral("Thermal"), qtext(m.thermal.stateLabel)}, BlockStat{QStringLiteral("Fan"), fan},
                      BlockStat{}},
                     {}, 1.0);
    }
    const BatteryMetrics& b = *m.battery;
    const QString remaining = b.timeRemaining ? qtext(Formatters::formatDuration(*b.timeRemaining)) : kDash;
    // The sign is dropped because the statistic's name already tells the direction: -12.34 shows
    // as "12.3 W" under "Power". A missing or non-finite reading shows the dash.
    const QString power = b.powerWatts && std::isfinite(*b.powerWatts)
                              ? QString::asprintf("%.1f W", std::abs(*b.powerWatts))
                              : kDash;
    const auto health = b.healthPercent();
    // Health arrives as a whole percent while percentText expects a fraction, so 87 is divided to
    // 0.87 and prints as "87%".
    return block(HeltorTab::battery, powerState(b), QString::number(b.percentage), QStringLiteral("%"),
                 {BlockStat{b.isCharging ? QStringLiteral("Until full") : QStringLiteral("Remaining"), remaining},
                  BlockStat{b.isCharging ? QStringLiteral("Charging") : QStringLiteral("Power"), power},
                  BlockStat{QStringLiteral("Health"), health ? percentText(static_cast<double>(*health) / 100) : kDash}},
                 std::move(trend), 1.0);
}

}  // namespace

// The array's order is the order of the blocks. Disk and network chart rates, which have no
// ceiling, so they pass no trendMax; the others use 1.0 as the top. The trends are copied, because
// block takes its vector by value and the caller keeps the originals.
std::array<OverviewBlockModel, 6> metricBlocks(const SystemMetrics& m, const BlockTrends& trends) {
    const auto bytes = [](uint64_t v) { return qtext(Formatters::formatBytes(v)); };
    const auto storage = [](uint64_t v) { return qtext(Formatters::formatStorage(v)); };
    const auto rate = [](uint64_t v) { return qtext(Formatters::formatBytesPerSec(v)); };

    const NumberAndUnit used = Display::bytes(m.memory.used);
    const NumberAndUnit free = Display::storage(m.disk.freeSpace);
    const NumberAndUnit down = Display::rate(m.network.downloadSpeed);
    const GPUMetrics& gpu = m.gpu;

    return {
        block(HeltorTab::cpu, qtext(m.cpu.chipModel), percentDigits(m.cpu.totalUsage), percentSign(m.cpu.totalUsage),
              {BlockStat{QStringLiteral("User"), percentText(m.cpu.userUsage)},
               BlockStat{QStringLiteral("System"), percentText(m.cpu.systemUsage)},
               BlockStat{QStringLiteral("Load"), QString::asprintf("%.2f", m.cpu.loadAverage1Min)}},
              trends.cpu, 1.0),
        block(HeltorTab::memory, QStringLiteral("In use of ") + bytes(m.memory.total), qtext(used.number), qtext(used.unit),
              {BlockStat{QStringLiteral("App"), bytes(m.memory.appMemory)},
               BlockStat{QStringLiteral("Wired"), bytes(m.memory.wired)},
               BlockStat{QStringLiteral("Compressed"), bytes(m.memory.compressed)}},
              trends.memory, 1.0, pressureBadge(m.memory), LabelReads::afterFigure),
        // Without a GPU reading (no driver that reports one) the block shows dashes, not zeros.
        block(HeltorTab::gpu, gpu.model ? qtext(*gpu.model) : QStringLiteral("GPU"),
              gpu.utilization ? percentDigits(*gpu.utilization) : kDash,
              gpu.utilization ? percentSign(*gpu.utilization) : QString(),
              {BlockStat{QStringLiteral("Memory"), gpu.vramUsed ? bytes(*gpu.vramUsed) : kDash},
               BlockStat{QStringLiteral("Temperature"), temperatureText(m.thermal.gpuTemperature).value_or(kDash)},
               BlockStat{QStringLiteral("Cores"), gpu.coreCount ? QString::number(*gpu.coreCount) : kDash}},
              trends.gpu, 1.0),
        block(HeltorTab::disk, QStringLiteral("Free of ") + storage(m.disk.totalSpace), qtext(free.number), qtext(free.unit),
              {BlockStat{QStringLiteral("Reading"), rate(m.disk.readSpeed)},
               BlockStat{QStringLiteral("Writing"), rate(m.disk.writeSpeed)},
               BlockStat{QStringLiteral("Used"), percentText(m.disk.usageRatio())}},
              trends.diskWrite, std::nullopt, std::nullopt, LabelReads::afterFigure),
        block(HeltorTab::network, QStringLiteral("Downloading"), qtext(down.number), qtext(down.unit),
              {BlockStat{QStringLiteral("Uploading"), rate(m.network.uploadSpeed)},
               BlockStat{QStringLiteral("Today \u2193"), storage(m.network.todayDownloaded)},
               BlockStat{QStringLiteral("Today \u2191"), storage(m.network.todayUploaded)}},
              trends.networkDown, std::nullopt, std::nullopt, LabelReads::afterFigure),
        batteryBlock(m, trends.battery),
    };
}

// ---- Worth a look ---------------------------------------------------------------------------

std::vector<Insight> worthALook(const std::vector<Insight>& insights, Date now) {
    // One day in seconds. An active insight stays however old it is, while an ended one seen 23
    // hours ago is kept and one seen 25 hours ago is not.
    constexpr double kDay = 86'400;
    std::vector<const Insight*> kept;
    for (const Insight& i : insights) {
        if (i.isActive || now.timeIntervalSince(i.lastSeen) < kDay) kept.push_back(&i);
    }
    // Active insights come first, and within each half the most recently seen. Insights equal in
    // both keep the order they came in.
    std::stable_sort(kept.begin(), kept.end(), [](const Insight* a, const Insight* b) {
        if (a->isActive != b->isActive) return a->isActive;
        return a->lastSeen.secondsSinceReferenceDate > b->lastSeen.secondsSinceReferenceDate;
    });
    std::vector<Insight> shown;
    // The limit is applied after sorting, so the rows dropped are the least recent. Copies are
    // returned because the pointers lead into the caller's vector.
    for (std::size_t i = 0; i < kept.size() && i < kWorthALookRows; ++i) shown.push_back(*kept[i]);
    return shown;
}

std::optional<QString> showAllTitle(std::size_t insightCount) {
    // Fewer than 5 insights get no title, and so nothing to expand.
    if (insightCount < 5) return std::nullopt;
    return QStringLiteral("Show All ") + QString::number(insightCount);
}

// ---- What changed ---------------------------------------------------------------------------

ChangeChart changeChart(const std::vector<HistoricalMetricSample>& minutes, const MetricHistory& cpu,
                        const MetricHistory& memory, Date now) {
    // The last hour; a sample exactly 3600 seconds old is still included.
    const Date cutoff = now.addingSeconds(-3600);
    ChangeChart chart;
    for (const HistoricalMetricSample& s : minutes) {
        if (s.timestamp < cutoff) continue;
        chart.cpu.push_back({s.timestamp, s.cpuUsage * 100});
        chart.memory.push_back({s.timestamp, s.memoryUsage * 100});
    }
    // Both series grow together in the loop above, so the length of one stands for both. With
    // fewer than 3 points the stored minutes make no useful line, and the live histories are used
    // instead.
    if (chart.cpu.size() >= 3) {
        chart.caption = QStringLiteral("Last hour \u00B7 one reading a minute");
        return chart;
    }
    // The one or two minutes already added must go first, or they would be mixed with the live
    // readings and appear under the wrong caption.
    chart.cpu.clear();
    chart.memory.clear();
    // The histories hold fractions as the stored samples do, so both sources are scaled to
    // percent: 0.42 is charted as 42.
    for (const MetricSnapshot& s : cpu.values()) chart.cpu.push_back({s.timestamp, s.value * 100});
    for (const MetricSnapshot& s : memory.values()) chart.memory.push_back({s.timestamp, s.value * 100});
    chart.caption = QStringLiteral("Since Vexlor opened");
    return chart;
}

// Lists the apps whose memory changed most, whether up or down. Each step depends on the one
// before: ordering by id, filtering by size, ranking by size and cutting to the row limit.
std::vector<Mover> memoryMovers(const AppTrendSnapshot& trends) {
    // The pointers collected below lead into this local, so it must stay alive and unchanged until
    // the movers have been built.
    const auto names = trends.names();
    std::vector<const std::pair<const std::string, std::string>*> apps;
    apps.reserve(names.size());
    for (const auto& entry : names) apps.push_back(&entry);
    // Equal changes need some order; the ids give one that does not change between redraws.
    std::sort(apps.begin(), apps.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    std::vector<Mover> movers;
    for (const auto* app : apps) {
        const auto growth = trends.memoryGrowth(app->first, 3600, 0.05);
        // The size of the change is compared, not its sign, so an app that released a lot of
        // memory counts as much as one that grew. Apps without a growth result are skipped.
        if (!growth || magnitude(growth->delta()) < kMoverThreshold) continue;
        // An app recorded with an empty name is shown by its id, so no row is left blank.
        movers.push_back({app->first, app->second.empty() ? app->first : app->second, *growth});
    }
    // A drop of 300 MB ranks above a rise of 200 MB. The sort is stable so that equal changes keep
    // the id order set above.
    std::stable_sort(movers.begin(), movers.end(), [](const Mover& a, const Mover& b) {
        return magnitude(a.growth.delta()) > magnitude(b.growth.delta());
    });
    if (movers.size() > kMoverRows) movers.resize(kMoverRows);
    return movers;
}

// The app may be null, for instance when it has quit since the change was recorded. The row then
// keeps its default icon, and everything else comes from the mover.
MoverRowModel moverRow(const Mover& mover, const AppGroup* app) {
    MoverRowModel m;
    m.appID = mover.id;
    if (app) m.icon = AppIconQuery::of(*app);
    m.name = qtext(mover.name);
    const int64_t delta = mover.growth.delta();
    m.rising = delta >= 0;
    // The sign is written by hand in front of the unsigned size, using the true minus sign U+2212
    // instead of a hyphen.
    m.change = (m.rising ? QStringLiteral("+") : QStringLiteral("\u2212")) + qtext(Formatters::formatBytes(magnitude(delta)));
    m.since = qtext(Formatters::timeWithoutSeconds(mover.growth.since));
    // The direction is said in words, so the size goes without its sign: "memory changed up by
    // 116 MB", not "up by +116 MB".
    m.accessibleName = PlainText::isolated(mover.name) + QStringLiteral(", memory changed ") +
                       (m.rising ? QStringLiteral("up") : QStringLiteral("down")) + QStringLiteral(" by ") +
                       qtext(Formatters::formatBytes(magnitude(delta))) + QStringLiteral(" since ") + m.since;
    m.accessibleHint = QStringLiteral("Inspects this app in Memory.");
    return m;
}

// ---- Top consumers --------------------------------------------------------------------------

namespace {

// Returns the highest apps by key, at most kConsumerRows of them, plus the kept app when it falls
// outside that range. The result can therefore be one row longer than the limit. The pointers lead
// into apps and are valid only as long as that vector is.
template <class Key>
std::vector<const AppGroup*> topBy(const std::vector<AppGroup>& apps, Key key, const std::optional<std::string>& kept) {
    std::vector<const AppGroup*> order;
    order.reserve(apps.size());
    for (const AppGroup& g : apps) order.push_back(&g);
    std::stable_sort(order.begin(), order.end(), [&](const AppGroup* a, const AppGroup* b) { return key(*a) > key(*b); });
    // With no more apps than rows, the kept one is already in the list. The test also makes
    // begin() + kConsumerRows a valid position to search from.
    if (order.size() > kConsumerRows) {
        // The search starts after the rows that will be shown, so a kept app that ranks among them
        // is not listed twice.
        const auto keptAt = std::find_if(order.begin() + kConsumerRows, order.end(),
                                         [&](const AppGroup* g) { return kept && g->id == *kept; });
        // Read before the resize, which invalidates the iterator. The group it points to belongs
        // to apps and is not affected.
        const AppGroup* stays = keptAt == order.end() ? nullptr : *keptAt;
        order.resize(kConsumerRows);
        // Appended last, so front() is still the highest app, which topConsumers relies on for its
        // scale.
        if (stays) order.push_back(stays);
    }
    return order;
}

ConsumerRowModel consumerRow(const AppGroup& g, QString value, double fraction, HeltorTab tab) {
    ConsumerRowModel r;
    r.appID = g.id;
    r.icon = AppIconQuery::of(g);
    r.name = qtext(g.name);
    r.value = std::move(value);
    // The finite test has to come first, because std::clamp would pass NaN through to the bar's
    // width.
    r.fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    r.tab = tab;
    const QString title = titleOf(tab);
    r.accessibleName = PlainText::isolated(g.name) + QStringLiteral(", ") + title + QStringLiteral(", ") + r.value;
    r.accessibleHint = QStringLiteral("Inspects this app in ") + title + u'.';
    return r;
}

}  // namespace

TopConsumersModel topConsumers(const std::vector<AppGroup>& apps, int64_t totalProcessCount, const KeptConsumers& kept) {
    TopConsumersModel m;
    m.processCount = QString::number(totalProcessCount) + QStringLiteral(" processes");

    const auto byMemory = topBy(apps, [](const AppGroup& g) { return g.memoryBytes; }, kept.memory);
    // When no app holds any memory the scale is 0: every bar stays empty rather than dividing by it.
    const double memoryScale = byMemory.empty() ? 1.0 : static_cast<double>(byMemory.front()->memoryBytes);
    for (const AppGroup* g : byMemory) {
        const double fraction = memoryScale > 0 ? static_cast<double>(g->memoryBytes) / memoryScale : 0.0;
        m.memory.push_back(consumerRow(*g, qtext(Formatters::formatBytes(g->memoryBytes)), fraction, HeltorTab::memory));
    }

    const auto byCPU = topBy(apps, [](const AppGroup& g) { return g.cpuPercent; }, kept.cpu);
    // Never below 1 % of a core, so near-idle apps are not stretched to full bars.
    const double cpuScale = std::max(1.0, byCPU.empty() ? 1.0 : byCPU.front()->cpuPercent);
    for (const AppGroup* g : byCPU) {
        m.cpu.push_back(consumerRow(*g, qtext(Display::cpu(g->cpuPercent)), g->cpuPercent / cpuScale, HeltorTab::cpu));
    }
    return m;
}

}  // namespace heltor::overview
