#pragma once
#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Assistant/AssistantRecords.h"
#include "Heltor/Services/Health/DeveloperCaches.h"
#include "Heltor/Services/Health/HealthReport.h"
#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"

// What the Diagnosis tab shows, as pure functions of the report, the baseline, the caches, the
// assistant's state and the insights: texts, colours, fractions and flags. The widgets only
// place them.
namespace heltor {

class Selection;

// ---- Severity ------------------------------------------------------------------------------------

// One look per severity, shared by the status header and the finding cards.
struct SeverityLook {
    std::string symbol;
    QColor tint;
    QString name;   // "Warning"
    QString label;  // "WARNING"
};
SeverityLook severityLook(QeshIssueSeverity severity);

// ---- Status header -------------------------------------------------------------------------------

struct StatusHeaderView {
    std::string symbol;
    QColor tint;
    QString title;
    QString description;
    std::optional<QString> checked;  // "Checked 1:56:07 PM"; none before the first report

    bool operator==(const StatusHeaderView&) const = default;
};
StatusHeaderView presentStatusHeader(const QeshHealthReport& report);

// ---- Findings ------------------------------------------------------------------------------------

struct FindingRow {
    QString label;  // "What", "Who", "Changed", "Evidence"
    QString value;
    bool operator==(const FindingRow&) const = default;
};

struct FindingCardView {
    std::string id;
    QeshIssueSeverity severity = QeshIssueSeverity::notice;
    QString severityLabel;  // "CRITICAL"
    QString severityName;   // "Critical"
    QColor tint;
    QString title;
    QString subtitle;
    QString button;  // "Inspect" or "Open <tab>"
    std::vector<FindingRow> rows;

    bool operator==(const FindingCardView&) const = default;
};

struct FindingsView {
    std::optional<QString> note;  // shown when there is no finding
    std::vector<FindingCardView> cards;  // in the report's order
    bool operator==(const FindingsView&) const = default;
};
FindingsView presentFindings(const QeshHealthReport& report);

// A finding card's button: the Developer tab's ports section for a port finding, then the
// finding's tab with its app in the inspector (or none).
void openFinding(Selection& selection, const QeshIssue& issue);

// ---- Ask panel -----------------------------------------------------------------------------------

struct AskState {
    bool asking = false;
    std::optional<AssistantAnswer> answer;
    std::optional<std::string> errorText;
};

struct AskPanelView {
    QString caption;
    bool available = false;
    QString unavailableReason;  // while unavailable
    QString findingsNote;       // while unavailable
    bool controlsEnabled = true;
    bool showsProgress = false;
    std::optional<QString> answer;
    std::optional<QString> toolsLine;  // "Used: …", or the caution when no tool was used
    bool toolsLineIsCaution = false;
    std::optional<QString> error;

    bool operator==(const AskPanelView&) const = default;
};
AskPanelView presentAskPanel(const AssistantAvailability& availability, const AskState& state);

// The three suggested questions, in order, and the field's placeholder.
const QStringList& askSuggestions();
QString askPlaceholder();

// The question to put to the assistant: the typed text trimmed of white space and line breaks;
// none when nothing is left or a question is already being answered.
std::optional<std::string> questionToAsk(const QString& typed, bool asking);

// The model's answer as plain text: its line breaks kept, tabs as spaces, every other control
// character shown as U+FFFD.
QString answerText(const std::string& text);

// ---- Baseline ------------------------------------------------------------------------------------

struct BaselineStat {
    QString title;
    QString value;
    bool operator==(const BaselineStat&) const = default;
};

struct BaselineView {
    QString title;
    bool ready = false;
    std::vector<BaselineStat> stats;  // while ready
    double meter = 0;                 // while learning
    QString note;

    bool operator==(const BaselineView&) const = default;
};
BaselineView presentBaseline(const OlvaneBaselineState& baseline);

// ---- Developer caches ----------------------------------------------------------------------------

struct CachesState {
    std::optional<DeveloperCacheReport> caches;
    bool measuring = false;
    bool moving = false;
    std::optional<std::string> message;
};

struct CacheRowView {
    QString label;
    QString size;
    QString path;  // the row's tooltip
    bool operator==(const CacheRowView&) const = default;
};

struct CachesView {
    std::optional<QString> intro;        // before a measurement and after a move
    std::vector<CacheRowView> rows;      // measured caches
    std::optional<QString> moveButton;   // "Move 1.2 GB to Trash…" with rows
    std::optional<QString> rebuildNote;  // with rows
    std::optional<QString> nothingFound; // measured, nothing there
    bool moveEnabled = false;
    QString measureButton;
    bool measureEnabled = true;
    QString busyText;  // said for a press on either button while busy: "Measuring…", "Moving to Trash…"
    std::optional<QString> message;
    // What a measurement found, said as it ends: "No generated caches found.", or each cache with
    // its size ("npm cache, 1.2 GB. pip cache, 340 MB."); empty before one.
    QString measured;

    bool operator==(const CachesView&) const = default;
};
CachesView presentCaches(const CachesState& state);

// The confirmation's message: every measured path, one per line.
QString trashConfirmationMessage(const std::optional<DeveloperCacheReport>& caches);
// What a move to the Trash did.
std::string trashOutcomeMessage(const DeveloperCacheTrashResult& result);

// ---- Insight log ---------------------------------------------------------------------------------

inline constexpr std::size_t kInsightLogLimit = 30;

// The insights the log lists: the most recently seen first (ties keep the list's order), at
// most `limit`.
std::vector<const Insight*> insightLogEntries(const std::vector<Insight>& insights,
                                              std::size_t limit = kInsightLogLimit);

// ---- Fixed texts ---------------------------------------------------------------------------------

namespace DiagnosisTexts {
QString findingsTitle();
QString insightLogTitle();
QString clearInsights();
QString insightLogEmpty();
QString clearInsightsQuestion();
QString clearInsightsAction();
QString askTitle();
QString cachesTitle();
QString trashQuestion();
QString trashAction();
}  // namespace DiagnosisTexts

}  // namespace heltor
