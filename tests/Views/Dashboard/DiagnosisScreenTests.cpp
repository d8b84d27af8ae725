// The Diagnosis tab on a hub of fakes: the report loop, the findings, the ask panel against a
// fake model and a loopback model server, the baseline, the developer caches on a fixture home
// folder and the insight log; its accessible tree; light and dark screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Heltor/Services/Assistant/ModelBackendFactory.h"
#include "Heltor/Services/Assistant/UnavailableModelBackend.h"
#include "Heltor/Services/Health/QeshDiagnosticsService.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Dashboard/Diagnosis/AskPanel.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisPanels.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisScreen.h"
#include "Heltor/Views/Dashboard/Diagnosis/FindingCard.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Services/Insights/InsightTestSupport.h"
#include "Shared/Formatters.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"
#include "State/HubFakes.h"
#include "State/StoredDataFolder.h"
#include "support/ReadOnlyFolder.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/FocusWalk.h"
#include "support/AppGroups.h"
#include "support/ByteUnits.h"
#include "support/FixtureTree.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadPump.h"
#include "support/ThreadNames.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;
using json = nlohmann::json;

namespace {


// A baseline store whose state the test sets.
class SetBaseline final : public hub::BaselineStore {
public:
    // The metrics and the date are ignored: each call returns whatever the test last put in
    // `state`, so a baseline of thousands of readings needs one `set` and one reading instead of
    // that many samples.
    OlvaneBaselineState observe(const SystemMetrics&, Date) override { return state.get(); }
    // Reports a baseline back at learning with a count of 0 but leaves `state` alone, so the next
    // `observe` still returns what the test set.
    OlvaneBaselineReset reset() override { return {OlvaneBaselineState::learning(), 0}; }
    Guarded<OlvaneBaselineState> state;
};

// A model that answers when the test lets it, and notes when it is asked to stop.
class HeldModel final : public ModelBackend {
public:
    // Availability never changes, so a panel over this model offers its field without any server
    // being looked for.
    AssistantAvailability availability() const override { return AssistantAvailability::makeAvailable(); }
    void refreshAvailability() override {}
    bool canAsk() const override { return true; }
    // Blocks its caller until `release()` or a stop request, so it must not run on the thread that
    // pumps the test. It first calls the systemStatus tool if the request offers it, which gives
    // the finished answer a tool to report.
    std::string respond(const ModelRequest& request, std::stop_token stop) override {
        // The lock is held from here until the wait gives it up, tool calls included. A test that
        // reads 1 from `asked()` therefore knows that the tool call is over and not merely begun.
        std::unique_lock lock(mutex_);
        ++asked_;
        for (const ModelTool& tool : request.tools) {
            if (tool.name == "systemStatus") tool.call(json::object());
        }
        // The wait below takes only a predicate and knows nothing of the stop token, so a stop
        // request needs this callback to wake it. If the stop came before this line, the callback
        // runs at once and the predicate then finds the request on its first check.
        std::stop_callback wake(stop, [this] { changed_.notify_all(); });
        changed_.wait(lock, [&] { return released_ || stop.stop_requested(); });
        // A stop wins over a release: if both have happened by the time the wait ends, the
        // question still fails as cancelled and `stopped()` turns true.
        if (stop.stop_requested()) {
            stopped_ = true;
            throw ModelSessionError("The question was cancelled.");
        }
        return "Firefox holds the most memory: 2.1 GB.\nNothing else stands out.";
    }
    // The flag stays set, so a release covers every later question too. Tests that need to see the
    // asking state must look at it before they call this.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    // Mutable because the const getters lock it as well: the counters are written on the thread
    // that runs `respond` and read from the test's.
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool released_ = false;
    bool stopped_ = false;
    int asked_ = 0;
};

// The hub on fakes with the Diagnosis tab's services: the report on the hub's clock, the caches
// of a fixture home folder, and a model of the test's choice.
struct DiagnosisRig {
    // `data`: the application's own stores over a data folder of the test's instead of fakes.
    explicit DiagnosisRig(std::shared_ptr<ModelBackend> model = std::make_shared<UnavailableModelBackend>(),
                          const StoredDataFolder* data = nullptr) {
        // With a data folder, the stores plugged in by `plugInto` take their places among the
        // hub's services. Without one, the hub's fakes are used as they are.
        AppStateServices s = data ? data->plugInto(hub.services()) : hub.services();
        // The settable baseline goes in only on a rig without a data folder. On a rig with one,
        // setting `baseline->state` has no effect on what the screen shows.
        if (!data) s.baseline = baseline;
        state = std::make_unique<AppState>(std::move(s));
        ScreenServices::Parts parts;
        // The home folder is a subfolder of the fixture tree, so tests write their caches under
        // "/home/…" of that tree and nothing is measured or moved in the real home of whoever runs
        // the tests.
        const std::string homeFolder = home.rootPath() + "/home";
        // The service reads the same fake clock that stamps the readings and scans, so the age of
        // a trend depends on the test's `advance` calls and not on how fast the test runs. The
        // path is captured by value, so the callback does not depend on this constructor's local.
        parts.diagnostics = std::make_shared<QeshDiagnosticsService>(
            hub.clock, [homeFolder] { return DeveloperCacheLocations{homeFolder, "", "", ""}; });
        parts.model = std::move(model);
        services = std::make_unique<ScreenServices>(std::move(parts));
    }

    // Built from objects the rig owns. Each test declares its rig before its screen, so the screen
    // is destroyed first; keep that order in new tests.
    ScreenContext context() { return {*state, *services}; }

    // Overwrites the timestamp it is given with the fake clock's time. To space readings apart,
    // advance the clock between calls; setting the time in the metrics does nothing.
    void reading(SystemMetrics m) {
        m.timestamp = hub.clock->now();
        state->updateMetrics(m);
    }

