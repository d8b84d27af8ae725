/*
 * Shows stored readings for one range and one metric, and lets the user export or erase them. The
 * make functions build the widgets once, mostly empty; presentHistory then produces an immutable
 * model and apply copies it into them. A picker choice or a change in the stored readings replaces
 * the whole model and applies it again, so widgets hold no state of their own to reconcile. Export
 * passes the shared model to a worker, while erase goes through the app state. Dialogs open
 * without blocking, and their answers arrive in callbacks.
 */
#include "Heltor/Views/Dashboard/HistoryScreen.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>

#include <algorithm>
#include <string>
#include <utility>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"
#include "Heltor/Views/Presenters/History/HistoryExport.h"
#include "Heltor/Views/Presenters/History/HistoryTexts.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/ScrollBars.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TextLabel* makeLabel(const QString& text, double size, const Ink& ink = Hierarchy::primary,
                     FontWeight weight = FontWeight::regular, bool monospacedDigits = false) {
    auto* label = new TextLabel(text);
    const QFont font = systemFont(size, weight);
    label->setFont(monospacedDigits ? withMonospacedDigits(font) : font);
    label->setInk(ink);
    return label;
}

// A note that wraps onto as many lines as it needs.
TextLabel* makeNote(const QString& text, double size, const Ink& ink) {
    TextLabel* note = makeLabel(text, size, ink);
    note->setMaximumLines(0);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return note;
}

QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Converts the presenter's series to the chart's own types, keeping their order. An empty list
// gives an empty chart, and a series without points still keeps its name and colour.
std::vector<ChartSeries> chartSeries(const std::vector<HistorySeries>& series) {
    std::vector<ChartSeries> out;
    out.reserve(series.size());
    for (const HistorySeries& s : series) {
        std::vector<ChartPoint> points;
        points.reserve(s.points.size());
        for (const HistoryPoint& p : s.points) points.push_back({p.date, p.value});
        out.emplace_back(s.name, toQColor(s.color), std::move(points));
    }
    return out;
}

}  // namespace

// The first model, one day of CPU, is built from state_ and clock_, so both must be initialised
// before model_. It must also exist before the panels are made: the chart panel takes its title
// from it, and the peaks panel its number of cells.
HistoryScreen::HistoryScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent),
      state_(context.state),
      clock_(context.services.clock()),
      model_(std::make_shared<const HistoryScreenModel>(
          presentHistory(state_.readings().historicalSamples(), HistoryRange::day, HistoryMetric::cpu, *clock_))) {
    setObjectName(QStringLiteral("HistoryScreen"));
    setAccessibleName(written("History"));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width and scrolls only vertically. With the horizontal
    // bar off, a row that cannot shrink to that width would be cut at the edge, so new rows need
    // parts that wrap or give way.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useSlimScrollBars(scroll);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    stack->addWidget(makeControlRow());
    stack->addWidget(makeChartPanel());
    auto* summary = new QHBoxLayout;
    summary->setSpacing(12);
    summary->addWidget(makePeaksPanel(), 1, Qt::AlignTop);
    summary->addWidget(makeLimitPanel(), 1, Qt::AlignTop);
    stack->addLayout(summary);
    stack->addWidget(makeAppsPanel());
    stack->addStretch(1);
    scroll->setWidget(content);
    // The window shows through (setWidget turns the content's own fill on).
    content->setAutoFillBackground(false);
    // The viewport lies between the content and the screen, so its fill has to be off as well for
    // the background drawn in paintEvent to show.
    scroll->viewport()->setAutoFillBackground(false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll);

    // The stored readings change once a minute at most (and at the daily reload and the erase):
    // the screen never recomputes on the reading loop's beat.
    connect(&state_.readings(), &Readings::historicalSamplesChanged, this, &HistoryScreen::recompute);
    // The parts were made with empty texts and no rows; this first call fills them. Later calls
    // come from the pickers and from the signal connected above.
    apply();
}

HistoryScreen::~HistoryScreen() = default;

// ---- Parts ----------------------------------------------------------------------------------------

