#include "Heltor/Views/Design/FocusOrder.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QGridLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleHints>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "Heltor/Views/Design/AssistiveBridge.h"

namespace heltor {

namespace {

// A layout's items in the order it places them, by index. Box and stacked layouts keep the
// order of their items. A grid is read row by row from the leading cell; rows that a cell spans
// together are read as one band, column by column (fields beside a column of buttons as tall as
// both: the fields, then the buttons).
std::vector<int> itemsInDrawnOrder(const QLayout* layout) {
    std::vector<int> items(static_cast<std::size_t>(layout->count()));
    std::iota(items.begin(), items.end(), 0);
    const auto* grid = qobject_cast<const QGridLayout*>(layout);
    if (!grid) return items;
    struct Place {
        int row = 0, rows = 1, column = 0, band = 0;
    };
    std::vector<Place> places(items.size());
    for (const int i : items) {
        Place& p = places[static_cast<std::size_t>(i)];
        int columns = 1;
        grid->getItemPosition(i, &p.row, &p.column, &p.rows, &columns);
    }
    const auto at = [&places](int i) -> Place& { return places[static_cast<std::size_t>(i)]; };
    std::stable_sort(items.begin(), items.end(), [&](int a, int b) { return at(a).row < at(b).row; });
    int band = -1;
    int bandEnd = -1;  // the band's last row
    for (const int i : items) {
        if (at(i).row > bandEnd) ++band;
        bandEnd = std::max(bandEnd, at(i).row + std::max(1, at(i).rows) - 1);
        at(i).band = band;
    }
    std::stable_sort(items.begin(), items.end(), [&](int a, int b) {
        return std::tie(at(a).band, at(a).column, at(a).row) < std::tie(at(b).band, at(b).column, at(b).row);
    });
    return items;
}

void laidOutWidgets(const QLayout* layout, QList<QWidget*>& out) {
    for (const int index : itemsInDrawnOrder(layout)) {
        QLayoutItem* item = layout->itemAt(index);
        if (!item) continue;
        if (QWidget* w = item->widget()) {
            out << w;
        } else if (const QLayout* inner = item->layout()) {
            laidOutWidgets(inner, out);
        }
    }
}

void appendInDrawnOrder(const QWidget* widget, QList<QWidget*>& out) {
    for (QWidget* child : childrenInDrawnOrder(widget)) {
        out << child;
        appendInDrawnOrder(child, out);
    }
}

Qt::FocusPolicy tabPolicy() {
    // As Qt's own Tab: every control, or only those taking focus both ways where the desktop says so.
    return QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls ? Qt::TabFocus
                                                                                        : Qt::StrongFocus;
}

QWidget* nextIn(const QList<QWidget*>& order, const QWidget* from, bool forward) {
    const qsizetype n = order.size();
    qsizetype at = from ? order.indexOf(from) : -1;
    if (at < 0) at = forward ? -1 : n;
    for (qsizetype step = 1; step <= n; ++step) {
        qsizetype i = forward ? at + step : at - step;
        i = ((i % n) + n) % n;
        if (isFocusStop(order[i])) return order[i];
    }
    return nullptr;
}

// Qt's chain of the window in the same order, for the moves Qt makes by itself. Only widgets
// that take focus at all are placed; each goes right after the one before it. The chain is a
// circle through the window, and Qt's own reordering may leave the window anywhere in it.
void alignFocusChain(const QList<QWidget*>& order) {
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (w->focusPolicy() == Qt::NoFocus || w->focusProxy()) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Controls whose own Tab inserts a tab or walks their cells.
bool takesTabItself(const QWidget* widget) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) return view->tabKeyNavigation();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    }
    return false;
}

// Whether widgets drawn above it in its window (a panel laid over a screen) cover all of its part
// in view, so focus there would show nothing. Overlays that let the pointer through (a shadow, a
// ring) cover nothing, nor does `leaving`; a widget scrolled out of view is not covered, as Tab
// scrolls to it.
bool coveredWhole(const QWidget* widget, const QWidget* leaving) {
    const QWidget* window = widget->window();
    const auto inWindow = [window](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    QRect inView = inWindow(widget);
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) inView &= inWindow(w);
    if (inView.isEmpty()) return false;
    QRegion shown(inView);
    for (const QWidget* w = widget; w != window; w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings[i]);
            if (!above || above == leaving || above->isWindow() || !above->isVisibleTo(window) ||
                above->testAttribute(Qt::WA_TransparentForMouseEvents)) {
                continue;
            }
            shown -= inWindow(above);
        }
        if (shown.isEmpty()) return true;
    }
    return false;
}