    // Publishes one process snapshot at the clock's present time and returns once the state has
    // taken it in, so that successive calls build up a history in order.
    void scan(std::vector<AppGroup> apps) {
        hub::FullSnapshot s;
        s.timestamp = hub.clock->now();
        s.appGroups = std::move(apps);
        // The total is summed from the groups, so it agrees with them: groups of 1, 9 and 2
        // processes give 12.
        for (const AppGroup& g : s.appGroups) s.totalProcessCount += g.processCount;
        hub.processes->setSnapshot(std::move(s));
        bool done = false;
        state->refreshProcesses([&] { done = true; });
        // The refresh reports back through its callback while the main loop is pumped, so a plain
        // call would return too early. A failed ASSERT leaves only this helper, and the calling
        // test carries on with its next line; ASSERT also requires the helper to return void.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    }

    // Members are destroyed in reverse order, so the services and the state go before the hub they
    // were built on. Keep the hub first and the two pointers last.
    HubFixture hub;
    std::shared_ptr<SetBaseline> baseline = std::make_shared<SetBaseline>();
    FixtureTree home;
    std::unique_ptr<AppState> state;
    std::unique_ptr<ScreenServices> services;
};

// An hour in which Firefox grows by 300 MiB every 5 minutes and a node process spins a core,
// ending on a reading with elevated memory pressure and 3 GB of disk left.
void troubledHour(DiagnosisRig& rig) {
    // Thirteen scans with twelve advances of 300 seconds between them make exactly one hour. The
    // growing app goes from 900 MiB at step 0 to 900 + 12 × 300 = 4500 MiB at step 12.
    for (int step = 0; step <= 12; ++step) {
        AppGroup firefox = app("org.mozilla.firefox", "Firefox", 3, 900 * MiB + static_cast<uint64_t>(step) * 300 * MiB, 9);
        // Same CPU share and same memory at every step, so this group can give a CPU finding but
        // no growth finding.
        AppGroup node = appOf("process:node", "node", {process(4242, "node", 98.5, 300 * MiB)});
        // The third group is small and steady. It is there to show that an ordinary app gets no
        // card, since the expected list in the first test has no entry for it.
        rig.scan({node, firefox, app("org.gnome.Terminal", "Terminal", 0.4, 90 * MiB, 2)});
        // No advance after the last scan, so the metrics reading below carries the same time as
        // the newest process list and the hour ends on both together.
        if (step < 12) rig.hub.clock->advance(300);
    }
    SystemMetrics m = calmReading();
    m.memory.pressure = MemoryPressureLevel::warning;
    m.disk.freeSpace = 3'000'000'000;
    // Used space is worked out again from the new free space, so that the two still add up to the
    // total; the calm reading's own figure would contradict the 3 GB left.
    m.disk.usedSpace = m.disk.totalSpace - m.disk.freeSpace;
    rig.reading(m);
}

// Fills in what every finding needs and leaves the app, port, tab and evidence at their defaults.
// A caller sets only the fields that its case turns on, since those decide what the card's button
// says and does.
QeshIssue issueOf(std::string id, QeshIssueSeverity severity, std::string title) {
    QeshIssue i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = std::move(title);
    i.subtitle = "Seen in the latest reading";
    i.detail = "What the finding is about.";
    return i;
}

// A report with a finding of every severity.
QeshHealthReport everySeverity(Date at) {
    // The tests pick cards by position, so the order built here matters: 0 is critical, 1 is the
    // port warning, 2 is the notice about an app and 3 is optimal.
    QeshIssue critical = issueOf("disk-low", QeshIssueSeverity::critical, "The startup disk is nearly full");
    critical.subtitle = "3 GB available";
    critical.detail = "The system needs free space for swap, updates and caches.";
    critical.evidence = {"99% of 500 GB used"};
    critical.inspectTab = HeltorTab::disk;
    QeshIssue warning = issueOf("port-3000", QeshIssueSeverity::warning, "Port 3000 has more than one listener");
    warning.subtitle = "node (4242) on 127.0.0.1, node (4250) on ::1";
    warning.detail = "Two development servers answer on one port; a browser may reach either.";
    warning.inspectTab = HeltorTab::developer;
    // The port, together with the Developer tab, is what makes the button land on the ports
    // section and not on the section that was open last.
    warning.port = 3000;
    QeshIssue notice = issueOf("growth-firefox", QeshIssueSeverity::notice, "Firefox keeps growing in memory");
    notice.subtitle = "900 MB → 4.5 GB";
    notice.detail = "Steady growth can come from caches, open documents or tabs, as well as from leaks.";
    notice.involved = "Firefox";
    notice.change = "+3.6 GB in 1 hour";
    notice.evidence = {"100% of readings rose or held", "9 processes"};
    // The app's ID is what turns the button into "Inspect" and makes it select the app. The disk
    // finding has only a tab, and its button reads "Open Disk".
    notice.appID = "org.mozilla.firefox";
    notice.inspectTab = HeltorTab::memory;
    // Keeps the general subtitle and detail from `issueOf` and has no app and no evidence, so it
    // shows a card with the least content.
    QeshIssue optimal = issueOf("thermal", QeshIssueSeverity::optimal, "Thermal state is back to normal");
    optimal.inspectTab = HeltorTab::cpu;
    // The overall severity repeats the worst finding's by hand; nothing here derives it, so change
    // it along with the list.
    return {"Disk space is critically low", "One finding needs attention now.", QeshIssueSeverity::critical,
            {critical, warning, notice, optimal}, at};
}

std::vector<Insight> loggedInsights(Date now, int count) {
    std::vector<Insight> list;
    for (int i = 0; i < count; ++i) {
        // Newest first and one minute apart: "Insight 0" is at `now` and "Insight 30" is 1800
        // seconds earlier. The last argument is false for every third entry, starting with the
        // first, so the list holds both kinds.
        list.push_back(finding(InsightKind::appCPU, std::nullopt, "Insight " + std::to_string(i),
                               "Seen " + std::to_string(i) + " minutes ago.", now.addingSeconds(-60.0 * i), i % 3 != 0));
    }
    return list;
}

// Finds the button that goes ahead by its destructive role and not by its text, so one helper
// serves both the log and the cache question. A null box gives null, as does a button that is not
// a QPushButton.
QPushButton* confirmButton(QMessageBox* box) {
    return box ? qobject_cast<QPushButton*>(buttonWithRole(box, QMessageBox::DestructiveRole)) : nullptr;
}

// Expected texts in these tests contain formatted sizes, percentages and counts, so each test runs
// under a fixed locale and time zone. Both are set before the test body and outlive the rig and
// screen declared in it.
class DiagnosisScreens : public ::testing::Test {
private:
    ScopedLocale english_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace

TEST_F(DiagnosisScreens, TheLoopAsksAtOnceThenFiveSecondsAfterEachReportAndOnlyWhileShown) {
    DiagnosisRig rig;
    // The hour is played before the screen exists, so the very first report already has a full
    // trend to judge and the test need not wait for a second one.
    troubledHour(rig);
    DiagnosisScreen screen(rig.context());
    // Before the first report: the empty report's header and "Running checks…".
    EXPECT_EQ(screen.header()->view().title, QStringLiteral("Collecting readings…"));
    EXPECT_EQ(screen.header()->view().symbol, "info.circle");
    EXPECT_FALSE(screen.header()->view().checked);
    EXPECT_TRUE(screen.findings()->showsNote());
    EXPECT_EQ(screen.findings()->note()->textLabel()->text(), QStringLiteral("Running checks…"));
    // Constructing the screen starts nothing; the loop belongs to showing it.
    EXPECT_FALSE(screen.isReportLoopRunning());

    screen.resize(1100, 900);
    screen.show();
    // Checked straight after `show()` with no pumping in between, so the request has to be made
    // during the show itself and not by a timer that fires later.
    EXPECT_TRUE(screen.isAwaitingReport()) << "the first report is asked for at once";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isAwaitingReport(); }));
    EXPECT_TRUE(screen.header()->view().checked);
    EXPECT_TRUE(screen.isReportLoopRunning());

