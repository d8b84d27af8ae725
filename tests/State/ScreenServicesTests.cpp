/*
 * Exercises ScreenServices from a screen's side: a test fills a Parts value with services built on
 * fakes or a temporary folder, moves it in, asks for something and gets the answer in a callback.
 * Those answers arrive while the main thread is pumped, so a pump that waits for a captured local
 * follows the requests. The captures are by reference, so the locals have to outlive the wait.
 * Besides that, the tests compare a telemetry context with the hub's own state and check the
 * openers for the settings and the main window.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "Heltor/Platform/MainThread.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Services/Assistant/ModelBackend.h"
#include "Heltor/Services/Assistant/TelemetryContext.h"
#include "Heltor/Services/Health/QeshDiagnosticsService.h"
#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "HubFakes.h"
#include "support/AppGroups.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A model server that answers at once and counts how often it was asked.
class CountingModel final : public ModelBackend {
public:
    // Unavailable until the first refresh, so an available answer proves that the refresh ran
    // before the availability was read.
    AssistantAvailability availability() const override {
        return refreshes > 0 ? AssistantAvailability::makeAvailable() : AssistantAvailability::makeUnavailable("not yet");
    }
    void refreshAvailability() override { ++refreshes; }
    bool canAsk() const override { return true; }
    std::string respond(const ModelRequest&, std::stop_token) override { return {}; }
    // Atomic because a refresh may run on another thread while the test's thread reads the count.
    std::atomic<int> refreshes{0};
};

// A hub whose state already holds one finished process scan. The state is declared after the
// fixture whose services it uses, so it is destroyed first.
struct ScannedHub {
    HubFixture f;
    std::unique_ptr<AppState> state;

    ScannedHub() {
        hub::FullSnapshot snap;
        snap.timestamp = f.clock->now();
        snap.appGroups = {app("a", "A", 5, 10), app("b", "B", 3, 20)};
        snap.unreadableProcessCount = 4;
        f.processes->setSnapshot(snap);
        state = std::make_unique<AppState>(f.services());
        bool done = false;
        state->refreshProcesses([&] { done = true; });
        // The scan reports its end through a callback. Without this wait the constructor could
        // return with no apps, and the callback would then write to a local that is gone.
        pumpMainThreadUntil([&] { return done; });
    }
};

}  // namespace

TEST(ScreenServices, ReportsAndContextsShareTheHubsTrendsAndApps) {
    ScannedHub hub;
    ASSERT_EQ(hub.state->processes().appGroups().size(), 2u);
    auto clock = std::make_shared<FakeClock>(Date::fromUnix(1'800'000'000));
    ScreenServices::Parts parts;
    parts.diagnostics = std::make_shared<QeshDiagnosticsService>(clock, [] { return DeveloperCacheLocations{"/nonexistent", "", "", ""}; });
    ScreenServices services(std::move(parts));

    QObject screen;
    std::optional<QeshHealthReport> report;
    services.healthReport(&screen, *hub.state, [&](QeshHealthReport r) { report = std::move(r); });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return report.has_value(); }));
    EXPECT_EQ(report->generatedAt, clock->now());
    EXPECT_FALSE(report->statusTitle.empty());

    const TelemetryContext context = ScreenServices::telemetryContext(*hub.state);
    // Equal addresses, not equal values: a copy holding the same trends would fail here.
    EXPECT_EQ(&context.trends(), hub.state->processes().sharedAppTrends().get()) << "shared, not copied";
    EXPECT_EQ(context.apps().size(), 2u);
    EXPECT_EQ(context.unreadableProcesses(), 4);
}

TEST(ScreenServices, BlockingServicesAnswerOnTheMainThread) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::filesystem::path npm = std::filesystem::path(home.path().toStdString()) / ".npm/_cacache";
    std::filesystem::create_directories(npm);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything measures the folder.
    std::ofstream(npm / "blob") << std::string(64 * 1024, 'x');

    ScreenServices::Parts parts;
    const DeveloperCacheLocations where{home.path().toStdString(), "", "", ""};
    parts.diagnostics = std::make_shared<QeshDiagnosticsService>(std::make_shared<FakeClock>(), [where] { return where; });
    ContainerMonitor::Environment none;
    // The one candidate is a path that is never created, so the result is the same whether or not
    // the machine has Docker.
    none.executableCandidates = {{"Docker", (std::filesystem::path(home.path().toStdString()) / "no-docker").string()}};
    parts.containers = std::make_shared<ContainerMonitor>(none);
    // Kept here as well as in the parts, so the counter can still be read after the parts are
    // moved away.
    auto model = std::make_shared<CountingModel>();
    parts.model = model;
    ScreenServices services(std::move(parts));
    EXPECT_EQ(services.model(), model);

    QObject screen;
    std::optional<DeveloperCacheReport> caches;
    std::optional<ContainerSnapshot> containers;
    std::optional<AssistantAvailability> availability;
    // Each callback ANDs its own check in, so a single answer on another thread leaves this false
    // for good.
    bool onMain = true;
    services.measureDeveloperCaches(&screen, [&](DeveloperCacheReport r) {
        onMain = onMain && MainThread::isMainThread();
        caches = std::move(r);
    });
    services.listContainers(&screen, [&](ContainerSnapshot s) {
        onMain = onMain && MainThread::isMainThread();
        containers = std::move(s);
    });
    services.refreshModelAvailability(&screen, [&](AssistantAvailability a) {
        onMain = onMain && MainThread::isMainThread();
        availability = std::move(a);
    });
    // The three answers may come in any order, so the wait ends only when all of them are there.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return caches && containers && availability; }));
    EXPECT_TRUE(onMain);
    ASSERT_EQ(caches->entries.size(), 1u);
    EXPECT_EQ(caches->entries[0].label, "npm cache");
    EXPECT_GT(caches->total(), 0u);
    EXPECT_FALSE(containers->isAvailable());
    EXPECT_EQ(containers->detail, platformText(kContainerInstallHint));
    EXPECT_TRUE(availability->isAvailable());
    EXPECT_EQ(model->refreshes, 1);

    // Moving them: the entry ends in the Trash and the freed bytes come back.
    std::optional<DeveloperCacheTrashResult> moved;
    services.trashDeveloperCaches(&screen, caches->entries, [&](DeveloperCacheTrashResult r) { moved = std::move(r); });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return moved.has_value(); }));
    EXPECT_EQ(moved->freed, caches->total());
    EXPECT_TRUE(moved->failures.empty());
    EXPECT_FALSE(std::filesystem::exists(npm));

    // A refresh nobody waits for still refreshes.
    services.refreshModelAvailability(nullptr, {});
    // With no owner and no callback, the counter going from 1 to 2 is the only sign that the
    // refresh ran.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return model->refreshes == 2; }));
}

TEST(ScreenServices, TheShellsOpenersAreOptional) {
    ScreenServices services;
    services.openSettings();  // nothing installed: nothing happens
    services.showMainWindow(HeltorTab::cpu);
    int settings = 0;
    std::optional<HeltorTab> shown;
    services.setSettingsOpener([&] { ++settings; });
    services.setWindowOpener([&](std::optional<HeltorTab> tab) { shown = tab; });
    services.openSettings();
    services.showMainWindow(HeltorTab::cpu);
    // One, not two: the call made before the opener was installed is dropped, not kept and
    // replayed.
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(shown, std::optional<HeltorTab>(HeltorTab::cpu));
    // Services built without parts still hold a model object, which reports itself as unavailable.
    EXPECT_FALSE(services.model()->availability().isAvailable());
}
