#include "Heltor/Views/Dashboard/BatteryScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Heltor/App/State/AppState.h"
#include "Heltor/App/State/ScreenServices.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Components/ProcessTableCells.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

const QString kDash = QStringLiteral("—");

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// Outside figures may be NaN or infinite: those count as not reported.
std::optional<double> finite(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

QString subtitleOf(const BatteryMetrics& b) {
    // A negative or endless estimate is no estimate.
    std::optional<QString> time;
    if (const auto t = finite(b.timeRemaining); t && *t >= 0) time = qtext(Formatters::formatDuration(*t));
    if (b.isCharging) return time ? QStringLiteral("Charging · ") + *time + QStringLiteral(" until full") : QStringLiteral("Charging");
    if (b.isPluggedIn) {
        return b.isFullyCharged ? QStringLiteral("Charged · on power adapter") : QStringLiteral("On power adapter · not charging");
    }
    return time ? QStringLiteral("On battery · ") + *time + QStringLiteral(" remaining") : QStringLiteral("On battery");
}

TileContent powerTile(const BatteryMetrics& b, const QColor& tint) {
    const char* title = b.isCharging ? "Charging Power" : b.isPluggedIn ? "Battery Power" : "Discharge Rate";
    const auto watts = finite(b.powerWatts);
    QString caption;
    if (b.adapterWatts) {
        caption = QString::number(*b.adapterWatts) + QStringLiteral(" W adapter");
    } else {
        caption = b.isCharging ? QStringLiteral("going in") : QStringLiteral("coming out");
    }
    // Charging and discharging both read positive.
    return makeTile(title, "bolt", tint, watts ? QString::asprintf("%.1f", std::abs(*watts)) : kDash,
                watts ? std::optional<QString>(QStringLiteral("W")) : std::nullopt, caption);
}

TileContent capacityTile(const BatteryMetrics& b, const QColor& tint) {
    const auto health = b.healthPercent();
    const QString caption = b.maxCapacity && b.designCapacity
                                ? QStringLiteral("%1 of %2 mAh").arg(*b.maxCapacity).arg(*b.designCapacity)
                                : QStringLiteral("not reported");
    if (!health) return makeTile("Maximum Capacity", "heart", tint, kDash, std::nullopt, caption);
    const double fraction = static_cast<double>(*health) / 100.0;
    return makeTile("Maximum Capacity", "heart", tint, percentValue(fraction), caption, fraction);
}

TileContent temperatureTile(const BatteryMetrics& b, const ThermalMetrics& thermal) {
    auto celsius = finite(b.temperature);
    if (!celsius) celsius = finite(thermal.batteryTemperature);
    const auto whole = celsius ? saturatingRound<int64_t>(*celsius) : std::nullopt;
    return makeTile("Temperature", "thermometer.medium", Theme::caution(), whole ? QString::number(*whole) : kDash,
                whole ? std::optional<QString>(QStringLiteral("°C")) : std::nullopt, QStringLiteral("battery sensor"));
}

double energyOf(const AppGroup& g) {
    const double mw = g.powerMilliwatts.value_or(0);
    return std::isfinite(mw) ? mw : 0;
}

bool energyMeasured(const std::vector<AppGroup>& groups) {
    return std::any_of(groups.begin(), groups.end(), [](const AppGroup& g) { return g.powerMilliwatts.has_value(); });
}

TileContent mostEnergyTile(const std::vector<AppGroup>& groups, const QColor& tint) {
    TileContent t = makeTile("Most Energy", "crown", tint, kDash, std::nullopt, QStringLiteral("Reading processes…"));
    // The tile always carries its action; without an app it does nothing.
    t.hasAction = true;
    if (groups.empty()) return t;
    if (!energyMeasured(groups)) {
        // Linux bills no energy to a process: no app can be named.
        t.caption = QStringLiteral("not measured per app on Linux");
        return t;
    }
    const AppGroup* top = topApp(groups, energyOf);
    t.value = qtext(top->name);
    t.caption = qtext(Display::power(energyOf(*top))) + QStringLiteral(" · ") + QString::number(top->processCount) +
                QStringLiteral(" processes");
    t.inspects = top->id;
    return t;
}

}  // namespace

