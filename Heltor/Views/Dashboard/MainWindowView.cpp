#include "Heltor/Views/Dashboard/MainWindowView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/ToolbarSearchField.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Dashboard/StatusFooter.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/FocusScope.h"
#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/ScrollBars.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/Formatters.h"

namespace heltor {

namespace {

// The strip's selection glides on this spring; the screens cross-fade on it too.
constexpr Spring kSelectionSpring{0.18, 0.85};

constexpr double kTabSymbolSize = 12;
constexpr double kTabTitleSize = 11.5;
constexpr int kTabHeight = 28;
// The selected tab's capsule: its tint at this opacity over the strip.
constexpr double kSelectionOpacity = 0.16;

QString titleOf(HeltorTab tab) { return qtext(tab.rawValue()); }

TextLabel* makeLabel(const QString& text, double size, FontWeight weight, const Ink& ink, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    l->setFont(systemFont(size, weight));
    l->setInk(ink);
    return l;
}

QRectF lerp(const QRectF& a, const QRectF& b, double x) {
    const auto mix = [x](double p, double q) { return p + (q - p) * x; };
    return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height())};
}

QPainterPath capsulePath(const QRectF& r) {
    QPainterPath path;
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

bool isSecondary(HeltorTab tab) {
    const auto secondary = HeltorTab::secondary();
    return std::find(secondary.begin(), secondary.end(), tab) != secondary.end();
}

// A 1-point divider in the hairline colour.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::hairline(this));
    }
};

// A group of the top bar that is at least a given width, and never narrower than its content.
class AtLeast final : public QWidget {
public:
    AtLeast(int width, QWidget* parent) : QWidget(parent), width_(width) {}
    QSize minimumSizeHint() const override {
        const QSize content = QWidget::minimumSizeHint();
        return {std::max(width_, content.width()), content.height()};
    }
    QSize sizeHint() const override {
        const QSize content = QWidget::sizeHint();
        return {std::max(width_, content.width()), content.height()};
    }

private:
    int width_;
};

// A tab's screen as the screen area shows it: a page of that stack, read as a layer named by its
// tab (said by that name alone), so a screen reader names the screen as the focus comes into it,
// from the top bar or the footer or from the screen it replaced (an Overview row that opens the
// inspector on another tab): the screen area itself is the same before and after, and so is
// never told.
class ScreenPage final : public QWidget, public AccessibleContent {
public:
    ScreenPage(const QString& tab, QWidget* screen, QWidget* parent) : QWidget(parent) {
        installDesignAccessibility();
        setObjectName(QStringLiteral("ScreenPage"));
        setAccessibleName(tab);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::LayeredPane; }
};

