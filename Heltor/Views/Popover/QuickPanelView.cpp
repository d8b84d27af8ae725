/*
 * Lays out the quick panel as one scrolling column: a header of shortcut buttons, a card for each
 * section to show, and a footer. A new reading first rearranges the cards and then refreshes them;
 * new histories only refresh, and settings changes rearrange or restyle. arrangeSections makes and
 * deletes the cards and keeps `cards_` and `shown_` in step, which refreshCards relies on.
 * applyStyle sets the panel's style and text colours on the view, where the widgets inside pick
 * them up.
 */
#include "Heltor/Views/Popover/QuickPanelView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/State/Settings.h"
#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/QuickPanelCards.h"
#include "Heltor/Views/Popover/QuickPanelModel.h"

namespace heltor {

using QuickPanel::localized;

// ---- Header buttons ------------------------------------------------------------------------------

PanelSymbolButton::PanelSymbolButton(std::string_view symbol, const QString& accessibleName, QWidget* parent)
    : SymbolButton(symbol, 13, Hierarchy::primary, parent) {
    // The button shows only a symbol, so this name is what assistive technology has to read.
    setAccessibleName(accessibleName);
    setFixedSize(28, 28);
    setFocusPolicy(Qt::TabFocus);
}

bool PanelSymbolButton::event(QEvent* event) {
    const auto type = event->type();
    // The scaled size depends on the panel's style, which can change while the button lives and
    // can differ once it gets a parent. Polish covers the time before the first show. The box
    // stays 28 by 28; only the symbol scales.
    if (type == PanelStyle::changeEventType() || type == QEvent::ParentChange || type == QEvent::Polish) {
        setFontSize(PanelStyle::of(this).scaledSize(13));
    }
    return SymbolButton::event(event);
}

// ---- Footer buttons ------------------------------------------------------------------------------

PanelPushButton::PanelPushButton(const QString& text, std::string_view symbol, QWidget* parent)
    : DesignButton(parent), symbol_(symbol) {
    setText(text);
    setFont(systemFont(13));
    setFocusPolicy(Qt::TabFocus);
}

QSize PanelPushButton::sizeHint() const {
    // The gap of 6 and the side room of 24 must match paintEvent, which subtracts them again to
    // find the room for the text. The focus ring's room is added on both axes, as paintEvent draws
    // the shape inside it.
    const QFontMetricsF metrics(font());
    // Whole pixels of room beyond the text, so the shape's border never cuts into it.
    const double width = Symbols::boxForFontSize(13) + 6 + metrics.horizontalAdvance(shownText()) + 24 + 2;
    return {pixelsUp(width + 2 * kFocusRingRoom), pixelsUp(28 + 2 * kFocusRingRoom)};
}

void PanelPushButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring's room stays free because a widget cannot paint outside itself. The extra half
    // pixel puts the one-pixel border on whole pixels instead of smearing it over two.
    const QRectF shape = QRectF(rect()).adjusted(kFocusRingRoom + 0.5, kFocusRingRoom + 0.5, -kFocusRingRoom - 0.5, -kFocusRingRoom - 0.5);
    const double radius = 7;
    QColor fill = Theme::raised(this);
    // Pressed is tested before hovered, since a button held down is usually under the pointer too.
    // Both steps go lighter on dark and darker on light, with the pressed one the stronger.
    if (isDown()) {
        fill = adjustBrightness(fill, Theme::appearanceOf(this) == Appearance::dark ? 0.08 : -0.08);
    } else if (isHovered()) {
        fill = adjustBrightness(fill, Theme::appearanceOf(this) == Appearance::dark ? 0.04 : -0.03);
    }
    p.setPen(QPen(Theme::border(this), 1));
    p.setBrush(fill);
    p.drawRoundedRect(shape, radius, radius);

