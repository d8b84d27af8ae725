#include "Heltor/State/ApplicationServices.h"

#include <memory>

#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Assistant/ModelBackendFactory.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "Heltor/Services/Health/QeshDiagnosticsService.h"
#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "Heltor/State/InsightSources.h"
#include "Heltor/State/PortScannerSource.h"
#include "Heltor/State/ProcessMonitorSource.h"
#include "Heltor/State/StoreSources.h"
#include "Heltor/State/SystemMonitorSource.h"

namespace heltor {

ApplicationServices makeApplicationServices(std::shared_ptr<DataFolderHold> dataFolder) {
    ApplicationServices services;
    AppStateServices& hub = services.hub;
    hub.dataFolder = dataFolder;

    // One store for the hub and the monitor, so the daily byte counters sit beside the settings
    // and every write goes through one lock.
    auto settings = std::make_shared<QSettingsStore>();
    hub.settings = settings;
    hub.clock = SystemClock::shared();

    PlatformContext platform;
    platform.settings = settings;
    platform.clock = hub.clock;
    platform.dataFolder = dataFolder;
    const auto monitor = SystemMonitor::create(platform);
    hub.monitor = std::make_shared<SystemMonitorSource>(monitor);
    hub.processes = std::make_shared<ProcessMonitorSource>(std::make_shared<ProcessMonitor>());
    // The history keeps out its other writers with a lock of its own. The baseline and the insight
    // log have none: only an application writes them, and the data folder's lock keeps every other
    // one out while it is held. Each asks the hold as it writes, and removes what saves of theirs
    // left behind when it holds the folder.
    hub.history = std::make_shared<HistoryStoreSource>(std::make_shared<HistoricalMetricHistoryStore>(
        HistoricalMetricHistoryStore::applicationSupportFolder(), SystemClock::shared(),
        HistoricalMetricHistoryStore::defaultLockPatience, dataFolder));
    const auto baseline = std::make_shared<BaselineStoreSource>(std::make_shared<OlvaneBaselineStore>(
        OlvaneBaselineStore::applicationSupportFolder(), SystemClock::shared(), dataFolder));
    hub.baseline = baseline;
    // One port manager: the hub's scans, the screens' stops and "Open" share its holder cache.
    const auto ports = std::make_shared<PortManager>();
    hub.ports = std::make_shared<PortScannerSource>(ports);
    hub.trends = std::make_shared<AppTrendSource>();
    InsightEngine::Options insightOptions;
    insightOptions.dataFolder = dataFolder;
    auto insights = std::make_shared<InsightEngineSource>(std::move(insightOptions));
    hub.insights = insights;
    hub.notifications = std::make_shared<DesktopNotificationPermission>();
    services.connectNotificationClicks = [insights](QObject* context, std::function<void()> handler) {
        QObject::connect(&insights->engine(), &InsightEngine::notificationActivated, context,
                         [handler = std::move(handler)](const QString&) { handler(); });
    };
    // A changed insight list waits up to 30 s for its write, today's byte counts up to five
    // minutes, the baseline's samples up to ten, the settings half a second: at quit they go at
    // once (the byte counts into the settings first). The insight log, the baseline and the byte
    // counts are the data folder keeper's: each write asks the hold as it writes, so while
    // another application holds the folder none is saved, also not when the stores go.
    services.flushAtQuit = [insights, monitor, baseline, settings] {
        insights->engine().flush();
        monitor->flush();
        baseline->flush();
        settings->flush();
    };
    ScreenServices::Parts screens;
    screens.containers = std::make_shared<ContainerMonitor>();
    screens.diagnostics = std::make_shared<QeshDiagnosticsService>();
    screens.ports = ports;
    screens.model = makeModelBackend(*settings);
    screens.clock = hub.clock;
    services.screens = std::make_shared<ScreenServices>(std::move(screens));
    // The rest keep their defaults: the power source and sleep from the system bus, the shared
    // metrics file through DataSharingManager, and Qt's timers.
    return services;
}

}  // namespace heltor
