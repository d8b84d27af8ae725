#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/FocusIndicator.h"
#include "support/KeyPresses.h"
#include "support/ScreenReaderListening.h"
#include "support/VisualOrder.h"

// Walking a window with Tab and Shift+Tab as a keyboard user does, and what the walk should be:
// every control drawn on screen once, in the order a reader takes in the window.
namespace heltor::testing {

namespace focuswalk {

// Whether the pointer reaches a widget somewhere in the part of it in view: nothing drawn above it
// (a panel laid over a screen) covers it whole. One scrolled out of view counts as seen, as Tab
// scrolls to it.
inline bool seen(const QWidget* widget, const QWidget* window) {
    QRect inView(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        inView &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    }
    if (inView.isEmpty()) return true;
    const int stepX = std::max(2, inView.width() / 16);
    const int stepY = std::max(2, inView.height() / 16);
    for (int y = inView.top(); y <= inView.bottom(); y += stepY) {
        for (int x = inView.left(); x <= inView.right(); x += stepX) {
            const QWidget* hit = window->childAt(x, y);
            if (hit && (hit == widget || widget->isAncestorOf(hit))) return true;
        }
    }
    return false;
}

// Whether a widget is drawn: shown, enabled, with some area, as are its ancestors, and seen.
inline bool drawn(const QWidget* widget, const QWidget* window) {
    if (widget == window || widget->isWindow() || widget->window() != window) return false;
    if (!widget->isVisibleTo(window) || !widget->isEnabled()) return false;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        if (w->width() <= 0 || w->height() <= 0) return false;
    }
    return seen(widget, window);
}

inline bool hasSomethingToScroll(const QScrollArea* area) {
    for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        if (bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

}  // namespace focuswalk

// Whether a keyboard user can Tab to the widget: it is drawn, takes focus by Tab and keeps it
// itself. A scroll area is no stop of its own where Tab reaches controls in it (each is scrolled
// into view); one holding none is a stop while it has something to scroll, so the keyboard can
// scroll it.
inline bool reachableByTab(const QWidget* widget, const QWidget* window) {
    if (!focuswalk::drawn(widget, window) || widget->focusProxy()) return false;
    const Qt::FocusPolicy tab = QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls
                                    ? Qt::TabFocus
                                    : Qt::StrongFocus;
    if ((widget->focusPolicy() & tab) != tab) return false;
    if (const auto* area = qobject_cast<const QScrollArea*>(widget)) {
        if (!focuswalk::hasSomethingToScroll(area)) return false;
        const QList<QWidget*> inside = area->findChildren<QWidget*>();
        return std::none_of(inside.begin(), inside.end(), [window](const QWidget* w) { return reachableByTab(w, window); });
    }
    return true;
}

inline std::vector<QWidget*> controlsReachableByTab(QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (reachableByTab(w, &window)) controls.push_back(w);
    }
    return controls;
}

namespace focuswalk {

inline bool holdsAny(const QWidget* widget, const QSet<const QWidget*>& controls) {
    for (const QWidget* c : controls) {
        if (c == widget || widget->isAncestorOf(c)) return true;
    }
    return false;
}

// The reading order of a widget's parts from where they are drawn alone (VisualOrder.h).
// A control comes before the controls drawn inside it.
inline void readingOrder(const QWidget* widget, const QWidget* window, const QSet<const QWidget*>& controls,
                         std::vector<QWidget*>& out) {
    std::vector<QWidget*> parts;
    for (QObject* o : widget->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && w->isVisibleTo(window) && holdsAny(w, controls)) parts.push_back(w);
    }
    std::vector<QRect> places;
    for (const QWidget* w : parts) places.push_back(w->geometry());
    for (const std::size_t i : heltor::testing::readingOrder(places, widget->layoutDirection() == Qt::RightToLeft)) {
        QWidget* w = parts[i];
        if (controls.contains(w)) out.push_back(w);
        readingOrder(w, window, controls, out);
    }
}

// Whether a screen reader finds the focused widget as such: its element (or the part of it that
// takes the focus, a picker's chosen choice) says it has focus, is shown and has a name to say, and
// each element above it, up to the window's, lists it among its parts.
inline bool readAsFocused(QWidget* widget, QWidget* window) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    if (element && !element->state().focused) {
        if (QAccessibleInterface* part = element->focusChild(); part && part != element) element = part;
    }
    if (!element || !element->state().focused || element->state().invisible) return false;
    if (element->text(QAccessible::Name).trimmed().isEmpty()) return false;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    for (QAccessibleInterface* e = element; e != root; e = e->parent()) {
        QAccessibleInterface* parent = e->parent();
        if (!parent || parent->indexOfChild(e) < 0) return false;
    }
    return true;
}