bool hasSomethingToScroll(const QScrollArea* area) {
    for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        if (bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

// A scroll area is a stop of its own only where the keyboard could not scroll it otherwise: Tab
// scrolls to each control it holds, so one holding any is passed through; one holding none is a
// stop while it has something to scroll.
bool scrollsAlone(const QScrollArea* area) {
    if (!hasSomethingToScroll(area)) return false;
    const QList<QWidget*> inside = area->findChildren<QWidget*>();
    return std::none_of(inside.begin(), inside.end(), [](const QWidget* w) { return isFocusStop(w); });
}

// A scroll area that is a stop is announced by what it shows: its content's name, else the first
// name drawn in it (the screen's or the section's title), else the nearest around it. A name of
// its own is kept; one given here follows what it shows.
void nameScrollStop(QWidget* widget) {
    auto* area = qobject_cast<QScrollArea*>(widget);
    static const char* const kNamed = "heltorNamedAsItsContent";
    if (!area || (!area->accessibleName().isEmpty() && !area->property(kNamed).toBool())) return;
    QString name;
    if (QWidget* content = area->widget()) {
        QList<QWidget*> shown{content};
        shown += widgetsInDrawnOrder(content);
        for (const QWidget* w : shown) {
            if (!w->accessibleName().isEmpty() && w->isVisibleTo(area)) {
                name = w->accessibleName();
                break;
            }
        }
    }
    for (const QWidget* w = area->parentWidget(); name.isEmpty() && w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        name = w->accessibleName();
    }
    if (name.isEmpty() || name == area->accessibleName()) return;
    area->setAccessibleName(name);
    area->setProperty(kNamed, true);
}

bool hasName(const QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    return element && !element->text(QAccessible::Name).trimmed().isEmpty();
}

// A new stop inside a scrolling pane is scrolled into view, as Qt's own Tab does.
void reveal(QWidget* widget) {
    for (QWidget* p = widget->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(widget);
    }
}

class DrawnFocusOrder final : public QObject {
public:
    explicit DrawnFocusOrder(QObject* parent) : QObject(parent) {
        aligning_.setSingleShot(true);
        aligning_.setInterval(0);
        connect(&aligning_, &QTimer::timeout, this, &DrawnFocusOrder::alignChanged);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) return tab(watched, static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn && !quietFocusIn_ && qobject_cast<QLineEdit*>(watched)) {
            // A text field selects its text as the keyboard brings the focus in, and Qt tells that
            // selection and the caret before the focus: a screen reader then takes the field as
            // told and says nothing of it. What it does on coming in goes untold; the focus that
            // follows tells the field, with its text and selection.
            quietFocusIn_ = true;
            untold([&] { QCoreApplication::sendEvent(watched, event); });
            quietFocusIn_ = false;
            return true;
        }
        if (event->type() == QEvent::FocusIn) passOn(watched, static_cast<QFocusEvent*>(event)->reason());
        if (event->type() == QEvent::Hide && !event->spontaneous()) handOnFromHidden(watched);
        if (event->type() == QEvent::WindowActivate) comeBack(watched);
        // A window shown is read and walked in drawn order from the start. One shown with nothing
        // focused (or only itself, as a field Escape left) gives the focus to its first control
        // when it is activated: the first drawn. (Qt would take the first of its chain, whose
        // circle follows the drawn order but may begin anywhere in it.)
        if (event->type() == QEvent::Show) {
            auto* window = qobject_cast<QWidget*>(watched);
            if (window && window->isWindow() && window->windowType() != Qt::Popup) {
                const QList<QWidget*> order = align(window);
                const QWidget* focus = window->focusWidget();
                QWidget* first = focus && focus != window ? nullptr : nextIn(order, nullptr, true);
                if (first) {
                    nameScrollStop(first);
                    first->setFocus(Qt::ActiveWindowFocusReason);
                }
            }
        }
        // Whatever adds, moves, shows or hides a widget in a layout asks for a new layout: the
        // chain follows at the next turn of the event loop, once for all such changes.
        if (event->type() == QEvent::LayoutRequest) {
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                QWidget* window = w->window();
                if (window->windowType() != Qt::Popup && !changed_.contains(window)) changed_ << window;
                if (!aligning_.isActive()) aligning_.start();
            }
        }
        return false;
    }

private:
    bool tab(QObject* watched, QKeyEvent* key) {
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        bool forward = true;
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
            forward = false;
        } else if (key->key() != Qt::Key_Tab) {
            return false;
        }
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target) return false;
        QWidget* window = target->window();
        if (window->windowType() == Qt::Popup) return false;
        // Only where the key arrives first (the focused widget, else the window), not on its way
        // up to the parents of a widget that let it pass.
        QWidget* focus = window->focusWidget();
        if (target != (focus ? focus : window)) return false;
        if (focus && takesTabItself(focus)) return false;
        const QList<QWidget*> order = widgetsInDrawnOrder(window);
        alignFocusChain(order);
        QWidget* next = nextIn(order, focus, forward);
        if (!next) return false;
        nameScrollStop(next);
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        reveal(next);
        key->accept();
        return true;
    }

    // Qt gives the focus to a widget that cannot keep it where it finds nothing better: a scroll
    // area (a page shown in place of the one that had the focus), or a page holding no control at
    // all (a panel's empty state). The focus goes on where Tab would take it: to the first control
    // a scroll area holds, else to the nearest named stop on the screen. A click on a scroll area
    // keeps it there. Handed on once Qt has announced the widget's focus, so a screen reader's
    // last word is the control's.
    static void passOn(QObject* watched, Qt::FocusReason reason) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->isWindow() || reason == Qt::MouseFocusReason || keepsFocus(widget)) return;
        QTimer::singleShot(0, widget, [widget, reason] {
            if (!widget->hasFocus()) return;
            if (QWidget* next = handOnFrom(widget)) {
                next->setFocus(reason);
                reveal(next);
            }
        });
    }

    // A window that comes back (a dialog closed in front of it) whose focus was left meanwhile on
    // a widget that cannot keep it (a page shown in place of the focused one while the window was
    // behind the dialog) has it handed on before Qt gives it back, so only the control is told.
    static void comeBack(QObject* watched) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow()) return;
        QWidget* focus = window->focusWidget();
        if (!focus || focus == window || keepsFocus(focus)) return;
        if (QWidget* next = handOnFrom(focus)) {
            next->setFocus(Qt::ActiveWindowFocusReason);
            reveal(next);
        }
    }

    static bool keepsFocus(const QWidget* widget) {
        if (const auto* area = qobject_cast<const QScrollArea*>(widget)) return isFocusStop(area);
        return widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() && widget->isVisibleTo(widget->window());
    }

    static QWidget* handOnFrom(QWidget* widget) {
        if (qobject_cast<QScrollArea*>(widget)) {
            for (QWidget* w : widgetsInDrawnOrder(widget)) {
                if (isFocusStop(w)) return w;
            }
            return nullptr;
        }
        return nearestNamedStop(widget, focusScope(widget));
    }

    // A control hidden while it has its window's focus (a row whose process ended, a pane's button
    // whose work is done) hands the focus on before Qt does: to the nearest named stop on its
    // screen. Qt would take the next in the window's chain, which may be another screen's control
    // or a filler, and while a dialog is in front it takes it only when the window comes back.
    static void handOnFromHidden(QObject* watched) {
        auto* hidden = qobject_cast<QWidget*>(watched);
        // Hidden itself, not with its window or an ancestor that is.
        if (!hidden || hidden->isWindow() || !hidden->isHidden()) return;
        QWidget* window = hidden->window();
        QWidget* focus = window->focusWidget();
        if (!focus || !window->isVisible() || (focus != hidden && !hidden->isAncestorOf(focus))) return;
        if (QWidget* nearest = nearestNamedStop(focus, focusScope(focus))) {
            nearest->setFocus(Qt::OtherFocusReason);
            reveal(nearest);
        }
    }

    // Qt's focus chain and the accessible tree (each widget's children) in the window's drawn
    // order, so a screen reader reads the window as Tab walks it; the order, for the caller.
    static QList<QWidget*> align(QWidget* window) {
        const QList<QWidget*> order = widgetsInDrawnOrder(window);
        orderChildrenAsLaidOut(window);
        for (QWidget* w : order) orderChildrenAsLaidOut(w);
        alignFocusChain(order);
        return order;
    }

    void alignChanged() {
        const QList<QPointer<QWidget>> windows = std::exchange(changed_, {});
        for (const QPointer<QWidget>& window : windows) {
            if (window) align(window);
        }
    }

    QList<QPointer<QWidget>> changed_;
    QTimer aligning_;
    bool quietFocusIn_ = false;
};

}  // namespace

