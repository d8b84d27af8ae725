#include "Heltor/Views/Dashboard/DiskScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Heltor/App/State/AppState.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }

TileContent tile(const char* title, const char* symbol, const QColor& tint, const NumberAndUnit& value, QString caption) {
    return makeTile(title, symbol, tint, qtext(value.number), qtext(value.unit), std::move(caption));
}

}  // namespace

DiskScreenContent presentDiskScreen(const DiskMetrics& disk, const std::vector<AppGroup>& groups,
                                    const MetricHistory& readHistory, const MetricHistory& writeHistory) {
    const QColor tint = Theme::tint(HeltorTab::disk);
    // Everything that reads is in the CPU tab's tint.
    const QColor readTint = Theme::tint(HeltorTab::cpu);
    DiskScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::disk;
    hero.title = QStringLiteral("Disk");
    // The big number is the free space; the used share is the side panel's.
    const NumberAndUnit free = Display::storage(disk.freeSpace);
    hero.value = {qtext(free.number), qtext(free.unit)};
    hero.subtitle = QStringLiteral("available of ") + qtext(Formatters::formatStorage(disk.totalSpace)) +
                    QStringLiteral(" on the startup disk");
    hero.series = {ChartSeries(QStringLiteral("Read"), readTint, readHistory, 1),
                   ChartSeries(QStringLiteral("Write"), tint, writeHistory, 1)};
    hero.format = [](double v) { return qtext(Formatters::formatBytesPerSec(truncateOrZero<uint64_t>(v))); };
    hero.legend = {{readTint, QStringLiteral("Read"), qtext(Formatters::formatBytesPerSec(disk.readSpeed))},
                   {tint, QStringLiteral("Write"), qtext(Formatters::formatBytesPerSec(disk.writeSpeed))}};

    const QString today = QStringLiteral("since midnight, while Vexlor ran");
    c.tiles.push_back(tile("Reading", "arrow.down.doc", readTint, Display::rate(disk.readSpeed), QStringLiteral("right now")));
    c.tiles.push_back(tile("Writing", "arrow.up.doc", tint, Display::rate(disk.writeSpeed), QStringLiteral("right now")));
    c.tiles.push_back(tile("Read Today", "calendar", readTint, Display::storage(disk.readToday), today));
    c.tiles.push_back(tile("Written Today", "calendar", tint, Display::storage(disk.writtenToday), today));
    const AppGroup* busiest = topApp(groups, [](const AppGroup& g) { return g.writeBytesPerSec; });
    if (busiest && busiest->writeBytesPerSec == 0) busiest = nullptr;
    TileContent top = tile("Busiest Writer", "crown", tint, {}, QStringLiteral("nothing writing now"));
    top.unit.reset();
    top.value = QStringLiteral("—");
    if (busiest) {
        top.value = qtext(busiest->name);
        top.caption = qtext(Formatters::formatBytesPerSec(busiest->writeBytesPerSec)) + QStringLiteral(" · ") +
                      QString::number(busiest->processCount) + QStringLiteral(" processes");
        top.inspects = busiest->id;
    }
    top.hasAction = true;
    c.tiles.push_back(std::move(top));

    const double ratio = disk.usageRatio();
    c.startup = {ratio, qtext(Formatters::formatStorage(disk.usedSpace)), qtext(Formatters::formatStorage(disk.freeSpace)),
                 qtext(Percent::text(ratio, Percent::Rule::rounded))};
    return c;
}

// ---- StartupDiskPanel ---------------------------------------------------------------------------

StartupDiskPanel::Column StartupDiskPanel::makeColumn(QWidget* label, const QString& name, Qt::Alignment alignment) {
    Column c;
    c.element = new FigureElement(name);
    auto* stack = new QVBoxLayout(c.element);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    c.figure = new TextLabel;
    c.figure->setFont(withMonospacedDigits(systemFont(14, FontWeight::semibold)));
    c.figure->setAlignment(alignment | Qt::AlignVCenter);
    stack->addWidget(label, 0, alignment);
    stack->addWidget(c.figure, 0, alignment);
    return c;
}