    // The growing app and the spinning process, with the pressure and the disk, sorted by
    // severity and then title; the apps' names isolated.
    std::vector<std::pair<QString, QString>> shown;
    // Severity and title are collected in card order, so the single comparison below checks the
    // number of findings, their order and their wording at once.
    for (FindingCard* card : screen.findings()->cards()) shown.emplace_back(card->view().severityLabel, card->view().title);
    const std::vector<std::pair<QString, QString>> expected = {
        {"CRITICAL", "The startup disk is nearly full"},
        {"WARNING", "Memory pressure is elevated"},
        {"NOTICE", "\u2068Firefox\u2069 keeps growing in memory"},
        {"NOTICE", "\u2068node\u2069 is using a lot of CPU"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(screen.findings()->showsNote());

    // Findings are a list of items named by their title, with their severity as the value.
    const auto tree = accessibleTree(&screen);
    // The result points into `tree`, which is why the tree is kept in a local for as long as the
    // list is used.
    const AccessibleNode* list = findAccessible(tree, QAccessible::List, QStringLiteral("Findings"));
    ASSERT_NE(list, nullptr);
    const auto items = withRole(descendants(*list), QAccessible::ListItem);
    ASSERT_EQ(items.size(), expected.size());
    EXPECT_EQ(items[0].name, QStringLiteral("The startup disk is nearly full"));
    EXPECT_EQ(items[0].value, QStringLiteral("Critical"));
    EXPECT_EQ(items[3].value, QStringLiteral("Notice"));
    EXPECT_NE(findAccessible(descendants(items[2]), QAccessible::Button, QStringLiteral("Inspect")), nullptr);

    // A finding that stays keeps its card; one that goes loses it.
    FindingCard* growth = screen.findings()->cards()[2];
    // A calm reading takes away the disk and the pressure findings, while the app trends stay as
    // they were. Two of four findings remain, and the growing app's card moves from position 2 to
    // 0.
    SystemMetrics calm = calmReading();
    rig.reading(calm);
    // The report is made by a second service on the same clock and handed over directly, so the
    // test does not have to wait for the loop's next pass.
    screen.showReport(QeshDiagnosticsService(rig.hub.clock)
                          .generateReport(rig.state->readings().metrics(), rig.state->processes().appGroups(), *rig.state->processes().sharedAppTrends(),
                                          {}, rig.state->olvaneBaseline()));
    ASSERT_EQ(screen.findings()->cards().size(), 2u);
    EXPECT_EQ(screen.findings()->cards()[0], growth);

    // Hidden, the loop stops; shown again, it asks at once.
    screen.hide();
    EXPECT_FALSE(screen.isReportLoopRunning());
    screen.show();
    EXPECT_TRUE(screen.isAwaitingReport());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isAwaitingReport(); }));
}

TEST_F(DiagnosisScreens, AFindingsButtonLeadsToItsAppOrItsTab) {
    DiagnosisRig rig;
    // Puts the app into the process list under the same ID that the notice carries, so the button
    // leads to an app the state knows.
    rig.scan({app("org.mozilla.firefox", "Firefox", 3, 900 * MiB, 9)});
    rig.state->selection().setSelectedTab(HeltorTab::diagnosis);
    DiagnosisScreen screen(rig.context());
    // The screen is never shown in this test, so its loop does not start and cannot replace this
    // made-up report while the buttons are clicked.
    screen.showReport(everySeverity(rig.hub.clock->now()));
    const auto& cards = screen.findings()->cards();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0]->button()->text(), QStringLiteral("Open Disk"));
    EXPECT_EQ(cards[2]->button()->text(), QStringLiteral("Inspect"));

    cards[2]->button()->click();
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::memory);
    EXPECT_EQ(rig.state->selection().inspectedAppID(), std::optional<std::string>("org.mozilla.firefox"));

    // The port finding opens the Developer tab on its servers and ports.
    rig.state->selection().setSelectedTab(HeltorTab::diagnosis);
    // The tab and the section are first moved away from the expected result. Without that, the
    // checks after the click could pass on values left from before.
    rig.state->selection().setDeveloperSection(DeveloperSection::projects);
    cards[1]->button()->click();
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::developer);
    EXPECT_EQ(rig.state->selection().developerSection(), DeveloperSection::ports);
    // The first click left an app inspected. Going to the ports must not carry that app along.
    EXPECT_FALSE(rig.state->selection().inspectedAppID());
}

// A busy app named with a right-to-left override and its process with a right-to-left mark would
// read "vxbidi\u202Eevil is using a lot of CPU" turned around and "vxspin99.6% (3935)": what the
// cards draw and a screen reader speaks holds the names cleaned and isolated.
TEST_F(DiagnosisScreens, NamesFromOutsideAreCleanedAndIsolatedInWhatIsDrawnAndSpoken) {
    DiagnosisRig rig;
    for (int step = 0; step < 3; ++step) {
        rig.scan({appOf("process:vxbidi", "vxbidi\u202Eevil", {process(3935, "vxspin\u200F", 99.6, 300 * MiB)})});
        rig.hub.clock->advance(60);
    }
    rig.reading(calmReading());
    DiagnosisScreen screen(rig.context());
    screen.resize(1100, 900);
    screen.show();
    // `checked` is empty until a report has arrived, so waiting for it to hold a value guarantees
    // that the cards below come from a real report.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return screen.header()->view().checked.has_value(); }));

    const QString app = QStringLiteral("\u2068vxbidi\uFFFDevil\u2069");
    const auto tree = accessibleTree(&screen);
    const AccessibleNode* card = findAccessible(tree, QAccessible::ListItem, app + QStringLiteral(" is using a lot of CPU"));
    ASSERT_NE(card, nullptr);
    QStringList spoken;
    for (const AccessibleNode& node : descendants(*card)) spoken << node.name;
    EXPECT_TRUE(spoken.contains(app + QStringLiteral(", 1 process"))) << spoken.join(u'|').toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("\u2068vxspin\uFFFD\u2069 (3935) 99.6%"))) << spoken.join(u'|').toStdString();
    // Beyond the one card, the sweep covers the name, value and description of every node on the
    // screen. A single raw mark in any of them fails the test, wherever the name was put in.
    for (const AccessibleNode& node : tree) {
        for (const QString& text : {node.name, node.value, node.iface->text(QAccessible::Description)}) {
            EXPECT_FALSE(text.contains(QChar(0x202E)) || text.contains(QChar(0x200F))) << text.toStdString();
        }
    }
}

