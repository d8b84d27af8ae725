// What the Diagnosis tab shows, as pure functions of the report, the assistant's state, the
// baseline, the caches and the insights.
#include <gtest/gtest.h>

#include "Heltor/Views/Presenters/DiagnosisPresenters.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Fills the texts with fixed values, so the detail "what" comes back as the What row in the card
// test. The optional fields stay at their defaults, and a test sets just the ones whose effect it
// checks.
QeshIssue issue(std::string id, QeshIssueSeverity severity, std::string title) {
    QeshIssue i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = std::move(title);
    i.subtitle = "sub";
    i.detail = "what";
    return i;
}

// The time is in Unix seconds. The log tests use small numbers such as 50 and 90 because the order
// between them is what counts.
Insight insightSeenAt(std::string id, double lastSeen, bool active = true) {
    Insight i;
    i.id = std::move(id);
    i.lastSeen = Date::fromUnix(lastSeen);
    i.isActive = active;
    return i;
}

// The entries are pointers, so the insights they were picked from must still be alive here.
// Copying the ids out lets a whole order be compared in one expectation and printed readably when
// it differs.
std::vector<std::string> idsOf(const std::vector<const Insight*>& entries) {
    std::vector<std::string> ids;
    for (const Insight* i : entries) ids.push_back(i->id);
    return ids;
}

}  // namespace

// Runs the same severity through the header and through a card, so a change to one mapping without
// the other fails here.
TEST(DiagnosisPresenters, EachSeverityHasOneSymbolColourAndLabel) {
    struct Case {
        QeshIssueSeverity severity;
        const char* symbol;
        QColor tint;
        const char* label;
    };
    const Case cases[] = {
        {QeshIssueSeverity::critical, "exclamationmark.octagon", Tints::critical(), "CRITICAL"},
        {QeshIssueSeverity::warning, "exclamationmark.triangle", Tints::caution(), "WARNING"},
        {QeshIssueSeverity::notice, "info.circle", Tints::brand(), "NOTICE"},
        {QeshIssueSeverity::optimal, "checkmark.circle", Tints::good(), "OPTIMAL"},
    };
    for (const Case& c : cases) {
        // The empty report supplies the remaining fields; the status and the one issue are then
        // given the same severity.
        QeshHealthReport report = QeshHealthReport::empty();
        report.statusSeverity = c.severity;
        report.issues = {issue("x", c.severity, "Title")};
        // The header and the cards agree.
        const StatusHeaderView header = presentStatusHeader(report);
        // at() throws when there is no card, so a missing card fails the test instead of reading
        // past the end of the vector.
        const FindingCardView card = presentFindings(report).cards.at(0);
        EXPECT_EQ(header.symbol, c.symbol) << c.label;
        EXPECT_EQ(header.tint, c.tint) << c.label;
        EXPECT_EQ(card.tint, c.tint) << c.label;
        EXPECT_EQ(card.severityLabel, QString::fromLatin1(c.label));
    }
}