    const QColor ink = withOpacity(Theme::foreground(this, Hierarchy::primary), isEnabled() ? 1.0 : 0.5);
    const QFontMetricsF metrics(font());
    const double box = Symbols::boxForFontSize(13);
    // At the hinted width the text fits with a pixel to spare: for a text 60 wide the shape is box
    // + 91 wide, which leaves 61. In a narrower button the text is elided, and the maximum keeps
    // the room from going negative.
    const double room = std::max(0.0, shape.width() - 24 - box - 6);
    const QString shown = metrics.elidedText(shownText(), Qt::ElideRight, room);
    const double contentWidth = box + 6 + metrics.horizontalAdvance(shown);
    // Symbol, gap and text are centred as one group, measured with the text as elided.
    double x = shape.center().x() - contentWidth / 2;
    Symbols::paint(p, symbol_, QRectF(x, shape.center().y() - box / 2, box, box), ink);
    x += box + 6;
    p.setFont(font());
    p.setPen(ink);
    p.drawText(QRectF(x, shape.top(), shape.right() - x, shape.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (showsFocusRing(this)) paintFocusRing(p, shape, radius, this);
}

// ---- Header --------------------------------------------------------------------------------------

QuickPanelHeader::QuickPanelHeader(const ScreenContext& context, std::shared_ptr<SystemMonitorLocator> locator,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new VexlorMark(22), 0, Qt::AlignVCenter);
    auto* name = new TextLabel(QStringLiteral("Vexlor"));
    scaledFont(name, 16, FontWeight::bold, FontDesign::rounded);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    dashboard_ = new PanelSymbolButton("macwindow.on.rectangle", localized("Open Full Vexlor Dashboard"));
    monitor_ = new PanelSymbolButton("gauge.with.dots.needle.33percent", platformText(localized("Open Activity Monitor")));
    settings_ = new PanelSymbolButton("gearshape.fill", localized("Open Settings"));
    for (auto* button : {dashboard_, monitor_, settings_}) row->addWidget(button, 0, Qt::AlignVCenter);
    outer->addWidget(new GlassMorphicCard(body));

    // The handlers capture the services' address rather than the context argument, so the services
    // must outlive this header while the argument need not.
    ScreenServices* services = &context.services;
    connect(dashboard_, &QAbstractButton::clicked, this, [services] { services->showMainWindow(std::nullopt); });
    connect(settings_, &QAbstractButton::clicked, this, [services] { services->openSettings(); });
    connect(monitor_, &QAbstractButton::clicked, this, [this] {
        // An empty optional must not be dereferenced. The launch gets its own copy of the app, so
        // it does not depend on the header still being there.
        if (!systemMonitor_) return;
        // Starting a program is not the panel's to wait for; a failure is not reported.
        Background::start("vexlor-launch", [app = *systemMonitor_] { startSystemMonitor(app); });
    });

    // What the last lookup found shows at once; a fresh lookup follows off the main thread.
    setSystemMonitor(locator->lastFound());
    // The lookup holds its own share of the locator, so the locator lasts as long as the lookup
    // needs it. The result replaces the earlier one, so the button can appear or go while the
    // panel is open.
    Background::run(
        this, "vexlor-monitor", [locator] { return locator->locate(); },
        [this](std::optional<SystemMonitorApp> app) { setSystemMonitor(std::move(app)); });
}

void QuickPanelHeader::setSystemMonitor(std::optional<SystemMonitorApp> app) {
    // Stored first, and the visibility then reads the member: a moved-from optional still reports
    // a value, so testing `app` after this would not be the same as testing the result moved in.
    systemMonitor_ = std::move(app);
    // Hidden, not disabled, where no monitor is installed.
    monitor_->setHidden(!systemMonitor_);
}

// ---- The panel -----------------------------------------------------------------------------------

QuickPanelView::QuickPanelView(const ScreenContext& context, std::shared_ptr<SystemMonitorLocator> locator,
                               QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("QuickPanelContent"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It still scrolls by wheel, touchpad and keyboard; only the bar is not shown.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the column take the viewport's width, so the cards fill the panel instead of keeping
    // their own hinted width.
    scroll_->setWidgetResizable(true);
    scroll_->setFixedWidth(kWidth);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_, 0, Qt::AlignHCenter);

    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // A locator passed in wins; without one the services' shared locator is used.
    header_ = new QuickPanelHeader(context, locator ? std::move(locator) : context.services.systemMonitorLocator());
    column->addWidget(header_);
    // The cards have a layout of their own, so arrangeSections can empty and refill it without
    // touching the header above or the footer below.
    cardsLayout_ = new QVBoxLayout;
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(8);
    column->addLayout(cardsLayout_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 2, 0, 0);
    footer->setSpacing(8);
    open_ = new PanelPushButton(localized("Open Vexlor"), "macwindow");
    open_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    quit_ = new PanelPushButton(localized("Quit"), "power");
    quit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PlainText::setToolTip(quit_, localized("Quit Vexlor"));
    footer->addWidget(open_, 1);
    footer->addWidget(quit_, 0);
    column->addLayout(footer);
    // Takes up spare height when the column is shorter than the panel, so the rows stay together
    // at the top.
    column->addStretch(1);
    scroll_->setWidget(column_);
    // The scroll area gives its widget a background; the panel's glass shows through instead.
    column_->setAutoFillBackground(false);

    ScreenServices* services = &context.services;
    connect(open_, &QAbstractButton::clicked, this, [services] { services->showMainWindow(std::nullopt); });
    connect(quit_, &QAbstractButton::clicked, this, [services] { services->quitApplication(); });

    AppState& state = context.state;
    // Which sections are visible is asked of the state, so it is checked again with each reading.
    // Arranging comes first so that the refresh also reaches cards just made.
    connect(&state.readings(), &Readings::metricsChanged, this, [this] {
        arrangeSections();
        refreshCards();
    });
    connect(&state.readings(), &Readings::historiesChanged, this, &QuickPanelView::refreshCards);
    connect(&context.settings, &Settings::sectionSettingsChanged, this, &QuickPanelView::arrangeSections);
    connect(&context.settings, &Settings::styleSettingsChanged, this, &QuickPanelView::applyStyle);
    // The signals above report only later changes, so the first arrangement and style are applied
    // by hand.
    arrangeSections();
    applyStyle();
}

QuickPanelCard* QuickPanelView::card(PopoverSection section) const {
    // Looked up with find, since operator[] would add an empty entry for a section that has no
    // card.
    const auto it = cards_.find(section);
    return it == cards_.end() ? nullptr : it->second;
}

int QuickPanelView::contentHeight() const {
    // Measures the whole column, not the part the scroll area shows. If something in it wraps, its
    // height depends on the width, so it is asked for at the panel's fixed width.
    const QLayout* layout = column_->layout();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(kWidth) : layout->totalSizeHint().height();
}

void QuickPanelView::applyStyle() {
    const Settings& s = context_.settings;
    const Appearance appearance = Theme::appearanceOf(this);
    PanelStyle::set(this, QuickPanel::panelStyle(s.glassOpacity(), s.glassVariant(), s.textScale(), s.textColorBrightness(),
                                                 appearance));
    // Text and symbols that choose no colour of their own take the panel's grey.
    const QColor text = QuickPanel::panelTextColor(s.textColorBrightness(), appearance);
    // The palette is set only when it would change, which spares the widgets inside a needless
    // palette event. The second test catches a colour that matches merely by chance and has not
    // been set, so that it gets fixed here too.
    if (palette().color(QPalette::WindowText) != text || !palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
        // setPalette sends a PaletteChange to this view before it returns; the flag stops event()
        // from calling applyStyle again from within itself.
        applyingStyle_ = true;
        QPalette p = palette();
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) p.setColor(role, text);
        setPalette(p);
        applyingStyle_ = false;
    }
}

