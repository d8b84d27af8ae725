#include "Heltor/Views/Dashboard/CPUScreen.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Heltor/App/State/AppState.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

constexpr double kUserOpacity = 0.55;

QString qtext(const std::string& s) { return QString::fromStdString(s); }
QString fixed2(double v) { return QString::asprintf("%.2f", v); }

TileContent temperatureTile(const ThermalMetrics& thermal) {
    QString value = QStringLiteral("—");
    std::optional<QString> unit;
    QString caption;
    if (thermal.cpuTemperature) {
        value = QString::number(roundOrZero<long long>(*thermal.cpuTemperature));
        unit = QStringLiteral("°C");
        QStringList parts;
        if (thermal.fanRPM) {
            parts << (*thermal.fanRPM < 1 ? QStringLiteral("fan off") : QStringLiteral("fan %1 rpm").arg(*thermal.fanRPM));
        }
        parts << QStringLiteral("thermal ") + qtext(thermal.stateLabel).toLower();
        caption = parts.join(QStringLiteral(" · "));
    } else {
        caption = platformText(QStringLiteral("sensor not exposed on this Mac"));
    }
    return makeTile("Temperature", "thermometer.medium", Theme::caution(), value, unit, caption);
}

}  // namespace

CPUScreenContent presentCPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& totalHistory, const MetricHistory& userHistory) {
    const CPUMetrics& cpu = metrics.cpu;
    const QColor tint = Theme::tint(HeltorTab::cpu);
    const QColor userTint = withOpacity(tint, kUserOpacity);
    CPUScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::cpu;
    hero.title = QStringLiteral("CPU");
    hero.value = percentValue(cpu.totalUsage);
    hero.subtitle = qtext(cpu.chipModel) + QStringLiteral(" · ") + QString::number(cpu.totalCores) + QStringLiteral(" cores");
    hero.series = {ChartSeries(QStringLiteral("Total"), tint, totalHistory, 100),
                   ChartSeries(QStringLiteral("User"), userTint, userHistory, 100)};
    hero.yMax = 100;
    hero.format = chartPercent;
    hero.legend = {{tint, QStringLiteral("Total"), std::nullopt}, {userTint, QStringLiteral("User"), std::nullopt}};

    const double cores = static_cast<double>(std::max<int64_t>(cpu.totalCores, 1));
    c.tiles.push_back(makeTile("User", "person", tint, percentValue(cpu.userUsage), QStringLiteral("apps and your processes"),
                               cpu.userUsage));
    c.tiles.push_back(makeTile("System", "gearshape.2", tint, percentValue(cpu.systemUsage), QStringLiteral("kernel work"),
                               cpu.systemUsage));
    c.tiles.push_back(makeTile("Load Average", "gauge.with.dots.needle.50percent", tint, fixed2(cpu.loadAverage1Min), std::nullopt,
                           QStringLiteral("5 min ") + fixed2(cpu.loadAverage5Min) + QStringLiteral(" · 15 min ") +
                               fixed2(cpu.loadAverage15Min),
                           cpu.loadAverage1Min / cores));
    c.tiles.push_back(temperatureTile(metrics.thermal));
    const AppGroup* busiest = topApp(groups, [](const AppGroup& g) { return g.cpuPercent; });
    TileContent top = makeTile("Busiest App", "crown", tint, busiest ? qtext(busiest->name) : QStringLiteral("—"), std::nullopt,
                           busiest ? qtext(Display::cpu(busiest->cpuPercent)) + QStringLiteral(" · ") +
                                         QString::number(busiest->processCount) + QStringLiteral(" processes")
                                   : QStringLiteral("Reading processes…"));
    top.hasAction = true;
    if (busiest) top.inspects = busiest->id;
    c.tiles.push_back(std::move(top));

    for (const CoreMetric& core : cpu.cores) {
        const QString kind = core.isPerformance ? QStringLiteral("performance") : QStringLiteral("efficiency");
        c.cores.cores.push_back({core.id, core.isPerformance, core.usage,
                                 QStringLiteral("Core %1 (%2): %3").arg(core.id + 1).arg(kind, qtext(Percent::text(core.usage, Percent::Rule::rounded)))});
    }
    c.cores.split = QStringLiteral("%1 efficiency · %2 performance").arg(cpu.efficiencyCoreCount).arg(cpu.performanceCoreCount);
    return c;
}

// ---- CoreBars -----------------------------------------------------------------------------------

namespace {
constexpr double kLetterSize = 9;
constexpr double kLetterGap = 4;
constexpr double kMinimumBar = 2;
}  // namespace

