#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <memory>

#include "Heltor/State/AppState.h"
#include "Heltor/Views/Settings/SettingsWindow.h"

using namespace heltor;

namespace {

// Notes the first paint a window receives.
class FirstPaint final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Opening the Settings window: its seven panes made and laid out, shown, up to its first paint.
// The hub reads nothing of this machine: an empty tree for the power source, no bus.
void BM_SettingsWindowOpenToFirstPaint(benchmark::State& state) {
    QTemporaryDir dir;
    AppStateServices services;
    services.power.root = std::make_shared<SysRoot>(dir.path().toStdString());
    services.power.busAddress = std::string();
    services.sleepBusAddress = std::string();
    AppState hub(std::move(services));
    SettingsEnvironment environment;
    environment.loginItem = {dir.path().toStdString() + "/config", dir.path().toStdString() + "/bin/Vexlor",
                             {"--launched-at-login"}};
    environment.launcher = dir.path().toStdString() + "/bin/Vexlor";
    environment.privacy.publicIPURL = "https://api.ipify.org/";
    environment.privacy.dataFolder = dir.path().toStdString() + "/data/Vexlor";
    environment.shortVersion = "0.1.0";
    environment.buildNumber = "bench";
    for (auto _ : state) {
        FirstPaint paint;
        SettingsWindow* window = SettingsWindow::open(hub, environment);
        window->installEventFilter(&paint);
        while (!paint.painted) QApplication::processEvents();
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsWindowOpenToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
