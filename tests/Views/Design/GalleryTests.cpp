#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>
#include <string>

#include "Heltor/Views/Components/AppIconView.h"
#include "Heltor/Views/Components/ToolbarSearchField.h"
#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/MetricCardView.h"
#include "Heltor/Views/Popover/SparklineView.h"
#include "Shared/HeltorTab.h"

using namespace heltor;

namespace {

QColor tint(HeltorTab tab) {
    const auto c = tab.tintColor();
    return QColor::fromRgbF(c.red, c.green, c.blue);
}

std::vector<ChartPoint> wave(double phase, double scale, int count, double step) {
    std::vector<ChartPoint> out;
    for (int i = 0; i < count; ++i) {
        const double v = scale * (0.45 + 0.3 * std::sin(i / 9.0 + phase) + 0.15 * std::sin(i / 2.3 + phase * 2));
        out.push_back({Date::fromReference(7.0e8 + i * step), v});
    }
    return out;
}

MetricHistory history(double phase, double peak = 1.0) {
    MetricHistory h(60);
    for (int i = 0; i < 60; ++i) {
        h.append(std::min(peak, 0.5 + 0.35 * std::sin(i / 6.0 + phase)), Date::fromReference(7.0e8 + i * 2));
    }
    return h;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* child : widgets) l->addWidget(child, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* child : widgets) l->addWidget(child);
    l->addStretch(1);
    return w;
}

QWidget* fixedWidth(QWidget* w, int width) {
    w->setFixedWidth(width);
    return w;
}

struct Gallery {
    QWidget root;
    TimeSeriesChart* hoverChart = nullptr;
};

