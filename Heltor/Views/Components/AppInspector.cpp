/*
 * Shows one app's figures, trends, processes and actions in a side panel that stays current while
 * the readings change. The constructor builds the widgets once; after that data runs one way:
 * refresh gathers the state for appID_ and selectedPID_, presentAppInspector turns it into
 * content_, and apply writes content_ into the widgets. Clicks change only the selection or the
 * pending action: a row sets selectedPID_ and refreshes, Escape and the close button clear the
 * inspected app in the shared selection, and quitting or stopping goes through confirmation_. The
 * click handlers read content_, so it has to match what is on screen.
 */
#include "Heltor/Views/Components/AppInspector.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Services/Collectors/SystemInfoMonitor.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Components/AppIconView.h"
#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/ScrollBars.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

// What opening a process's card tells: its name and each of its rows ("vxbusy details: PID 1234,
// User alice, …").
QString detailSpoken(const InspectorProcessDetail& detail) {
    QStringList parts;
    for (const auto& [label, value] : detail.rows) parts << label + u' ' + value;
    return detail.name + QStringLiteral(" details: ") + parts.join(QStringLiteral(", "));
}

// Digits get equal widths so that a figure changing at each refresh does not shift the text beside
// it; a monospaced design has that already. The label starts empty, and its text comes from the
// caller or from apply.
TextLabel* makeLabel(double size, FontWeight weight, const Ink& ink, QWidget* parent, FontDesign design = FontDesign::standard) {
    QFont font = systemFont(size, weight, design);
    if (design != FontDesign::monospaced) font = withMonospacedDigits(font);
    return makeTextLabel(QString(), font, ink, parent);
}

// The Maximum policy lets the button be narrower than its size hint but not wider, so a long row
// does not stretch it. The label is left to the caller; the quit button gets its own only in
// apply.
QPushButton* smallButton(QWidget* parent, const QString& objectName) {
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setFont(systemFont(11));
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Shared by the detail card, the figure blocks and the mini figures, so that they look alike apart
// from the radius. The colour is asked for at each paint and not stored.
void paintRaised(QWidget* w, double radius) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), radius, radius);
    p.fillPath(path, Theme::raised(w));
}

// The raised rounded card under the selected process's details.
class RaisedCard final : public QWidget {
public:
    explicit RaisedCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { paintRaised(this, 10); }
};

// A process of the list: name and pid, then its CPU and memory; the whole row toggles its card.
class ProcessRowView final : public ClickableRow {
public:
    explicit ProcessRowView(QWidget* parent) : ClickableRow(parent) {
        setCheckable(true);
        setCornerRadius(5);
        setAccessibleDescription(QStringLiteral("Shows details for this process."));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(6);
        name_ = makeLabel(11.5, FontWeight::regular, Hierarchy::primary, this);
        pid_ = makeLabel(10, FontWeight::regular, Hierarchy::tertiary, this);
        cpu_ = makeLabel(11, FontWeight::regular, Hierarchy::secondary, this);
        memory_ = makeLabel(11, FontWeight::regular, Hierarchy::primary, this);
        memory_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A fixed width keeps the memory figures in one column down the list, whatever their
        // length; the stretch before the CPU label takes up the spare room.
        memory_->setFixedWidth(66);
        name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(name_, 0);
        row->addWidget(pid_, 0);
        row->addStretch(1);
        row->addWidget(cpu_, 0);
        row->addWidget(memory_, 0);
        // Tab reaches the row, but a click does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
    }
    // Stores the pid together with the texts, since the click handler and toggleProcess identify a
    // row by this field. Both have to be replaced together, or a click would open another process
    // than the one named in the row.
    void setRow(const InspectorProcessRow& r) {
        pid = r.pid;
        name_->setText(r.name);
        pid_->setText(r.pidText);
        cpu_->setText(r.cpu);
        memory_->setText(r.memory);
        updateAccessibleName(this, r.accessibleName);
        // What the press opened (or closed) is told, by the inspector: the row's own state, which
        // says only "pressed", would be a second thing said.
        if (isChecked() != r.selected) untold([&] { setChecked(r.selected); });
    }
    int32_t pid = 0;

protected:
    // The row shows whether its card is open, which the inspector sets.
    void nextCheckState() override {}

private:
    TextLabel* name_;
    TextLabel* pid_;
    TextLabel* cpu_;
    TextLabel* memory_;
};

}  // namespace