QWidget* HistoryScreen::makeControlRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    QStringList metrics;
    // Segments follow the order of allCases, and the index is the only link back to a metric: the
    // handler below and apply both rely on that same order.
    for (const HistoryMetric m : HistoryMetric::allCases()) metrics << fromView(m.rawValue());
    metricPicker_ = new SegmentedControl(metrics);
    // It chooses what the screen shows, as Developer's sections do: read as page tabs, as those.
    metricPicker_->setReadsAsTabs(true);
    metricPicker_->setAccessibleName(written("Metric"));
    metricPicker_->setFont(systemFont(12));
    layout->addWidget(metricPicker_, 0, Qt::AlignVCenter);
    // Should setting the index from apply also raise this signal, nothing loops: model_ already
    // holds that metric by then, and setMetric returns at once.
    connect(metricPicker_, &SegmentedControl::activated, this, [this](int index) {
        const auto all = HistoryMetric::allCases();
        // Indexes outside the list, such as -1 for no selection, are ignored instead of reading
        // past the array.
        if (index >= 0 && index < static_cast<int>(all.size())) setMetric(all[static_cast<std::size_t>(index)]);
    });

    // A pop-up of the five ranges. Its label stays hidden, as the pickers' do; on this desktop a
    // pop-up's accessible name is its current text and its label reaches screen readers as the
    // label relation of its buddy. A reader saying the label says no name, so the current range is
    // also its description, as a picker's choice is.
    rangePicker_ = new QComboBox;
    rangePicker_->setFont(systemFont(12));
    for (const HistoryRange r : HistoryRange::allCases()) rangePicker_->addItem(r.pickerLabel());
    rangePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    rangePicker_->setAccessibleName(written(HistoryTexts::rangePickerTitle));
    auto* rangeLabel = new QLabel(written(HistoryTexts::rangePickerTitle));
    rangeLabel->setTextFormat(Qt::PlainText);
    rangeLabel->setBuddy(rangePicker_);
    rangeLabel->hide();
    layout->addWidget(rangeLabel);
    layout->addWidget(rangePicker_, 0, Qt::AlignVCenter);
    // activated is raised by the user's choice and not by setCurrentIndex, so apply can set the
    // box without starting another round.
    connect(rangePicker_, &QComboBox::activated, this, [this](int index) {
        const auto all = HistoryRange::allCases();
        if (index >= 0 && index < static_cast<int>(all.size())) setRange(all[static_cast<std::size_t>(index)]);
        // Chosen with the arrows while closed: read again with the range it shows.
        retellFocused(rangePicker_);
    });

    // The stretch takes the spare width, which keeps the pickers at the left and the two buttons
    // at the right.
    layout->addStretch(1);

    export_ = new QPushButton;
    PlainText::setText(export_, written(HistoryTexts::exportButton));
    export_->setAccessibleName(written(HistoryTexts::exportButton));
    export_->setFont(systemFont(12));
    layout->addWidget(export_, 0, Qt::AlignVCenter);
    connect(export_, &QPushButton::clicked, this, &HistoryScreen::exportCSV);

    clear_ = new QPushButton;
    PlainText::setText(clear_, written(HistoryTexts::clearButton));
    clear_->setAccessibleName(written(HistoryTexts::clearButton));
    clear_->setFont(systemFont(12));
    layout->addWidget(clear_, 0, Qt::AlignVCenter);
    connect(clear_, &QPushButton::clicked, this, &HistoryScreen::askToErase);
    // Has to come after both buttons are made, since it sets the icon of one and the palette of
    // the other.
    updateButtonIcons();
    return row;
}