QList<QWidget*> laidOutChildren(const QWidget* widget) {
    QList<QWidget*> laidOut;
    if (const QLayout* layout = widget->layout()) laidOutWidgets(layout, laidOut);
    // A splitter places its widgets itself, leading first.
    if (const auto* splitter = qobject_cast<const QSplitter*>(widget)) {
        for (int i = 0; i < splitter->count(); ++i) laidOut << splitter->widget(i);
    }
    laidOut.removeIf([widget](const QWidget* w) { return w->parentWidget() != widget || w->isWindow(); });
    return laidOut;
}

void orderChildrenAsLaidOut(QWidget* widget) {
    const QList<QWidget*> laidOut = laidOutChildren(widget);
    if (laidOut.size() < 2) return;
    QList<QWidget*> now;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow()) now << w;
    }
    QList<QWidget*> wanted;
    qsizetype next = 0;
    for (QWidget* w : now) wanted << (laidOut.contains(w) ? laidOut[next++] : w);
    if (wanted == now) return;
    // Raising a child moves it to the end of its parent's children: raised in the wanted order,
    // the children end in that order.
    for (QWidget* w : wanted) w->raise();
}

QList<QWidget*> childrenInDrawnOrder(const QWidget* widget) {
    const QList<QWidget*> laidOut = laidOutChildren(widget);
    QList<QWidget*> others;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !laidOut.contains(w)) others << w;
    }
    return laidOut + others;
}

