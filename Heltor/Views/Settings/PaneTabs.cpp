#include "Heltor/Views/Settings/PaneTabs.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

namespace {

constexpr double kLabelSize = 11;
constexpr double kSymbolSide = 18;
constexpr double kTopPadding = 7;
constexpr double kSymbolGap = 3;
constexpr double kBottomPadding = 7;
// Room on each side of the widest of symbol and title, and the fill's inset in the tab.
constexpr double kSidePadding = 9;
constexpr double kFillInset = 2;
constexpr double kMinimumWidth = 56;
constexpr double kFillRadius = 7;

}  // namespace

PaneTabBar::PaneTabBar(QWidget* parent) : QTabBar(parent) {
    setFont(systemFont(kLabelSize));
    setDrawBase(false);
    setExpanding(true);
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(false);
    setMouseTracking(true);
}

void PaneTabBar::setTabSymbol(int index, std::string_view symbol) {
    setTabData(index, QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    update();
}

QSize PaneTabBar::naturalTabSize(int index) const {
    const QFontMetricsF metrics(font());
    const double title = metrics.horizontalAdvance(tabText(index));
    const double width = std::max(kMinimumWidth, std::max(title, kSymbolSide) + 2 * kSidePadding);
    const double height = kTopPadding + kSymbolSide + kSymbolGap + metrics.height() + kBottomPadding;
    return {pixelsUp(width), pixelsUp(height)};
}

int PaneTabBar::naturalWidth() const {
    int width = 0;
    for (int i = 0; i < count(); ++i) width += naturalTabSize(i).width();
    return width;
}

QSize PaneTabBar::tabSizeHint(int index) const {
    // The room the bar has beyond the tabs' own widths is shared out among them, whole pixels
    // spread so the last tab ends at the bar's trailing edge (the tab widget gives the bar its
    // whole width in document mode).
    QSize size = naturalTabSize(index);
    const long long extra = std::max(0, width() - naturalWidth());
    const long long n = std::max(1, count());
    size.rwidth() += static_cast<int>((index + 1) * extra / n - index * extra / n);
    return size;
}

void PaneTabBar::mouseMoveEvent(QMouseEvent* event) {
    QTabBar::mouseMoveEvent(event);
    if (const int at = tabAt(event->position().toPoint()); at != hovered_) {
        hovered_ = at;
        update();
    }
}

void PaneTabBar::leaveEvent(QEvent* event) {
    QTabBar::leaveEvent(event);
    hovered_ = -1;
    update();
}

void PaneTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF metrics(font());
    const int hovered = hovered_;
    for (int i = 0; i < count(); ++i) {
        const QRectF tab(tabRect(i));
        const QRectF fill = tab.adjusted(kFillInset, kFillInset, -kFillInset, -kFillInset);
        const bool chosen = i == currentIndex();
        const bool live = isEnabled() && isTabEnabled(i);
        p.setPen(Qt::NoPen);
        if (chosen) {
            p.setBrush(Theme::toolbarFill(this));
            p.drawRoundedRect(fill, kFillRadius, kFillRadius);
        } else if (live && i == hovered) {
            p.setBrush(withOpacity(Theme::toolbarFill(this), 0.5));
            p.drawRoundedRect(fill, kFillRadius, kFillRadius);
        }
        const QColor symbolInk = !live ? Theme::foreground(this, Hierarchy::tertiary)
                                 : chosen ? Theme::accent(this)
                                          : Theme::foreground(this, Hierarchy::secondary);
        const QRectF symbolBox(tab.center().x() - kSymbolSide / 2, tab.top() + kTopPadding, kSymbolSide, kSymbolSide);
        Symbols::paint(p, tabData(i).toString().toStdString(), symbolBox, symbolInk);
        const QRectF titleBox(fill.left(), symbolBox.bottom() + kSymbolGap, fill.width(), metrics.height());
        p.setPen(Theme::foreground(this, !live ? Hierarchy::tertiary : chosen ? Hierarchy::primary : Hierarchy::secondary));
        p.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(tabText(i), Qt::ElideRight, titleBox.width()));
        if (chosen && showsFocusRing(this)) paintFocusRing(p, fill, kFillRadius, this);
    }
    // The hairline between the toolbar and the pane.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Theme::hairline(this), 1));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

PaneTabs::PaneTabs(QWidget* parent) : QTabWidget(parent), bar_(new PaneTabBar) {
    setTabBar(bar_);
    // The tabs, drawn above the panes, are read before them (Qt makes the tab bar after them).
    if (auto* panes = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) bar_->stackUnder(panes);
    // In document mode the tab bar takes the whole width, which its tabs share out.
    setDocumentMode(true);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}

void PaneTabs::addPane(QWidget* pane, std::string_view symbol, const QString& title) {
    const int index = addTab(pane, title);
    bar_->setTabSymbol(index, symbol);
}

int PaneTabs::tabsWidth() const { return bar_->naturalWidth(); }

void PaneTabs::keyPressEvent(QKeyEvent* event) {
    const bool nextPane = (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
                          (event->modifiers() & Qt::ControlModifier) && count() > 1;
    // Ctrl+Tab and Ctrl+Shift+Tab take the focus to the tab of the pane they change to, from
    // wherever it was, as a tab's shortcut does in the main window: the tab, read by the pane's
    // name, is what a screen reader hears, not the pane's first control. The tabs take the focus
    // untold, so that only the change of tab is told.
    if (nextPane && !bar_->hasFocus()) untold([this] { bar_->setFocus(Qt::OtherFocusReason); });
    QTabWidget::keyPressEvent(event);
}

}  // namespace heltor
