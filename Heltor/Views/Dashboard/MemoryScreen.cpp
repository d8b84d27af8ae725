#include "Heltor/Views/Dashboard/MemoryScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/App/State/AppState.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

constexpr double kSegmentGap = 2;
constexpr double kBarHeight = 8;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// The system's plain gray, the same in both appearances.
QColor gray() { return QColor::fromRgbF(0.557f, 0.557f, 0.576f); }

TileContent bytesTile(const char* title, const char* symbol, const QColor& tint, uint64_t bytes, QString caption,
                      std::optional<double> meter = std::nullopt) {
    const NumberAndUnit shown = Display::bytes(bytes);
    return makeTile(title, symbol, tint, qtext(shown.number), qtext(shown.unit), std::move(caption), meter);
}

TileContent pressureTile(const MemoryMetrics& memory) {
    QColor tint = gray();
    QString value = QStringLiteral("—");
    switch (memory.pressure) {
        case MemoryPressureLevel::nominal:
            tint = Theme::good();
            value = QStringLiteral("Normal");
            break;
        case MemoryPressureLevel::warning:
            tint = Theme::caution();
            value = QStringLiteral("Elevated");
            break;
        case MemoryPressureLevel::critical:
            tint = Theme::critical();
            value = QStringLiteral("Critical");
            break;
        case MemoryPressureLevel::unavailable: break;
    }
    // A stored reading may carry any number: the free share never reads below 0 %.
    const int64_t pressure = std::min<int64_t>(memory.pressurePercent, 100);
    const QString caption =
        pressure >= 1 ? platformText(QStringLiteral("%1% · %2% free per macOS").arg(pressure).arg(100 - pressure))
                      : qtext(memory.pressureDescription);
    return makeTile("Pressure", "gauge.with.needle", tint, value, std::nullopt, caption,
                static_cast<double>(memory.pressurePercent) / 100.0);
}

}  // namespace

MemoryScreenContent presentMemoryScreen(const MemoryMetrics& memory, const std::vector<AppGroup>& groups,
                                        const MetricHistory& usedHistory, const MetricHistory& swapHistory) {
    const QColor tint = Theme::tint(HeltorTab::memory);
    MemoryScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::memory;
    hero.title = QStringLiteral("Memory");
    const NumberAndUnit used = Display::bytes(memory.used);
    hero.value = {qtext(used.number), qtext(used.unit)};
    hero.subtitle = QStringLiteral("used of ") + qtext(Formatters::formatBytes(memory.total)) +
                    QStringLiteral(" · App + Wired + Compressed");
    hero.series = {ChartSeries(QStringLiteral("Used"), tint, usedHistory, 1),
                   ChartSeries(QStringLiteral("Swap"), Theme::caution(), swapHistory, 1)};
    // The chart's top is the installed memory.
    hero.yMax = static_cast<double>(memory.total);
    hero.format = [](double v) { return qtext(Formatters::formatBytes(truncateOrZero<uint64_t>(v))); };
    hero.legend = {{tint, QStringLiteral("Used"), std::nullopt}, {Theme::caution(), QStringLiteral("Swap"), std::nullopt}};

    c.tiles.push_back(pressureTile(memory));
    c.tiles.push_back(bytesTile("Available", "tray", tint, memory.free, QStringLiteral("free or reclaimable"),
                                static_cast<double>(memory.free) / static_cast<double>(std::max<uint64_t>(memory.total, 1))));
    c.tiles.push_back(bytesTile("Swap Used", "arrow.left.arrow.right", Theme::caution(), memory.swapUsed,
                                memory.swapTotal > 0
                                    ? QStringLiteral("of ") + qtext(Formatters::formatBytes(memory.swapTotal)) + QStringLiteral(" swap files")
                                    : QStringLiteral("no swap in use")));
    const AppGroup* largest = topApp(groups, [](const AppGroup& g) { return g.memoryBytes; });
    TileContent top = makeTile("Largest App", "crown", tint, largest ? qtext(largest->name) : QStringLiteral("—"), std::nullopt,
                           largest ? qtext(Formatters::formatBytes(largest->memoryBytes)) + QStringLiteral(" · ") +
                                         QString::number(largest->processCount) + QStringLiteral(" processes")
                                   : QStringLiteral("Reading processes…"));
    top.hasAction = true;
    if (largest) top.inspects = largest->id;
    c.tiles.push_back(std::move(top));

    MemoryTypesContent& types = c.types;
    types.total = std::max(static_cast<double>(memory.total), 1.0);
    const auto entry = [&](const char* name, uint64_t bytes, const QColor& color) {
        types.entries.push_back({QString::fromUtf8(name), bytes, color, qtext(Formatters::formatBytes(bytes)),
                                 qtext(Percent::text(static_cast<double>(bytes) / types.total))});
    };
    entry("App", memory.appMemory, tint);
    entry("Wired", memory.wired, Theme::caution());
    entry("Compressed", memory.compressed, Theme::tint(HeltorTab::network));
    entry("Cached files", memory.cachedMemory, gray());
    return c;
}

std::vector<QRectF> memoryTypeSegments(const MemoryTypesContent& types, double width, double height) {
    std::vector<QRectF> segments;
    double x = 0;
    for (const MemoryTypeEntry& e : types.entries) {
        const double w = std::max(0.0, width * static_cast<double>(e.bytes) / types.total - kSegmentGap);
        segments.emplace_back(x, 0, w, height);
        x += w + kSegmentGap;
    }
    return segments;
}