// The screen just replaced, fading out over the new one.
class CrossFade final : public QWidget {
public:
    CrossFade(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        setObjectName(QStringLiteral("ScreenCrossFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* spring = new SpringAnimation(kSelectionSpring, this);
        connect(spring, &SpringAnimation::position, this, [this](double x) {
            opacity_ = std::clamp(1.0 - x, 0.0, 1.0);
            update();
        });
        connect(spring, &QAbstractAnimation::finished, this, &QObject::deleteLater);
        spring->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    double opacity_ = 1;
};

}  // namespace

QString hardwareLine(const SystemMetrics& metrics) {
    if (metrics.cpu.totalCores < 1) return platformText(QStringLiteral("Reading this Mac…"));
    return qtext(metrics.cpu.chipModel) + QStringLiteral(" · %1 cores · ").arg(metrics.cpu.totalCores) +
           qtext(Formatters::formatBytes(metrics.memory.total));
}

// ---- TabButton ------------------------------------------------------------------------------------

TabButton::TabButton(HeltorTab tab, QWidget* parent) : DesignButton(parent), tab_(tab) {
    installDesignAccessibility();
    setObjectName(QStringLiteral("TabButton.") + titleOf(tab));
    setAccessibleName(titleOf(tab));
    PlainText::setToolTip(this, titleOf(tab) + QStringLiteral(" (") + qtext(tab.shortcutLabel()) + u')');
    setFont(systemFont(kTabTitleSize, FontWeight::semibold));
    setCursor(Qt::PointingHandCursor);
}

void TabButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    updateGeometry();
    update();
    QAccessible::State changed;
    changed.selected = true;
    announceStateChange(this, changed);
}

bool TabButton::pressAccessibly() {
    click();
    return true;
}

QSize TabButton::sizeHint() const {
    double w = Symbols::boxForFontSize(kTabSymbolSize);
    if (selected_) w += 5 + QFontMetricsF(font()).horizontalAdvance(titleOf(tab_));
    w += 2 * (selected_ ? 10 : 8);
    return {pixelsUp(w), kTabHeight};
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = selected_ ? Theme::tint(tab_) : Theme::foreground(this, Hierarchy::secondary);
    if (isDown()) ink = withOpacity(ink, 0.6);
    else if (!selected_ && isHovered()) ink = Theme::foreground(this, Hierarchy::primary);
    const double side = Symbols::boxForFontSize(kTabSymbolSize);
    const double pad = selected_ ? 10 : 8;
    Symbols::paint(p, tab_.sfSymbol(), QRectF(pad, (height() - side) / 2, side, side), ink);
    if (selected_) {
        p.setFont(font());
        p.setPen(ink);
        p.drawText(QRectF(pad + side + 5, 0, width() - pad - side - 5, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleOf(tab_));
    }
    if (showsFocusRing(this)) {
        // On the selection's tinted capsule the ring is made to stand out from the tint.
        const QColor strip = opaqueOver(Theme::toolbarFill(this), Theme::window(this));
        const QColor ground = selected_ ? opaqueOver(withOpacity(Theme::tint(tab_), kSelectionOpacity), strip) : strip;
        paintFocusRingInside(p, QRectF(rect()), height() / 2.0, focusRingInk(this, ground));
    }
}

// ---- MoreSectionsButton ---------------------------------------------------------------------------

// The menu has no parent widget: a screen reader finds it among the application's windows while
// it is open, and its way up leads back there.
MoreSectionsButton::MoreSectionsButton(QWidget* parent) : DesignButton(parent), menu_(new QMenu) {
    installDesignAccessibility();
    setObjectName(QStringLiteral("MoreSections"));
    setAccessibleName(QStringLiteral("More sections"));
    PlainText::setToolTip(this, QStringLiteral("Sound and Bluetooth"));
    setCursor(Qt::PointingHandCursor);
    menu_->setObjectName(QStringLiteral("MoreSectionsMenu"));
    menu_->setAccessibleName(QStringLiteral("More sections"));
    for (const HeltorTab tab : HeltorTab::secondary()) {
        // The items carry no shortcut of their own: the window's shortcuts act while it is closed.
        QAction* item = menu_->addAction(titleOf(tab) + QStringLiteral("  ") + qtext(tab.shortcutLabel()));
        // A screen reader's press triggers the item without the menu's own closing.
        connect(item, &QAction::triggered, this, [this, tab] {
            menu_->hide();
            choosing_ = true;
            emit chosen(tab);
            choosing_ = false;
        });
    }
    paintMenuIcons();
    connect(this, &QAbstractButton::clicked, this, &MoreSectionsButton::showMenu);
    // As the menu closes Qt gives the focus back to the button without telling a screen reader:
    // it is told once, after the choice (made as the menu closes) has renamed the button.
    connect(menu_, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &MoreSectionsButton::tellFocusBack); });
}

void MoreSectionsButton::tellFocusBack() {
    disconnect(windowBack_);
    if (!hasFocus()) return;
    // The desktop gives the window the keyboard back a moment after the menu closes; a screen
    // reader drops a focus told before then as the closed menu's and names only the window. Told
    // once the window has it, unless the keyboard goes elsewhere first.
    const QWindow* own = window()->windowHandle();
    if (QGuiApplication::focusWindow() == own) return announceFocus(this);
    windowBack_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this, own](const QWindow* now) {
        disconnect(windowBack_);
        if (now == own && hasFocus()) announceFocus(this);
    });
}

MoreSectionsButton::~MoreSectionsButton() { delete menu_; }

void MoreSectionsButton::paintMenuIcons() {
    // In the text colour of the moment: the appearance may have changed since the last opening.
    const double ratio = devicePixelRatioF();
    const QColor ink = Theme::foreground(this, Hierarchy::primary);
    const auto secondary = HeltorTab::secondary();
    const QList<QAction*> items = menu_->actions();
    for (qsizetype i = 0; i < items.size() && i < static_cast<qsizetype>(secondary.size()); ++i) {
        QImage icon = Symbols::image(secondary[static_cast<size_t>(i)].sfSymbol(), static_cast<int>(std::lround(16 * ratio)), ink);
        icon.setDevicePixelRatio(ratio);
        items[i]->setIcon(QIcon(QPixmap::fromImage(icon)));
    }
}