CoreBars::CoreBars(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setAccessibleName(QStringLiteral("Cores"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CoreBars::setCores(std::vector<CoreColumn> cores) {
    if (cores == cores_) return;
    cores_ = std::move(cores);
    update();
    announceValueChange(this);
}

QString CoreBars::accessibleValueText() const {
    QStringList helps;
    for (const CoreColumn& c : cores_) helps << c.help;
    return helps.join(QStringLiteral(", "));
}

QRectF CoreBars::columnRect(std::size_t i) const {
    const double n = static_cast<double>(cores_.size());
    // Many cores in little room: the gaps shrink before the bars do.
    const double spacing = std::min(4.0, width() / n * 0.25);
    const double w = std::max(0.0, (width() - spacing * (n - 1)) / n);
    return {static_cast<double>(i) * (w + spacing), 0, w, static_cast<double>(height())};
}

int CoreBars::coreAt(const QPoint& point) const {
    for (std::size_t i = 0; i < cores_.size(); ++i) {
        if (columnRect(i).contains(point)) return static_cast<int>(i);
    }
    return -1;
}

void CoreBars::paintEvent(QPaintEvent*) {
    if (cores_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont letterFont = systemFont(kLetterSize, FontWeight::medium);
    const QFontMetricsF metrics(letterFont);
    const double letterHeight = metrics.height();
    // The bars lie on the panel: opaque colours, which the painter fills far faster.
    const QColor panel = Theme::panel(this);
    const QColor track = opaqueOver(Theme::track(this), panel);
    const QColor performance = Theme::tint(HeltorTab::cpu);
    const QColor efficiency = opaqueOver(withOpacity(performance, 0.7), panel);
    p.setFont(letterFont);
    for (std::size_t i = 0; i < cores_.size(); ++i) {
        const CoreColumn& core = cores_[i];
        const QRectF column = columnRect(i);
        const QRectF area(column.left(), column.top(), column.width(), std::max(0.0, column.height() - letterHeight - kLetterGap));
        const double radius = std::min(3.0, area.width() / 2);
        QPainterPath trackPath;
        trackPath.addRoundedRect(area, radius, radius);
        p.fillPath(trackPath, track);
        const double usage = std::isnan(core.usage) ? 0 : std::clamp(core.usage, 0.0, 1.0);
        // An idle core still shows a sliver.
        const double fill = std::min(area.height(), std::max(kMinimumBar, usage * area.height()));
        QPainterPath bar;
        bar.addRoundedRect(QRectF(area.left(), area.bottom() - fill, area.width(), fill), radius, radius);
        p.fillPath(bar, core.isPerformance ? performance : efficiency);
        const QString letter = core.isPerformance ? QStringLiteral("P") : QStringLiteral("E");
        if (metrics.horizontalAdvance(letter) <= column.width() + 2) {
            p.setPen(Theme::foreground(this, Hierarchy::secondary));
            p.drawText(QRectF(column.left() - 2, area.bottom() + kLetterGap, column.width() + 4, letterHeight),
                       Qt::AlignHCenter | Qt::AlignVCenter, letter);
        }
    }
}

bool CoreBars::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = coreAt(help->pos());
        if (i >= 0) {
            QToolTip::showText(help->globalPos(), PlainText::toolTip(cores_[static_cast<std::size_t>(i)].help), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- CoresPanel ---------------------------------------------------------------------------------

CoresPanel::CoresPanel(QWidget* parent)
    : QWidget(parent),
      barsBlock_(new QWidget),
      noteBlock_(new QWidget),
      bars_(new CoreBars),
      split_(new TextLabel),
      note_(new UnavailableNote(QStringLiteral("Per-core readings appear after the second sample."))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new PanelTitle(QStringLiteral("Cores"), "square.grid.3x3", Theme::tint(HeltorTab::cpu)));

    auto* barsColumn = new QVBoxLayout(barsBlock_);
    barsColumn->setContentsMargins(0, 0, 0, 0);
    barsColumn->setSpacing(10);
    barsColumn->addWidget(bars_, 1);
    split_->setFont(systemFont(10.5));
    split_->setInk(Hierarchy::secondary);
    barsColumn->addWidget(split_);
    column->addWidget(barsBlock_, 1);

    auto* noteColumn = new QVBoxLayout(noteBlock_);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    noteColumn->addStretch(1);
    noteColumn->addWidget(note_);
    noteColumn->addStretch(1);
    column->addWidget(noteBlock_, 1);
    noteBlock_->hide();
}

void CoresPanel::setContent(const CoresContent& content) {
    const bool none = content.cores.empty();
    if (barsBlock_->isHidden() != none) barsBlock_->setVisible(!none);
    if (noteBlock_->isHidden() == none) noteBlock_->setVisible(none);
    bars_->setCores(content.cores);
    split_->setText(content.split);
}

void CoresPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- CPUScreen ----------------------------------------------------------------------------------

CPUScreen::CPUScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), cores_(new CoresPanel) {
    setObjectName(QStringLiteral("CPUScreen"));
    const AppState& state = context.state;
    const CPUScreenContent content =
        presentCPUScreen(state.metrics(), state.appGroups(), state.cpuHistory(), state.cpuUserHistory());
    page_ = new MetricScreenLayout(context, HeltorTab::cpu, new HeroView(content.hero), cores_, content.tiles);
    cores_->setContent(content.cores);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    connect(&context.state, &AppState::metricsChanged, this, &CPUScreen::scheduleRefresh);
    connect(&context.state, &AppState::historiesChanged, this, &CPUScreen::scheduleRefresh);
    connect(&context.state, &AppState::snapshotChanged, this, &CPUScreen::scheduleRefresh);
}

void CPUScreen::scheduleRefresh() {
    // A reading changes the metrics and the histories one after the other: one update for both.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (refreshPending_) refresh();
    }, Qt::QueuedConnection);
}

void CPUScreen::refresh() {
    refreshPending_ = false;
    const AppState& state = context_.state;
    const CPUScreenContent content =
        presentCPUScreen(state.metrics(), state.appGroups(), state.cpuHistory(), state.cpuUserHistory());
    if (HeroView* hero = page_->hero()) hero->setContent(content.hero);
    page_->setTiles(content.tiles);
    cores_->setContent(content.cores);
}

QWidget* makeCPUScreen(const ScreenContext& context) { return hostInspector(context, new CPUScreen(context)); }

}  // namespace heltor
