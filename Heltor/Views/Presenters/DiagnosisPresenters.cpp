/*
 * Turns a health report, the assistant's state, the learned baseline, measured caches and stored
 * insights into plain structs of text, tints and flags for the Diagnosis tab. Each present
 * function reads its input by const reference and returns a fresh value, so a caller runs it again
 * after a state change. severityLook feeds both the status header and the finding cards, which
 * keeps their tints in step. openFinding is different: it acts on the Selection it is given.
 * insightLogEntries returns pointers into the caller's vector, so that vector must outlive the
 * result and stay unchanged.
 */
#include "Heltor/Views/Presenters/DiagnosisPresenters.h"

#include <algorithm>
#include <numeric>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/Selection.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

// A written text with this platform's words.
}  // namespace

// ---- Severity ------------------------------------------------------------------------------------

SeverityLook severityLook(QeshIssueSeverity severity) {
    // The raw value serves as the name and, in upper case, as the label: "Warning" also gives
    // "WARNING". Changing a raw value therefore changes both texts.
    const QString name = QString::fromLatin1(rawValue(severity));
    switch (severity) {
        case QeshIssueSeverity::critical: return {"exclamationmark.octagon", Tints::critical(), name, name.toUpper()};
        case QeshIssueSeverity::warning: return {"exclamationmark.triangle", Tints::caution(), name, name.toUpper()};
        case QeshIssueSeverity::notice: return {"info.circle", Tints::brand(), name, name.toUpper()};
        case QeshIssueSeverity::optimal: return {"checkmark.circle", Tints::good(), name, name.toUpper()};
    }
    // Reached by a value outside the four cases, such as one cast from an integer. It gets the
    // notice look, because running off the end of a function that returns a value is undefined.
    return {"info.circle", Tints::brand(), name, name.toUpper()};
}

// ---- Status header -------------------------------------------------------------------------------

StatusHeaderView presentStatusHeader(const QeshHealthReport& report) {
    const SeverityLook look = severityLook(report.statusSeverity);
    StatusHeaderView v;
    v.symbol = look.symbol;
    v.tint = look.tint;
    v.title = qtext(report.statusTitle);
    v.description = qtext(report.statusDescription);
    // distantPast marks a report that has not been made yet, so `checked` stays empty then.
    // presentFindings tests the same marker.
    if (report.generatedAt != Date::distantPast()) {
        v.checked = QStringLiteral("Checked ") + qtext(Formatters::timeWithSeconds(report.generatedAt));
    }
    return v;
}

// ---- Findings ------------------------------------------------------------------------------------

FindingsView presentFindings(const QeshHealthReport& report) {
    FindingsView v;
    // An empty list has two meanings, told apart by the report's time: no check has finished yet,
    // or the checks ran and found nothing. The loop below then adds no card, so a note and cards
    // never appear together.
    if (report.issues.empty()) {
        v.note = report.generatedAt == Date::distantPast()
                     ? QStringLiteral("Running checks…")
                     : written("No finding in the current readings. Vexlor checks memory pressure, swap, thermal "
                               "state, sustained CPU use, per-app memory growth, disk space, Rosetta apps, shared "
                               "dev-server ports and this Mac\u2019s learned baseline.");
    }
    v.cards.reserve(report.issues.size());
    for (const QeshIssue& issue : report.issues) {
        const SeverityLook look = severityLook(issue.severity);
        FindingCardView c;
        c.id = issue.id;
        c.severity = issue.severity;
        c.severityLabel = look.label;
        c.severityName = look.name;
        c.tint = look.tint;
        // Drawn and spoken (the card's accessible name and description): the names the report
        // isolated keep their marks, any other control is shown as U+FFFD.
        c.title = PlainText::shown(issue.title);
        c.subtitle = PlainText::shown(issue.subtitle);
        // A finding with an app promises the inspector; one without names the tab it leads to, so
        // a raw value of "Disk" would read "Open Disk". openFinding uses the same two fields, so
        // the label and the action have to change together.
        c.button = issue.appID ? QStringLiteral("Inspect") : QStringLiteral("Open ") + qtext(issue.inspectTab.rawValue());
        // The row order is fixed, but only this first row is certain. A card has one to four rows,
        // so look them up by label, not by position.
        c.rows.push_back({QStringLiteral("What"), PlainText::shown(issue.detail)});
        if (issue.involved) c.rows.push_back({QStringLiteral("Who"), PlainText::shown(*issue.involved)});
        if (issue.change) c.rows.push_back({QStringLiteral("Changed"), PlainText::shown(*issue.change)});
        if (!issue.evidence.empty()) {
            QStringList items;
            // Items are cleaned one by one before the join, so the separators between them are the
            // ones added here: "a" and "b" become "a · b".
            for (const std::string& e : issue.evidence) items << PlainText::shown(e);
            c.rows.push_back({QStringLiteral("Evidence"), items.join(QStringLiteral(" \u00B7 "))});
        }
        v.cards.push_back(std::move(c));
    }
    return v;
}

