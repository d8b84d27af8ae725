/*
 * Builds the quick panel's cards, one card class per section, and the factory that picks between
 * them. A card's constructor lays its widgets out once and ends with refresh, which turns the
 * readings in AppState into a presentation struct and writes its texts, levels and absences into
 * the widgets already there. The headline and spoken figures come last in a refresh, because
 * said() reads them back from the widgets and leaves out what is hidden. The small builders at the
 * top return Stat handles that the cards keep for this. The process card also runs a timer loop
 * that asks for new scans while the panel is open.
 */
#include "Heltor/Views/Popover/QuickPanelCards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Popover/FittingRow.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/MetricCardView.h"
#include "Heltor/Views/Popover/SparklineView.h"

namespace heltor {

using namespace QuickPanel;

namespace {

// A symbol beside panel text; its size follows the panel's text scale.
class PanelSymbol final : public SymbolView {
public:
    // The unscaled size is kept because setFontSize receives the scaled one. Scaling from the base
    // keeps repeated changes of text scale from compounding on one another.
    PanelSymbol(std::string_view symbol, double baseSize, const Ink& ink = Hierarchy::primary)
        : SymbolView(symbol, baseSize, ink), baseSize_(baseSize) {
        // No parent has been given yet, so the style found here may not be the panel's; the events
        // handled below work the size out again once the symbol is placed.
        apply();
    }

protected:
    bool event(QEvent* event) override {
        const auto type = event->type();
        // Symbols are created without a parent and receive one when their layout is put on a
        // widget, so ParentChange is the first moment the surrounding panel's style can be found.
        // Without it a symbol would keep the size it took in its constructor.
        if (type == PanelStyle::changeEventType() || type == QEvent::ParentChange || type == QEvent::Polish) apply();
        return SymbolView::event(event);
    }

private:
    void apply() { setFontSize(PanelStyle::of(this).scaledSize(baseSize_)); }
    double baseSize_;
};

// The label has no parent yet. The caller has to put it in a layout, which gives it both its place
// and its owner.
TextLabel* panelText(const QString& text, double size, FontWeight weight = FontWeight::regular,
                     FontDesign design = FontDesign::standard) {
    auto* label = new TextLabel(text);
    scaledFont(label, size, weight, design);
    return label;
}

// A figure in medium weight with digits of one width. It takes the width it needs while the card
// has it, and is cut at its end (not the card widened) when a large text scale leaves too little.
TextLabel* figure(double size) {
    auto* label = new TextLabel;
    scaledFont(label, size, FontWeight::medium, FontDesign::standard, true);
    // Preferred lets the layout squeeze the label below its natural width, while Fixed keeps its
    // height. Callers that must not have the figure cut replace this policy afterwards, as the
    // process rows do.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// A row or block whose text is the panel's secondary grey at the given base size.
template <class Layout>
QWidget* secondaryBlock(Layout*& layout, int spacing, double size) {
    // The layout pointer is an output: the caller declares it, uninitialised if need be, and its
    // type decides which layout is built. A caller passing a FittingRow pointer gets a row that
    // wraps, one passing a QVBoxLayout pointer gets a column. It can be used only after this call.
    auto* block = new QWidget;
    layout = new Layout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    scaledFont(block, size);
    adaptiveSecondary(block);
    return block;
}

// A figure whose symbol alone says what it is (an arrow for a download or a read): assistive
// technology reads the two as one text, "<what> <figure>" ("Download 0 B/s"), in place of an
// image without a name and a bare figure.
class SpokenFigure final : public QWidget, public AccessibleContent {
public:
    explicit SpokenFigure(const QString& what) : what_(what) {
        installDesignAccessibility();
        setAccessibleName(what_);
    }
    // The name is composed afresh from the fixed words and the new figure, so an earlier figure
    // never lingers in it. Until the first call the name is just those words.
    void setFigure(const QString& figure) { updateAccessibleName(this, what_ + u' ' + figure); }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool hidesAccessibleParts() const override { return true; }

private:
    QString what_;
};

// Handles to widgets that belong to the widget tree; a Stat owns nothing, so copying one is
// harmless, and it must not be used after its card is gone. The widget is the part to place, show
// or hide. Which of label and spoken is set decides how said() words the figure.
struct Stat {
    QWidget* widget;
    TextLabel* label;  // none for a symbol's figure
    TextLabel* value;
    SpokenFigure* spoken = nullptr;  // a symbol's figure read with what it is
};

// A stat with a spoken element has to be written through here: setting the value label alone would
// change the drawn figure and leave the old one in the accessible name. Labelled stats have no
// such second copy, which is why the cards write to their value directly.
void setStat(Stat& stat, const QString& value) {
    stat.value->setText(value);
    if (stat.spoken) stat.spoken->setFigure(value);
}

// A label over its value, centred.
Stat miniStat(const QString& label, double size = 10) {
    // The value starts empty and is filled by the card's first refresh.
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* name = panelText(label, size);
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* value = figure(size);
    column->addWidget(value, 0, Qt::AlignHCenter);
    return {widget, name, value};
}

// A symbol and a figure; given `what` the symbol stands for, the two are read as one text.
Stat iconStat(std::string_view symbol, const QString& what = {}, double size = 10) {
    // When there are words for the symbol, the spoken element is itself the stat's widget, so
    // widget and spoken point to one object. Without them a plain widget is used and said() gives
    // the bare figure.
    SpokenFigure* spoken = what.isEmpty() ? nullptr : new SpokenFigure(what);
    QWidget* widget = spoken ? spoken : new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(new PanelSymbol(symbol, size), 0, Qt::AlignVCenter);
    auto* value = figure(size);
    row->addWidget(value, 0, Qt::AlignVCenter);
    return {widget, nullptr, value, spoken};
}

// Symbol, label, then the value at the trailing edge; a value too long for the row ("Debian
// GNU/Linux 12 (bookworm)" beside "System") goes on to a second line, cut only beyond it.
Stat infoRow(std::string_view symbol, const QString& label, int spacing, double size = 10) {
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    auto* icon = new PanelSymbol(symbol, size);
    // Symbols narrower than 12 still take 12, so the labels of rows stacked in one block start at
    // the same place.
    icon->setMinimumWidth(12);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* name = panelText(label, size);
    // The label is held at its natural width, so when the row is tight it is the value that gives
    // way by wrapping.
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* value = panelText({}, size, FontWeight::medium);
    // This replaces the font panelText has just set, because panelText has no parameter for the
    // last argument, digits of one width.
    scaledFont(value, size, FontWeight::medium, FontDesign::standard, true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMaximumLines(2);
    row->addWidget(value, 0, Qt::AlignVCenter);
    return {widget, name, value};
}

// An absent value hides the whole stat and leaves its old text in place; that text is neither seen
// nor read, as said() skips hidden stats, and it is overwritten when a value comes back.
void showStat(Stat& stat, const std::optional<QString>& value) {
    if (value) setStat(stat, *value);
    // The stat must already sit inside a parent widget, since showing a widget without one opens
    // it as a window. The constructors therefore finish their layouts before the first refresh.
    stat.widget->setVisible(value.has_value());
}

// A figure as a card's name reads it: with what it is ("User 20%"), nothing while it is not shown.
QString said(const Stat& stat) {
    // isHidden looks at this widget's own state, whereas isVisible is false as long as an ancestor
    // is off screen. The first refresh runs in the constructor, before the card is shown, where
    // isVisible would drop the figures. It also means that a stat inside a hidden row is still
    // read unless it is hidden itself.
    if (stat.widget->isHidden()) return {};
    // The spoken element's name already holds words and figure together, so nothing is added to
    // it.
    if (stat.spoken) return stat.spoken->accessibleName();
    const QString value = PlainText::shown(stat.value->text());
    return stat.label ? stat.label->text() + u' ' + value : value;
}

// A bar as a card's name reads it: what it measures and its level ("Memory used 70%").
QString said(const UsageBarView* bar) {
    // The bar has to be given an accessible name when it is built, or the level would be read
    // without saying what it measures.
    if (bar->isHidden()) return {};
    return bar->accessibleName() + u' ' + bar->accessibleValueText();
}

// The header row of a card drawn without MetricCardView: symbol and title; the caller fills the
// rest of the row (a spacer, or a trailing text that takes the room left).
struct Header {
    QHBoxLayout* row;
    PanelSymbol* symbol;
};

// The row comes back without a parent, and the widgets in it get theirs only when the caller adds
// the row to the card's column. The symbol is handed back for cards whose symbol colour follows
// the reading.
Header cardHeader(std::string_view symbol, const QColor& color, const QString& title) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new PanelSymbol(symbol, 13, color);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* name = panelText(title, 12, FontWeight::semibold, FontDesign::rounded);
    // The title keeps its full width, so a long trailing text, such as a network name, is what
    // shrinks.
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(name, 0, Qt::AlignVCenter);
    return {row, icon};
}

// The card's glass around a column of spacing 6, ringed while the card has the keyboard's focus;
// returns the column.
QVBoxLayout* glassColumn(QWidget* card, int spacing = 6) {
    auto* outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    auto* glass = new GlassMorphicCard(body);
    // The glass draws the ring, but it is the card that takes the focus, so the glass has to be
    // told whose focus to follow.
    glass->setRingedBy(card);
    outer->addWidget(glass);
    return column;
}

// A metric card filling the whole card widget.
MetricCardView* metricCard(QWidget* card, MetricType type, std::string_view icon, const QString& title,
                           const QColor& color, const MetricHistory& history, QWidget* detail) {
    auto* outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    // The value is empty because the constructors refresh right after this call. The title is
    // passed untranslated, since MetricCardView looks it up itself; that is why callers give a
    // literal here and a localized text for the card's accessible name.
    auto* view = new MetricCardView(type, icon, title, {}, color, history, detail);
    view->glass()->setRingedBy(card);
    outer->addWidget(view);
    return view;
}

// ---- CPU -----------------------------------------------------------------------------------------

class CPUCardView final : public QuickPanelCard {
public:
    // The detail is built before the card around it because metricCard takes it as a finished
    // widget and places it under the sparkline.
    explicit CPUCardView(const AppState& state) : QuickPanelCard(PopoverSection::cpu, localized("CPU")) {
        QVBoxLayout* column;
        QWidget* detail = secondaryBlock(column, 5, 10);
        auto* split = new FittingRow;
        split->setSpacing(10);
        user_ = miniStat(localized("User"));
        system_ = miniStat(localized("System"));
        idle_ = miniStat(localized("Idle"));
        cores_ = miniStat(localized("Cores"));
        for (Stat* s : {&user_, &system_, &idle_, &cores_}) split->addWidget(s->widget);
        column->addLayout(split);
        auto* sensors = new FittingRow;
        sensors->setSpacing(10);
        temperature_ = iconStat("thermometer.medium", localized("Temperature"));
        fan_ = iconStat("fan.fill", localized("Fan"));
        power_ = iconStat("bolt.fill", localized("Power"));
        for (Stat* s : {&temperature_, &fan_, &power_}) sensors->addWidget(s->widget);
        column->addLayout(sensors);
        card_ = metricCard(this, MetricType::cpu, "cpu.fill", QStringLiteral("CPU"), Theme::tint(HeltorTab::cpu),
                           state.readings().history(ShortHistory::cpu), detail);
        // This has to stay last, as refresh writes through card_ and the stats set above. The
        // class is final, so the virtual call made during construction reaches this class's own
        // refresh.
        refresh(state);
    }

    // The four shares and counts are plain texts that are always shown, while the three sensor
    // figures are optional and go through showStat, which hides those the machine does not report.
    void refresh(const AppState& state) override {
        const CPUCard m = presentCPU(state.readings().metrics());
        card_->setValue(m.value);
        card_->setHistory(state.readings().history(ShortHistory::cpu));
        user_.value->setText(m.user);
        system_.value->setText(m.system);
        idle_.value->setText(m.idle);
        cores_.value->setText(m.cores);
        showStat(temperature_, m.temperature);
        showStat(fan_, m.fan);
        showStat(power_, m.power);
        setHeadline(m.value);
        // This must follow the writes above, because said() reads the labels and their hidden
        // state. The order is that of the card from top to bottom. The list has eight entries
        // whatever is shown: with no fan reading, the entry for the fan is an empty string.
        setFigures({m.value, said(user_), said(system_), said(idle_), said(cores_), said(temperature_), said(fan_),
                    said(power_)});
    }

private:
    MetricCardView* card_;
    Stat user_, system_, idle_, cores_, temperature_, fan_, power_;
};

// ---- Memory --------------------------------------------------------------------------------------

class MemoryCardView final : public QuickPanelCard {
public:
    explicit MemoryCardView(const AppState& state) : QuickPanelCard(PopoverSection::memory, localized("Memory")) {
        const QColor tint = Theme::tint(HeltorTab::memory);
        auto* detail = new QWidget;
        auto* column = new QVBoxLayout(detail);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // The level of 0 is only a start; the refresh at the end of the constructor sets the real
        // one before the card can be seen.
        bar_ = new UsageBarView(0, tint);
        bar_->setAccessibleName(localized("Memory used"));
        column->addWidget(bar_);
        FittingRow* row;
        // The detail itself is left plain and only this inner row takes the secondary style. The
        // call creates the row layout as well, so the stats can be added only after it.
        column->addWidget(secondaryBlock(row, 12, 10));
        app_ = miniStat(localized("App"));
        wired_ = miniStat(localized("Wired"));
        compressed_ = miniStat(localized("Compressed"));
        for (Stat* s : {&app_, &wired_, &compressed_}) row->addWidget(s->widget);
        card_ = metricCard(this, MetricType::memory, "memorychip.fill", QStringLiteral("Memory"), tint,
                           state.readings().history(ShortHistory::memory), detail);
        refresh(state);
    }

    // The bar's level and its words come from the same presentation as the texts, and said(bar_)
    // is read after setValue, so the spoken level matches the drawn one.
    void refresh(const AppState& state) override {
        const MemoryCard m = presentMemory(state.readings().metrics().memory);
        card_->setValue(m.value);
        card_->setHistory(state.readings().history(ShortHistory::memory));
        bar_->setValue(m.usage);
        app_.value->setText(m.app);
        wired_.value->setText(m.wired);
        compressed_.value->setText(m.compressed);
        setHeadline(m.value);
        setFigures({m.value, said(bar_), said(app_), said(wired_), said(compressed_)});
    }

private:
    MetricCardView* card_;
    UsageBarView* bar_;
    Stat app_, wired_, compressed_;
};

// ---- Battery -------------------------------------------------------------------------------------

class BatteryCardView final : public QuickPanelCard {
public:
    explicit BatteryCardView(const AppState& state) : QuickPanelCard(PopoverSection::battery, localized("Battery")) {
        QVBoxLayout* column;
        QWidget* detail = secondaryBlock(column, 4, 10);
        // Stretches between the three stats spread them over the width of the card, with the first
        // at the leading edge and the last at the trailing one.
        auto* first = new QHBoxLayout;
        status_ = miniStat(localized("Status"));
        first->addWidget(status_.widget);
        first->addStretch(1);
        time_ = miniStat(localized("Remaining"));
        first->addWidget(time_.widget);
        first->addStretch(1);
        temperature_ = iconStat("thermometer.medium", localized("Temperature"));
        first->addWidget(temperature_.widget);
        column->addLayout(first);
        auto* second = new FittingRow;
        second->setSpacing(16);
        health_ = miniStat(localized("Health"));
        cycles_ = miniStat(localized("Cycles"));
        second->addWidget(health_.widget);
        second->addWidget(cycles_.widget);
        column->addLayout(second);
        const auto m = presentBattery(state.readings().metrics());
        card_ = metricCard(this, MetricType::battery, m ? m->symbol : "battery.100percent", QStringLiteral("Battery"),
                           m ? m->color : toQColor(NamedColor::green), state.readings().history(ShortHistory::battery), detail);
        refresh(state);
    }

    void refresh(const AppState& state) override {
        const auto m = presentBattery(state.readings().metrics());
        // Without a battery the card takes no room at all (a card not placed yet is not shown
        // by this: it would become a window of its own).
        if (!m || parentWidget()) setVisible(m.has_value());
        // Nothing below can be filled without a battery, so the widgets keep their last contents
        // while the card is hidden. If a battery appears later, a refresh shows the card and
        // rewrites all of them.
        if (!m) return;
        card_->setSymbol(m->symbol);
        card_->setColor(m->color);
        card_->setValue(m->value);
        card_->setHistory(state.readings().history(ShortHistory::battery));
        status_.value->setText(m->status);
        // Here the label changes along with the value, since the presentation chooses what the
        // time stands for. showStat would set the value alone, so both texts are written by hand
        // and the visibility follows separately.
        if (m->time) {
            time_.label->setText(m->time->label);
            time_.value->setText(m->time->value);
        }
        time_.widget->setVisible(m->time.has_value());
        showStat(temperature_, m->temperature);
        showStat(health_, m->health);
        showStat(cycles_, m->cycles);
        setHeadline(m->value);
        // The time stat is read with the label just set, and an absent time, temperature, health
        // or cycle count gives an empty entry because its widget is hidden by now.
        setFigures({m->value, said(status_), said(time_), said(temperature_), said(health_), said(cycles_)});
    }

private:
    MetricCardView* card_;
    Stat status_, time_, temperature_, health_, cycles_;
};

// ---- Disk ----------------------------------------------------------------------------------------

class DiskCardView final : public QuickPanelCard {
public:
    explicit DiskCardView(const AppState& state) : QuickPanelCard(PopoverSection::disk, localized("Disk")) {
        const QColor tint = Theme::tint(HeltorTab::disk);
        // The bar and the row take the card's own spacing.
        auto* detail = new QWidget;
        auto* column = new QVBoxLayout(detail);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        bar_ = new UsageBarView(0, tint);
        bar_->setAccessibleName(localized("Disk used"));
        column->addWidget(bar_);
        FittingRow* row;
        column->addWidget(secondaryBlock(row, 12, 10));
        free_ = miniStat(localized("Free"));
        read_ = iconStat("arrow.down.doc.fill", localized("Read"));
        write_ = iconStat("arrow.up.doc.fill", localized("Write"));
        temperature_ = iconStat("thermometer.medium", localized("Temperature"));
        // The row mixes both kinds of stat: the free space has a written label, while the other
        // three rely on a symbol and carry a spoken element.
        for (Stat* s : {&free_, &read_, &write_, &temperature_}) row->addWidget(s->widget);
        card_ = metricCard(this, MetricType::disk, "internaldrive.fill", QStringLiteral("Disk"), tint, state.readings().history(ShortHistory::disk),
                           detail);
        refresh(state);
    }

    void refresh(const AppState& state) override {
        const DiskCard m = presentDisk(state.readings().metrics());
        card_->setValue(m.value);
        card_->setHistory(state.readings().history(ShortHistory::disk));
        bar_->setValue(m.usage);
        free_.value->setText(m.free);
        // The two rates are always shown, so showStat is not needed, but they do need setStat to
        // keep their spoken names in step with the drawn figures.
        setStat(read_, m.read);
        setStat(write_, m.write);
        showStat(temperature_, m.temperature);
        setHeadline(m.value);
        setFigures({m.value, said(bar_), said(free_), said(read_), said(write_), said(temperature_)});
    }

private:
    MetricCardView* card_;
    UsageBarView* bar_;
    Stat free_, read_, write_, temperature_;
};

// ---- GPU -----------------------------------------------------------------------------------------

class GPUCardView final : public QuickPanelCard {
public:
    explicit GPUCardView(const AppState& state) : QuickPanelCard(PopoverSection::gpu, localized("GPU")) {
        const QColor tint = Theme::tint(HeltorTab::gpu);
        // This card has no sparkline, so it is put together directly on the glass instead of
        // through metricCard.
        QVBoxLayout* column = glassColumn(this);
        Header header = cardHeader("display", tint, QStringLiteral("GPU"));
        header.row->addStretch(1);
        percent_ = panelText({}, 12, FontWeight::bold, FontDesign::monospaced);
        percent_->setInk(tint);
        // The percent keeps its natural width at the end of the row, and the stretch before it
        // takes what room is left.
        percent_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        header.row->addWidget(percent_, 0, Qt::AlignVCenter);
        column->addLayout(header.row);
        bar_ = new UsageBarView(0, tint);
        bar_->setAccessibleName(localized("GPU load"));
        column->addWidget(bar_);
        FittingRow* row;
        column->addWidget(secondaryBlock(row, 12, 10));
        // The load and memory symbols are given no words, so their figures are read exactly as the
        // presentation writes them; only the temperature gets a spoken name.
        load_ = iconStat("gauge.high");
        vram_ = iconStat("memorychip");
        temperature_ = iconStat("thermometer.medium", localized("Temperature"));
        for (Stat* s : {&load_, &vram_, &temperature_}) row->addWidget(s->widget);
        refresh(state);
    }

    void refresh(const AppState& state) override {
        const GPUCard m = presentGPU(state.readings().metrics().gpu);
        // Percent, level and the three figures are separate optionals, so a GPU that reports only
        // some of them shows just those. An absent percent empties its label as well as hiding it,
        // and leaves the headline empty.
        percent_->setText(m.percent.value_or(QString()));
        percent_->setVisible(m.percent.has_value());
        // Without a usage the bar keeps its last level, which does no harm because the next line
        // hides it.
        if (m.usage) bar_->setValue(*m.usage);
        bar_->setVisible(m.usage.has_value());
        showStat(load_, m.load);
        showStat(vram_, m.vram);
        showStat(temperature_, m.temperature);
        setHeadline(m.percent.value_or(QString()));
        // The bar is the header's percent drawn, which the load says again: neither twice.
        setFigures({m.percent.value_or(QString()), said(load_), said(vram_), said(temperature_)});
    }

private:
    TextLabel* percent_;
    UsageBarView* bar_;
    Stat load_, vram_, temperature_;
};

// ---- Network -------------------------------------------------------------------------------------

class NetworkCardView final : public QuickPanelCard {
public:
    explicit NetworkCardView(const AppState& state) : QuickPanelCard(PopoverSection::network, localized("Network")) {
        QVBoxLayout* column = glassColumn(this);
        Header header = cardHeader("network", toQColor(NamedColor::blue), localized("Network"));
        header.row->addStretch(1);
        column->addLayout(header.row);

        auto* rates = new QVBoxLayout;
        rates->setSpacing(4);
        auto* figures = new QHBoxLayout;
        figures->setSpacing(6);
        // Builds one rate and appends it to the figures row itself, so the order of the calls is
        // the order on screen: download, then the stretch, then upload puts the two at opposite
        // ends. It does not use iconStat because symbol and text differ in size here, 9 against
        // 11, and both take a colour.
        const auto rate = [&](std::string_view symbol, const QColor& color, const QString& what) {
            auto* spoken = new SpokenFigure(what);
            auto* pair = new QHBoxLayout(spoken);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(6);
            pair->addWidget(new PanelSymbol(symbol, 9, color), 0, Qt::AlignVCenter);
            auto* label = panelText({}, 11, FontWeight::bold, FontDesign::monospaced);
            label->setInk(color);
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            pair->addWidget(label, 0, Qt::AlignVCenter);
            figures->addWidget(spoken, 0, Qt::AlignVCenter);
            // The spoken element fills two places: it is the widget to place and the one whose
            // name setStat updates. There is no written label.
            return Stat{spoken, nullptr, label, spoken};
        };
        down_ = rate("arrow.down", toQColor(NamedColor::green), localized("Download"));
        figures->addStretch(1);
        up_ = rate("arrow.up", toQColor(NamedColor::orange), localized("Upload"));
        rates->addLayout(figures);
        auto* lines = new QHBoxLayout;
        lines->setSpacing(4);
        // The upload line takes the Developer tab's tint.
        downLine_ = new SparklineView(state.readings().history(ShortHistory::networkDown), Theme::tint(HeltorTab::network));
        upLine_ = new SparklineView(state.readings().history(ShortHistory::networkUp), Theme::tint(HeltorTab::developer));
        for (auto* line : {downLine_, upLine_}) {
            line->setFixedHeight(22);
            // Equal stretch factors give the two lines the same width, whatever the length of the
            // rates above them.
            lines->addWidget(line, 1);
        }
        rates->addLayout(lines);
        column->addLayout(rates);

        FittingRow* totals;
        column->addWidget(secondaryBlock(totals, 16, 10));
        totalDown_ = miniStat(localized("Total Down"));
        totalUp_ = miniStat(localized("Total Up"));
        totals->addWidget(totalDown_.widget);
        totals->addWidget(totalUp_.widget);
        refresh(state);
    }

    void refresh(const AppState& state) override {
        const NetworkCard m = presentNetwork(state.readings().metrics().network);
        // setStat comes before the headline because the headline and the figures are taken from
        // the spoken names it updates.
        setStat(down_, m.down);
        setStat(up_, m.up);
        downLine_->setHistory(state.readings().history(ShortHistory::networkDown));
        upLine_->setHistory(state.readings().history(ShortHistory::networkUp));
        totalDown_.value->setText(m.totalDown);
        totalUp_.value->setText(m.totalUp);
        // Neither rate alone sums the card up, so the headline joins both with their words. The
        // totals appear only in the figures.
        setHeadline(spokenParts({said(down_), said(up_)}));
        setFigures({said(down_), said(up_), said(totalDown_), said(totalUp_)});
    }

private:
    Stat down_, up_;
    SparklineView* downLine_;
    SparklineView* upLine_;
    Stat totalDown_, totalUp_;
};

// ---- Wi-Fi ---------------------------------------------------------------------------------------

class WiFiCardView final : public QuickPanelCard {
public:
    explicit WiFiCardView(const AppState& state) : QuickPanelCard(PopoverSection::wifi, localized("WiFi")) {
        QVBoxLayout* column = glassColumn(this);
        Header header = cardHeader("wifi", toQColor(NamedColor::gray), QStringLiteral("WiFi"));
        symbol_ = header.symbol;
        // No font is set here because the first refresh does so, in the weight that fits the
        // connection.
        network_ = new TextLabel;
        adaptiveSecondary(network_);
        network_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The name keeps its start and end in view.
        network_->setElideMode(Qt::ElideMiddle);
        // The name takes the room left beside the title through its stretch factor, so no separate
        // stretch is needed, and its right alignment keeps it at the trailing edge.
        header.row->addWidget(network_, 1, Qt::AlignVCenter);
        column->addLayout(header.row);

        FittingRow* stats;
        statRow_ = secondaryBlock(stats, 12, 10);
        signal_ = iconStat("antenna.radiowaves.left.and.right", localized("Signal"));
        rate_ = iconStat("arrow.up.arrow.down", localized("Rate"));
        channel_ = iconStat("number");
        for (Stat* s : {&signal_, &rate_, &channel_}) stats->addWidget(s->widget);
        column->addWidget(statRow_);
        bar_ = new UsageBarView(0, toQColor(NamedColor::red), 4);
        bar_->setAccessibleName(localized("Signal quality"));
        column->addWidget(bar_);
        QVBoxLayout* addresses;
        addresses_ = secondaryBlock(addresses, 3, 10);
        localIP_ = infoRow("network", localized("Local IP"), 4);
        publicIP_ = infoRow("globe", localized("Public IP"), 4);
        addresses->addWidget(localIP_.widget);
        addresses->addWidget(publicIP_.widget);
        column->addWidget(addresses_);
        refresh(state);
    }

    void refresh(const AppState& state) override {
        const WiFiCard m = presentWiFi(state.readings().metrics().wifi);
        symbol_->setInk(m.symbolColor);
        network_->setText(m.network);
        // The font is set only when the connection changes, not at each reading. An empty optional
        // differs from both true and false, so the first refresh sets the font even when there is
        // no connection: empty against false applies regular, then false against false does
        // nothing, then false against true applies medium.
        if (connected_ != m.connected) {
            connected_ = m.connected;
            scaledFont(network_, 11, m.connected ? FontWeight::medium : FontWeight::regular);
        }
        // Hiding the row as a whole removes its place in the column too. The stats in it are still
        // set one by one, because said() asks each stat and not the row.
        statRow_->setVisible(m.connected);
        showStat(signal_, m.signal);
        showStat(rate_, m.rate);
        showStat(channel_, m.channel);
        if (m.bar) {
            bar_->setValue(m.bar->quality);
            bar_->setColor(m.bar->color);
        }
        bar_->setVisible(m.bar.has_value());
        // The block shows when connected and at least one of the two addresses is known; with
        // neither it would be an empty strip in the column. A single missing address hides only
        // its own row.
        addresses_->setVisible(m.connected && (m.localIP || m.publicIP));
        showStat(localIP_, m.localIP);
        showStat(publicIP_, m.publicIP);
        setHeadline(m.network);
        // Only the name of a connected network is isolated within the spoken text; without a
        // connection the presentation's text goes in as it is.
        setFigures({m.connected ? PlainText::isolated(m.network) : m.network, said(signal_), said(rate_), said(channel_),
                    said(bar_), said(localIP_), said(publicIP_)});
    }

private:
    PanelSymbol* symbol_;
    TextLabel* network_;
    // Empty until the first refresh, which is how that refresh knows the font has not been set
    // yet.
    std::optional<bool> connected_;
    QWidget* statRow_;
    QWidget* addresses_;
    UsageBarView* bar_;
    Stat signal_, rate_, channel_, localIP_, publicIP_;
};

// ---- System --------------------------------------------------------------------------------------

class SystemInfoCardView final : public QuickPanelCard {
public:
    explicit SystemInfoCardView(const AppState& state) : QuickPanelCard(PopoverSection::system, localized("System")) {
        QVBoxLayout* column = glassColumn(this);
        Header header = cardHeader("desktopcomputer", toQColor(NamedColor::blue), localized("System"));
        model_ = panelText({}, 11, FontWeight::medium);
        adaptiveSecondary(model_);
        // A long model name wraps rather than being cut.
        model_->setMaximumLines(0);
        model_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The model takes the width left beside the title, and since its number of lines is not
        // limited, a long one makes the card taller instead of wider.
        header.row->addWidget(model_, 1, Qt::AlignVCenter);
        column->addLayout(header.row);
        QVBoxLayout* rows;
        column->addWidget(secondaryBlock(rows, 4, 10));
        user_ = infoRow("person.fill", localized("User"), 6);
        name_ = infoRow("laptopcomputer", localized("Name"), 6);
        // The operating system's row: its label names the system, its value the distribution.
        system_ = infoRow("gear", QString::fromStdString(platformSystemName()), 6);
        uptime_ = infoRow("clock.fill", localized("Uptime"), 6);
        for (Stat* s : {&user_, &name_, &system_, &uptime_}) rows->addWidget(s->widget);
        refresh(state);
    }

    void refresh(const AppState& state) override {
        const SystemInfoCard m = presentSystemInfo(state.readings().metrics().systemInfo);
        model_->setText(m.model);
        user_.value->setText(m.user);
        name_.value->setText(m.name);
        system_.value->setText(m.system);
        uptime_.value->setText(m.uptime);
        setHeadline(m.model);
        // The model has no label, so it stands alone at the front, passed through the same shown()
        // that said() applies to the other values.
        setFigures({PlainText::shown(m.model), said(user_), said(name_), said(system_), said(uptime_)});
    }

private:
    TextLabel* model_;
    Stat user_, name_, system_, uptime_;
};

}  // namespace

// ---- The card --------------------------------------------------------------------------------------

QuickPanelCard::QuickPanelCard(PopoverSection section, const QString& title, QWidget* parent)
    : QWidget(parent), section_(section), title_(title) {
    installDesignAccessibility();
    setAccessibleName(title);
    // The raw value is handed over with its length because a string view need not end in a zero
    // byte. The object name lets code find a card by its section.
    setObjectName(QString::fromUtf8(section.rawValue().data(), static_cast<qsizetype>(section.rawValue().size())));
    // A stop of its own, which Tab alone reaches: its figures are heard as the keyboard comes to it.
    setFocusPolicy(Qt::TabFocus);
    // An absent reading shows nothing, not even an empty element: what the card hides (an item,
    // a bar, a row, the card itself without a battery) leaves the accessible tree too.
    listOnlyShownParts(this);
}

// The title is kept as a member because this call replaces the accessible name, which held the
// title alone at first. It is put in front again here, so callers pass only the figures.
void QuickPanelCard::setFigures(const QStringList& figures) {
    // A reading that changes the figures tells the name of an element in the tree, which no
    // screen reader speaks unasked; a reader on the card hears them again as the keyboard comes back.
    updateAccessibleName(this, spokenParts(QStringList{title_} + figures));
}

// ---- Top processes -----------------------------------------------------------------------------------

TopProcessesCardView::TopProcessesCardView(AppState& state, std::chrono::milliseconds pause, QWidget* parent)
    : QuickPanelCard(PopoverSection::processes, localized("Top Processes"), parent), state_(state), pause_(pause) {
    QVBoxLayout* column = glassColumn(this, 8);
    Header header = cardHeader("list.bullet.rectangle.fill", toQColor(NamedColor::orange), localized("Top Processes"));
    header.row->addStretch(1);
    column->addLayout(header.row);
    picker_ = new SegmentedControl({QStringLiteral("CPU"), localized("Memory")});
    picker_->setAccessibleName(localized("Metric"));
    // The index is set before the signal is connected: a change reported now would run refresh
    // while gathering_ and list_ do not exist yet.
    picker_->setCurrentIndex(0);
    column->addWidget(picker_);
    connect(picker_, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        // Any index other than 1 counts as CPU. The refresh that follows needs no new scan, since
        // the state holds both rankings and only the chosen one changes.
        metric_ = index == 1 ? TopMetric::memory : TopMetric::cpu;
        refresh(state_);
    });
    // list_ is filled by this call. The gathering text is its first entry, and rows are appended
    // after it.
    column->addWidget(secondaryBlock(list_, 4, 10));
    gathering_ = panelText(localized("Gathering…"), 10);
    list_->addWidget(gathering_);
    // Scan results arrive through this signal and not through the loop, so a scan started
    // elsewhere updates the card too. Naming the card as receiver ends the connection when it is
    // destroyed.
    connect(&state.processes(), &Processes::topProcessesChanged, this, [this] { refresh(state_); });
    refresh(state);
    // Starts once the panel is on screen: the controller marks it open right after showing it.
    QTimer::singleShot(0, this, &TopProcessesCardView::refreshLoop);
}

// Each pass arranges the next one itself, so there is no repeating timer. While the panel is
// closed it only looks again after the pause and scans nothing.
void TopProcessesCardView::refreshLoop() {
    // The pause is counted from the end of a scan, so this loop never has two scans under way.
    // With a pause of 2 seconds and a scan of half a second, scans start 2.5 seconds apart. The
    // timer is tied to the card and does not fire after its end.
    const auto again = [this] { QTimer::singleShot(pause_, this, &TopProcessesCardView::refreshLoop); };
    if (!state_.selection().isPopoverVisible()) {
        again();
        return;
    }
    // The scan runs on the hub's worker; its end reaches the loop only while the card lives.
    state_.refreshTopProcesses(Background::whileAlive(this, again));
}

void TopProcessesCardView::refresh(const AppState& state) {
    TopProcessesCard card = presentTopProcesses(state.processes().topProcessesByCPU(), state.processes().topProcessesByMemory(), metric_);
    // The text stands in for the rows as long as the chosen ranking is empty, so the card is never
    // left without content below the picker.
    gathering_->setVisible(card.rows.empty());
    // The first function builds the widgets of a row and the second writes entry i into it. Texts
    // belong in the second alone, so that a row already built can show another process after the
    // next scan.
    rows_.show(
        card.rows.size(),
        [this](std::size_t) {
            auto* row = new Row{new FigureElement, panelText({}, 10), figure(10)};
            auto* line = new QHBoxLayout(row->box);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            // An app's name is outside text: TextLabel shows it plain, cut at its end.
            line->addWidget(row->name, 1);
            // This comes on top of the layout's own spacing of 6, so name and value stand at least
            // 12 apart even when the name is cut.
            line->addSpacing(6);
            row->value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // the value is never cut
            line->addWidget(row->value);
            list_->addWidget(row->box);
            return row;
        },
        [&](Row& row, std::size_t i) {
            row.name->setText(card.rows[i].name);
            row.value->setText(card.rows[i].value);
            // The row is read as one element, so its spoken text has to be renewed together with
            // the two labels.
            row.box->setFigure(PlainText::isolated(card.rows[i].name), card.rows[i].value);
        });
    // The headline is the first process of the ranking. front() needs a row to exist, so the empty
    // case is settled first and uses the gathering text.
    setHeadline(card.rows.empty() ? gathering_->text()
                                  : PlainText::isolated(card.rows.front().name) + u' ' + card.rows.front().value);
    // The metric opens the list, so that the amounts after it can be understood. Three processes
    // give four entries; an empty ranking gives two, the metric and the gathering text.
    QStringList figures{metric_ == TopMetric::memory ? localized("Memory") : QStringLiteral("CPU")};
    if (card.rows.empty()) figures << gathering_->text();
    for (const TopProcessRow& row : card.rows) figures << PlainText::isolated(row.name) + u' ' + row.value;
    setFigures(figures);
    // The move has to come last, as the row functions, the headline and the figures above all read
    // from card.
    shown_ = std::move(card);
}

// The card is returned without a parent, so the caller must place it and with that take ownership.
// The process card needs the state to be changeable because it starts scans; the others only read
// it.
QuickPanelCard* makeQuickPanelCard(PopoverSection section, AppState& state) {
    switch (section) {
        case PopoverSection::cpu: return new CPUCardView(state);
        case PopoverSection::gpu: return new GPUCardView(state);
        case PopoverSection::memory: return new MemoryCardView(state);
        case PopoverSection::battery: return new BatteryCardView(state);
        case PopoverSection::system: return new SystemInfoCardView(state);
        case PopoverSection::disk: return new DiskCardView(state);
        case PopoverSection::wifi: return new WiFiCardView(state);
        case PopoverSection::network: return new NetworkCardView(state);
        case PopoverSection::processes: return new TopProcessesCardView(state);
    }
    // Reached only by a section that has no case above, so a new section needs its case here and
    // callers have to allow for null.
    return nullptr;
}

}  // namespace heltor
