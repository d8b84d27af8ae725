#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/MetricCardView.h"
#include "Heltor/Views/Popover/SparklineView.h"

using namespace heltor;

namespace {

std::vector<ChartPoint> wave(int count, double phase) {
    std::vector<ChartPoint> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({Date::fromReference(7.0e8 + i * 2.0), 50 + 40 * std::sin(i / 7.0 + phase) + 8 * std::sin(i * 1.3)});
    }
    return out;
}

MetricHistory history(int count) {
    MetricHistory h(count);
    for (int i = 0; i < count; ++i) h.append(0.5 + 0.4 * std::sin(i / 5.0), Date::fromReference(7.0e8 + i * 2.0));
    return h;
}

QString percent(double v) { return QString::number(std::lround(v)) + u'%'; }

// One full paint of a chart of 300-point series (area, line, axes) into a 600 × 160 image; the
// argument is the number of series.
void BM_TimeSeriesChartPaint300(benchmark::State& state) {
    std::vector<ChartSeries> series{ChartSeries("CPU", QColor(84, 148, 255), wave(300, 0))};
    if (state.range(0) > 1) series.emplace_back("GPU", QColor(237, 107, 143), wave(300, 2));
    TimeSeriesChart chart(std::move(series), std::nullopt, 160, true, percent);
    chart.resize(600, 160);
    QImage image(600, 160, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        chart.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_TimeSeriesChartPaint300)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A plain-values sparkline of 60 values into a 120 × 28 image.
void BM_SparklinePaint(benchmark::State& state) {
    std::vector<double> values;
    for (int i = 0; i < 60; ++i) values.push_back(5 + 4 * std::sin(i / 4.0));
    QImage image(120, 28, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        Sparkline::paint(p, values, QColor(69, 194, 158), std::nullopt, 120, 28, QColor(0, 0, 0, 18));
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_SparklinePaint)->Unit(benchmark::kMicrosecond);

// A metric card's smooth sparkline of a 60-sample history into a 300 × 28 image.
void BM_SparklineViewPaint(benchmark::State& state) {
    SparklineView view(history(60), QColor(84, 148, 255));
    view.resize(300, 28);
    QImage image(300, 28, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_SparklineViewPaint)->Unit(benchmark::kMicrosecond);

// Every symbol once, in the square a 22-point icon tile gives it, at 1× (argument 1) or 2× (2):
// what a screen full of tiles costs.
void paintSymbolSet(QImage& image, const QColor& color) {
    QPainter p(&image);
    const double side = Symbols::boxForTile(22);
    int i = 0;
    for (auto name : Symbols::names()) {
        Symbols::paint(p, name, QRectF((i % 12) * 24.3, (i / 12) * 24.3, side, side), color);
        ++i;
    }
}

QImage symbolCanvas(int scale) {
    QImage image(QSize(300, 250) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// From the cache, as every repaint after the first draws them.
void BM_SymbolSetDrawn(benchmark::State& state) {
    QImage image = symbolCanvas(static_cast<int>(state.range(0)));
    paintSymbolSet(image, QColor(84, 148, 255));
    for (auto _ : state) {
        paintSymbolSet(image, QColor(84, 148, 255));
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["symbols"] = double(Symbols::names().size());
}
BENCHMARK(BM_SymbolSetDrawn)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// In a colour not drawn before (an appearance change): the fitted drawings are kept, the images
// are made anew.
void BM_SymbolSetRecoloured(benchmark::State& state) {
    QImage image = symbolCanvas(static_cast<int>(state.range(0)));
    paintSymbolSet(image, Qt::black);
    static int shade = 0;  // never the same colour twice, across repetitions too
    for (auto _ : state) {
        paintSymbolSet(image, QColor::fromRgb(shade % 256, (shade / 256) % 256, (shade / 65536) % 256));
        ++shade;
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_SymbolSetRecoloured)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The very first time: each file parsed, fitted to the pixel grid and drawn.
void BM_SymbolSetFirstDraw(benchmark::State& state) {
    QImage image = symbolCanvas(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Symbols::dropCaches();
        paintSymbolSet(image, QColor(84, 148, 255));
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_SymbolSetFirstDraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);


class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A panel of eight metric cards on screen; each round one card gets a new value. Counts the
// paints of the changed card and of the seven others (which should stay at zero).
void BM_MetricCardPanelUpdate(benchmark::State& state) {
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    std::vector<MetricCardView*> cards;
    std::vector<std::unique_ptr<PaintCounter>> counters;
    const MetricHistory h = history(60);
    for (int i = 0; i < 8; ++i) {
        auto* card = new MetricCardView(MetricType::cpu, "cpu.fill", QStringLiteral("CPU"), QStringLiteral("0%"),
                                        QColor(84, 148, 255), h);
        layout->addWidget(card);
        cards.push_back(card);
        counters.push_back(std::make_unique<PaintCounter>());
        card->installEventFilter(counters.back().get());
        for (QWidget* child : card->findChildren<QWidget*>()) child->installEventFilter(counters.back().get());
    }
    panel.resize(320, 8 * 90);
    panel.show();
    QApplication::processEvents();
    for (auto& c : counters) c->count = 0;
    long changedPaints = 0;
    long otherPaints = 0;
    long round = 0;
    for (auto _ : state) {
        const size_t target = static_cast<size_t>(round % 8);
        cards[target]->setValue(QString::number(round) + u'%');
        for (size_t i = 0; i < cards.size(); ++i) cards[i]->setHistory(h);  // unchanged for all
        QApplication::processEvents();
        for (size_t i = 0; i < counters.size(); ++i) {
            (i == target ? changedPaints : otherPaints) += counters[i]->count;
            counters[i]->count = 0;
        }
        ++round;
    }
    state.counters["changed_card_paints"] = benchmark::Counter(double(changedPaints), benchmark::Counter::kAvgIterations);
    state.counters["other_card_paints"] = benchmark::Counter(double(otherPaints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MetricCardPanelUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