QWidget* HistoryScreen::makeChartPanel() {
    auto* body = new QWidget;
    QVBoxLayout* layout = column(body, 8);
    // The empty label goes into the panel title and is also kept in a member, so that applyChart
    // can rewrite its text later.
    coverage_ = makeLabel({}, 10.5, Hierarchy::secondary);
    chartTitle_ = new PanelTitle(model_->chart.title, model_->chart.symbol, toQColor(model_->chart.accent), coverage_);
    layout->addWidget(chartTitle_);

    // The order of the pages matters: the chart with its legend is added first and becomes page 0,
    // the empty state page 1, and applyChart switches by those numbers.
    chartStack_ = new QStackedWidget;
    auto* chartBox = new QWidget;
    QVBoxLayout* chartColumn = column(chartBox, 8);
    chart_ = new TimeSeriesChart({}, std::nullopt, 220, true, {});
    chartColumn->addWidget(chart_);
    legendRow_ = new QWidget;
    auto* legend = new QHBoxLayout(legendRow_);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(14);
    // This stretch stays the last item of the legend and pushes the dots to the left; applyChart
    // inserts them ahead of it.
    legend->addStretch(1);
    chartColumn->addWidget(legendRow_);
    chartStack_->addWidget(chartBox);

    notEnough_ = new EmptyState(HistoryTexts::notEnoughHistorySymbol, written(HistoryTexts::notEnoughHistoryTitle), {});
    notEnough_->setFixedHeight(220);
    chartStack_->addWidget(notEnough_);
    layout->addWidget(chartStack_);
    return new Panel(body);
}

QWidget* HistoryScreen::makePeaksPanel() {
    auto* body = new QWidget;
    QVBoxLayout* layout = column(body, 10);
    layout->addWidget(new PanelTitle(written(HistoryTexts::peaksTitle), std::string_view(HistoryTexts::peaksSymbol),
                                     Theme::tint(HeltorTab::history)));
    auto* cells = new QHBoxLayout;
    cells->setSpacing(8);
    // The number of cells is fixed here by the first model. apply only refills them, so
    // presentHistory should give the same number of peaks for each range and metric.
    for (std::size_t i = 0; i < model_->peaks.size(); ++i) {
        auto* cell = new QWidget;
        QVBoxLayout* cellColumn = column(cell, 2);
        PeakCell view{makeLabel({}, 10.5, Hierarchy::secondary), makeLabel({}, 17),
                      makeLabel({}, 10, Hierarchy::tertiary)};
        // Replaces the font set by makeLabel, which has no parameter for the rounded design.
        view.value->setFont(withMonospacedDigits(systemFont(17, FontWeight::bold, FontDesign::rounded)));
        cellColumn->addWidget(view.title);
        cellColumn->addWidget(view.value);
        cellColumn->addWidget(view.time);
        cells->addWidget(cell, 1, Qt::AlignTop);
        peaks_.push_back(view);
    }
    layout->addLayout(cells);
    layout->addWidget(makeNote(written(HistoryTexts::peaksNote), 9.5, Hierarchy::tertiary));
    return new Panel(body);
}

QWidget* HistoryScreen::makeLimitPanel() {
    auto* body = new QWidget;
    QVBoxLayout* layout = column(body, 8);
    episodeCount_ = makeLabel({}, 10.5, Hierarchy::secondary);
    layout->addWidget(new PanelTitle(written(HistoryTexts::atALimitTitle), std::string_view(HistoryTexts::atALimitSymbol),
                                     Theme::caution(), episodeCount_));
    noEpisodes_ = makeNote(written(HistoryTexts::atALimitEmpty), 11.5, Hierarchy::secondary);
    layout->addWidget(noEpisodes_);
    // Starts empty; apply adds a row for an episode when the list first needs it. Until then the
    // note above takes its place.
    episodeList_ = new QVBoxLayout;
    episodeList_->setSpacing(6);
    layout->addLayout(episodeList_);
    return new Panel(body);
}