QList<QWidget*> widgetsInDrawnOrder(const QWidget* window) {
    QList<QWidget*> order;
    if (window) appendInDrawnOrder(window, order);
    return order;
}

bool isFocusStop(const QWidget* widget) { return isFocusStop(widget, nullptr); }

bool isFocusStop(const QWidget* widget, const QWidget* leaving) {
    if (!widget || widget->isWindow()) return false;
    if (leaving && (widget == leaving || leaving->isAncestorOf(widget))) return false;
    const QWidget* window = widget->window();
    if (!widget->isVisibleTo(window) || !widget->isEnabled() || widget->focusProxy()) return false;
    if ((widget->focusPolicy() & tabPolicy()) != tabPolicy()) return false;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        if (w->width() <= 0 || w->height() <= 0) return false;
    }
    if (coveredWhole(widget, leaving)) return false;
    if (const auto* area = qobject_cast<const QScrollArea*>(widget)) return scrollsAlone(area);
    return true;
}

bool keyboardInAnotherWindow(const QWidget* widget) {
    // A menu never becomes the active window: the window it opened over stays the active one.
    const QWidget* active = QApplication::activeWindow();
    return widget && active && active != widget->window();
}

QWidget* nextFocusStop(const QWidget* window, const QWidget* from, bool forward) {
    return nextIn(widgetsInDrawnOrder(window), from == window ? nullptr : from, forward);
}

namespace {
constexpr char kScreenProperty[] = "heltorFocusScope";
}  // namespace

void markAsFocusScope(QWidget* screen) { screen->setProperty(kScreenProperty, true); }

QWidget* focusScope(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->property(kScreenProperty).toBool()) return w;
    }
    return widget ? widget->window() : nullptr;
}

QWidget* nearestNamedStop(const QWidget* from, const QWidget* scope, const QWidget* leaving) {
    if (!scope) return nullptr;
    const QList<QWidget*> order = widgetsInDrawnOrder(scope);
    // From outside the scope, its first.
    const qsizetype at = order.indexOf(from);
    const auto fits = [&](qsizetype i) {
        return i >= 0 && i < order.size() && order[i] != from && isFocusStop(order[i], leaving) && hasName(order[i]);
    };
    for (qsizetype distance = 1; distance <= order.size(); ++distance) {
        if (fits(at + distance)) return order[at + distance];
        if (at >= 0 && fits(at - distance)) return order[at - distance];
    }
    return nullptr;
}

void installDrawnFocusOrder() {
    static QPointer<QObject> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (installed || !qobject_cast<QApplication*>(app)) return;
    auto* filter = new DrawnFocusOrder(app);
    app->installEventFilter(filter);
    installed = filter;
}

}  // namespace heltor