// ---- MemoryTypeBar ------------------------------------------------------------------------------

MemoryTypeBar::MemoryTypeBar(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setAccessibleName(QStringLiteral("By Type"));
    setFixedHeight(static_cast<int>(kBarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryTypeBar::setTypes(const MemoryTypesContent& types) {
    if (types == types_) return;
    types_ = types;
    update();
    announceValueChange(this);
}

QString MemoryTypeBar::accessibleValueText() const {
    QStringList parts;
    for (const MemoryTypeEntry& e : types_.entries) parts << e.name + u' ' + e.shareText;
    return parts.join(QStringLiteral(", "));
}

void MemoryTypeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), height());
    QPainterPath capsule;
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    // The bar lies on the panel: the track as the opaque colour it gives there fills faster.
    p.fillPath(capsule, opaqueOver(Theme::track(this), Theme::panel(this)));
    const std::vector<QRectF> segments = memoryTypeSegments(types_, bar.width(), bar.height());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].width() <= 0 || segments[i].left() >= bar.right()) continue;
        QPainterPath segment;
        segment.addRect(segments[i]);
        p.fillPath(capsule.intersected(segment), types_.entries[i].color);
    }
}

// ---- MemoryTypePanel ----------------------------------------------------------------------------

MemoryTypePanel::MemoryTypePanel(QWidget* parent)
    : QWidget(parent),
      bar_(new MemoryTypeBar),
      rowsBlock_(new QWidget),
      note_(new TextLabel(QStringLiteral("Cached files can be reclaimed at any time and are not part of Used."))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(9);
    column->addWidget(new PanelTitle(QStringLiteral("By Type"), "square.stack", Theme::tint(HeltorTab::memory)));
    column->addWidget(bar_);
    auto* rows = new QVBoxLayout(rowsBlock_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(9);
    column->addWidget(rowsBlock_);
    note_->setFont(systemFont(9.5));
    note_->setInk(Hierarchy::tertiary);
    note_->setMaximumLines(0);
    column->addWidget(note_);
    column->addStretch(1);
}

void MemoryTypePanel::buildRows(const MemoryTypesContent& types) {
    for (FigureElement* row : rows_) delete row;
    rows_.clear();
    bytes_.clear();
    shares_.clear();
    auto* rows = static_cast<QVBoxLayout*>(rowsBlock_->layout());
    for (const MemoryTypeEntry& e : types.entries) {
        auto* row = new FigureElement(e.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new LegendDot(e.color, e.name), 0, Qt::AlignVCenter);
        line->addStretch(1);
        auto* bytes = new TextLabel;
        bytes->setFont(withMonospacedDigits(systemFont(11.5, FontWeight::semibold)));
        line->addWidget(bytes, 0, Qt::AlignVCenter);
        auto* share = new TextLabel;
        share->setFont(systemFont(10.5));
        share->setInk(Hierarchy::secondary);
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        share->setFixedWidth(30);
        line->addWidget(share, 0, Qt::AlignVCenter);
        rows->addWidget(row);
        rows_.push_back(row);
        bytes_.push_back(bytes);
        shares_.push_back(share);
    }
}

void MemoryTypePanel::setContent(const MemoryTypesContent& types) {
    // The names and colours are fixed: the rows are made once and refilled afterwards.
    bool sameRows = types.entries.size() == rows_.size();
    for (std::size_t i = 0; sameRows && i < rows_.size(); ++i) sameRows = rows_[i]->accessibleName() == types.entries[i].name;
    if (!sameRows) buildRows(types);
    for (std::size_t i = 0; i < types.entries.size(); ++i) {
        const MemoryTypeEntry& e = types.entries[i];
        bytes_[i]->setText(e.bytesText);
        shares_[i]->setText(e.shareText);
        rows_[i]->setValueText(e.bytesText + QStringLiteral(", ") + e.shareText);
    }
    bar_->setTypes(types);
}

void MemoryTypePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- MemoryScreen -------------------------------------------------------------------------------

MemoryScreen::MemoryScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), types_(new MemoryTypePanel) {
    setObjectName(QStringLiteral("MemoryScreen"));
    const AppState& state = context.state;
    const MemoryScreenContent content =
        presentMemoryScreen(state.metrics().memory, state.appGroups(), state.memoryUsedHistory(), state.swapHistory());
    page_ = new MetricScreenLayout(context, HeltorTab::memory, new HeroView(content.hero), types_, content.tiles);
    types_->setContent(content.types);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    connect(&context.state, &AppState::metricsChanged, this, &MemoryScreen::scheduleRefresh);
    connect(&context.state, &AppState::historiesChanged, this, &MemoryScreen::scheduleRefresh);
    connect(&context.state, &AppState::snapshotChanged, this, &MemoryScreen::scheduleRefresh);
}

void MemoryScreen::scheduleRefresh() {
    // A reading changes the metrics and the histories one after the other: one update for both.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (refreshPending_) refresh();
    }, Qt::QueuedConnection);
}

void MemoryScreen::refresh() {
    refreshPending_ = false;
    const AppState& state = context_.state;
    const MemoryScreenContent content =
        presentMemoryScreen(state.metrics().memory, state.appGroups(), state.memoryUsedHistory(), state.swapHistory());
    if (HeroView* hero = page_->hero()) hero->setContent(content.hero);
    page_->setTiles(content.tiles);
    types_->setContent(content.types);
}

QWidget* makeMemoryScreen(const ScreenContext& context) { return hostInspector(context, new MemoryScreen(context)); }

}  // namespace heltor