// Whether a pointer can activate the widget as a whole: its element offers the press or toggle
// action.
inline bool pressable(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = element ? element->actionInterface() : nullptr;
    if (!actions) return false;
    const QStringList names = actions->actionNames();
    return names.contains(QAccessibleActionInterface::pressAction()) ||
           names.contains(QAccessibleActionInterface::toggleAction());
}

inline std::string describe(const QWidget* w, const QWidget* window) {
    if (!w) return "(nothing)";
    QString name = w->accessibleName();
    if (name.isEmpty()) {
        if (const auto* b = qobject_cast<const QAbstractButton*>(w)) name = b->text();
    }
    if (name.isEmpty()) name = w->objectName();
    const QPoint at = w->window() == window ? w->mapTo(window, QPoint(0, 0)) : QPoint(-1, -1);
    return QStringLiteral("%1 \"%2\" at (%3, %4)")
        .arg(QString::fromLatin1(w->metaObject()->className()), name.left(40))
        .arg(at.x())
        .arg(at.y())
        .toStdString();
}

// What a screen reader heard as the key moved the focus to `now`: exactly one focus event, for the
// control that has it, by the name it has. Empty when so, else what is wrong.
inline std::string focusHeardWrongly(const std::vector<HeardEvent>& focus, QWidget* now) {
    if (focus.size() == 1 && focus.front().object == now && !focus.front().name.trimmed().isEmpty()) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(now);
        if (element && focus.front().child >= 0) element = element->child(focus.front().child);
        if (element && element->text(QAccessible::Name) == focus.front().name) return {};
    }
    return focus.empty() ? std::string(" no focus event") : heltor::testing::describe(focus);
}

inline std::string describe(const std::vector<QWidget*>& widgets, const QWidget* window) {
    std::string text;
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        text += "\n    " + std::to_string(i + 1) + ". " + describe(widgets[i], window);
    }
    return text;
}

}  // namespace focuswalk

// The controls of a window in the order a reader takes them in: its regions top to bottom,
// side-by-side regions one after the other (leading first), and within each the same again.
inline std::vector<QWidget*> drawnReadingOrder(QWidget& window) {
    QSet<const QWidget*> controls;
    for (QWidget* w : controlsReachableByTab(window)) controls.insert(w);
    std::vector<QWidget*> order;
    focuswalk::readingOrder(&window, &window, controls, order);
    return order;
}

// Presses a key that acts where the focus is, as the keyboard delivers it, and lets what it sets
// off run (`settle`: a worker's answer, a dialog's end); what a screen reader says meanwhile
// (ScreenReaderListening::spoken).
inline std::vector<HeardEvent> pressAndHear(QWidget& window, Qt::Key key, const std::function<void()>& settle = {},
                                            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ScreenReaderListening reader;
    pressKey(window, key, modifiers);
    QCoreApplication::processEvents();
    if (settle) settle();
    QCoreApplication::processEvents();
    return reader.spoken();
}

// What a key that acts must leave a screen reader: its result said at once, as one thing said
// (a focus, a checked or enabled state, a notification shown), which has `words` in it. Empty when
// so, else what was said.
inline std::string resultHeardWrongly(const std::vector<HeardEvent>& spoken, const QString& words) {
    if (spoken.size() == 1 && saidOf(spoken.front()).contains(words)) return {};
    std::string said = spoken.empty() ? std::string(" nothing") : std::string();
    for (const HeardEvent& e : spoken) said += "\n    " + describe(e) + ": \"" + saidOf(e).toStdString() + "\"";
    return "wanted one thing said with \"" + words.toStdString() + "\", said:" + said;
}