// ---- InspectorFigureBlock ------------------------------------------------------------------------

InspectorFigureBlock::InspectorFigureBlock(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // The symbol, the tint and the empty value are placeholders; the memory block starts with the
    // same ones, and setFigure replaces them.
    tile_ = new IconTile("cpu", Theme::brand(), 18, this);
    title_ = makeLabel(11, FontWeight::medium, Hierarchy::secondary, this);
    top->addWidget(tile_);
    top->addWidget(title_, 1);
    column->addLayout(top);
    value_ = new BigValue(QString(), std::nullopt, 22, Hierarchy::primary, this);
    column->addWidget(value_);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    meter_ = new Meter(0, Theme::brand(), 3, this);
    meter_->setFixedWidth(30);
    caption_ = makeLabel(10, FontWeight::regular, Hierarchy::secondary, this);
    bottom->addWidget(meter_, 0, Qt::AlignVCenter);
    bottom->addWidget(caption_, 1);
    column->addLayout(bottom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InspectorFigureBlock::setFigure(const TileContent& f) {
    // A refresh comes with each new snapshot, trend or metrics reading, often with the same
    // figure. Returning here spares the labels, the meter and the accessible name from being set
    // again.
    if (f == figure_) return;
    figure_ = f;
    tile_->setSymbol(f.symbol);
    tile_->setTint(f.tint);
    title_->setText(f.title);
    value_->setValue(f.value, f.unit);
    meter_->setTint(f.tint);
    const double meter = f.meter.value_or(0);
    // A missing meter and one that is NaN or infinite both show as an empty bar, so the meter is
    // handed finite numbers only.
    meter_->setValue(std::isfinite(meter) ? meter : 0);
    caption_->setText(f.caption);
    updateAccessibleName(this, spokenParts({f.title, f.unit ? f.value + u' ' + *f.unit : f.value, f.caption}));
}

void InspectorFigureBlock::paintEvent(QPaintEvent*) { paintRaised(this, 10); }

// ---- InspectorMiniFigure ---------------------------------------------------------------------------

InspectorMiniFigure::InspectorMiniFigure(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(3);
    title_ = makeLabel(9.5, FontWeight::medium, Hierarchy::secondary, this);
    value_ = makeLabel(11.5, FontWeight::semibold, Hierarchy::primary, this);
    column->addWidget(title_);
    column->addWidget(value_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(0);
}

// figure_ has to be stored before fitValue runs, because the fitting measures figure_.value and
// not the label's text. The same stored value serves resizeEvent, which has no figure at hand.
void InspectorMiniFigure::setFigure(const InspectorMini& f) {
    if (f == figure_) return;
    figure_ = f;
    title_->setText(f.title);
    title_->setInk(Theme::tint(f.tint));
    value_->setText(f.value);
    fitValue();
    updateAccessibleName(this, spokenFigure(f.title, f.value));
}

void InspectorMiniFigure::fitValue() {
    // The value shrinks to 0.7 of its size before it is cut.
    QFont font = withMonospacedDigits(systemFont(11.5, FontWeight::semibold));
    // The 16 is the column's margin of 8 on each side. In a figure 76 wide the room is 60: a value
    // 75 wide is scaled by 60 / 75 = 0.8, while one 100 wide would need 0.6 and stops at 0.7. The
    // lower bound of 1 keeps the room positive in a very narrow figure.
    const double room = std::max(1, width() - 16);
    // Measured in the full-size font built above and not in the label's current one, so a value
    // that was shrunk grows back once there is room again.
    const double natural = QFontMetricsF(font).horizontalAdvance(figure_.value);
    if (width() > 0 && natural > room) font.setPointSizeF(font.pointSizeF() * std::max(0.7, room / natural));
    // An equal font is not set again, so a resize that leaves the scale alone does not disturb the
    // label.
    if (font != value_->font()) value_->setFont(font);
}

void InspectorMiniFigure::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitValue();
}

void InspectorMiniFigure::paintEvent(QPaintEvent*) { paintRaised(this, 8); }

// ---- InspectorCloseButton --------------------------------------------------------------------------

InspectorCloseButton::InspectorCloseButton(QWidget* parent) : DesignButton(parent) {
    installDesignAccessibility();
    setObjectName(QStringLiteral("InspectorClose"));
    setAccessibleName(QStringLiteral("Close inspector"));
    PlainText::setToolTip(this, QStringLiteral("Close inspector (Esc)"));
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
}

// Goes through click(), so it emits the same clicked signal as the mouse and reaches the handler
// the inspector connected.
bool InspectorCloseButton::pressAccessibly() {
    click();
    return true;
}

void InspectorCloseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel on each side keeps the antialiased edge inside the widget: in a button of 22
    // the circle is 21 across.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addEllipse(circle);
    p.fillPath(path, Theme::toolbarFill(this));
    // The press is tested first for the opacity, so a button that is both hovered and held down
    // gets 0.12 and not 0.06.
    if (isDown() || isHovered()) p.fillPath(path, withOpacity(Theme::foreground(this), isDown() ? 0.12 : 0.06));
    const double side = Symbols::boxForFontSize(10);
    Symbols::paint(p, "xmark", QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                   Theme::foreground(this, Hierarchy::secondary));
    // Inside the circle: the button has no room around it.
    if (showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), width() / 2.0, this);
}

