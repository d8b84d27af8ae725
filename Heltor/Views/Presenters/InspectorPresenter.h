#pragma once
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Views/Presenters/ChartSeries.h"
#include "Heltor/Views/Presenters/TileContent.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

// What the app inspector shows, worked out from its inputs alone; the panel only places it.
namespace heltor {

// The most processes the panel lists; a line says how many more there are.
inline constexpr int kInspectorProcessRows = 40;

// What one app's panel is drawn from: the app's group in the latest scan (none once it has gone),
// its trend, and the few figures of the machine and the panel's own selection.
struct InspectorInputs {
    std::string appID;
    std::optional<AppGroup> group;
    std::span<const AppTrendSample> trend;   // oldest first
    std::optional<std::string> lastKnownName;  // the trend store's name for the id
    uint64_t memoryTotal = 0;                  // installed memory; 0 before the first reading
    int64_t totalCores = 0;
    Date now;
    std::optional<int32_t> selectedPID;
    bool canQuit = false;       // AppActions::canQuit(group)
    std::string loginName;      // the user running this program
};

struct InspectorMini {
    QString title;
    HeltorTab tint = HeltorTab::overview;
    QString value;
    bool operator==(const InspectorMini&) const = default;
};

struct InspectorProcessRow {
    int32_t pid = 0;
    QString name;
    QString pidText;
    QString cpu;
    QString memory;
    QString accessibleName;  // "<name>, process ID <pid>, CPU <cpu>, memory <memory>"
    bool selected = false;
    bool operator==(const InspectorProcessRow&) const = default;
};

struct InspectorProcessDetail {
    ProcessUsageItem process;  // as the latest scan saw it: a stop acts on this very process
    QString name;
    std::vector<std::pair<QString, QString>> rows;  // PID, Parent PID, User, Running for, Architecture
    std::optional<QString> path;
    bool offersStop = false;
};

enum class InspectorQuitOffer { none, quit, systemNote };

struct InspectorContent {
    // Header.
    QString title;
    QString subtitle;
    bool isRunning = false;
    // The app has gone (or was never seen).
    QString goneTitle;
    QString goneMessage;
    // Figures.
    TileContent memory;  // each with a meter, 0 for a figure that is no number
    TileContent cpu;
    std::array<InspectorMini, 4> minis;  // Energy, GPU, Disk, Network
    // Trend.
    QString memoryRange;  // "Lowest … · Peak …"; empty under two samples
    std::vector<ChartPoint> memoryPoints;
    double memoryCeiling = 0;
    std::optional<QString> growth;  // "Up … since …"
    QString cpuRange;  // "Average … · Peak …"; empty under two samples
    std::vector<ChartPoint> cpuPoints;
    QString trendFooter;
    // Processes.
    QString processHeading;
    std::vector<InspectorProcessRow> processRows;  // at most kInspectorProcessRows
    std::optional<QString> moreProcesses;
    std::optional<InspectorProcessDetail> detail;
    // Actions.
    std::optional<QString> bundlePath;  // "Show in Files" while the group has one
    InspectorQuitOffer quitOffer = InspectorQuitOffer::none;
    QString quitLabel;       // "Quit <name>…"
    QString systemNote;
    std::optional<QString> runningFor;  // "Running for …"
};

// The panel's every text, figure and point, from its inputs alone. Figures that are no finite
// number read "—" and count as 0 in meters.
InspectorContent presentAppInspector(const InspectorInputs& in);

// The login name of the user running this program ("" when the password database has none).
const std::string& currentLoginName();

// The charts' axis labels: percent of one core ("—" for a figure that is no finite number), bytes.
QString inspectorCPUText(double percent);
QString inspectorBytesText(uint64_t bytes);

}  // namespace heltor
