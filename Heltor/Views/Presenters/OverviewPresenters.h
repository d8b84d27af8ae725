#pragma once
#include <QColor>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Heltor/Views/Presenters/AppIconCache.h"
#include "Heltor/Views/Presenters/ChartSeries.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

// What the Overview shows, worked out from the state's values and the time: texts, colours,
// fractions and where each click leads. No widget here; the panels only place what these give.
namespace heltor::overview {

// A temperature as "48 °C", cut toward zero; none when there is none or it is not a number.
std::optional<QString> temperatureText(std::optional<double> celsius);

// ---- Status headline ------------------------------------------------------------------------

struct HeadlineModel {
    QString title;
    std::optional<QString> summary;  // none before the first reading
    bool operator==(const HeadlineModel&) const = default;
};

HeadlineModel statusHeadline(bool hasReceivedMetrics, std::size_t activeInsightCount, const SystemMetrics& metrics);
// "CPU 12% · memory pressure normal · 245.3 GB free · 48 °C".
QString summaryLine(const SystemMetrics& metrics);
// "Updated 7 s ago", never below 0; none before the first reading.
std::optional<QString> updatedText(std::optional<Date> lastMetricsAt, Date now);

// ---- Primary insight ------------------------------------------------------------------------

struct AppChip {
    AppIconQuery icon;
    QString name;
    QString figure;  // the app's CPU for a CPU finding, else its memory
    bool operator==(const AppChip&) const = default;
};

struct PrimaryInsightModel {
    std::string symbol;  // the insight's tab's symbol, on a caution tile
    QString title;
    QString detail;
    std::optional<AppChip> chip;
    std::vector<QString> evidence;
    QString actionTitle;  // "Inspect" with a running app, else "Open <tab>"
    QColor actionTint;
    QString since;  // "Since 9:15 AM"
    std::optional<std::string> appID;
    HeltorTab tab = HeltorTab::overview;
    bool operator==(const PrimaryInsightModel&) const = default;
};

// `app` is the running group the insight is about; none for a system finding or an ended app.
PrimaryInsightModel primaryInsight(const Insight& insight, const AppGroup* app);

// ---- Metric grid ----------------------------------------------------------------------------

struct BlockStat {
    QString name;
    QString value;
    bool operator==(const BlockStat&) const = default;
};

struct BlockBadge {
    QString text;
    QColor color;
    bool operator==(const BlockBadge&) const = default;
};

struct OverviewBlockModel {
    HeltorTab tab = HeltorTab::cpu;
    QString label;
    QString value;
    QString unit;  // may be empty
    std::array<BlockStat, 3> stats;
    std::vector<double> trend;  // at most the last 150 values, oldest first
    std::optional<double> trendMax;
    std::optional<BlockBadge> badge;
    QString toolTip;         // "Open CPU (Ctrl+2)"
    QString accessibleName;  // the block's visible texts
    QString accessibleHint;  // "Opens the CPU details."
    bool operator==(const OverviewBlockModel&) const = default;
};

// The recent values of the six blocks' histories, oldest first.
struct BlockTrends {
    std::vector<double> cpu, memory, gpu, diskWrite, networkDown, battery;
};

inline constexpr std::size_t kSparklinePoints = 150;

// A history's values, the last `count` of them.
std::vector<double> recentValues(const MetricHistory& history, std::size_t count = kSparklinePoints);

// CPU, Memory, GPU, Disk, Network, Battery; a domain this machine lacks shows its absent form.
std::array<OverviewBlockModel, 6> metricBlocks(const SystemMetrics& metrics, const BlockTrends& trends);

// ---- Worth a look ---------------------------------------------------------------------------

inline constexpr std::size_t kWorthALookRows = 4;

// The active insights and those seen within the last day, active first, newest first within
// each, at most four; equal ones keep their order in the list.
std::vector<Insight> worthALook(const std::vector<Insight>& insights, Date now);
// "Show All 7", from five insights in all on; none below.
std::optional<QString> showAllTitle(std::size_t insightCount);

// ---- What changed ---------------------------------------------------------------------------

struct ChangeChart {
    std::vector<ChartPoint> cpu;     // percent
    std::vector<ChartPoint> memory;  // percent
    QString caption;
    bool operator==(const ChangeChart&) const = default;
};

// The last hour from the minute history once it holds three samples of it, else the readings
// since launch.
ChangeChart changeChart(const std::vector<HistoricalMetricSample>& minutes, const MetricHistory& cpu,
                        const MetricHistory& memory, Date now);

struct Mover {
    std::string id;
    std::string name;
    MemoryGrowth growth;
    bool operator==(const Mover&) const = default;
};

inline constexpr std::size_t kMoverRows = 4;
inline constexpr uint64_t kMoverThreshold = 100ULL * 1024 * 1024;

// The apps whose memory changed by 100 MiB or more within the hour before their latest sample,
// largest change first, at most four; equal changes in the order of their ids.
std::vector<Mover> memoryMovers(const AppTrendSnapshot& trends);

struct MoverRowModel {
    std::string appID;
    std::optional<AppIconQuery> icon;  // none once the app has ended
    QString name;
    QString change;  // "+1.2 GB"
    bool rising = true;
    QString since;  // the time of day of the window's lowest sample
    QString accessibleName;
    QString accessibleHint;
    bool operator==(const MoverRowModel&) const = default;
};

MoverRowModel moverRow(const Mover& mover, const AppGroup* app);

// ---- Top consumers --------------------------------------------------------------------------

struct ConsumerRowModel {
    std::string appID;
    AppIconQuery icon;
    QString name;
    QString value;
    double fraction = 0;  // of the bar, 0…1
    HeltorTab tab = HeltorTab::memory;
    QString accessibleName;
    QString accessibleHint;
    bool operator==(const ConsumerRowModel&) const = default;
};

struct TopConsumersModel {
    QString processCount;  // "512 processes"
    std::vector<ConsumerRowModel> memory;
    std::vector<ConsumerRowModel> cpu;
    bool operator==(const TopConsumersModel&) const = default;
};

inline constexpr std::size_t kConsumerRows = 5;

// The apps a list keeps while the keyboard is on them: still running, they stay listed, after
// the five, when their figure falls below the fifth's.
struct KeptConsumers {
    std::optional<std::string> memory;
    std::optional<std::string> cpu;
};

TopConsumersModel topConsumers(const std::vector<AppGroup>& apps, int64_t totalProcessCount,
                               const KeptConsumers& kept = {});

}  // namespace heltor::overview