void MoreSectionsButton::setSelectedTab(HeltorTab tab) {
    const bool secondary = isSecondary(tab);
    const std::string symbol = secondary ? std::string(tab.sfSymbol()) : std::string("ellipsis");
    const QString name = secondary ? titleOf(tab) : QStringLiteral("More sections");
    if (symbol == symbol_ && name == accessibleName()) return;
    symbol_ = symbol;
    setAccessibleName(name);
    update();
    // Renamed under the keyboard (a section's shortcut while it is on the button): read anew.
    // A choice from its menu is told as the menu closes.
    if (!choosing_) retellFocused(this);
}

void MoreSectionsButton::showMenu() {
    // The button takes the focus only from the keyboard: a click never gives it.
    openMenu(hasFocus());
}

void MoreSectionsButton::openMenu(bool fromKeyboard) {
    paintMenuIcons();
    // Opened from the keyboard or by a screen reader, the menu is on its first item, and a screen
    // reader is told so.
    popUpMenu(menu_, mapToGlobal(QPoint(0, height())), fromKeyboard);
}

bool MoreSectionsButton::pressAccessibly() {
    openMenu(true);
    return true;
}

void MoreSectionsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = Theme::foreground(this, isHovered() ? Hierarchy::primary : Hierarchy::secondary);
    if (isDown()) ink = withOpacity(ink, 0.6);
    const double side = Symbols::boxForFontSize(12);
    Symbols::paint(p, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side), ink);
    if (showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), height() / 2.0, this);
}

// ---- TabStrip -------------------------------------------------------------------------------------

TabStrip::TabStrip(QWidget* parent)
    : QWidget(parent), more_(new MoreSectionsButton(this)), glide_(new SpringAnimation(kSelectionSpring, this)) {
    setObjectName(QStringLiteral("TabStrip"));
    setAccessibleName(QStringLiteral("Sections"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    row->setSizeConstraint(QLayout::SetFixedSize);
    for (const HeltorTab tab : HeltorTab::primary()) {
        auto* b = new TabButton(tab, this);
        buttons_.push_back(b);
        row->addWidget(b);
    }
    row->addWidget(more_);
    connect(glide_, &SpringAnimation::position, this, [this](double x) {
        selection_ = lerp(glideFrom_, targetRect(), x);
        update();
    });
}

TabButton* TabStrip::button(HeltorTab tab) const {
    for (TabButton* b : buttons_) {
        if (b->tab() == tab) return b;
    }
    return nullptr;
}

QRectF TabStrip::targetRect() const {
    const TabButton* b = button(selected_);
    return b ? QRectF(b->geometry()) : QRectF();
}

bool TabStrip::isGliding() const { return glide_->state() == QAbstractAnimation::Running; }

void TabStrip::select(HeltorTab tab, bool animated) {
    const QRectF from = selection_;
    selected_ = tab;
    for (TabButton* b : buttons_) b->setSelected(b->tab() == tab);
    more_->setSelectedTab(tab);
    // The selected button grows by its title: lay out now so the capsule knows where to go.
    layout()->activate();
    const QRectF to = targetRect();
    glide_->stop();
    if (animated && !from.isEmpty() && !to.isEmpty()) {
        glideFrom_ = from;
        selection_ = from;
        glide_->start();
    } else {
        selection_ = to;
    }
    update();
}

void TabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isGliding()) selection_ = targetRect();
}

void TabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsulePath(QRectF(rect())), Theme::toolbarFill(this));
    if (!selection_.isEmpty()) p.fillPath(capsulePath(selection_), withOpacity(Theme::tint(selected_), kSelectionOpacity));
}

// ---- TopBar ---------------------------------------------------------------------------------------

TopBar::TopBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopBar"));
    setFixedHeight(kHeight);
}

void TopBar::toggleMaximized() {
    QWidget* w = window();
    if (w->isMaximized()) {
        w->showNormal();
    } else {
        w->showMaximized();
    }
}

void TopBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedAt_ = event->position();
    event->accept();
}