TEST_F(DiagnosisScreens, WithoutAModelTheAskPanelSaysWhyAndOffersNoField) {
    DiagnosisRig rig;
    DiagnosisScreen screen(rig.context());
    screen.show();
    AskPanel* ask = screen.askPanel();
    EXPECT_FALSE(ask->view().available);
    EXPECT_EQ(ask->view().unavailableReason,
              QStringLiteral("On-device answers need a language-model server on this computer."));
    // Asks about visibility within the panel, so the answer does not depend on whether the window
    // itself is on screen.
    EXPECT_FALSE(ask->field()->isVisibleTo(ask));
    const auto tree = accessibleTree(ask);
    EXPECT_TRUE(withRole(tree, QAccessible::EditableText).empty());
    // No button at all in the tree means that the suggested questions are gone too, and not only
    // the field.
    EXPECT_TRUE(withRole(tree, QAccessible::Button).empty());
}

TEST_F(DiagnosisScreens, AQuestionToALoopbackModelServerIsAnsweredThroughItsTools) {
    // The server's handler and the test both use `chats`, possibly from different threads, so each
    // side locks this mutex; `listed` is atomic for the same reason.
    std::mutex mutex;
    std::vector<json> chats;
    std::atomic<bool> listed{true};
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Reply {
        if (r.target == "/v1/models") {
            // With an empty list the server still answers normally but no longer offers the model,
            // which is a different case from a server that is gone.
            return {200, listed ? R"({"object":"list","data":[{"id":"qwen2.5:7b"}]})" : R"({"object":"list","data":[]})"};
        }
        std::lock_guard lock(mutex);
        chats.push_back(json::parse(r.body));
        // The first chat request gets a call for a tool, every later one a final text. One
        // question therefore costs two requests: the question, then the same conversation with the
        // tool's result added. In the reply the arguments are a string holding JSON, not an
        // object, as the chat format has it.
        if (chats.size() == 1) {
            const json call = {{"id", "c1"}, {"type", "function"}, {"function", {{"name", "systemStatus"}, {"arguments", "{}"}}}};
            return {200, json{{"choices", {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}}},
                                             {"finish_reason", "tool_calls"}}}}}
                             .dump()};
        }
        // The tags in the answer are deliberate: they must come out as typed characters, which the
        // checks on the label's text and its plain-text format confirm below.
        return {200, json{{"choices", {{{"message", {{"role", "assistant"}, {"content", "Nothing is slowing it down <b>now</b>."}}},
                                         {"finish_reason", "stop"}}}}}
                         .dump()};
    });
    InMemorySettingsStore settings;
    settings.setValue(AssistantSettingsKeys::assistantServerURL, server.url());
    // Must match the ID in the handler's model list; it is the model's presence there that opens
    // and later closes the panel.
    settings.setValue(AssistantSettingsKeys::assistantModelName, "qwen2.5:7b");
    DiagnosisRig rig(std::shared_ptr<ModelBackend>(makeModelBackend(settings)));
    rig.reading(calmReading());

    DiagnosisScreen screen(rig.context());
    screen.show();
    AskPanel* ask = screen.askPanel();
    // The panel finds the server when it is made.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return ask->view().available; }));
    EXPECT_FALSE(ask->field()->isHidden());

    // Blank questions ask nothing.
    ask->field()->setText(QStringLiteral("  \n "));
    // The text is only spaces and a line feed. Nothing may be sent for it, and the request count
    // of two further down confirms that.
    ask->ask();
    EXPECT_FALSE(ask->askState().asking);

    ask->field()->setText(QStringLiteral("anything"));
    // One click both replaces what was typed and asks, so the text and the asking state are
    // checked without any pumping in between.
    ask->suggestionButtons()[0]->click();
    EXPECT_EQ(ask->field()->text(), QStringLiteral("Why is my computer slow right now?"));
    EXPECT_TRUE(ask->askState().asking);
    EXPECT_FALSE(ask->field()->isEnabled());
    ask->ask();  // ignored while one is being answered
    // The answer takes two round trips over a real socket and a tool call in between, hence a
    // generous limit of its own.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !ask->askState().asking; }, std::chrono::seconds(30)));
    ASSERT_TRUE(ask->view().answer) << ask->view().error.value_or(QString()).toStdString();
    EXPECT_EQ(ask->answerLabel()->text(), QStringLiteral("Nothing is slowing it down <b>now</b>."));
    EXPECT_EQ(ask->answerLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(ask->view().toolsLine, QStringLiteral("Used: System status"));
    EXPECT_TRUE(ask->field()->isEnabled());
    {
        std::lock_guard lock(mutex);
        // Exactly two requests for the one question: had the blank question or the second `ask()`
        // gone out, there would be more.
        ASSERT_EQ(chats.size(), 2u);
        EXPECT_EQ(chats[0]["messages"].back()["content"], "Why is my computer slow right now?");
        // The second request ends in a tool message, which shows that the tool was really run and
        // its result sent back before the final answer.
        EXPECT_EQ(chats[1]["messages"].back()["role"], "tool");
    }

    // The field, the suggestions and the answer are reachable by name.
    const auto tree = accessibleTree(ask);
    EXPECT_EQ(withRole(tree, QAccessible::EditableText).size(), 1u);
    EXPECT_EQ(withRole(tree, QAccessible::EditableText)[0].name, QStringLiteral("Ask about this computer"));
    EXPECT_NE(findAccessible(tree, QAccessible::Button, QStringLiteral("Which app uses the most memory?")), nullptr);
    bool answerFound = false;
    for (const AccessibleNode& n : tree) answerFound |= n.name == QStringLiteral("Nothing is slowing it down <b>now</b>.");
    EXPECT_TRUE(answerFound);

    // The model gone from the server is noticed at a later pass.
    listed = false;
    // Called directly instead of waiting for the panel's own next pass. The new state still
    // arrives later, so the main loop has to be pumped.
    ask->refreshAvailability();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !ask->view().available; }));
    EXPECT_FALSE(ask->field()->isVisibleTo(ask));
}