void build(Gallery& g) {
    const auto percent = [](double v) { return QString::number(std::lround(v)) + QStringLiteral("%"); };
    auto* grid = new QGridLayout(&g.root);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);

    // Left column: building blocks.
    auto* meter = new Meter(0.62, tint(HeltorTab::cpu), 6);
    auto* blocks = new Panel(column({
        new PanelTitle(QStringLiteral("Processor"), "cpu", tint(HeltorTab::cpu), new LegendDot(Qt::gray, "Load", "2.4")),
        new BigValue(QStringLiteral("62"), QStringLiteral("%"), 34, tint(HeltorTab::cpu)),
        meter,
        row({new LegendDot(tint(HeltorTab::cpu), QStringLiteral("User"), QStringLiteral("41%")),
             new LegendDot(tint(HeltorTab::gpu), QStringLiteral("System"), QStringLiteral("21%")),
             new LegendDot(Qt::gray, QStringLiteral("Idle"))}),
        new UnavailableNote(QStringLiteral("Fan speed is not reported by this machine. Temperatures come from the "
                                           "thermal zones the kernel exposes.")),
    }));
    std::vector<QWidget*> tiles;
    for (HeltorTab tab : HeltorTab::allCases()) tiles.push_back(new IconTile(tab.sfSymbol(), tint(tab), 28));
    auto* tileRow = new QWidget;
    auto* tileLayout = new QHBoxLayout(tileRow);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* t : tiles) tileLayout->addWidget(t);
    tileLayout->addStretch(1);

    auto* stats = new QWidget;
    auto* statGrid = new QGridLayout(stats);
    statGrid->setContentsMargins(0, 0, 0, 0);
    statGrid->setSpacing(10);
    statGrid->addWidget(new StatTile(QStringLiteral("CPU"), "cpu", tint(HeltorTab::cpu), QStringLiteral("42"),
                                     QStringLiteral("%"), QStringLiteral("8 cores"), 0.42, [] {}), 0, 0);
    statGrid->addWidget(new StatTile(QStringLiteral("Memory"), "memorychip", tint(HeltorTab::memory),
                                     QStringLiteral("11.2"), QStringLiteral("GB"),
                                     QStringLiteral("of 16 GB, pressure nominal and steady for the last hour"), 0.7),
                        0, 1);
    statGrid->addWidget(new StatTile(QStringLiteral("Disk"), "internaldrive", tint(HeltorTab::disk),
                                     QStringLiteral("1234567.89"), QStringLiteral("GB free"), QString()),
                        0, 2);

    auto* gauges = row({new GaugeView(0, 6, 56, Theme::good()), new GaugeView(0.5, 6, 56, Theme::caution()),
                        new GaugeView(1.2, 6, 56, Theme::critical()),
                        fixedWidth(column({new UsageBarView(0, tint(HeltorTab::disk)),
                                           new UsageBarView(0.5, tint(HeltorTab::disk)),
                                           new UsageBarView(1.3, tint(HeltorTab::disk), 8)},
                                          10),
                                   200)});

    auto* left = column({new SectionHeading(QStringLiteral("Building blocks"), new LegendDot(Theme::brand(), "Vexlor")),
                         blocks, tileRow, stats, gauges,
                         new Panel(new EmptyState("terminal", QStringLiteral("No development servers"),
                                                  QStringLiteral("Servers appear here when a process of a known runtime "
                                                                 "listens on a TCP port inside a project folder.")))},
                        14);
    grid->addWidget(fixedWidth(left, 520), 0, 0, Qt::AlignTop);

    // Right column: charts, popover pieces and components.
    g.hoverChart = new TimeSeriesChart(
        {ChartSeries(QStringLiteral("CPU"), tint(HeltorTab::cpu), wave(0, 100, 150, 2)),
         ChartSeries(QStringLiteral("GPU"), tint(HeltorTab::gpu), wave(1.7, 60, 150, 2))},
        std::nullopt, 150, true, percent);
    g.hoverChart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* dayChart = new TimeSeriesChart({ChartSeries(QStringLiteral("Memory"), tint(HeltorTab::memory),
                                                      wave(0.4, 12.0 * 1073741824.0, 120, 1800))},
                                         TimeSeriesChart::niceBytesCeiling(12.0 * 1073741824.0 * 0.9), 110, true,
                                         [](double v) { return QString::number(v / 1073741824.0, 'f', 0) + " GB"; });
    dayChart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* noAxis = new TimeSeriesChart({ChartSeries(QStringLiteral("Down"), tint(HeltorTab::network), wave(2, 5, 40, 30))},
                                       std::nullopt, 70, false, percent);
    auto* collecting = new TimeSeriesChart({ChartSeries(QStringLiteral("CPU"), Qt::blue, wave(0, 1, 1, 2))},
                                           std::nullopt, 50, true, percent);
    auto* charts = new Panel(column({new PanelTitle(QStringLiteral("History"), "clock.arrow.circlepath",
                                                    tint(HeltorTab::history)),
                                     new QWidget, g.hoverChart, dayChart, noAxis, collecting},
                                    10));
    charts->content()->layout()->itemAt(1)->widget()->setFixedHeight(70);  // room for the readout

    MetricHistory spike(8);
    for (double v : {0.2, 0.5, 0.9, 1.3, 0.8, 0.4, 0.6, 0.3}) spike.append(v, Date::fromReference(7.0e8 + spike.count()));
    auto* sparklines = row({fixedWidth(new SparklineView(spike, tint(HeltorTab::battery)), 140), fixedWidth(new Sparkline({1, 3, 2, 5, 4, 6, 3, 7, 8, 6}, tint(HeltorTab::network),
                                                     std::nullopt),
                                       120),
                            fixedWidth(new Sparkline({0, 0, 0}, tint(HeltorTab::cpu), std::nullopt), 80),
                            fixedWidth(new Sparkline({5}, tint(HeltorTab::cpu), std::nullopt), 80)});
    sparklines->setFixedHeight(32);

    // The quick panel's pieces under a panel root with its style.
    auto* popover = new QWidget;
    auto* popoverLayout = new QVBoxLayout(popover);
    popoverLayout->setSpacing(10);
    popoverLayout->addWidget(new MetricCardView(MetricType::cpu, "cpu.fill", QStringLiteral("CPU"),
                                                QStringLiteral("37%"), tint(HeltorTab::cpu), history(0),
                                                new UsageBarView(0.37, tint(HeltorTab::cpu))));
    popoverLayout->addWidget(new MetricCardView(MetricType::memory, "memorychip.fill", QStringLiteral("Memory"),
                                                QStringLiteral("11.2 GB"), tint(HeltorTab::memory), history(2, 1.3)));
    auto* glassRow = row({});
    for (GlassVariant v : GlassVariant::allCases()) {
        auto* label = new TextLabel(QStringLiteral("Glass %1").arg(QLatin1String(v.label().data(), 1)));
        adaptiveSecondary(label);
        auto* card = new GlassMorphicCard(label);
        card->setProperty("variant", QVariant::fromValue<qlonglong>(v.rawValue()));
        static_cast<QHBoxLayout*>(glassRow->layout())->insertWidget(static_cast<int>(GlassVariant::Case(v)), card);
    }
    popoverLayout->addWidget(glassRow);
    PanelStyle style;
    style.glassOpacity = 0.2;
    style.textScale = 1.1;
    style.textColorBrightness = 0.8;
    style.textColorIsDark = Theme::appearanceOf(&g.root) == Appearance::light;
    PanelStyle::set(popover, style);

    auto* search = new ToolbarSearchField;
    search->setFixedWidth(150);
    auto* searchWithText = new ToolbarSearchField;
    searchWithText->setFixedWidth(150);
    searchWithText->setText(QStringLiteral("python"));
    auto* components = row({new AppIconView(AppIconQuery{QStringLiteral("macOS"), std::nullopt, true, std::nullopt}, 30),
                            new AppIconView(std::nullopt, 30), new AppIconView(std::nullopt, 16), search,
                            searchWithText, new VexlorMark(16), new VexlorMark(32), new VexlorMark(64)});

    std::vector<QWidget*> symbols;
    auto* symbolRow = new QWidget;
    auto* symbolLayout = new QHBoxLayout(symbolRow);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->setSpacing(6);
    for (auto name : Symbols::names()) symbolLayout->addWidget(new SymbolView(name, 15, Hierarchy::primary));
    symbolLayout->addStretch(1);

    auto* right = column({charts, sparklines, popover, components, symbolRow}, 14);
    grid->addWidget(fixedWidth(right, 560), 0, 1, Qt::AlignTop);
}