void TopBar::mouseMoveEvent(QMouseEvent* event) {
    // A press that moves is a drag of the window; one that does not stays a click (and may become
    // a double click), so the desktop's move starts only once the pointer has left its spot.
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    if ((event->position() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    pressedAt_.reset();
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

void TopBar::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void TopBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    pressedAt_.reset();
    toggleMaximized();
}

// ---- MainWindowView -------------------------------------------------------------------------------

MainWindowView::MainWindowView(const ScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("MainWindowView"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top bar: title block, the tab strip, the search field and Settings. The desktop keeps its own
    // title bar and buttons, so the bar needs no room kept clear for them.
    topBar_ = new TopBar(this);
    auto* bar = new QHBoxLayout(topBar_);
    bar->setContentsMargins(14, 0, 0, 0);
    bar->setSpacing(12);
    auto* titleBlock = new AtLeast(150, topBar_);
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    titles->addStretch(1);
    titles->addWidget(makeLabel(QStringLiteral("Vexlor"), 13, FontWeight::bold, Hierarchy::primary, titleBlock));
    hardware_ = makeLabel(QString(), 10.5, FontWeight::regular, Hierarchy::secondary, titleBlock);
    hardware_->setObjectName(QStringLiteral("HardwareLine"));
    titles->addWidget(hardware_);
    titles->addStretch(1);
    bar->addWidget(titleBlock, 0);
    bar->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    strip_ = new TabStrip(topBar_);
    bar->addWidget(strip_, 0, Qt::AlignVCenter);
    bar->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* right = new AtLeast(186, topBar_);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 14, 0);
    rightRow->setSpacing(8);
    rightRow->addStretch(1);
    search_ = new ToolbarSearchField(right);
    search_->setFixedWidth(150);
    rightRow->addWidget(search_, 0, Qt::AlignVCenter);
    settings_ = new SymbolButton("gearshape", 13, Hierarchy::secondary, right);
    settings_->setObjectName(QStringLiteral("SettingsButton"));
    settings_->setFixedSize(28, 28);
    settings_->setAccessibleName(QStringLiteral("Settings"));
    PlainText::setToolTip(settings_, QStringLiteral("Settings (") +
                                         QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText) +
                                         u')');
    rightRow->addWidget(settings_, 0, Qt::AlignVCenter);
    bar->addWidget(right, 0);
    column->addWidget(topBar_);
    column->addWidget(new Hairline(this));

    body_ = new FocusScope(this);
    body_->setObjectName(QStringLiteral("ScreenArea"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    column->addWidget(body_, 1);
    column->addWidget(new Hairline(this));
    footer_ = new StatusFooter(context_.state, this);
    column->addWidget(footer_);

    for (TabButton* b : strip_->buttons()) {
        connect(b, &QAbstractButton::clicked, this, [this, tab = b->tab()] { select(tab); });
    }
    connect(strip_->moreButton(), &MoreSectionsButton::chosen, this, &MainWindowView::select);
    connect(settings_, &QAbstractButton::clicked, this, [this] { context_.services.openSettings(); });
    connect(search_, &ToolbarSearchField::textEdited, this,
            [this](const QString& text) { context_.state.selection().setSearchText(text.toStdString()); });
    connect(&context_.state.selection(), &Selection::searchTextChanged, this, &MainWindowView::updateSearchField);
    connect(&context_.state.selection(), &Selection::selectedTabChanged, this, &MainWindowView::showSelectedTab);
    connect(&context_.state.readings(), &Readings::metricsChanged, this, &MainWindowView::updateHardwareLine);
    installShortcuts();
    updateHardwareLine();
    showSelectedTab();
}

void MainWindowView::installShortcuts() {
    // On the content with the window's context: they act anywhere in the window while it is shown.
    for (const HeltorTab tab : HeltorTab::allCases()) {
        auto* shortcut = new QShortcut(QKeySequence(tab.keyboardShortcut().qtKeyCombination()), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, tab] {
            // From the filter field and Settings too: a key that changes the screen is told by the
            // tab it selects, wherever the focus was.
            focusTab(tab, true);
            select(tab);
        });
    }
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settings->setContext(Qt::WindowShortcut);
    connect(settings, &QShortcut::activated, this, [this] { context_.services.openSettings(); });
}

void MainWindowView::select(HeltorTab tab) {
    // Before the change: an inspector it closes finds the focus gone from it already.
    focusTab(tab);
    // The change arrives through the hub; only the one asked for here animates.
    animateNext_ = !Motion::reduced();
    context_.state.selection().setSelectedTab(tab);
    animateNext_ = false;
}

void MainWindowView::updateHardwareLine() { hardware_->setText(hardwareLine(context_.state.readings().metrics())); }

void MainWindowView::updateSearchField() {
    search_->setVisible(context_.state.selection().selectedTab().hasAppTable());
    search_->setText(QString::fromStdString(context_.state.selection().searchText()));
}

void MainWindowView::showSelectedTab() {
    const HeltorTab tab = context_.state.selection().selectedTab();
    const bool animated = animateNext_ && !Motion::reduced();
    animateNext_ = false;
    strip_->select(tab, animated);
    updateSearchField();

    // Before the old screen goes, or Qt would pass the focus on along the window's chain.
    focusTab(tab);
    QWidget* frame = bodyLayout_->count() > 0 ? bodyLayout_->itemAt(0)->widget() : nullptr;
    QPixmap before;
    if (animated && frame && frame->isVisible()) before = frame->grab();
    // The old screen goes entirely: no state of it survives a tab change, and it is never shown
    // again.
    if (frame) {
        // It hears nothing more from the hub or its parts: no late update reaches a screen on its
        // way out.
        AppState& hub = context_.state;
        const QObject* senders[] = {&hub, &hub.readings(), &hub.processes(), &hub.selection(), &hub.settings()};
        QList<QObject*> receivers = frame->findChildren<QObject*>();
        receivers.prepend(frame);
        for (const QObject* sender : senders) {
            for (QObject* receiver : receivers) QObject::disconnect(sender, nullptr, receiver, nullptr);
        }
        bodyLayout_->removeWidget(frame);
        // Out of the screen area and kept until the next change, not deleted at once: a screen
        // reader still asking about the control the focus left finds it (Orca 43, asking for that
        // control's place as it tells the tab the focus went to, says nothing when it has gone).
        frame->setParent(this);
        frame->hide();
        if (leaving_) leaving_->deleteLater();
        leaving_ = frame;
    }
    screen_ = makeScreen(tab, context_);
    QWidget* shown = screen_;
    if (isSecondary(tab)) {
        // Sound and Bluetooth do not scroll by themselves: a scroll area padded 20 around them.
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("ScreenScrollArea"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* padded = new QWidget(scroll);
        padded->setAutoFillBackground(false);
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(20, 20, 20, 20);
        pad->addWidget(screen_);
        scroll->setWidget(padded);
        useSlimScrollBars(scroll);
        scroll->viewport()->setAutoFillBackground(false);
        shown = scroll;
    }
    bodyLayout_->addWidget(new ScreenPage(titleOf(tab), shown, body_));
    if (isVisible()) {
        bodyLayout_->activate();
        bodyLayout_->itemAt(0)->widget()->show();
    }

    if (crossFade_) delete crossFade_.data();
    if (!before.isNull()) {
        auto* fade = new CrossFade(std::move(before), body_);
        fade->setGeometry(body_->rect());
        fade->show();
        fade->raise();
        crossFade_ = fade;
    }
}

void MainWindowView::focusTab(HeltorTab tab, bool wherever) {
    // A change made by a click on the search field or Settings leaves the focus there; from
    // another tab, the screen or the footer it follows the selection, or it would stay on a tab no
    // longer selected, or go with the screen, and nothing would be told.
    QWidget* focus = window()->focusWidget();
    const bool inside = focus && (strip_->isAncestorOf(focus) || body_->isAncestorOf(focus) || footer_->isAncestorOf(focus));
    if (!wherever && !inside) return;
    QWidget* control = strip_->button(tab);
    if (!control) {
        // Named for its section before it is announced.
        strip_->moreButton()->setSelectedTab(tab);
        control = strip_->moreButton();
    }
    if (control->hasFocus()) return;
    // Told once the change is whole, so that a screen taking the focus itself as it comes (the
    // inspector asked for with its tab, from an Overview row) is the one thing a screen reader
    // hears, named by the tab and the app it shows.
    untold([control] { control->setFocus(Qt::OtherFocusReason); });
    QTimer::singleShot(0, control, [control] {
        if (control->hasFocus()) announceFocus(control);
    });
}

void MainWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

}  // namespace heltor