// The checked text is a local clock time, so both the locale and the time zone are pinned. Without
// them the expected string would depend on the machine that runs the test.
TEST(DiagnosisPresenters, TheHeaderSaysWhenTheReportWasCheckedOnlyOnceOneExists) {
    ScopedLocale english;
    ScopedTimeZone utc("UTC");
    const StatusHeaderView first = presentStatusHeader(QeshHealthReport::empty());
    EXPECT_EQ(first.title, QStringLiteral("Collecting readings…"));
    EXPECT_EQ(first.description, QStringLiteral("Waiting for the first complete system reading."));
    EXPECT_EQ(first.symbol, "info.circle");
    EXPECT_EQ(first.tint, Tints::brand());
    // The empty report has no generation time, so the optional stays unset and no placeholder time
    // is shown.
    EXPECT_FALSE(first.checked);

    QeshHealthReport report{"No findings", "All clear.", QeshIssueSeverity::optimal, {}, Date::fromUnix(1'700'000'000)};
    // 1,700,000,000 seconds is 80,000 seconds past midnight UTC, which is 22:13:20, or 10:13:20 PM
    // in the English format.
    EXPECT_EQ(presentStatusHeader(report).checked, QStringLiteral("Checked 10:13:20 PM"));
}

// Compares a finding that sets its optional fields with one that sets just the evidence. A row
// depends on whether its field is set, not on whether the text is empty.
TEST(DiagnosisPresenters, FindingCardsShowOnlyTheRowsTheFindingHasAndLeadWhereItSays) {
    QeshHealthReport report = QeshHealthReport::empty();
    report.generatedAt = Date::fromUnix(1'700'000'000);
    // This finding names an app and gets the button Inspect. The disk finding below names a tab
    // and no app, so its button names the tab instead: Open Disk.
    QeshIssue app = issue("growth-editor", QeshIssueSeverity::notice, "Editor keeps growing in memory");
    app.appID = "editor";
    app.involved = "";  // an empty text still shows its row
    app.change = "Up 600 MB since 9:00 PM";
    // Several facts share one Evidence row, joined by a middle dot in the order given; a single
    // fact stands without a separator.
    app.evidence = {"90% of readings rose or held", "3 processes"};
    app.inspectTab = HeltorTab::memory;
    QeshIssue disk = issue("disk", QeshIssueSeverity::warning, "The startup disk is nearly full");
    disk.evidence = {"one fact"};
    disk.inspectTab = HeltorTab::disk;
    report.issues = {app, disk};

    const FindingsView v = presentFindings(report);
    EXPECT_FALSE(v.note);
    // The checks below index the cards directly, so the test has to stop here if the count is
    // wrong.
    ASSERT_EQ(v.cards.size(), 2u);
    EXPECT_EQ(v.cards[0].button, QStringLiteral("Inspect"));
    EXPECT_EQ(v.cards[0].rows,
              (std::vector<FindingRow>{{"What", "what"},
                                       {"Who", ""},
                                       {"Changed", "Up 600 MB since 9:00 PM"},
                                       {"Evidence", "90% of readings rose or held \u00B7 3 processes"}}));
    EXPECT_EQ(v.cards[1].button, QStringLiteral("Open Disk"));
    // Who and Changed are absent because the disk finding never set them.
    EXPECT_EQ(v.cards[1].rows, (std::vector<FindingRow>{{"What", "what"}, {"Evidence", "one fact"}}));
    // The report's order is kept: the service sorts.
    EXPECT_EQ(v.cards[0].id, "growth-editor");

    // No finding: a note, which says whether checks have run yet.
    EXPECT_EQ(presentFindings(QeshHealthReport::empty()).note, QStringLiteral("Running checks…"));
    // The generation time set above stays, so this report counts as checked with nothing found,
    // unlike the empty report, which is still running its checks.
    report.issues.clear();
    // A missing note becomes an empty string, which fails the two checks below instead of
    // dereferencing an unset optional.
    const QString none = presentFindings(report).note.value_or(QString());
    EXPECT_TRUE(none.startsWith(QStringLiteral("No finding in the current readings. Vexlor checks memory pressure")));
    EXPECT_TRUE(none.endsWith(QStringLiteral("emulated apps, shared dev-server ports and this computer\u2019s learned baseline.")))
        << none.toStdString();
}

// Each expected view is the idle one plus the fields that its state changes. Comparing whole views
// means that a field changed by mistake fails too, even if no line here mentions it.
TEST(DiagnosisPresenters, AskPanelStates) {
    const auto available = AssistantAvailability::makeAvailable();
    struct Case {
        const char* name;
        AssistantAvailability availability;
        AskState state;
        AskPanelView expected;
    };
    // The idle panel: the model is available, nothing has been asked, and the fields not set here
    // keep their defaults.
    AskPanelView base;
    base.caption = QStringLiteral(
        "Answers come from a language-model server on this computer using Vexlor\u2019s readings through read-only "
        "tools. Nothing leaves this computer and the assistant cannot change anything.");
    base.available = true;

    // The state paired with this view is asking and already holds an answer, yet neither progress
    // nor answer is expected. Being unavailable takes precedence over whatever the state contains.
    AskPanelView unavailable = base;
    unavailable.available = false;
    unavailable.unavailableReason = QStringLiteral("On-device answers need a language-model server on this computer.");
    unavailable.findingsNote = QStringLiteral("The findings on this screen do not depend on the model.");

    AskPanelView asking = base;
    asking.controlsEnabled = false;
    asking.showsProgress = true;
    asking.answer = QStringLiteral("Before.");  // the earlier answer stays while the next is asked
    // The tools are listed in the order the answer carries them, separated by commas.
    asking.toolsLine = QStringLiteral("Used: systemStatus, topApps");

    AskPanelView answered = base;
    answered.answer = QStringLiteral("Chrome.");
    // An answer with an empty tool list gets this warning in place of the list of tools, and the
    // flag below marks the line as a caution.
    answered.toolsLine = QStringLiteral("The model answered without reading any telemetry; treat this answer with caution.");
    answered.toolsLineIsCaution = true;

    AskPanelView failed = base;
    failed.error = QStringLiteral("The model could not answer: refused");

    // The state's values are, in order, whether a question is being asked, the last answer and the
    // error.
    const Case cases[] = {
        {"unavailable", AssistantAvailability::makeUnavailable(
                            "On-device answers need a language-model server on this computer."),
         {true, AssistantAnswer{"x", {}}, std::nullopt}, unavailable},
        {"idle", available, {}, base},
        {"asking again", available, {true, AssistantAnswer{"Before.", {"systemStatus", "topApps"}}, std::nullopt}, asking},
        {"answered without tools", available, {false, AssistantAnswer{"Chrome.", {}}, std::nullopt}, answered},
        {"failed", available, {false, std::nullopt, "The model could not answer: refused"}, failed},
    };
    for (const Case& c : cases) EXPECT_EQ(presentAskPanel(c.availability, c.state), c.expected) << c.name;

    EXPECT_EQ(askSuggestions(), (QStringList{"Why is my computer slow right now?", "What changed in the last hour?",
                                             "Which app uses the most memory?"}));
    EXPECT_EQ(askPlaceholder(), QStringLiteral("Ask about this computer"));
}

// The second argument tells whether a question is already being answered. When it is true, even a
// valid text yields nothing.
TEST(DiagnosisPresenters, OnlyATypedQuestionIsAskedAndOnlyOneAtATime) {
    // Spaces, tabs and line breaks are trimmed from both ends before the text is judged, so a text
    // of nothing but whitespace counts as empty.
    EXPECT_EQ(questionToAsk(QStringLiteral("  \n Why?\t\n"), false), "Why?");
    EXPECT_EQ(questionToAsk(QStringLiteral(" \n\t "), false), std::nullopt);
    EXPECT_EQ(questionToAsk(QString(), false), std::nullopt);
    EXPECT_EQ(questionToAsk(QStringLiteral("Why?"), true), std::nullopt);
}

TEST(DiagnosisPresenters, AnAnswerIsPlainTextWithItsLineBreaks) {
    // A carriage return with its line feed becomes one line break and a tab becomes a space. Other
    // control characters are replaced by U+FFFD, so the escape sequence loses its effect while its
    // printable part, [31m, stays visible.
    EXPECT_EQ(answerText("One.\r\nTwo\tthree.\n\x1b[31mred\x07"),
              QStringLiteral("One.\nTwo three.\n\uFFFD[31mred\uFFFD"));
    // Markup is neither stripped nor escaped here, so the text has to be displayed as plain text
    // to read as it was written.
    EXPECT_EQ(answerText("<b>bold</b> & <a href=x>link</a>"), QStringLiteral("<b>bold</b> & <a href=x>link</a>"));
}

// Covers both sides of the 30-reading threshold: up to 29 the view shows progress, from 30 on it
// shows the medians.
TEST(DiagnosisPresenters, BaselineLearnsThenShowsWholePercentMedians) {
    OlvaneBaselineState fresh;
    BaselineView v = presentBaseline(fresh);
    EXPECT_EQ(v.title, QStringLiteral("This Computer\u2019s Baseline"));
    EXPECT_FALSE(v.ready);
    EXPECT_EQ(v.meter, 0);
    EXPECT_EQ(v.note, QStringLiteral(
                          "Learning: 0 of 30 minute readings. Comparisons start once enough readings exist."));

    OlvaneBaselineState almost;
    almost.sampleCount = 29;
    v = presentBaseline(almost);
    EXPECT_FALSE(v.ready);
    // The meter is the share of the 30 readings collected so far, so one short of the threshold is
    // 29/30 and not yet full.
    EXPECT_DOUBLE_EQ(v.meter, 29.0 / 30.0);

    struct Case {
        std::optional<double> cpu, memory;
        int64_t count;
        const char* cpuText;
        const char* memoryText;
        const char* readings;
    };
    // Percentages round to the nearest whole number: 12.4 gives 12% and 12.6 gives 13%. The first
    // row sits exactly on the threshold, and the second shows that a missing median reads as 0%.
    const Case cases[] = {
        {12.4, 12.6, 30, "12%", "13%", "30"},
        {std::nullopt, 55.0, 1234, "0%", "55%", "1234"},  // no grouping separator
    };
    for (const Case& c : cases) {
        OlvaneBaselineState ready;
        ready.sampleCount = c.count;
        ready.cpuMedianPercent = c.cpu;
        ready.memoryMedianPercent = c.memory;
        v = presentBaseline(ready);
        ASSERT_TRUE(v.ready);
        EXPECT_EQ(v.stats, (std::vector<BaselineStat>{{"Usual CPU", c.cpuText},
                                                      {"Usual memory", c.memoryText},
                                                      {"Readings", c.readings}}));
        EXPECT_TRUE(v.note.startsWith(QStringLiteral("Medians of one reading a minute over the last 30 days.")));
    }
}

// The state's values are, in order, the report, whether measuring runs, whether a move runs, and
// the message. Either activity disables both buttons.
TEST(DiagnosisPresenters, CachesPanelStatesNeverLetAMoveAndAMeasurementOverlap) {
    ScopedLocale english;
    const DeveloperCacheReport found{{{"npm cache", "/home/u/.npm/_cacache", 1'500'000'000},
                                      {"pip cache", "/home/u/.cache/pip", 250'000'000}}};
    // A report without entries means that a measurement ran and found nothing. That differs from
    // having no report, which brings back the introduction.
    const DeveloperCacheReport nothing{};
    struct Case {
        const char* name;
        CachesState state;
        bool intro, rows, nothingFound;
        const char* measure;
        bool measureEnabled, moveEnabled;
    };
    // The button reads Measure while there is no report and Measure Again once there is one,
    // unless measuring is under way. A finished move leaves no report, so the panel returns to its
    // first form with the outcome as its message.
    const Case cases[] = {
        {"not measured", {}, true, false, false, "Measure", true, true},
        {"measuring first", {std::nullopt, true, false, {}}, true, false, false, "Measuring…", false, false},
        {"measured", {found, false, false, {}}, false, true, false, "Measure Again", true, true},
        {"nothing found", {nothing, false, false, {}}, false, false, true, "Measure Again", true, true},
        {"measuring again", {found, true, false, {}}, false, true, false, "Measuring…", false, false},
        {"moving", {found, false, true, {}}, false, true, false, "Measure Again", false, false},
        {"after a move", {std::nullopt, false, false, "Moved 1.75 GB to the Trash."}, true, false, false, "Measure", true,
         true},
    };
    for (const Case& c : cases) {
        const CachesView v = presentCaches(c.state);
        EXPECT_EQ(v.intro.has_value(), c.intro) << c.name;
        EXPECT_EQ(!v.rows.empty(), c.rows) << c.name;
        // The move button and the rebuild note appear together with the rows. Whether moving is
        // enabled is a separate value, which is true even before a measurement, when there is no
        // button to press.
        EXPECT_EQ(v.moveButton.has_value(), c.rows) << c.name;
        EXPECT_EQ(v.rebuildNote.has_value(), c.rows) << c.name;
        EXPECT_EQ(v.nothingFound.has_value(), c.nothingFound) << c.name;
        // The expected label may contain an ellipsis, so it has to be decoded as UTF-8.
        EXPECT_EQ(v.measureButton, QString::fromUtf8(c.measure)) << c.name;
        EXPECT_EQ(v.measureEnabled, c.measureEnabled) << c.name;
        EXPECT_EQ(v.moveEnabled, c.moveEnabled) << c.name;
        EXPECT_EQ(v.message.has_value(), c.state.message.has_value()) << c.name;
    }
    const CachesView measured = presentCaches({found, false, false, {}});
    EXPECT_EQ(measured.rows, (std::vector<CacheRowView>{{"npm cache", "1.5 GB", "/home/u/.npm/_cacache"},
                                                        {"pip cache", "250 MB", "/home/u/.cache/pip"}}));
    // The button shows the sum of the entries in decimal units: 1.5 GB and 250 MB make 1.75 GB.
    EXPECT_EQ(measured.moveButton, QStringLiteral("Move 1.75 GB to Trash…"));
    EXPECT_EQ(presentCaches({}).intro,
              QStringLiteral("Measures the caches of pip, npm, Yarn, pnpm and Cargo. Measuring reads many files, so it "
                             "only runs when you ask."));

    EXPECT_EQ(trashConfirmationMessage(found), QStringLiteral("/home/u/.npm/_cacache\n/home/u/.cache/pip"));
    EXPECT_EQ(trashConfirmationMessage(std::nullopt), QString());
    // A line feed in a folder's name is the folder's, not a line of the message.
    DeveloperCacheReport odd = found;
    // Each folder takes one line of the confirmation, so a raw line break in a path would look
    // like a second folder. It is shown as U+FFFD instead.
    odd.entries[1].path = "/home/u/evil\nname/.cache/pip";
    EXPECT_EQ(trashConfirmationMessage(odd), QStringLiteral("/home/u/.npm/_cacache\n/home/u/evil\uFFFDname/.cache/pip"));
    EXPECT_EQ(trashOutcomeMessage({1'750'000'000, {}}), "Moved 1.75 GB to the Trash. Empty the Trash to free the space.");
    // As soon as one folder fails, the message lists the failures, separated by semicolons, and
    // leaves out the amount that did move.
    EXPECT_EQ(trashOutcomeMessage({250'000'000, {"npm cache: Permission denied", "pip cache: Read-only file system"}}),
              "Some folders could not be moved: npm cache: Permission denied; pip cache: Read-only file system");
}

TEST(DiagnosisPresenters, TheInsightLogListsTheThirtyMostRecentlySeen) {
    std::vector<Insight> insights;
    // One insight more than the log holds, with times from 1000 to 1030, so exactly i0 has to drop
    // out.
    for (int i = 0; i < 31; ++i) insights.push_back(insightSeenAt("i" + std::to_string(i), 1000 + i));
    const auto entries = insightLogEntries(insights);
    ASSERT_EQ(entries.size(), 30u);
    EXPECT_EQ(entries.front()->id, "i30");
    EXPECT_EQ(entries.back()->id, "i1");  // the oldest is left out, not deleted
    EXPECT_EQ(insights.size(), 31u);

    // Equal times keep the list's order; being active does not matter.
    const std::vector<Insight> mixed{insightSeenAt("a", 50), insightSeenAt("resolved", 90, false),
                                     insightSeenAt("b", 50), insightSeenAt("active", 70)};
    // The times 90 and 70 come first, then the two at 50 as they were listed, which takes a stable
    // order. The inactive insight still leads because the time alone decides.
    EXPECT_EQ(idsOf(insightLogEntries(mixed)), (std::vector<std::string>{"resolved", "active", "a", "b"}));
    EXPECT_TRUE(insightLogEntries({}).empty());
}