QString render(Appearance appearance) {
    Gallery g;
    g.root.setPalette(Theme::palette(appearance));
    g.root.setAutoFillBackground(true);
    build(g);
    // The quick panel's glass cards are drawn per variant through their own panel roots.
    for (auto* card : g.root.findChildren<GlassMorphicCard*>()) {
        const QVariant v = card->property("variant");
        if (!v.isValid()) continue;
        PanelStyle s = PanelStyle::of(card);
        s.glassVariant = *GlassVariant::fromRawValue(v.toLongLong());
        PanelStyle::set(card, s);
    }
    g.root.show();
    QApplication::processEvents();
    const QRectF plot = g.hoverChart->plotRect();
    const QPointF at(plot.left() + plot.width() * 0.62, plot.center().y());
    QMouseEvent move(QEvent::MouseMove, at, g.hoverChart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(g.hoverChart, &move);
    QApplication::processEvents();
    const QString name = appearance == Appearance::dark ? QStringLiteral("design-dark.png") : QStringLiteral("design-light.png");
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    const QString path = QStringLiteral(VEXLOR_SCREENSHOTS) + u'/' + name;
    g.root.grab().save(path);
    return path;
}

}  // namespace

TEST(Gallery, WritesLightAndDarkScreenshots) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString path = render(appearance);
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_GT(image.width(), 1000);
        EXPECT_GT(image.height(), 600);
        // The window colour of the appearance fills the corner.
        const QColor corner = image.pixelColor(2, 2);
        const QColor window = Theme::color(Theme::Role::window, appearance);
        EXPECT_NEAR(corner.redF(), window.redF(), 0.01) << path.toStdString();
    }
}

namespace {

// Every symbol on icon tiles of 20 and 22 points (the sizes panel titles and stat tiles use), and
// beside 13-point text, at 1× and 2×.
QWidget* symbolSheet() {
    auto* sheet = new QWidget;
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    const auto tabs = HeltorTab::allCases();
    constexpr int kColumns = 4;
    int i = 0;
    for (auto name : Symbols::names()) {
        const QColor tileTint = tint(tabs[static_cast<size_t>(i) % tabs.size()]);
        auto* label = new TextLabel(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        label->setFont(systemFont(9.5));
        label->setInk(Hierarchy::secondary);
        grid->addWidget(row({new IconTile(name, tileTint, 20), new IconTile(name, tileTint, 22),
                             new SymbolView(name, 13, Hierarchy::primary), fixedWidth(label, 190)},
                            6),
                        i / kColumns, i % kColumns);
        ++i;
    }
    return sheet;
}

QImage renderAt(QWidget& widget, double scale) {
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

}  // namespace

TEST(Gallery, EverySymbolAtOneAndTwoTimes) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget root;
        root.setPalette(Theme::palette(appearance));
        root.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(symbolSheet());
        root.adjustSize();
        root.show();
        QApplication::processEvents();
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (double scale : {1.0, 2.0}) {
            const QImage image = renderAt(root, scale);
            const QString path = QStringLiteral(VEXLOR_SCREENSHOTS "/design-symbols-") + suffix +
                                 (scale > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            ASSERT_TRUE(image.save(path)) << path.toStdString();
            EXPECT_EQ(image.width(), static_cast<int>(root.width() * scale));
        }
    }
}