QWidget* HistoryScreen::makeAppsPanel() {
    auto* body = new QWidget;
    QVBoxLayout* layout = column(body, 10);
    layout->addWidget(new PanelTitle(written(HistoryTexts::appsTitle), std::string_view(HistoryTexts::appsSymbol),
                                     Theme::tint(HeltorTab::history)));
    noApps_ = makeLabel(written(HistoryTexts::appsEmpty), 11.5, Hierarchy::secondary);
    layout->addWidget(noApps_);

    appColumns_ = new QWidget;
    auto* columns = new QHBoxLayout(appColumns_);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(28);
    // Returns the list with its heading already in it as the first item. applyApps appends rows
    // behind it, so the heading stays on top. Both lists get stretch 1 and thus share the width.
    auto makeColumn = [&](const char* heading) {
        auto* list = new QVBoxLayout;
        list->setSpacing(5);
        list->addWidget(makeLabel(written(heading), 10.5, Hierarchy::secondary, FontWeight::semibold));
        columns->addLayout(list, 1);
        return list;
    };
    cpuList_ = makeColumn(HistoryTexts::averageCPUHeading);
    memoryList_ = makeColumn(HistoryTexts::peakMemoryHeading);
    layout->addWidget(appColumns_);
    appsNote_ = makeNote(written(HistoryTexts::appsNote), 9.5, Hierarchy::tertiary);
    layout->addWidget(appsNote_);
    return new Panel(body);
}

// ---- State ----------------------------------------------------------------------------------------

void HistoryScreen::setRange(HistoryRange range) {
    // Choosing the range already shown costs nothing. Otherwise a new model is built instead of
    // changing the old one, because an export may still be reading the old one on the worker. The
    // metric carries over.
    if (range == model_->range) return;
    model_ = std::make_shared<const HistoryScreenModel>(
        presentHistory(state_.readings().historicalSamples(), range, model_->metric, *clock_));
    apply();
}

void HistoryScreen::setMetric(HistoryMetric metric) {
    // The counterpart of setRange: here the range carries over and the metric changes.
    if (metric == model_->metric) return;
    model_ = std::make_shared<const HistoryScreenModel>(
        presentHistory(state_.readings().historicalSamples(), model_->range, metric, *clock_));
    apply();
}

void HistoryScreen::recompute() {
    // Unlike setRange and setMetric this has no early return: range and metric are the same as
    // before, but the readings behind them have changed.
    model_ = std::make_shared<const HistoryScreenModel>(
        presentHistory(state_.readings().historicalSamples(), model_->range, model_->metric, *clock_));
    apply();
}