// ---- AppInspector ------------------------------------------------------------------------------------

AppInspector::AppInspector(const ScreenContext& context, std::string appID, QWidget* parent)
    : QWidget(parent),
      context_(context),
      appID_(std::move(appID)),
      confirmation_(AppActionConfirmation::of(this, AppActions(context.services))) {
    installDesignAccessibility();
    setObjectName(QStringLiteral("AppInspector"));
    setFixedWidth(kWidth);
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    // This widget only reserves one pixel of height in the column and gives its position; the line
    // itself is drawn by the inspector's paintEvent, which finds it by its object name. Renaming
    // it in one place alone would make the line disappear.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("InspectorDivider"));
    column->addWidget(divider);

    auto* bodyHost = new QWidget(this);
    // Two pages share the body: the notice for an app that is not running, and the scrolled
    // sections. The one added first is current at the start, and apply chooses between them at
    // each refresh.
    body_ = new QStackedLayout(bodyHost);
    gone_ = new EmptyState("xmark.app", QString(), QString(), bodyHost);
    body_->addWidget(gone_);
    scroll_ = new QScrollArea(bodyHost);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The sections take the width of the viewport, and the horizontal bar is off, so whatever is
    // added to them has to fit the panel's width or wrap; it cannot be scrolled to sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sections_ = new QWidget(scroll_);
    sections_->setObjectName(QStringLiteral("InspectorSections"));
    auto* stack = new QVBoxLayout(sections_);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(14);
    stack->addWidget(buildFigures());
    stack->addWidget(buildTrends());
    stack->addWidget(buildProcesses());
    stack->addWidget(buildDetail());
    stack->addWidget(buildActions());
    // Takes the spare height when the sections are shorter than the viewport, so they stay
    // together at the top.
    stack->addStretch(1);
    scroll_->setWidget(sections_);
    useSlimScrollBars(scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns automatic filling on for the widget it takes, so this has to
    // come after it. Otherwise the sections would be painted over the panel colour drawn by
    // paintEvent.
    sections_->setAutoFillBackground(false);
    body_->addWidget(scroll_);
    column->addWidget(bodyHost, 1);

    // Escape closes the panel from anywhere in its window; a focused field that uses Escape itself
    // (the search field) keeps it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // Only the shared selection is changed; the panel neither hides nor deletes itself here. The
    // close button does the same, so both ways of closing end alike.
    connect(escape, &QShortcut::activated, this, [this] { context_.state.selection().setInspectedAppID(std::nullopt); });
    connect(close_, &QAbstractButton::clicked, this, [this] { context_.state.selection().setInspectedAppID(std::nullopt); });

    connect(&context_.state.processes(), &Processes::snapshotChanged, this, &AppInspector::refresh);
    connect(&context_.state.processes(), &Processes::appTrendsChanged, this, &AppInspector::refresh);
    connect(&context_.state.readings(), &Readings::metricsChanged, this, &AppInspector::refresh);
    // Has to follow the building of the sections, since apply writes to their widgets without
    // checking them for null. It also fills the panel at once, without waiting for the next
    // signal.
    refresh();
}

void AppInspector::setAppID(std::string appID) {
    // Setting the same app again keeps an open process card open. For another app the selected pid
    // is dropped, because it belongs to the list of the previous one.
    if (appID == appID_) return;
    appID_ = std::move(appID);
    selectedPID_.reset();
    refresh();
}

void AppInspector::toggleProcess(int32_t pid) {
    // Taken before the refresh below, which replaces content_: once the selection is cleared, the
    // name of the card being closed can no longer be read from there.
    const std::optional<QString> closing = selectedPID_ == pid && content_.detail ? std::optional(content_.detail->name) : std::nullopt;
    // There is one selected pid, so at most one card is open. With 1234 open, a click on 1234
    // clears it, while a click on 1300 replaces it; closing is then empty and only the new card is
    // told.
    if (selectedPID_ == pid) {
        selectedPID_.reset();
    } else {
        selectedPID_ = pid;
    }
    // Runs to its end before the next line, so the rows and content_ below already reflect the new
    // selection.
    refresh();
    // The card opens (or closes) below the rows, where the keyboard is not: what it shows is said.
    QWidget* row = nullptr;
    // The row is looked up by pid after the refresh, which may have changed the list. If the
    // process has left it, the panel itself does the telling. The cast holds because apply makes
    // no other kind of row.
    for (ClickableRow* r : visibleProcessRows()) {
        if (static_cast<ProcessRowView*>(r)->pid == pid) row = r;
    }
    // Both conditions count: a process that ended just before the click can be selected and still
    // have no detail, and then nothing is told.
    if (content_.detail && selectedPID_ == pid) {
        tellResult(row ? row : this, detailSpoken(*content_.detail));
    } else if (closing) {
        tellResult(row ? row : this, *closing + QStringLiteral(" details closed"));
    }
}

std::vector<ClickableRow*> AppInspector::visibleProcessRows() const {
    const auto shown = rows_.rows();
    return {shown.begin(), shown.end()};
}

QWidget* AppInspector::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("InspectorHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    icon_ = new AppIconView(std::nullopt, 30, header);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = makeLabel(14, FontWeight::semibold, Hierarchy::primary, header);
    title_->setObjectName(QStringLiteral("InspectorTitle"));
    subtitle_ = makeLabel(11, FontWeight::regular, Hierarchy::secondary, header);
    subtitle_->setObjectName(QStringLiteral("InspectorSubtitle"));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    close_ = new InspectorCloseButton(header);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* AppInspector::buildFigures() {
    auto* section = new QWidget(sections_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* blocks = new QHBoxLayout;
    blocks->setSpacing(8);
    memoryBlock_ = new InspectorFigureBlock(section);
    memoryBlock_->setObjectName(QStringLiteral("InspectorMemory"));
    cpuBlock_ = new InspectorFigureBlock(section);
    cpuBlock_->setObjectName(QStringLiteral("InspectorCPU"));
    blocks->addWidget(memoryBlock_, 1);
    blocks->addWidget(cpuBlock_, 1);
    column->addLayout(blocks);
    auto* minis = new QHBoxLayout;
    minis->setSpacing(8);
    for (auto& mini : minis_) {
        mini = new InspectorMiniFigure(section);
        minis->addWidget(mini, 1);
    }
    column->addLayout(minis);
    return section;
}

QWidget* AppInspector::buildTrends() {
    auto* section = new QWidget(sections_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The range label is passed as a reference to the member pointer, so that the lambda can fill
    // memoryRange_ or cpuRange_ for apply to write to later. The heading's text is fixed here.
    const auto headerRow = [&](const QString& title, TextLabel*& range) {
        auto* row = new QHBoxLayout;
        auto* heading = makeLabel(12, FontWeight::semibold, Hierarchy::primary, section);
        heading->setText(title);
        range = makeLabel(10, FontWeight::regular, Hierarchy::secondary, section);
        range->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(heading);
        row->addStretch(1);
        row->addWidget(range);
        column->addLayout(row);
    };
    headerRow(QStringLiteral("Memory"), memoryRange_);
    // The formatter takes an unsigned byte count while the chart works in doubles, so a value at
    // or below zero is given as 0 before the conversion.
    memoryChart_ = new TimeSeriesChart({}, std::nullopt, 90, true,
                                       [](double v) { return inspectorBytesText(v <= 0 ? 0 : truncateOrZero<uint64_t>(v)); }, section);
    memoryChart_->setTitle(QStringLiteral("Memory"));
    column->addWidget(memoryChart_);
    growth_ = makeLabel(10.5, FontWeight::regular, Hierarchy::secondary, section);
    growth_->setObjectName(QStringLiteral("InspectorGrowth"));
    column->addWidget(growth_);
    column->addSpacing(4);
    headerRow(QStringLiteral("CPU"), cpuRange_);
    cpuChart_ = new TimeSeriesChart({}, std::nullopt, 80, true, [](double v) { return inspectorCPUText(v); }, section);
    cpuChart_->setTitle(QStringLiteral("CPU"));
    column->addWidget(cpuChart_);
    trendFooter_ = makeLabel(9.5, FontWeight::regular, Hierarchy::tertiary, section);
    trendFooter_->setMaximumLines(0);
    column->addWidget(trendFooter_);
    return section;
}

QWidget* AppInspector::buildProcesses() {
    auto* section = new QWidget(sections_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    processHeading_ = makeLabel(12, FontWeight::semibold, Hierarchy::primary, section);
    processHeading_->setObjectName(QStringLiteral("InspectorProcessHeading"));
    column->addWidget(processHeading_);
    processRows_ = new QVBoxLayout;
    processRows_->setSpacing(0);
    column->addLayout(processRows_);
    moreProcesses_ = makeLabel(10, FontWeight::regular, Hierarchy::tertiary, section);
    column->addWidget(moreProcesses_);
    return section;
}

QWidget* AppInspector::buildDetail() {
    detailCard_ = new RaisedCard(sections_);
    detailCard_->setObjectName(QStringLiteral("InspectorProcessDetail"));
    auto* column = new QVBoxLayout(detailCard_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    detailName_ = makeLabel(12, FontWeight::semibold, Hierarchy::primary, detailCard_);
    column->addWidget(detailName_);
    // The five rows are made once and kept in detailRows_, which apply fills by position. A sixth
    // pair from the presenter would be left out unless another row is made here.
    for (int i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout;
        auto* label = makeLabel(11, FontWeight::regular, Hierarchy::secondary, detailCard_);
        auto* value = new SelectableText(QString(), detailCard_);
        value->setFont(withMonospacedDigits(systemFont(11)));
        value->setAlignment(Qt::AlignRight);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(value, 2);
        column->addLayout(row);
        detailRows_.emplace_back(label, value);
    }
    detailPath_ = new SelectableText(QString(), detailCard_);
    detailPath_->setFont(systemFont(10, FontWeight::regular, FontDesign::monospaced));
    detailPath_->setInk(Hierarchy::secondary);
    detailPath_->setMaximumLines(3);
    column->addWidget(detailPath_);
    stop_ = smallButton(detailCard_, QStringLiteral("StopProcess"));
    PlainText::setText(stop_, written(kStopProcessText));
    column->addWidget(stop_, 0, Qt::AlignLeft);
    connect(stop_, &QPushButton::clicked, this, &AppInspector::requestStop);
    return detailCard_;
}

QWidget* AppInspector::buildActions() {
    auto* section = new QWidget(sections_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    showInFiles_ = smallButton(section, QStringLiteral("ShowInFiles"));
    PlainText::setText(showInFiles_, platformText(QStringLiteral("Show in Finder")));
    {
        const double ratio = devicePixelRatioF();
        // Drawn in device pixels and then marked with the ratio, so the icon stays sharp at a size
        // of 12: with a ratio of 2 the image is 24 pixels wide and still takes up 12.
        QImage folder = Symbols::image("folder", static_cast<int>(std::lround(12 * ratio)),
                                       Theme::foreground(this, Hierarchy::primary));
        folder.setDevicePixelRatio(ratio);
        showInFiles_->setIcon(QIcon(QPixmap::fromImage(folder)));
    }
    column->addWidget(showInFiles_, 0, Qt::AlignLeft);
    // Quit and Force Quit sit in a widget of their own, so that apply can show or hide the two
    // together.
    quitRow_ = new QWidget(section);
    auto* quitRow = new QHBoxLayout(quitRow_);
    quitRow->setContentsMargins(0, 0, 0, 0);
    quitRow->setSpacing(8);
    quit_ = smallButton(quitRow_, QStringLiteral("QuitApp"));
    forceQuit_ = smallButton(quitRow_, QStringLiteral("ForceQuitApp"));
    PlainText::setText(forceQuit_, QStringLiteral("Force Quit…"));
    quitRow->addWidget(quit_);
    quitRow->addWidget(forceQuit_);
    quitRow->addStretch(1);
    column->addWidget(quitRow_);
    note_ = new UnavailableNote(QString(), "info.circle", section);
    column->addWidget(note_);
    runningFor_ = makeLabel(10.5, FontWeight::regular, Hierarchy::secondary, section);
    runningFor_->setObjectName(QStringLiteral("InspectorRunningFor"));
    column->addWidget(runningFor_);

    connect(showInFiles_, &QPushButton::clicked, this, [this] {
        // The path is read when the button is clicked, so it belongs to the latest refresh and not
        // to the app the panel was built for. Without one the click does nothing.
        if (content_.bundlePath) showInFiles(showInFiles_, content_.bundlePath->toStdString());
    });
    connect(quit_, &QPushButton::clicked, this, [this] { requestQuit(false); });
    connect(forceQuit_, &QPushButton::clicked, this, [this] { requestQuit(true); });
    return section;
}

void AppInspector::requestQuit(bool force) {
    // The group as the latest scan saw it, with its processes' start times: the action can only
    // reach the very processes the user saw, never others that took their pids since.
    const auto group = context_.state.processes().app(appID_);
    // An app that is missing from the latest scan has nothing to quit, so no question is raised.
    // Otherwise only the question opens here; the dialog's button carries the action out.
    if (!group) return;
    confirmation_->setPendingAction(force ? AppAction::forceQuit(*group) : AppAction::quit(*group));
}

void AppInspector::requestStop() {
    if (!content_.detail) return;
    // Uses the process stored with the open card, so the question is about the one whose details
    // the user was reading.
    confirmation_->setPendingAction(AppAction::stopProcess(content_.detail->process));
}

// Collects the inputs from scratch each time instead of patching the old content, so it can be
// called from any signal and in any order. The trend and the last known name are looked up by id
// apart from the group, which is empty when the app is not in the scan.
void AppInspector::refresh() {
    AppState& state = context_.state;
    InspectorInputs in;
    in.appID = appID_;
    in.group = state.processes().app(appID_);
    in.trend = state.processes().appTrends().trend(appID_);
    in.lastKnownName = state.processes().appTrends().name(appID_);
    in.memoryTotal = state.readings().metrics().memory.total;
    in.totalCores = state.readings().metrics().cpu.totalCores;
    in.now = state.now();
    in.selectedPID = selectedPID_;
    // The test of in.group comes first: without a group the right side is not evaluated, and the
    // empty optional is not dereferenced.
    in.canQuit = in.group && AppActions(context_.services).canQuit(*in.group);
    in.loginName = currentLoginName();
    content_ = presentAppInspector(in);
    // Without a group the icon view falls back to its terminal symbol.
    icon_->setApp(in.group ? std::optional<AppIconQuery>(AppIconQuery::of(*in.group)) : std::nullopt);
    apply();
}

void AppInspector::apply() {
    const InspectorContent& c = content_;
    updateAccessibleName(this, c.title.isEmpty() ? QStringLiteral("App inspector") : c.title);
    title_->setText(c.title);
    subtitle_->setText(c.subtitle);
    // For an app that is not running only the header and the notice are written. The sections keep
    // their last contents behind the other page and are filled again once the app runs, so nothing
    // below may be counted on to have run in this case.
    if (!c.isRunning) {
        gone_->titleLabel()->setText(c.goneTitle);
        gone_->messageLabel()->setText(c.goneMessage);
        body_->setCurrentWidget(gone_);
        return;
    }
    body_->setCurrentWidget(scroll_);

    memoryBlock_->setFigure(c.memory);
    cpuBlock_->setFigure(c.cpu);
    // Matched by position: the content has to supply at least as many mini figures as there are
    // widgets, in the order in which they are to appear.
    for (size_t i = 0; i < minis_.size(); ++i) minis_[i]->setFigure(c.minis[i]);

    memoryRange_->setText(c.memoryRange);
    const QColor memoryTint = Theme::tint(HeltorTab::memory);
    const QColor cpuTint = Theme::tint(HeltorTab::cpu);
    // The memory chart gets its upper bound from the content at each refresh; nothing here sets
    // one for the CPU chart.
    memoryChart_->setYMax(c.memoryCeiling);
    memoryChart_->setSeries({ChartSeries(QStringLiteral("Memory"), memoryTint, c.memoryPoints)});
    // The optional texts in this method follow one pattern: a missing value hides its label and
    // also empties it, so no old text is left behind.
    growth_->setVisible(c.growth.has_value());
    growth_->setText(c.growth.value_or(QString()));
    cpuRange_->setText(c.cpuRange);
    cpuChart_->setSeries({ChartSeries(QStringLiteral("CPU"), cpuTint, c.cpuPoints)});
    trendFooter_->setText(c.trendFooter);

    processHeading_->setText(c.processHeading);
    // The three functions make a row, fill row i, and give row i its key, the pid as text. The
    // order of the rows is the content's own.
    rows_.show(
        c.processRows.size(),
        [this](std::size_t) {
            auto* row = new ProcessRowView(sections_);
            processRows_->addWidget(row);
            // Connected once, when the row is made. The handler keeps the row and not a pid, and
            // reads the pid at the click, so it follows whatever process setRow last put there.
            connect(row, &QAbstractButton::clicked, this, [this, row] { toggleProcess(row->pid); });
            return row;
        },
        [&](ClickableRow& row, std::size_t i) { static_cast<ProcessRowView&>(row).setRow(c.processRows[i]); },
        [&](std::size_t i) { return std::to_string(c.processRows[i].pid); });
    moreProcesses_->setVisible(c.moreProcesses.has_value());
    moreProcesses_->setText(c.moreProcesses.value_or(QString()));

    detailCard_->setVisible(c.detail.has_value());
    if (c.detail) {
        detailName_->setText(c.detail->name);
        // Stops at the shorter of the two lists, so neither is read past its end.
        for (size_t i = 0; i < detailRows_.size() && i < c.detail->rows.size(); ++i) {
            detailRows_[i].first->setText(c.detail->rows[i].first);
            detailRows_[i].second->setText(c.detail->rows[i].second);
            detailRows_[i].second->setAccessibleName(c.detail->rows[i].first + QStringLiteral(": ") + c.detail->rows[i].second);
        }
        detailPath_->setVisible(c.detail->path.has_value());
        detailPath_->setText(c.detail->path.value_or(QString()));
        stop_->setVisible(c.detail->offersStop);
        updateAccessibleName(stop_, qtext(AppAction::stopProcess(c.detail->process).buttonName(written(kStopProcessText).toStdString())));
    }

    showInFiles_->setVisible(c.bundlePath.has_value());
    // The offer has one value at a time, so the buttons and the note are not shown together; a
    // value other than these two hides both.
    quitRow_->setVisible(c.quitOffer == InspectorQuitOffer::quit);
    if (c.quitOffer == InspectorQuitOffer::quit) PlainText::setText(quit_, c.quitLabel);
    note_->setVisible(c.quitOffer == InspectorQuitOffer::systemNote);
    if (c.quitOffer == InspectorQuitOffer::systemNote) note_->setText(c.systemNote);
    runningFor_->setVisible(c.runningFor.has_value());
    runningFor_->setText(c.runningFor.value_or(QString()));
}

void AppInspector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Automatic background filling is off for the inspector, so its colour has to be laid down
    // here before the lines are drawn over it.
    p.fillRect(rect(), Theme::panel(this));
    // The leading edge's line, and the divider under the header.
    p.fillRect(QRect(0, 0, 1, height()), Theme::border(this));
    // The position is read from the layout at each paint, so the line follows the header's height.
    // It starts at 1 so as not to cover the leading edge's line, and the search is limited to
    // direct children, which is where the constructor put the divider.
    if (auto* divider = findChild<QWidget*>(QStringLiteral("InspectorDivider"), Qt::FindDirectChildrenOnly)) {
        p.fillRect(QRect(1, divider->y(), width() - 1, 1), Theme::hairline(this));
    }
}

}  // namespace heltor