// Presses Tab (or Shift+Tab) in `window`, as the keyboard delivers it, until focus comes back to
// where the walk began or more presses than the window has controls have passed; the widgets
// that had focus, in order, the first last when the walk came round. Starts from the widget
// that has focus, or from nothing. What each press sets off runs before the next (the user
// listens between two keys). `atEachStop` runs with each widget that took focus; `afterEachPress`
// with the widgets that had it before and after every press, and the focus events a screen reader
// heard meanwhile.
using HeardAtPress = std::function<void(QWidget* before, QWidget* after, const std::vector<HeardEvent>& focus)>;
inline std::vector<QWidget*> walkWithTab(QWidget& window, bool forward,
                                         const std::function<void(QWidget*)>& atEachStop = {},
                                         const HeardAtPress& afterEachPress = {}) {
    activate(window);
    const std::size_t limit = controlsReachableByTab(window).size() * 2 + 4;
    QWidget* start = QApplication::focusWidget();
    std::vector<QWidget*> stops;
    ScreenReaderListening reader;
    for (std::size_t press = 0; press < limit; ++press) {
        reader.forget();
        QWidget* before = QApplication::focusWidget();
        pressKey(window, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        stops.push_back(now);
        if (afterEachPress) afterEachPress(before, now, reader.focusEvents());
        if (!now || now == start) break;
        if (!start) start = now;
        if (atEachStop) atEachStop(now);
    }
    return stops;
}

// The walk checked: (a) Tab takes the controls in drawn reading order, (b) each control on screen
// once and nothing else, every control a pointer activates among them, and the chain closes,
// (c) Shift+Tab takes them in the reverse order, (d) every stop shows the keyboard focus
// (showsKeyboardFocus: a line 3:1 from its ground, in or around it); at every stop a screen reader
// finds the widget that has focus as focused, by a name, and each press, either way, that moves
// the focus told it of exactly one focus, the control's, by its name (one that leaves the focus
// where it was, of none). `atEachStop` runs with each widget Tab gave focus to, in order.
inline ::testing::AssertionResult tabFollowsDrawnOrder(QWidget& window,
                                                       const std::function<void(QWidget*)>& atEachStop = {}) {
    activate(window);
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    std::string faults;
    std::vector<QWidget*> announcedWrongly;
    std::string unseen;
    std::string heardWrongly;
    // A press that moves the focus tells of the control it reaches, once; one that leaves it where
    // it was (a window of one control) tells nothing.
    const auto listen = [&](QWidget* before, QWidget* now, const std::vector<HeardEvent>& focus) {
        if (!now) return;
        std::string wrong = now != before ? focuswalk::focusHeardWrongly(focus, now) : heltor::testing::describe(focus);
        if (!wrong.empty()) heardWrongly += "\n    at " + focuswalk::describe(now, &window) + ":" + wrong;
    };
    const std::vector<QWidget*> expected = drawnReadingOrder(window);
    std::vector<QWidget*> tab = walkWithTab(
        window, true,
        [&](QWidget* w) {
            if (!focuswalk::readAsFocused(w, &window)) announcedWrongly.push_back(w);
            if (const ::testing::AssertionResult shown = showsKeyboardFocus(w); !shown) {
                unseen += "\n    " + focuswalk::describe(w, &window) + ": " + shown.message();
            }
            if (atEachStop) atEachStop(w);
        },
        listen);
    if (tab.empty() || !tab.back() || (tab.size() > 1 && tab.back() != tab.front())) {
        faults += "\n  Tab never came back round to where it began:" + focuswalk::describe(tab, &window);
    } else if (tab.size() > 1) {
        tab.pop_back();
    }
    if (tab != expected) {
        faults += "\n  (a) Tab took the controls in this order:" + focuswalk::describe(tab, &window) +
                  "\n  where they are drawn in this order:" + focuswalk::describe(expected, &window);
    }
    std::vector<QWidget*> twice, skipped, extra;
    for (std::size_t i = 0; i < tab.size(); ++i) {
        if (std::find(tab.begin(), tab.begin() + static_cast<std::ptrdiff_t>(i), tab[i]) != tab.begin() + static_cast<std::ptrdiff_t>(i)) {
            twice.push_back(tab[i]);
        }
        if (tab[i] && std::find(expected.begin(), expected.end(), tab[i]) == expected.end()) extra.push_back(tab[i]);
    }
    for (QWidget* w : expected) {
        if (std::find(tab.begin(), tab.end(), w) == tab.end()) skipped.push_back(w);
    }
    if (!twice.empty()) faults += "\n  (b) visited twice:" + focuswalk::describe(twice, &window);
    if (!skipped.empty()) faults += "\n  (b) skipped:" + focuswalk::describe(skipped, &window);
    if (!extra.empty()) faults += "\n  (b) not a control drawn on screen:" + focuswalk::describe(extra, &window);
    // What a pointer activates, the keyboard reaches: the control itself or the one it is part of
    // (a picker's segment).
    std::vector<QWidget*> unreached;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!focuswalk::drawn(w, &window) || !focuswalk::pressable(w)) continue;
        const bool reached = std::any_of(tab.begin(), tab.end(), [w](const QWidget* stop) {
            return stop && (stop == w || stop->isAncestorOf(w));
        });
        if (!reached) unreached.push_back(w);
    }
    if (!unreached.empty()) {
        faults += "\n  (b) a pointer activates, Tab never reaches:" + focuswalk::describe(unreached, &window);
    }
    if (!unseen.empty()) faults += "\n  (d) the keyboard focus does not show on:" + unseen;
    if (!announcedWrongly.empty()) {
        faults += "\n  a screen reader does not find as focused, by a name:" + focuswalk::describe(announcedWrongly, &window);
    }
    if (!tab.empty() && tab.front()) {
        tab.front()->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> back = walkWithTab(window, false, {}, listen);
        std::vector<QWidget*> reverse(tab.rbegin(), tab.rend() - 1);
        reverse.push_back(tab.front());
        if (back != reverse) {
            faults += "\n  (c) Shift+Tab took the controls in this order:" + focuswalk::describe(back, &window) +
                      "\n  rather than Tab's backwards:" + focuswalk::describe(reverse, &window);
        }
    }
    if (!heardWrongly.empty()) {
        faults += "\n  a screen reader was not told of one focus, the control's by its name, where the focus moved "
                  "(or was told of one where it stayed):" + heardWrongly;
    }
    if (faults.empty()) return ::testing::AssertionSuccess() << tab.size() << " controls in drawn order";
    return ::testing::AssertionFailure() << faults;
}