BatteryScreenContent presentBatteryScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                          const MetricHistory& chargeHistory) {
    const QColor tint = Theme::tint(HeltorTab::battery);
    BatteryScreenContent c;
    const bool measured = energyMeasured(groups);

    c.noBattery.symbol = "powerplug";
    c.noBattery.title = QStringLiteral("No internal battery");
    c.noBattery.message = measured ? platformText(QStringLiteral(
                                         "This Mac runs on external power. Energy use per app is still measured below."))
                                   : QStringLiteral("This computer runs on external power. The apps below still show "
                                                    "their CPU and memory use.");

    if (const auto& battery = metrics.battery) {
        HeroContent hero;
        hero.tab = HeltorTab::battery;
        hero.title = QStringLiteral("Battery");
        hero.value = {QString::number(battery->percentage), QStringLiteral("%")};
        hero.subtitle = subtitleOf(*battery);
        hero.series = {ChartSeries(QStringLiteral("Charge"), tint, chargeHistory, 100)};
        hero.yMax = 100;
        hero.format = chartPercent;
        c.hero = std::move(hero);

        c.tiles.push_back(powerTile(*battery, tint));
        c.tiles.push_back(capacityTile(*battery, tint));
        c.tiles.push_back(makeTile("Cycle Count", "arrow.triangle.2.circlepath", tint,
                               battery->cycleCount ? QString::number(*battery->cycleCount) : kDash, std::nullopt,
                               QStringLiteral("full charge cycles")));
        c.tiles.push_back(temperatureTile(*battery, metrics.thermal));
    }
    c.tiles.push_back(mostEnergyTile(groups, tint));

    if (auto note = unmeasuredFiguresNote(HeltorTab::battery, groups, DiskReadability{})) {
        c.tableNote = std::move(*note);
    } else {
        c.tableNote = platformText(QStringLiteral(
            "Energy is the CPU energy macOS bills to each process. It excludes the display and other components, so "
            "it does not add up to the Mac\u2019s total draw."));
    }
    return c;
}

AssertionsContent presentAssertions(const std::vector<PowerAssertion>& assertions) {
    AssertionsContent c;
    c.title = platformText(QStringLiteral("Keeping This Mac Awake"));
    c.empty = QStringLiteral("Nothing is preventing sleep.");
    c.source = platformText(QStringLiteral("From macOS power assertions."));
    const std::size_t shown = std::min(assertions.size(), AssertionsContent::kShownRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const PowerAssertion& a = assertions[i];
        c.rows.push_back({qtext(a.processName), qtext(a.kind), qtext(a.reason)});
    }
    return c;
}

// ---- AssertionRow -------------------------------------------------------------------------------

namespace {

// The rows as one list for assistive technology.
class AssertionList final : public QWidget, public AccessibleContent {
public:
    explicit AssertionList(const QString& name) {
        installDesignAccessibility();
        setAccessibleName(name);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
};

}  // namespace

AssertionRow::AssertionRow(QWidget* parent) : QWidget(parent), name_(new TextLabel), kind_(new TextLabel) {
    installDesignAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    name_->setFont(systemFont(11.5, FontWeight::medium));
    kind_->setFont(systemFont(10.5));
    kind_->setInk(Hierarchy::secondary);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    row->addWidget(kind_, 0, Qt::AlignVCenter);
}

void AssertionRow::setContent(const AssertionRowContent& content) {
    if (content == content_) return;
    content_ = content;
    name_->setText(content.name);
    kind_->setText(content.kind);
    setAccessibleName(content.name);
    setAccessibleDescription(content.reason);
    PlainText::setToolTip(this, content.reason);
    announceValueChange(this);
}

// ---- AssertionsPanel ----------------------------------------------------------------------------

AssertionsPanel::AssertionsPanel(ScreenServices& services, QWidget* parent)
    : QWidget(parent), services_(services), list_(nullptr), listLayout_(nullptr), empty_(new TextLabel), source_(new TextLabel) {
    const AssertionsContent content = presentAssertions({});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new PanelTitle(content.title, "moon.zzz", Theme::tint(HeltorTab::battery)));

