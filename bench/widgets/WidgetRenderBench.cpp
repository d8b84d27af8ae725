#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "HeltorWidgets/Views/WidgetView.h"

using namespace heltor;

namespace {

const Date kNow = Date::fromUnix(1'796'000'000);

WidgetContent content(WidgetKind kind) {
    if (kind == WidgetKind::systemInfo) {
        return SystemInfoEntry{kNow, kNow.addingSeconds(-190'000), "Debian GNU/Linux 12 (bookworm)", "Computer"};
    }
    SystemMetrics m = SystemMetrics::empty();
    m.disk.totalSpace = 1'000'000'000'000;
    m.disk.usedSpace = 570'000'000'000;
    m.disk.freeSpace = 430'000'000'000;
    BatteryMetrics b;
    b.percentage = 57;
    b.isCharging = true;
    b.isPluggedIn = true;
    b.timeRemaining = 3000;
    b.cycleCount = 120;
    b.maxCapacity = 4500;
    b.designCapacity = 5000;
    m.battery = b;
    return HeltorEntry{kNow, m};
}

// One widget painted into a picture of its size, as --render and every repaint of a window do.
void BM_WidgetRender(benchmark::State& state) {
    const auto kind = static_cast<WidgetKind>(state.range(0));
    const auto family = static_cast<WidgetFamily>(state.range(1));
    const WidgetContent shown = content(kind);
    for (auto _ : state) {
        QImage image = renderWidget(kind, family, shown, WidgetStyle{}, kNow);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::string(describe(kind).argument) + ":" + std::string(familyName(family)));
}
BENCHMARK(BM_WidgetRender)
    ->ArgsProduct({{int(WidgetKind::storage), int(WidgetKind::battery), int(WidgetKind::systemInfo)}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Fonts need a QGuiApplication; the offscreen platform is used unless the caller chose one.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