bool QuickPanelView::event(QEvent* event) {
    // The light and dark appearance flip the text's grey and which way secondary text goes.
    const auto type = event->type();
    const bool restyle = type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange;
    // Nothing of this view is touched after a deferred delete, which has deleted it.
    const bool result = QWidget::event(event);
    // `restyle` is a local and is tested first. After a deferred delete it is false, so the member
    // `applyingStyle_` is not read from the deleted view.
    if (restyle && !applyingStyle_) applyStyle();
    return result;
}

void QuickPanelView::arrangeSections() {
    const AppState& state = context_.state;
    const auto wanted = QuickPanel::visibleSections(context_.settings.sectionOrder(),
                                                    [&state](PopoverSection s) { return state.isSectionVisible(s); });
    // The usual case on a new reading: nothing has moved, so the layout is left alone.
    if (wanted == shown_) return;
    // A card that stays keeps its state (the processes card its metric and loop); one switched
    // off goes, and with it anything it runs.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            // Deleting a widget also takes it out of its layout, so no item is left pointing at
            // it. erase returns the next entry, which keeps the loop valid while the map shrinks.
            delete it->second;
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    while (QLayoutItem* item = cardsLayout_->takeAt(0)) delete item;
    // The layout is empty by now, but deleting its items left the widgets alive. Going from CPU,
    // battery, disk to disk, CPU deletes the battery card and adds the same two others again, disk
    // first.
    for (PopoverSection section : wanted) {
        // A new section gets a null entry here, and through the reference the card made next is
        // stored in the map.
        QuickPanelCard*& c = cards_[section];
        if (!c) c = makeQuickPanelCard(section, context_.state);
        cardsLayout_->addWidget(c);
    }
    shown_ = wanted;
}

void QuickPanelView::refreshCards() {
    for (PopoverSection section : shown_) {
        // The card is given the state anew on each refresh and updates itself in place, so this
        // neither makes nor moves widgets.
        if (QuickPanelCard* c = card(section)) c->refresh(context_.state);
    }
}

}  // namespace heltor