TEST_F(DiagnosisScreens, AQuestionStillRunningWhenTheScreenGoesIsStoppedAndItsAnswerDropped) {
    // The test keeps its own share of the model so that it can still be asked about the stop after
    // the screen is gone.
    auto model = std::make_shared<HeldModel>();
    DiagnosisRig rig(model);
    rig.reading(calmReading());
    // Held by pointer so that the screen can be destroyed in the middle of a question while the
    // rig lives on.
    auto screen = std::make_unique<DiagnosisScreen>(rig.context());
    screen->show();
    AskPanel* ask = screen->askPanel();
    ask->field()->setText(QStringLiteral("Which app uses the most memory?"));
    ask->ask();
    // Destroying the screen before the question reaches the model would test something else; from
    // here on the model is known to be waiting.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return model->asked() == 1; }));
    EXPECT_TRUE(ask->view().showsProgress);
    EXPECT_FALSE(ask->view().controlsEnabled);

    screen.reset();
    // The model was never released, so it can only get out of its wait by the stop that the
    // destruction asked for.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return model->stopped(); }));
    // The question's thread posts what it got and ends; the posted answer runs and finds the
    // question cancelled, so nothing reaches the gone panel.
    ASSERT_TRUE(pumpMainThreadUntil([] { return threadsNamed("vexlor-ask") == 0; }));
    // The thread's end is not enough: its last posted call may still be queued. Draining runs it
    // here, inside the test, where a touch of the destroyed panel would show up.
    ASSERT_TRUE(drainMainThread());
}

TEST_F(DiagnosisScreens, MeasuringAndMovingTheCachesOfAFixtureHome) {
    DiagnosisRig rig;
    rig.home.write("/home/.npm/_cacache/index-v5/00/ab", std::string(40'000, 'x'));
    rig.home.write("/home/.npm/_cacache/content-v2/sha512/1f", std::string(9'000, 'y'));
    const std::string npm = rig.home.rootPath() + "/home/.npm/_cacache";
    // Taken from the disk and not from the file lengths: two files of 40,000 and 9,000 bytes
    // occupy whatever the file system allocates, which differs between machines.
    const uint64_t allocated = allocatedSize(npm);
    ASSERT_GT(allocated, 0u);

    DiagnosisScreen screen(rig.context());
    screen.resize(1120, 900);
    screen.show();
    CachesPanel* caches = screen.cachesPanel();
    EXPECT_EQ(caches->measureButton()->text(), QStringLiteral("Measure"));
    EXPECT_TRUE(caches->moveButton()->isHidden());
    EXPECT_TRUE(caches->rows().empty()) << "nothing is measured until asked";

    caches->measureButton()->click();
    EXPECT_EQ(caches->measureButton()->text(), QStringLiteral("Measuring…"));
    // Disabled, or held where it has the focus (ControlHold.h).
    EXPECT_FALSE(acts(caches->measureButton()));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !caches->cachesState().measuring; }));
    // Two files in different subfolders count as one cache, so there is one row for the folder
    // above them.
    ASSERT_EQ(caches->rows().size(), 1u);
    const QString size = QString::fromStdString(Formatters::formatStorage(allocated));
    EXPECT_EQ(caches->rows()[0]->view().label, QStringLiteral("npm cache"));
    EXPECT_EQ(caches->rows()[0]->view().size, size);
    EXPECT_EQ(caches->rows()[0]->view().path, QString::fromStdString(npm));
    EXPECT_TRUE(caches->rows()[0]->toolTip().contains(QString::fromStdString(npm)));
    EXPECT_EQ(caches->measureButton()->text(), QStringLiteral("Measure Again"));
    EXPECT_EQ(caches->moveButton()->text(), QStringLiteral("Move %1 to Trash…").arg(size));

    // Each row and button is named.
    const auto tree = accessibleTree(caches);
    EXPECT_NE(findAccessible(tree, QAccessible::ListItem, QStringLiteral("npm cache, ") + size), nullptr);
    EXPECT_NE(findAccessible(tree, QAccessible::Button, QStringLiteral("Measure Again")), nullptr);
    EXPECT_NE(findAccessible(tree, QAccessible::Button, caches->moveButton()->text()), nullptr);

    // The confirmation lists the paths; cancelling changes nothing.
    caches->moveButton()->click();
    ASSERT_NE(caches->confirmation(), nullptr);
    EXPECT_EQ(caches->confirmation()->informativeText(), QString::fromStdString(npm));
    // Cancelling is tested first, on the same rows, so that the real move afterwards also shows
    // that a cancelled question can be asked again.
    buttonWithRole(caches->confirmation(), QMessageBox::RejectRole)->click();
    EXPECT_FALSE(caches->cachesState().moving) << "no move started";
    EXPECT_EQ(caches->rows().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(npm));

    // While the move runs neither button can start another.
    caches->moveButton()->click();
    confirmButton(caches->confirmation())->click();
    EXPECT_TRUE(caches->cachesState().moving);
    EXPECT_FALSE(acts(caches->measureButton()));
    EXPECT_FALSE(acts(caches->moveButton()));
    // Calling the methods directly goes around the disabled buttons, so this checks the guard
    // inside the panel itself and not only what the buttons allow.
    caches->measure();
    caches->moveToTrash();
    EXPECT_FALSE(caches->cachesState().measuring);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !caches->cachesState().moving; }));

    // The message gives the size from before the move. By now the rows are gone, so it cannot be
    // taken from them.
    EXPECT_EQ(caches->view().message,
              QStringLiteral("Moved %1 to the Trash. Empty the Trash to free the space.").arg(size));
    EXPECT_TRUE(caches->rows().empty());
    EXPECT_EQ(caches->measureButton()->text(), QStringLiteral("Measure"));
    // The Trash is the one under the fixture home. It has the freedesktop.org layout: the folder
    // goes into "files" under its last name, "_cacache", with a matching record in "info".
    const std::string trash = rig.home.rootPath() + "/home/.local/share/Trash";
    EXPECT_FALSE(std::filesystem::exists(npm));
    EXPECT_TRUE(std::filesystem::exists(trash + "/files/_cacache/content-v2/sha512/1f"));
    EXPECT_TRUE(std::filesystem::is_regular_file(trash + "/info/_cacache.trashinfo"));

    // A new measurement finds nothing and keeps the message.
    caches->measure();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !caches->cachesState().measuring; }));
    EXPECT_EQ(caches->view().nothingFound, QStringLiteral("No generated caches found."));
    EXPECT_TRUE(caches->moveButton()->isHidden());
    EXPECT_TRUE(caches->view().message);
}

