#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Declaration order is the sort order: most severe first.
enum class QeshIssueSeverity { critical, warning, notice, optimal };
const char* rawValue(QeshIssueSeverity severity);
// Exact and case-sensitive: "Critical" is a severity, "critical" is not.
std::optional<QeshIssueSeverity> issueSeverityFromRawValue(std::string_view raw);

// One finding of the health report.
struct QeshIssue {
    std::string id;  // one per rule and subject: "memory-pressure", "cpu-<app id>", "port-3000"
    std::string title;
    std::string subtitle;
    std::string detail;
    QeshIssueSeverity severity = QeshIssueSeverity::notice;
    std::optional<std::string> involved;
    std::optional<std::string> appID;
    std::optional<std::string> change;
    std::vector<std::string> evidence;
    HeltorTab inspectTab = HeltorTab::cpu;
    std::optional<int64_t> port;
    std::optional<int32_t> pid;

    bool operator==(const QeshIssue&) const = default;
};

struct QeshHealthReport {
    std::string statusTitle;
    std::string statusDescription;
    QeshIssueSeverity statusSeverity = QeshIssueSeverity::notice;
    std::vector<QeshIssue> issues;
    Date generatedAt;

    // Shown before the first report.
    static QeshHealthReport empty();
    bool operator==(const QeshHealthReport&) const = default;
};

// How the texts quote the names of apps, processes and projects, which anyone can choose: always
// cleaned (sanitizeForDisplay); for a screen, which draws and speaks them, also isolated in
// U+2068 … U+2069 (isolatedForDisplay), so a right-to-left name cannot move the words and
// figures beside it. Other readers get no marks.
enum class ReportNames { cleaned, isolated };

// What every rule reads: one reading and the application's current app, trend, port and
// baseline data. `apps` is the groups without the system group, in their order.
struct HealthRuleInputs {
    const SystemMetrics& metrics;
    const std::vector<AppGroup>& groups;
    std::vector<const AppGroup*> apps;
    const AppTrendSnapshot& trends;
    const std::vector<ListeningPortInfo>& ports;
    const OlvaneBaselineState& baseline;
    Date now;
    ReportNames names;

    HealthRuleInputs(const SystemMetrics& metrics, const std::vector<AppGroup>& groups, const AppTrendSnapshot& trends,
                     const std::vector<ListeningPortInfo>& ports, const OlvaneBaselineState& baseline, Date now,
                     ReportNames names = ReportNames::cleaned);

    // An outside name as the texts quote it.
    std::string name(std::string_view outside) const;
};

// The nine rules, each a pure function appending its findings, in the order the report runs them.
namespace HealthRules {
void memoryPressureOrSwap(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void thermalState(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void sustainedCPU(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void memoryGrowth(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void lowDiskSpace(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void translatedApps(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void sharedDevPorts(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void cpuAboveBaseline(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
void memoryAboveBaseline(const HealthRuleInputs& in, std::vector<QeshIssue>& out);
}  // namespace HealthRules

// Stable sort: severity first, then title by Unicode scalar values after canonical composition.
// The isolation marks around names are not compared, so both forms of a report sort alike.
void sortHealthIssues(std::vector<QeshIssue>& issues);

// The whole report: runs the rules, sorts the findings and picks the status headline. Pure: it
// depends only on its arguments.
QeshHealthReport buildHealthReport(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                   const AppTrendSnapshot& trends, const std::vector<ListeningPortInfo>& ports,
                                   const OlvaneBaselineState& baseline, Date now,
                                   ReportNames names = ReportNames::cleaned);

}  // namespace heltor