void openFinding(Selection& selection, const QeshIssue& issue) {
    // The section is set before inspect, so the Developer tab's ports are already chosen when the
    // selection moves. A developer finding without a port leaves the section as it was.
    if (issue.inspectTab == HeltorTab::developer && issue.port) selection.setDeveloperSection(DeveloperSection::ports);
    selection.inspect(issue.appID, issue.inspectTab);
}

// ---- Ask panel -----------------------------------------------------------------------------------

const QStringList& askSuggestions() {
    // Built once, on the first call, so the returned reference stays good for later callers. The
    // platform's words are applied at that moment and kept.
    static const QStringList suggestions{written("Why is my Mac slow right now?"),
                                         written("What changed in the last hour?"),
                                         written("Which app uses the most memory?")};
    return suggestions;
}

QString askPlaceholder() { return written("Ask about this Mac"); }

AskPanelView presentAskPanel(const AssistantAvailability& availability, const AskState& state) {
    AskPanelView v;
    v.caption = written(
        "Answers come from Apple\u2019s on-device model using Vexlor\u2019s readings through read-only tools. "
        "Nothing leaves this Mac and the assistant cannot change anything.");
    v.available = availability.isAvailable();
    // Returns early, so an answer or error still held in the state is not shown while the model is
    // unavailable. controlsEnabled keeps its default of true here and means something only
    // together with `available`.
    if (!v.available) {
        v.unavailableReason = qtext(availability.text);
        v.findingsNote = QStringLiteral("The findings on this screen do not depend on the model.");
        return v;
    }
    v.controlsEnabled = !state.asking;
    v.showsProgress = state.asking;
    // Independent of `asking` and of the error below: an earlier answer stays visible next to the
    // progress sign if the state still holds it.
    if (state.answer) {
        v.answer = answerText(state.answer->text);
        if (state.answer->toolsUsed.empty()) {
            v.toolsLine = QStringLiteral("The model answered without reading any telemetry; treat this answer with caution.");
            v.toolsLineIsCaution = true;
        } else {
            QStringList names;
            // Names keep the order and any repeats of toolsUsed: "a", "b", "a" reads "Used: a, b,
            // a".
            for (const std::string& name : state.answer->toolsUsed) names << qtext(name);
            v.toolsLine = QStringLiteral("Used: ") + names.join(QStringLiteral(", "));
        }
    }
    if (state.errorText) v.error = qtext(*state.errorText);
    return v;
}

std::optional<std::string> questionToAsk(const QString& typed, bool asking) {
    const QString trimmed = typed.trimmed();
    // Trimming comes first so that blanks alone count as nothing. The caller gets the same empty
    // result for blank text and for a question in progress, and cannot tell them apart.
    if (trimmed.isEmpty() || asking) return std::nullopt;
    return trimmed.toStdString();
}

QString answerText(const std::string& text) {
    QString all = qtext(text);
    // Must run before shownLines, which keeps line breaks but marks other control characters: a
    // carriage return left in place would show as U+FFFD at each line end. With the tab step,
    // "a\r\n\tb" becomes "a\n b".
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return PlainText::shownLines(all);
}

// ---- Baseline ------------------------------------------------------------------------------------

BaselineView presentBaseline(const OlvaneBaselineState& baseline) {
    BaselineView v;
    v.title = written("This Mac\u2019s Baseline");
    v.ready = baseline.isReady();
    if (v.ready) {
        // The medians are already percentages, hence textFromPercent and not the ratio form used
        // for the disk. An absent median is formatted as 0, so the list keeps its three entries.
        const auto percent = [](const std::optional<double>& p) {
            return QString::fromStdString(Percent::textFromPercent(p.value_or(0), Percent::Rule::rounded));
        };
        v.stats = {{QStringLiteral("Usual CPU"), percent(baseline.cpuMedianPercent)},
                   {QStringLiteral("Usual memory"), percent(baseline.memoryMedianPercent)},
                   {QStringLiteral("Readings"), QString::number(baseline.sampleCount)}};
        v.note = QStringLiteral(
            "Medians of one reading a minute over the last 30 days. A finding appears when a reading sits well "
            "above this range.");
        return v;
    }
    // Both counts are cast first, since integer division would stay at 0 until the minimum is
    // reached: 30 of 120 gives 0.25. A minimum of zero gives an empty meter instead of a division
    // by zero.
    v.meter = baseline.minimumSamples > 0
                  ? static_cast<double>(baseline.sampleCount) / static_cast<double>(baseline.minimumSamples)
                  : 0;
    v.note = QStringLiteral("Learning: %1 of %2 minute readings. Comparisons start once enough readings exist.")
                 .arg(baseline.sampleCount)
                 .arg(baseline.minimumSamples);
    return v;
}

// ---- Developer caches ----------------------------------------------------------------------------