// "Measure" from the keyboard says what it found as it ends, where the user is, once: that there is
// nothing, or each cache with its size. The button keeps the focus through it.
TEST_F(DiagnosisScreens, MeasuringSaysWhatItFound) {
    for (const bool withCache : {false, true}) {
        SCOPED_TRACE(withCache ? "an npm cache" : "nothing");
        DiagnosisRig rig;
        QString found = QStringLiteral("No generated caches found.");
        if (withCache) {
            rig.home.write("/home/.npm/_cacache/index-v5/00/ab", std::string(40'000, 'x'));
            const uint64_t allocated = allocatedSize(rig.home.rootPath() + "/home/.npm/_cacache");
            found = QStringLiteral("npm cache, %1.").arg(QString::fromStdString(Formatters::formatStorage(allocated)));
        }
        DiagnosisScreen screen(rig.context());
        screen.resize(1120, 900);
        // Key presses and focus need an active window, so showing the screen alone would not do
        // here.
        ASSERT_TRUE(activate(screen));
        CachesPanel* caches = screen.cachesPanel();
        caches->measureButton()->setFocus(Qt::TabFocusReason);
        // Listening starts only after the focus has been set, so the announcement of the focus
        // itself is not among what was heard.
        ScreenReaderListening reader;
        pressKey(screen, Qt::Key_Space);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !caches->cachesState().measuring; }));
        // The notice may be posted as the measuring flag falls, so what is still queued has to run
        // before the events are counted.
        ASSERT_TRUE(drainMainThread());
        QStringList notices;
        for (const HeardEvent& e : reader.spoken()) {
            if (e.role == QAccessible::Notification) notices << saidOf(e);
        }
        // Comparing whole lists checks the wording and the number: a notice said twice fails just
        // as a missing one does.
        EXPECT_EQ(notices, QStringList{found}) << describe(reader.spoken());
        EXPECT_EQ(QApplication::focusWidget(), caches->measureButton());
    }
}

TEST_F(DiagnosisScreens, TheBaselinePanelFollowsTheLearntState) {
    DiagnosisRig rig;
    DiagnosisScreen screen(rig.context());
    EXPECT_FALSE(screen.baselinePanel()->view().ready);
    EXPECT_EQ(screen.baselinePanel()->view().note,
              QStringLiteral("Learning: 0 of 30 minute readings. Comparisons start once enough readings exist."));

    OlvaneBaselineState ready;
    ready.sampleCount = 4210;
    ready.cpuMedianPercent = 12.6;
    ready.memoryMedianPercent = 48.2;
    // The state is set before the reading because the store is only asked when a reading comes in;
    // setting it alone would not change the panel.
    rig.baseline->state.set(ready);
    rig.reading(calmReading());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return screen.baselinePanel()->view().ready; }));
    // Percentages are rounded to whole numbers: 12.6 becomes 13% and 48.2 becomes 48%.
    const std::vector<BaselineStat> expected = {
        {"Usual CPU", "13%"}, {"Usual memory", "48%"}, {"Readings", "4210"}};
    EXPECT_EQ(screen.baselinePanel()->view().stats, expected);
    EXPECT_EQ(screen.baselinePanel()->accessibleName(), QStringLiteral("This Computer\u2019s Baseline"));
}

TEST_F(DiagnosisScreens, TheInsightLogListsThirtyNewestFirstAndClearsAfterAConfirmation) {
    DiagnosisRig rig;
    rig.hub.engine->list = loggedInsights(rig.hub.clock->now(), 31);
    std::swap(rig.hub.engine->list[0], rig.hub.engine->list[30]);  // the oldest first in the engine's list
    // The reading is what carries the engine's list into the state; until then the state does not
    // hold the 31 entries.
    rig.reading(calmReading());
    ASSERT_EQ(rig.state->insights().size(), 31u);

    DiagnosisScreen screen(rig.context());
    InsightLog* log = screen.insightLog();
    const auto rows = log->shownRows();
    // One of the 31 has to go, and it must be "Insight 30", the oldest, although it stands first
    // in the engine's list. Taking the first thirty without sorting would keep it.
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.front()->model().title, QStringLiteral("Insight 0"));
    EXPECT_EQ(rows.back()->model().title, QStringLiteral("Insight 29"));
    EXPECT_FALSE(log->clearButton()->isHidden());
    EXPECT_TRUE(log->emptyNote()->isHidden() || !log->emptyNote()->isVisibleTo(log));

    // Cancelling leaves the log; "Clear" empties it and its file.
    log->clearButton()->click();
    ASSERT_NE(log->confirmation(), nullptr);
    EXPECT_EQ(log->confirmation()->text(), QStringLiteral("Clear the insight log?"));
    buttonWithRole(log->confirmation(), QMessageBox::RejectRole)->click();
    EXPECT_EQ(log->shownRows().size(), 30u);
    // The fake engine counts its clears, so this shows that cancelling never reached it, not
    // merely that the rows are still drawn.
    EXPECT_EQ(rig.hub.engine->clears, 0);

    log->clearButton()->click();
    confirmButton(log->confirmation())->click();
    EXPECT_EQ(rig.hub.engine->clears, 1);
    EXPECT_TRUE(rig.state->insights().empty());
    EXPECT_TRUE(log->shownRows().empty());
    EXPECT_TRUE(log->clearButton()->isHidden());
    EXPECT_EQ(log->emptyNote()->textLabel()->text(),
              QStringLiteral("Insights appear here when a threshold in Settings \u2192 Alerts is crossed. The last 100 "
                             "are kept on this computer."));
}