StartupDiskPanel::StartupDiskPanel(QWidget* parent)
    : QWidget(parent),
      meter_(new Meter(0, Theme::tint(HeltorTab::disk), 8)),
      // Free space is df's available: the blocks the file system reserves for root are in
      // neither the available space nor the total.
      note_(new TextLabel(QStringLiteral("'Available' is what your account can still write; the reserve the file system "
                                         "keeps for the system is left out of the total, so the total is smaller than "
                                         "the disk's size."))) {
    const QColor tint = Theme::tint(HeltorTab::disk);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new PanelTitle(QStringLiteral("Startup Disk"), "internaldrive", tint));
    meter_->setAccessibleName(QStringLiteral("Used"));
    column->addWidget(meter_);

    auto* fullLabel = new TextLabel(QStringLiteral("Full"));
    fullLabel->setFont(systemFont(11));
    fullLabel->setInk(Hierarchy::secondary);
    used_ = makeColumn(new LegendDot(tint, QStringLiteral("Used")), QStringLiteral("Used"), Qt::AlignLeft);
    // The free part of the meter is its track, whose colour follows the appearance.
    availableDot_ = new LegendDot(Theme::track(this), QStringLiteral("Available"));
    available_ = makeColumn(availableDot_, QStringLiteral("Available"), Qt::AlignLeft);
    full_ = makeColumn(fullLabel, QStringLiteral("Full"), Qt::AlignRight);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(used_.element, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(available_.element, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(full_.element, 0, Qt::AlignVCenter);
    column->addLayout(row);
    note_->setFont(systemFont(9.5));
    note_->setInk(Hierarchy::tertiary);
    note_->setMaximumLines(0);
    column->addWidget(note_);
    column->addStretch(1);
}

void StartupDiskPanel::setContent(const StartupDiskContent& content) {
    meter_->setValue(content.usageRatio);
    used_.figure->setText(content.used);
    used_.element->setValueText(content.used);
    available_.figure->setText(content.available);
    available_.element->setValueText(content.available);
    full_.figure->setText(content.full);
    full_.element->setValueText(content.full);
}

void StartupDiskPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && availableDot_ && available_.element) {
        auto* dot = new LegendDot(Theme::track(this), QStringLiteral("Available"));
        delete available_.element->layout()->replaceWidget(availableDot_, dot);
        delete availableDot_;
        availableDot_ = dot;
    }
    QWidget::changeEvent(event);
}

void StartupDiskPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- DiskScreen ---------------------------------------------------------------------------------

DiskScreen::DiskScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), startup_(new StartupDiskPanel) {
    setObjectName(QStringLiteral("DiskScreen"));
    const AppState& state = context.state;
    const DiskScreenContent content =
        presentDiskScreen(state.metrics().disk, state.appGroups(), state.diskReadHistory(), state.diskWriteHistory());
    page_ = new MetricScreenLayout(context, HeltorTab::disk, new HeroView(content.hero), startup_, content.tiles);
    startup_->setContent(content.startup);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    connect(&context.state, &AppState::metricsChanged, this, &DiskScreen::scheduleRefresh);
    connect(&context.state, &AppState::historiesChanged, this, &DiskScreen::scheduleRefresh);
    connect(&context.state, &AppState::snapshotChanged, this, &DiskScreen::scheduleRefresh);
}

void DiskScreen::scheduleRefresh() {
    // A reading changes the metrics and the histories one after the other: one update for both.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (refreshPending_) refresh();
    }, Qt::QueuedConnection);
}

void DiskScreen::refresh() {
    refreshPending_ = false;
    const AppState& state = context_.state;
    const DiskScreenContent content =
        presentDiskScreen(state.metrics().disk, state.appGroups(), state.diskReadHistory(), state.diskWriteHistory());
    if (HeroView* hero = page_->hero()) hero->setContent(content.hero);
    page_->setTiles(content.tiles);
    startup_->setContent(content.startup);
}

QWidget* makeDiskScreen(const ScreenContext& context) { return hostInspector(context, new DiskScreen(context)); }

}  // namespace heltor