void HistoryScreen::apply() {
    // A reference into the current model, not a copy. Nothing called while it is in use may
    // replace model_, or it would be left dangling.
    const HistoryScreenModel& m = *model_;
    const auto metrics = HistoryMetric::allCases();
    // The distance from the start of the list is the index: the third case gives 2. The pickers
    // are set from the model each time, so they also agree with it when the range or metric was
    // changed by other means than a click.
    metricPicker_->setCurrentIndex(static_cast<int>(std::find(metrics.begin(), metrics.end(), m.metric) - metrics.begin()));
    const auto ranges = HistoryRange::allCases();
    rangePicker_->setCurrentIndex(static_cast<int>(std::find(ranges.begin(), ranges.end(), m.range) - ranges.begin()));
    // Follows setCurrentIndex, because it reads the text the box shows after the change.
    updateAccessibleDescription(rangePicker_, rangePicker_->currentText());
    // A button pressed keeps the focus when the press leaves it nothing to do (ControlHold.h).
    enableControl(export_, m.canExport, written(HistoryTexts::exportHeld));
    enableControl(clear_, m.canClear, written(HistoryTexts::clearHeld));

    applyChart();

    // Bounded by both lists, so a model with fewer peaks than cells leaves the remaining cells as
    // they were instead of reading past its end.
    for (std::size_t i = 0; i < peaks_.size() && i < m.peaks.size(); ++i) {
        peaks_[i].title->setText(m.peaks[i].title);
        peaks_[i].value->setText(m.peaks[i].value);
        peaks_[i].time->setText(m.peaks[i].time);
    }

    // At a Limit: rows are kept and refilled; only a longer list makes new ones.
    episodeCount_->setText(m.atALimit.count);
    // Exactly one of the note and the rows is seen: with no rows the note shows, with one or more
    // it hides.
    noEpisodes_->setVisible(m.atALimit.rows.empty());
    episodes_.show(
        m.atALimit.rows.size(),
        [this](std::size_t) {
            auto* row = new EpisodeRow{new QWidget, makeLabel({}, 11.5, Hierarchy::primary, FontWeight::medium, true),
                                       makeLabel({}, 10.5, Hierarchy::secondary), makeLabel({}, 11, Hierarchy::secondary)};
            // The times and their length stay together at the left, and the stretch sends the
            // reasons to the right edge. Aligning on the baseline keeps the different font sizes
            // on one line of text.
            auto* line = new QHBoxLayout(row->row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addWidget(row->times, 0, Qt::AlignBaseline);
            line->addWidget(row->length, 0, Qt::AlignBaseline);
            line->addStretch(1);
            line->addWidget(row->reasons, 0, Qt::AlignBaseline);
            episodeList_->addWidget(row->row);
            return row;
        },
        [&m](EpisodeRow& row, std::size_t i) {
            const HistoryEpisodeRow& e = m.atALimit.rows[i];
            row.times->setText(e.times);
            row.length->setText(e.length);
            row.reasons->setText(e.reasons);
            // Joins the three texts into one name for the row, in the order they are shown. It is
            // rebuilt at each refill, as a reused row would otherwise keep the name of the episode
            // it showed before.
            row.row->setAccessibleName(e.times + QStringLiteral(", ") + e.length + QStringLiteral(", ") + e.reasons);
        });

    applyApps();
}

void HistoryScreen::applyChart() {
    const HistoryChartPanel& c = model_->chart;
    chartTitle_->setTitle(c.title);
    chartTitle_->iconTile()->setSymbol(c.symbol);
    chartTitle_->iconTile()->setTint(toQColor(c.accent));
    coverage_->setText(c.coverage);

    // The chart keeps its series (and its axis) even while the empty state covers it, so going
    // back to a range with readings draws at once.
    const HistoryMetric metric = model_->metric;
    // The metric is captured by value because the chart keeps this function after applyChart
    // returns, when model_ may already have been replaced.
    chart_->setFormat([metric](double v) { return metric.format(v); });
    chart_->setReadoutTime(c.readoutTime);
    chart_->setYMax(c.yTop);
    // Takes converted copies, so the chart does not depend on how long the model lives.
    chart_->setSeries(chartSeries(c.series));
    chart_->setTitle(c.title);
    chart_->setKeyboardCursor(TimeSeriesChart::KeyboardCursor{c.rangeLabel, c.pageSeconds});

    // The legend: one dot per series, ahead of the row's closing stretch.
    auto* legendLine = static_cast<QHBoxLayout*>(legendRow_->layout());
    legend_.show(
        c.series.size(),
        [legendLine](std::size_t i) {
            auto* dot = new LegendDot({}, {});
            // Inserts at the dot's own index instead of appending, which would put it behind the
            // stretch. With two series the dots take places 0 and 1 and the stretch moves to 2.
            legendLine->insertWidget(static_cast<int>(i), dot);
            return dot;
        },
        [&c](LegendDot& dot, std::size_t i) { dot.setEntry(toQColor(c.series[i].color), c.series[i].name, std::nullopt); });

    // Page 0 is the chart, page 1 the empty state. The message is written only when that page
    // shows; behind a visible chart the old text may remain, unseen.
    chartStack_->setCurrentIndex(c.showsChart ? 0 : 1);
    if (!c.showsChart) notEnough_->messageLabel()->setText(c.emptyMessage);
}

void HistoryScreen::applyApps() {
    const HistoryTopApps& apps = model_->apps;
    // One flag drives all three, so the empty text never stands beside the columns or their note.
    noApps_->setVisible(!apps.hasApps);
    appColumns_->setVisible(apps.hasApps);
    appsNote_->setVisible(apps.hasApps);

    // Serves both lists. The pool is passed by reference, so that each list goes on reusing its
    // own rows from one call to the next, and the rows made for it go into the layout given with
    // it.
    auto fill = [](QVBoxLayout* list, RowPool<AppRow>& rows, const std::vector<HistoryAppRow>& wanted) {
        rows.show(
            wanted.size(),
            [list](std::size_t) {
                auto* row = new AppRow{new QWidget, makeLabel({}, 11.5),
                                       makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true)};
                auto* line = new QHBoxLayout(row->row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                // The name takes the spare width and the value only what it needs, which lines the
                // values up at the right edge of the column.
                line->addWidget(row->name, 1);
                line->addWidget(row->value, 0);
                list->addWidget(row->row);
                return row;
            },
            [&wanted](AppRow& row, std::size_t i) {
                row.name->setText(wanted[i].name);
                row.value->setText(wanted[i].value);
                row.row->setAccessibleName(PlainText::isolated(wanted[i].name) + QStringLiteral(", ") + wanted[i].value);
            });
    };
    // Runs with an empty list too, so that rows from an earlier range are not left filled with its
    // apps.
    fill(cpuList_, cpuRows_, apps.averageCPU);
    fill(memoryList_, memoryRows_, apps.peakMemory);
}

void HistoryScreen::updateButtonIcons() {
    // The icon is drawn in this ink as fixed pixels and cannot follow a later change of colours,
    // which is why changeEvent calls this again.
    const QColor ink = palette().color(QPalette::ButtonText);
    // Drawn at 26 pixels and marked with a ratio of 2, it measures 26 / 2 = 13 logical pixels, the
    // icon size set below. Change the three numbers together, or the icon is scaled and blurs.
    QPixmap pixmap = QPixmap::fromImage(Symbols::image(HistoryTexts::exportSymbol, 26, ink));
    pixmap.setDevicePixelRatio(2);
    export_->setIcon(QIcon(pixmap));
    export_->setIconSize(QSize(13, 13));
    // Destructive in red while it can be pressed; dimmed like any button when it cannot.
    QPalette destructive = clear_->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        destructive.setColor(group, QPalette::ButtonText, Theme::critical());
    }
    clear_->setPalette(destructive);
}