TEST_F(DiagnosisScreens, BesideAnotherVexlorKeepingTheLogClearSaysBeforeAndAfterThatNothingStoredIsErased) {
    // A Vexlor beside the one holding the data folder emptied that one's insight log, a log its
    // user never saw, and said nothing of it. With a symbolic link in the lock file's place,
    // where no other Vexlor ran, it said another one kept the log.
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        StoredDataFolder data(std::make_shared<FakeClock>(), {});
        data.refusing(r, loggedInsights(Date::fromReference(7.0e8), 3));
        // Taken before the application state is built on the folder, so the final comparison
        // covers the start, the clear and the later reading together.
        const auto stored = data.files();
        DiagnosisRig rig(std::make_shared<UnavailableModelBackend>(), &data);
        ASSERT_EQ(rig.state->insights().size(), 3u);
        // The premise of the case: the three insights are shown, yet this instance does not keep
        // the history. Without both, the texts below would not be put to the test.
        ASSERT_FALSE(rig.state->keepsHistory());
        DiagnosisScreen screen(rig.context());
        InsightLog* log = screen.insightLog();
        log->clearButton()->click();
        QMessageBox* question = log->confirmation();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), QStringLiteral("Clear the insight log?"));
        // Why, as the footer says it: what stands at the whole path, or the other Vexlor.
        const std::string why = r.obstacle ? data.folder + "/app.lock " + HeldDataFolder::what(*r.obstacle) : "";
        // There are two wordings. With an obstacle the text opens with the lock file's whole path
        // and what stands there; without one it names another running instance as the keeper.
        EXPECT_EQ(question->informativeText().toStdString(),
                  r.obstacle ? why + ", so this Vexlor keeps no insight log there and nothing stored on this computer "
                                     "is erased: this Vexlor clears only what it shows."
                             : "Another Vexlor keeps the insight log, so nothing stored on this computer is erased: "
                               "this Vexlor clears only what it shows.");
        if (r.obstacle == HeldDataFolder::Obstacle::linkToAFile) {
            writeScreenshots(question, "diagnosis-clear-without-lock");
        }
        confirmButton(question)->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return log->outcome() != nullptr; }));
        EXPECT_EQ(log->outcome()->informativeText().toStdString(),
                  r.obstacle ? "Nothing was erased: " + why +
                                   ", so this Vexlor keeps no insight log there. This Vexlor cleared only what it "
                                   "showed."
                             : std::string(insightLogKeptElsewhereText));
        EXPECT_EQ(log->outcome()->text(), QStringLiteral("Clear"));
        EXPECT_TRUE(rig.state->insights().empty());
        EXPECT_TRUE(log->shownRows().empty());
        // A clear that left the files alone could still be followed by a save at the next reading.
        // The clock goes on a minute and a reading is processed before the files are compared.
        rig.hub.clock->advance(60);
        rig.reading(calmReading());
        ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(data.files(), stored);
    }
}

TEST_F(DiagnosisScreens, AClearJustAfterTheLockFileWentSaysWhatTheFolderWasFoundToBe) {
    // The lock file removed a moment before Clear: the clear was told done while the log stayed on
    // disk until the next reading's check; a link there was blamed on another Vexlor.
    using Move = HeldDataFolder::LockFileMove;
    for (const Move move : HeldDataFolder::lockFileMoves()) {
        SCOPED_TRACE(HeldDataFolder::what(move));
        StoredDataFolder data(std::make_shared<FakeClock>(), {});
        data.keptHere(loggedInsights(Date::fromReference(7.0e8), 3));
        DiagnosisRig rig(std::make_shared<UnavailableModelBackend>(), &data);
        ASSERT_EQ(rig.state->insights().size(), 3u);
        ASSERT_TRUE(rig.state->keepsHistory());
        // The lock file changes after the state has become the keeper and before the question is
        // asked, so the state begins with knowledge that is out of date.
        data.held->move(move);
        // Taken after the move, so the change to the lock file does not count as a difference.
        const auto stored = data.files();
        DiagnosisScreen screen(rig.context());
        InsightLog* log = screen.insightLog();
        log->clearButton()->click();
        QMessageBox* question = log->confirmation();
        ASSERT_NE(question, nullptr);
        // The question carries no warning, because at this point the state still counts as the
        // keeper; the changed lock file only shows in what the clear reports afterwards.
        EXPECT_EQ(question->informativeText(), QString()) << "the keeper's question";
        confirmButton(question)->click();
        EXPECT_TRUE(log->shownRows().empty());
        // Only a link in the lock file's place stops the clear: the files stay as they were and a
        // box says so. After the other moves the stored log becomes an empty list and no box
        // appears.
        if (move == Move::replacedByALink) {
            ASSERT_TRUE(pumpMainThreadUntil([&] { return log->outcome() != nullptr; }));
            EXPECT_EQ(log->outcome()->informativeText().toStdString(),
                      "Nothing was erased: " + data.folder +
                          "/app.lock is a symbolic link, so this Vexlor keeps no insight log there. This Vexlor "
                          "cleared only what it showed.");
            EXPECT_EQ(data.files(), stored);
        } else {
            ASSERT_TRUE(pumpMainThreadUntil([&] { return slurp(data.insightsFile()) == "[]"; }));
            // Waiting for the file is not enough to prove that no box comes, since one could still
            // be queued; draining first makes the null check below meaningful.
            ASSERT_TRUE(drainMainThread());
            EXPECT_EQ(log->outcome(), nullptr);
        }
    }
}

TEST_F(DiagnosisScreens, AClearWhoseWriteFailsSaysSo) {
    // On a read-only or full data folder the clear said nothing, as if done, and the log was back
    // at the next start (or erased later, by the next save, after all).
    StoredDataFolder data(std::make_shared<FakeClock>(), {});
    data.keptHere(loggedInsights(Date::fromReference(7.0e8), 3));
    DiagnosisRig rig(std::make_shared<UnavailableModelBackend>(), &data);
    ASSERT_EQ(rig.state->insights().size(), 3u);
    const auto stored = slurp(data.insightsFile());
    DiagnosisScreen screen(rig.context());
    InsightLog* log = screen.insightLog();
    {
        // The folder is read-only for this block alone. The wait for the outcome has to stay
        // inside it, or the write could be tried on a folder that is writable again.
        ReadOnlyFolder readOnly(data.folder);
        ASSERT_TRUE(readOnly.ok());
        log->clearButton()->click();
        ASSERT_NE(log->confirmation(), nullptr);
        confirmButton(log->confirmation())->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return log->outcome() != nullptr; }));
    }
    EXPECT_EQ(log->outcome()->informativeText(), QStringLiteral("Could not erase the insight log: Permission denied"));
    writeScreenshots(log->outcome(), "diagnosis-clear-failed");
    EXPECT_EQ(slurp(data.insightsFile()), stored);
    // Nothing erased: the log shows what it keeps again.
    EXPECT_EQ(rig.state->insights().size(), 3u);
    // The clear is taken back on screen as well: the three rows return, so that what is shown
    // agrees with the file that is still there.
    EXPECT_EQ(log->shownRows().size(), 3u);
}

