#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Design/Motion.h"

using namespace heltor;

namespace {

// 500 processes in 120 apps, as a scan of a busy desktop finds them.
class FixedScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        hub::FullSnapshot s;
        s.timestamp = Date::fromUnix(1'700'000'000);
        int pid = 1000;
        for (int a = 0; a < 120; ++a) {
            AppGroup g;
            g.id = "app." + std::to_string(a);
            g.name = "App " + std::to_string(a);
            g.kind = a == 0 ? AppGroupKind::system : AppGroupKind::app;
            const int count = a == 0 ? 24 : 4;
            for (int i = 0; i < count; ++i) {
                ProcessUsageItem p;
                p.id = pid++;
                p.name = g.name;
                p.cpuPercent = 0.1 * (i + 1);
                p.memoryBytes = 50ull << 20;
                g.processes.push_back(p);
            }
            g.processCount = static_cast<int64_t>(g.processes.size());
            s.appGroups.push_back(std::move(g));
        }
        s.totalProcessCount = pid - 1000;
        return s;
    }
};

// A tab change in a window of 1120 × 780 until its first paint: the hub selects, the old screen
// goes, the new one is made and laid out, and the window is painted into its backing store. The
// argument is 1 with motion (the old screen's picture is taken for the cross-fade), 0 without.
void BM_TabChangeToFirstPaint(benchmark::State& st) {
    Motion::setReduced(st.range(0) == 0);
    AppStateServices services;
    services.settings = std::make_shared<InMemorySettingsStore>();
    services.processes = std::make_shared<FixedScanner>();
    services.sleepBusAddress = std::string();
    AppState state(services);
    bool scanned = false;
    state.refreshProcesses([&] { scanned = true; });
    while (!scanned) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ScreenServices screens;
    ScreenContext context{state, screens};
    MainWindowView view(context);
    view.resize(1120, 780);
    view.show();
    QCoreApplication::processEvents();
    const std::vector<HeltorTab> tabs{HeltorTab::cpu, HeltorTab::memory, HeltorTab::developer, HeltorTab::overview,
                                      HeltorTab::sound};
    size_t next = 0;
    for (auto _ : st) {
        view.select(tabs[next++ % tabs.size()]);
        view.repaint();
        st.PauseTiming();
        // What the event loop does after the frame: the old screen is deleted, animations end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QWidget* fade = view.crossFade()) delete fade;
        st.ResumeTiming();
    }
    Motion::setReduced(false);
}
BENCHMARK(BM_TabChangeToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