// ---- Export ---------------------------------------------------------------------------------------

QString HistoryScreen::defaultExportFolder() {
    // The location can come back empty, or name a folder that does not exist; in both cases the
    // home folder is offered instead.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) return documents;
    return QDir::homePath();
}

void HistoryScreen::exportCSV() {
    // Does nothing when there is nothing to export or while a save dialog is still held, so
    // repeated clicks do not stack dialogs.
    if (!model_->canExport || saveDialog_) return;
    // Copied now and captured by value below: the file covers the range on show when the dialog
    // was opened, whatever the model holds by the time a path is chosen.
    const HistoryRange range = model_->range;
    auto* dialog = new QFileDialog(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("CSV (*.csv)"));
    // Completes a name typed without an ending: "june" is saved as "june.csv".
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setDirectory(defaultExportFolder());
    dialog->selectFile(model_->exportFileName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the screen's child: a screen that goes (a tab change) takes it along, and the
    // connection with it.
    connect(dialog, &QFileDialog::fileSelected, this, [this, range](const QString& path) {
        if (!path.isEmpty()) save(path, range);
    });
    saveDialog_ = dialog;
    // Returns at once. The path arrives through fileSelected, and a cancelled dialog never raises
    // that signal, so nothing is saved then.
    dialog->open();
}

void HistoryScreen::save(const QString& path, HistoryRange range) {
    // The readings are those of the range the dialog was opened for; the model they live in is
    // shared with the worker, so a recompute meanwhile neither copies nor disturbs them.
    std::shared_ptr<const HistoryScreenModel> model = model_;
    // While the range is unchanged the current model serves, including readings that arrived while
    // the dialog was open. Otherwise a model for the earlier range is built just for this export;
    // model_ is left alone, so the screen keeps showing the newer choice.
    if (model->range != range) {
        model = std::make_shared<const HistoryScreenModel>(
            presentHistory(state_.readings().historicalSamples(), range, model_->metric, *clock_));
    }
    // The first function captures only the path and the shared model, not the screen, so the
    // writing touches no widget. The second shows the result, and since it does so without testing
    // for success, both outcomes end in the same alert with their own message.
    Background::run(
        this, "vexlor-export", [path, model] { return HistoryExport::save(path, model->readings); },
        [this](HistoryExport::Result result) { showAlert(written(HistoryTexts::exportAlertTitle), result.message); });
}

// ---- Erase ----------------------------------------------------------------------------------------

void HistoryScreen::askToErase() {
    // Ignores the click while a confirmation is held or when nothing can be cleared.
    if (eraseConfirmation_ || !model_->canClear) return;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(written(HistoryTexts::eraseTitle));
    // While this Vexlor does not keep the data folder, nothing stored is erased: said before, with why.
    const auto warning =
        presentEraseWarning(ErasedData::historyAndBaseline, state_.keepsHistory(), state_.historyObstacle());
    // A warning, when there is one, takes the place of the usual message instead of being added to
    // it.
    PlainText::setMessage(*box, written(HistoryTexts::eraseTitle), warning.value_or(written(HistoryTexts::eraseMessage)));
    showAsHeading(*box);
    QPushButton* erase = box->addButton(QString(), QMessageBox::DestructiveRole);
    PlainText::setText(erase, written(HistoryTexts::eraseAction));
    QPalette danger = erase->palette();
    danger.setColor(QPalette::ButtonText, Theme::critical());
    erase->setPalette(danger);
    box->addButton(QMessageBox::Cancel);
    // Return therefore cancels; erasing takes a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, erase] {
        // finished is raised however the box closes, so the button has to be compared: Cancel and
        // Escape both end here and count as no.
        const bool confirmed = box->clickedButton() == erase;
        // Cleared on either answer, or the guard at the top of askToErase would refuse the next
        // click.
        eraseConfirmation_ = nullptr;
        // Written with this-> because the captured button is also called erase and hides the
        // method.
        if (confirmed) this->erase();
    });
    eraseConfirmation_ = box;
    box->open();
}