// A key that takes a window to another of its places (a tab's shortcut, the next pane), and the
// name a screen reader must hear for the place it led to, read once it is there.
struct PlaceKey {
    QKeyCombination key;
    std::function<QString()> place;
};

// From every stop of a window, the keys `keysAt` gives for it (the stop and its place in the Tab
// walk): `arrive` puts the window where its stops are taken (a tab, a pane), the focus goes to the
// stop, and the key, pressed as the keyboard does it, tells a screen reader of exactly one focus,
// the control's that then has it (a tab list: its tab), by the name of the place the key led to,
// or nothing where the focus was there already. `settle` lets what the key set off run to its end.
inline ::testing::AssertionResult everyPlaceKeyIsToldFromEveryStop(
    QWidget& window, const std::function<void()>& arrive,
    const std::function<std::vector<PlaceKey>(QWidget* stop, std::size_t index)>& keysAt,
    const std::function<void()>& settle = [] { QCoreApplication::processEvents(); }) {
    std::string faults;
    std::size_t presses = 0;
    // The stop a walk from `arrive` reaches `index`-th, with the focus on it; none past the last.
    const auto focusStop = [&](std::size_t index) -> QWidget* {
        arrive();
        activate(window);
        const std::vector<QWidget*> stops = drawnReadingOrder(window);
        if (index >= stops.size()) return nullptr;
        stops[index]->setFocus(Qt::TabFocusReason);
        settle();
        return stops[index];
    };
    for (std::size_t i = 0;; ++i) {
        QWidget* first = focusStop(i);
        if (!first) break;
        const std::vector<PlaceKey> keys = keysAt(first, i);
        for (std::size_t n = 0; n < keys.size(); ++n) {
            const PlaceKey& k = keys[n];
            QWidget* stop = n == 0 ? first : focusStop(i);
            if (!stop) break;
            const std::string from = focuswalk::describe(stop, &window);
            if (QApplication::focusWidget() != stop) {
                faults += "\n  the focus does not stay on " + from;
                continue;
            }
            ++presses;
            ScreenReaderListening reader;
            pressKey(window, k.key.key(), k.key.keyboardModifiers());
            settle();
            QWidget* now = QApplication::focusWidget();
            const std::vector<HeardEvent> focus = reader.focusEvents();
            const QString place = k.place();
            std::string wrong;
            if (!now) {
                wrong = " the focus went nowhere";
            } else if (now == stop && focus.empty()) {
                // Where the key leads already (a tab's own shortcut on that tab): nothing to tell.
                QAccessibleInterface* element = QAccessible::queryAccessibleInterface(now);
                if (element && element->focusChild()) element = element->focusChild();
                if (!element || element->text(QAccessible::Name) != place) {
                    wrong = " nothing told, the focus still on " + from + ", not on \"" + place.toStdString() + "\"";
                }
            } else {
                wrong = focuswalk::focusHeardWrongly(focus, now);
                if (wrong.empty() && focus.front().name != place) {
                    wrong = " told \"" + focus.front().name.toStdString() + "\", not \"" + place.toStdString() + "\"";
                }
            }
            if (!wrong.empty()) {
                faults += "\n  " + QKeySequence(k.key).toString().toStdString() + " at " + from + ":" + wrong;
            }
        }
    }
    if (faults.empty()) return ::testing::AssertionSuccess() << presses << " keys pressed";
    return ::testing::AssertionFailure() << "a screen reader was not told of one focus, by the name of the place the key led to:"
                                         << faults;
}

// Every key of `keys` from every stop.
inline ::testing::AssertionResult everyPlaceKeyIsToldFromEveryStop(
    QWidget& window, const std::function<void()>& arrive, const std::vector<PlaceKey>& keys,
    const std::function<void()>& settle = [] { QCoreApplication::processEvents(); }) {
    return everyPlaceKeyIsToldFromEveryStop(window, arrive, [&keys](QWidget*, std::size_t) { return keys; }, settle);
}

}  // namespace heltor::testing
