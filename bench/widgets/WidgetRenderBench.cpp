/*
 * Times the painting of widgets into in-memory images, once from nothing and once over an existing
 * picture with a cache. Both benchmarks take the kind and family from their two arguments, build
 * the fixed sample data before the timed loop, and label the run with the pair. The entry point
 * sets up Qt before handing over to the benchmark library.
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <string>
#include <vector>

#include "HeltorWidgets/Views/WidgetView.h"

using namespace heltor;

namespace {

// Serves both as the entries' date and as the time painted for, so the pictures don't depend on
// the clock.
const Date kNow = Date::fromUnix(1'796'000'000);

WidgetContent content(WidgetKind kind) {
    if (kind == WidgetKind::systemInfo) {
        return SystemInfoEntry{kNow, kNow.addingSeconds(-190'000), "Debian GNU/Linux 12 (bookworm)", "Computer"};
    }
    // Storage and battery share this entry. The figures agree with each other: 570 + 430 GB make
    // the 1000 GB total, 57% used.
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

std::string label(WidgetKind kind, WidgetFamily family) {
    return std::string(describe(kind).argument) + ":" + std::string(familyName(family));
}

// One widget painted alone into a new picture of its size, everything drawn: --render, and a
// window's first paint.
void BM_WidgetRenderCold(benchmark::State& state) {
    const auto kind = static_cast<WidgetKind>(state.range(0));
    const auto family = static_cast<WidgetFamily>(state.range(1));
    const WidgetContent shown = content(kind);
    for (auto _ : state) {
        QImage image = renderWidget(kind, family, shown, WidgetStyle{}, kNow);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(label(kind, family));
}

// A window's repaint: the same picture painted over, its background and ring kept from the
// previous paint.
void BM_WidgetRenderWarm(benchmark::State& state) {
    const auto kind = static_cast<WidgetKind>(state.range(0));
    const auto family = static_cast<WidgetFamily>(state.range(1));
    const WidgetContent shown = content(kind);
    QImage image(widgetSize(family), QImage::Format_ARGB32_Premultiplied);
    // Outlives the iterations: the first one starts with it empty, later ones reuse what it holds.
    WidgetPaintCache cache;
    for (auto _ : state) {
        // Without clearing, translucent pixels would build up over the previous iteration's.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(widgetSize(family))), kind, family, shown, WidgetStyle{}, kNow,
                    &cache);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(label(kind, family));
}
// The product gives 3 × 2 = 6 runs per benchmark; the first list arrives as range(0), the second
// as range(1).
const std::vector<std::vector<int64_t>> kShapes{
    {int(WidgetKind::storage), int(WidgetKind::battery), int(WidgetKind::systemInfo)}, {0, 1}};
BENCHMARK(BM_WidgetRenderCold)->ArgsProduct(kShapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidgetRenderWarm)->ArgsProduct(kShapes)->Unit(benchmark::kMicrosecond);

}  // namespace

// Fonts need a QGuiApplication; the offscreen platform is used unless the caller chose one.
int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QGuiApplication app(argc, argv);
    // Takes the library's own flags out of argv, so whatever is left counts as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