CachesView presentCaches(const CachesState& state) {
    CachesView v;
    // Three cases: no report, a report without entries, and a report with rows. Each fills its own
    // fields and leaves the others unset, which tells the widgets what to hide.
    if (!state.caches) {
        v.intro = written(
            "Measures Xcode DerivedData and package-manager caches. Measuring reads many files, so it only runs "
            "when you ask.");
    } else if (state.caches->entries.empty()) {
        v.nothingFound = QStringLiteral("No generated caches found.");
        v.measured = *v.nothingFound;
    } else {
        QStringList found;
        for (const DeveloperCacheReport::Entry& e : state.caches->entries) {
            v.rows.push_back({qtext(e.label), qtext(Formatters::formatStorage(e.bytes)), qtext(e.path)});
            // Reads back the row just pushed, so the spoken text uses the same strings as the
            // drawn one. The full stop separates one cache from the next when spoken.
            found << spokenFigure(v.rows.back().label, v.rows.back().size) + u'.';
        }
        v.measured = spokenParts(found);
        v.moveButton = QStringLiteral("Move %1 to Trash…").arg(qtext(Formatters::formatStorage(state.caches->total())));
        v.rebuildNote = QStringLiteral("These folders are rebuilt on demand, so the next build or install may be slower.");
    }
    // A move and a measurement never overlap: a report measured while folders were being moved
    // would offer them again, and moving gone folders reports failures that aren't.
    const bool busy = state.measuring || state.moving;
    // Set in all three cases above, so moveEnabled can be true while there is no moveButton; check
    // for the button first.
    v.moveEnabled = !busy;
    v.measureEnabled = !busy;
    // Measuring wins if both flags are set. The text is empty while idle.
    v.busyText = state.measuring ? QStringLiteral("Measuring…") : state.moving ? QStringLiteral("Moving to Trash…") : QString();
    // A move does not change this label: the button is disabled but still reads "Measure Again" or
    // "Measure".
    v.measureButton = state.measuring ? QStringLiteral("Measuring…")
                      : state.caches  ? QStringLiteral("Measure Again")
                                      : QStringLiteral("Measure");
    if (state.message) v.message = qtext(*state.message);
    return v;
}

QString trashConfirmationMessage(const std::optional<DeveloperCacheReport>& caches) {
    // No report and a report without entries both give an empty string.
    if (!caches) return {};
    QStringList paths;
    for (const DeveloperCacheReport::Entry& e : caches->entries) paths << PlainText::shown(e.path);
    return paths.join(QLatin1Char('\n'));
}

std::string trashOutcomeMessage(const DeveloperCacheTrashResult& result) {
    // A single failure switches to the failure text, which leaves out the amount freed by the
    // folders that did move.
    if (result.failures.empty()) {
        return "Moved " + Formatters::formatStorage(result.freed) + " to the Trash. Empty the Trash to free the space.";
    }
    std::string joined;
    // The separator is chosen before the append, while `joined` still holds the earlier items: "a"
    // and "b" give "a; b".
    for (const std::string& f : result.failures) joined += (joined.empty() ? "" : "; ") + f;
    return "Some folders could not be moved: " + joined;
}

// ---- Insight log ---------------------------------------------------------------------------------

std::vector<const Insight*> insightLogEntries(const std::vector<Insight>& insights, std::size_t limit) {
    std::vector<const Insight*> out;
    out.reserve(insights.size());
    for (const Insight& i : insights) out.push_back(&i);
    // Sorting before the cut makes the dropped entries the ones seen longest ago.
    std::stable_sort(out.begin(), out.end(), [](const Insight* a, const Insight* b) { return a->lastSeen > b->lastSeen; });
    // Shrinks only; resizing upwards would add null pointers. With a limit of 30, 45 insights give
    // 30 entries and 12 stay 12.
    if (out.size() > limit) out.resize(limit);
    return out;
}

// ---- Fixed texts ---------------------------------------------------------------------------------

namespace DiagnosisTexts {
QString findingsTitle() { return QStringLiteral("Findings"); }
QString insightLogTitle() { return QStringLiteral("Insight Log"); }
QString clearInsights() { return QStringLiteral("Clear…"); }
QString insightLogEmpty() {
    // The 100 is plain text, separate from kInsightLogLimit, which sets how many entries are
    // listed by default.
    return written(
        "Insights appear here when a threshold in Settings \u2192 Alerts is crossed. The last 100 are kept on this Mac.");
}
QString clearInsightsQuestion() { return QStringLiteral("Clear the insight log?"); }
QString clearInsightsAction() { return QStringLiteral("Clear"); }
QString askTitle() { return QStringLiteral("Ask Vexlor"); }
QString cachesTitle() { return QStringLiteral("Developer Caches"); }
QString trashQuestion() { return QStringLiteral("Move developer caches to the Trash?"); }
QString trashAction() { return QStringLiteral("Move to Trash"); }
}  // namespace DiagnosisTexts

}  // namespace heltor