// The trash question lists each folder on a line of its own: the line feeds between them are
// the message's own, not outside text.
TEST_F(DiagnosisScreens, TheTrashQuestionListsEachFolderOnALineOfItsOwn) {
    DiagnosisRig rig;
    rig.home.write("/home/.npm/_cacache/index-v5/00/ab", std::string(40'000, 'x'));
    rig.home.write("/home/.cache/pip/http/a", std::string(90'000, 'y'));
    DiagnosisScreen screen(rig.context());
    screen.resize(1120, 900);
    screen.show();
    CachesPanel* caches = screen.cachesPanel();
    caches->measureButton()->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !caches->cachesState().measuring; }));
    ASSERT_EQ(caches->rows().size(), 2u);
    caches->moveButton()->click();
    QMessageBox* question = caches->confirmation();
    ASSERT_NE(question, nullptr);
    // The paths stand in the same order as the rows, with one line feed between them and none at
    // the end.
    EXPECT_EQ(question->informativeText(), caches->rows()[0]->view().path + u'\n' + caches->rows()[1]->view().path);
    writeScreenshots(question, "diagnosis-trash-question");
    buttonWithRole(question, QMessageBox::RejectRole)->click();
}

TEST_F(DiagnosisScreens, TheTabShowsTheScreenInsideTheInspectorHost) {
    DiagnosisRig rig;
    // The screen is made without a parent, so the pointer owns it and deletes it before the rig
    // goes.
    std::unique_ptr<QWidget> shown(makeScreen(HeltorTab::diagnosis, rig.context()));
    ASSERT_NE(qobject_cast<InspectorHost*>(shown.get()), nullptr);
    EXPECT_NE(shown->findChild<DiagnosisScreen*>(), nullptr);
}

// Tab walks Diagnosis as drawn with findings of every severity, a full log, an answer and measured
// caches: each panel in its place, the rows of its lists among them.
TEST_F(DiagnosisScreens, TabWalksTheScreenInDrawnOrder) {
    auto model = std::make_shared<HeldModel>();
    DiagnosisRig rig(model);
    rig.home.write("/home/.npm/_cacache/index-v5/00/ab", std::string(900'000, 'x'));
    rig.hub.engine->list = {
        finding(InsightKind::appCPU, std::nullopt, "node is keeping the CPU busy", "98% of a core on average.",
                rig.hub.clock->now()),
        finding(InsightKind::lowDisk, std::nullopt, "The startup disk is nearly full", "3 GB available.",
                rig.hub.clock->now().addingSeconds(-7200), false),
    };
    rig.reading(calmReading());
    DiagnosisScreen screen(rig.context());
    screen.resize(1120, 900);
    screen.show();
    // The first real report is let in before the made-up one. The other way round it would arrive
    // later and replace the four findings.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isAwaitingReport(); }));
    screen.showReport(everySeverity(rig.hub.clock->now()));
    screen.cachesPanel()->measure();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.cachesPanel()->cachesState().measuring; }));
    screen.askPanel()->field()->setText(QStringLiteral("Which app uses the most memory?"));
    screen.askPanel()->ask();
    // The release waits until the question has reached the model, so the panel goes through asking
    // and answering in the same order as in use.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return model->asked() == 1; }));
    model->release();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.askPanel()->askState().asking; }));
    ASSERT_TRUE(drainMainThread());
    // Comes last, once the cards, log rows, cache row and answer are all in place, since widgets
    // added later would change both the drawn order and the Tab order.
    EXPECT_TRUE(tabFollowsDrawnOrder(screen));
}

TEST_F(DiagnosisScreens, WritesLightAndDarkScreenshots) {
    // Before anything: checks running, no model, learning, not measured, an empty log.
    {
        DiagnosisRig rig;
        DiagnosisScreen screen(rig.context());
        screen.resize(1120, 760);
        screen.show();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isAwaitingReport(); }));
        // The loop has already delivered a real report by now, so the empty one is shown again to
        // draw the screen as it is before any check has finished.
        screen.showReport(QeshHealthReport::empty());
        writeScreenshots(&screen, "diagnosis-first");
    }
    // Findings of every severity, a full log, an answer, a ready baseline, measured caches.
    {
        auto model = std::make_shared<HeldModel>();
        DiagnosisRig rig(model);
        // Three caches of clearly different sizes, so the picture shows several rows and not one.
        rig.home.write("/home/.npm/_cacache/index-v5/00/ab", std::string(900'000, 'x'));
        rig.home.write("/home/.cache/pip/http/a", std::string(2'400'000, 'x'));
        rig.home.write("/home/.cargo/registry/cache/index/b", std::string(5'100'000, 'x'));
        OlvaneBaselineState ready;
        ready.sampleCount = 4210;
        ready.cpuMedianPercent = 12.4;
        ready.memoryMedianPercent = 48.2;
        rig.baseline->state.set(ready);
        rig.hub.engine->list = {
            finding(InsightKind::appCPU, std::nullopt, "node is keeping the CPU busy",
                    "98% of a core on average for 6 minutes.", rig.hub.clock->now()),
            finding(InsightKind::memoryPressure, std::nullopt, "Memory is under pressure",
                    "Pressure rose to 41% while Firefox grew.", rig.hub.clock->now().addingSeconds(-1200), false),
            finding(InsightKind::lowDisk, std::nullopt, "The startup disk is nearly full", "3 GB available.",
                    rig.hub.clock->now().addingSeconds(-7200)),
        };
        rig.reading(calmReading());
        DiagnosisScreen screen(rig.context());
        screen.resize(1120, 1500);
        screen.show();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isAwaitingReport(); }));
        screen.showReport(everySeverity(rig.hub.clock->now()));
        screen.cachesPanel()->measure();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.cachesPanel()->cachesState().measuring; }));
        AskPanel* ask = screen.askPanel();
        ask->field()->setText(QStringLiteral("Which app uses the most memory?"));
        ask->ask();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return model->asked() == 1; }));
        // The model is still held, so the asking state stands still while both pictures are taken.
        // After the release it would be gone.
        writeScreenshots(ask, "diagnosis-ask-asking");
        model->release();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !ask->askState().asking; }));
        writeScreenshots(&screen, "diagnosis-full");
    }
    // Names from outside in the findings: an override, a right-to-left mark, a Hebrew name; the
    // words and figures after each stay in their place.
    {
        DiagnosisRig rig;
        for (int step = 0; step < 3; ++step) {
            // The second name is an ordinary Hebrew one with nothing to clean, so the picture also
            // shows that a genuine right-to-left name keeps its letters and does not pull the
            // figures after it out of place.
            rig.scan({appOf("process:vxbidi", "vxbidi\u202Eevil", {process(3935, "vxspin\u200F", 99.6, 300 * MiB)}),
                      appOf("process:shalom", "\u05E9\u05DC\u05D5\u05DD", {process(4100, "\u05E9\u05DC\u05D5\u05DD", 91.2, 80 * MiB)})});
            rig.hub.clock->advance(60);
        }
        rig.reading(calmReading());
        DiagnosisScreen screen(rig.context());
        screen.resize(1120, 760);
        screen.show();
        // Each of the two busy apps gives one finding, so two cards mean that the report on both
        // names has arrived.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return screen.findings()->cards().size() == 2; }));
        writeScreenshots(screen.findings(), "diagnosis-outside-names");
    }
}