void HistoryScreen::erase() {
    // The hub empties its readings whatever the store answers; the screen follows through
    // historicalSamplesChanged. A file that stays (it would come back at the next launch) is
    // said: the history, the baseline or both.
    state_.clearLocalHistory(Background::whileAlive(this, [this](LocalHistoryErase erase) {
        // An empty result means the erase succeeded; a short result text tied to the Clear button
        // is then enough, and no box opens.
        const auto failure = presentEraseFailure(erase);
        // A failure is read as the alert that says it.
        if (!failure) return tellResult(clear_, written(historyErasedText));
        showAlert(written(HistoryTexts::eraseAction), qtext(*failure));
    }));
}

void HistoryScreen::showAlert(const QString& title, const QString& message) {
    // Export and erase share this one alert. A newer result closes the one still open, which then
    // deletes itself, so two results never pile up.
    if (alert_) alert_->close();
    auto* box = new QMessageBox(this);
    box->setWindowTitle(title);
    PlainText::setMessage(*box, title, message);
    showAsHeading(*box);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    PlainText::setText(ok, written(HistoryTexts::exportAlertButton));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Kept so that the next call can find and close this box.
    alert_ = box;
    box->open();
}

// ---- Painting -------------------------------------------------------------------------------------

void HistoryScreen::paintEvent(QPaintEvent*) {
    // Paints the background that the scroll area and its content leave unfilled. The colour is
    // asked for at each paint, so nothing has to be stored for a change of appearance.
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

void HistoryScreen::changeEvent(QEvent* event) {
    // Tested because the event can arrive before makeControlRow has made the buttons. The refresh
    // sets the palette of the Clear button, not of the screen, so it does not trigger itself.
    if (event->type() == QEvent::PaletteChange && export_) updateButtonIcons();
    QWidget::changeEvent(event);
}

// No parent is given, so whoever calls this must place the screen in a parent or delete it.
QWidget* makeHistoryScreen(const ScreenContext& context) { return new HistoryScreen(context); }

}  // namespace heltor