    list_ = new AssertionList(content.title);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    column->addWidget(list_);
    list_->hide();

    empty_->setText(content.empty);
    empty_->setFont(systemFont(11.5));
    empty_->setInk(Hierarchy::secondary);
    column->addWidget(empty_);
    column->addStretch(1);

    source_->setText(content.source);
    source_->setFont(systemFont(9.5));
    source_->setInk(Hierarchy::tertiary);
    source_->setMaximumLines(2);
    column->addWidget(source_);

    // A continuous 10 s, without the coarse timer's slack.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kRefreshInterval);
    connect(&timer_, &QTimer::timeout, this, &AssertionsPanel::read);
}

void AssertionsPanel::setAssertions(const std::vector<PowerAssertion>& assertions) {
    assertions_ = assertions;
    const AssertionsContent content = presentAssertions(assertions_);
    // Rows are told apart by their place: two equal locks of one process share an id.
    while (rows_.size() > content.rows.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    while (rows_.size() < content.rows.size()) {
        auto* row = new AssertionRow;
        listLayout_->addWidget(row);
        rows_.push_back(row);
    }
    for (std::size_t i = 0; i < content.rows.size(); ++i) rows_[i]->setContent(content.rows[i]);
    const bool none = content.rows.empty();
    if (list_->isHidden() != none) list_->setVisible(!none);
    if (empty_->isHidden() == none) empty_->setVisible(none);
}

void AssertionsPanel::read() {
    const uint64_t asked = ++reading_;
    services_.powerAssertions(this, [this, asked](std::vector<PowerAssertion> assertions) {
        if (asked == reading_) setAssertions(assertions);
    });
}

void AssertionsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first read as soon as the panel is on screen, then every 10 s while it stays there.
    if (timer_.isActive()) return;
    read();
    timer_.start();
}

void AssertionsPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
    ++reading_;  // a read still under way is not wanted any more
}

void AssertionsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- BatteryScreen ------------------------------------------------------------------------------

BatteryScreen::BatteryScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), assertions_(new AssertionsPanel(context.services)) {
    setObjectName(QStringLiteral("BatteryScreen"));
    const AppState& state = context.state;
    const BatteryScreenContent content = presentBatteryScreen(state.metrics(), state.appGroups(), state.batteryHistory());
    page_ = new MetricScreenLayout(context, HeltorTab::battery, nullptr, assertions_, content.tiles, content.tableNote);
    apply(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    connect(&context.state, &AppState::metricsChanged, this, &BatteryScreen::scheduleRefresh);
    connect(&context.state, &AppState::historiesChanged, this, &BatteryScreen::scheduleRefresh);
    connect(&context.state, &AppState::snapshotChanged, this, &BatteryScreen::scheduleRefresh);
}

EmptyState* BatteryScreen::noBattery() const { return qobject_cast<EmptyState*>(page_->heroContent()); }

void BatteryScreen::scheduleRefresh() {
    // A reading changes the metrics and the histories one after the other: one update for both.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (refreshPending_) refresh();
    }, Qt::QueuedConnection);
}

void BatteryScreen::refresh() {
    refreshPending_ = false;
    const AppState& state = context_.state;
    apply(presentBatteryScreen(state.metrics(), state.appGroups(), state.batteryHistory()));
}

void BatteryScreen::apply(const BatteryScreenContent& content) {
    // A battery that comes or goes (a laptop's pack swapped) changes the hero panel's kind.
    if (content.hero) {
        if (HeroView* hero = page_->hero()) {
            hero->setContent(*content.hero);
        } else {
            page_->setHero(new HeroView(*content.hero));
        }
    } else if (!noBattery()) {
        const NoBatteryContent& none = content.noBattery;
        page_->setHero(new EmptyState(none.symbol, none.title, none.message));
    } else if (noBattery()->messageLabel()->text() != content.noBattery.message) {
        noBattery()->messageLabel()->setText(content.noBattery.message);
    }
    page_->setTiles(content.tiles);
    page_->setTableNote(content.tableNote);
}

QWidget* makeBatteryScreen(const ScreenContext& context) { return hostInspector(context, new BatteryScreen(context)); }

}  // namespace heltor
