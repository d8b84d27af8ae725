#include "Heltor/Views/Design/RowPool.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLayout>

#include <map>
#include <set>
#include <unordered_map>

#include "Heltor/Views/Design/FocusOrder.h"

namespace heltor {

RowList::RowList(const QString& name, QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    if (!name.isEmpty()) setAccessibleName(name);
    // The rows a pool keeps hidden for a longer list are no items: a reader counts what is shown.
    listOnlyShownParts(this);
}

namespace rowpool {

namespace {

// The box layout that places `widget`, at any depth under its parent's layout.
QBoxLayout* boxHolding(const QLayout* layout, const QWidget* widget) {
    if (!layout) return nullptr;
    if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(const_cast<QLayout*>(layout));
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout* inner = boxHolding(layout->itemAt(i)->layout(), widget)) return inner;
    }
    return nullptr;
}

// The controls of a row that take the focus from Tab, in drawn order, shown or not.
std::vector<QWidget*> focusTakers(const std::vector<QWidget*>& parts) {
    std::vector<QWidget*> out;
    for (QWidget* part : parts) {
        QList<QWidget*> inside{part};
        inside += widgetsInDrawnOrder(part);
        for (QWidget* w : inside) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) out.push_back(w);
        }
    }
    return out;
}

// The row (by its parts' widgets) holding `focus`, or -1.
std::ptrdiff_t rowHolding(const std::vector<std::vector<QWidget*>>& rows, const QWidget* focus) {
    if (!focus) return -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const QWidget* part : rows[i]) {
            if (part == focus || part->isAncestorOf(focus)) return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

}  // namespace

std::ptrdiff_t focusedRow(const std::vector<std::vector<QWidget*>>& rows) {
    for (const auto& parts : rows) {
        if (!parts.empty()) return rowHolding(rows, parts.front()->window()->focusWidget());
    }
    return -1;
}

bool keyboardIn(const std::vector<std::vector<QWidget*>>& rows) { return focusedRow(rows) >= 0; }

std::vector<std::size_t> matched(const std::vector<RowKey>& wanted, const std::vector<RowKey>& among) {
    std::unordered_map<RowKey, std::vector<std::size_t>> left;  // each key's indices, the first last
    for (std::size_t i = among.size(); i-- > 0;) left[among[i]].push_back(i);
    std::vector<std::size_t> out;
    out.reserve(wanted.size());
    for (const RowKey& k : wanted) {
        const auto found = left.find(k);
        if (found == left.end() || found->second.empty()) {
            out.push_back(kNone);
            continue;
        }
        out.push_back(found->second.back());
        found->second.pop_back();
    }
    return out;
}

std::vector<std::size_t> heldOrder(const std::vector<RowKey>& shown, const std::vector<RowKey>& listed) {
    std::vector<std::size_t> order;
    order.reserve(listed.size());
    std::vector<bool> taken(listed.size(), false);
    for (const std::size_t i : matched(shown, listed)) {
        if (i == kNone) continue;
        order.push_back(i);
        taken[i] = true;
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!taken[i]) order.push_back(i);
    }
    return order;
}

std::unique_ptr<QObject> watchFocus(std::function<void()> moved) {
    auto watch = std::make_unique<QObject>();
    QObject::connect(qApp, &QApplication::focusChanged, watch.get(), [moved = std::move(moved)] { moved(); });
    return watch;
}

void reorder(const std::vector<QWidget*>& before, const std::vector<QWidget*>& after) {
    // Each box layout in turn: its places held by rows, and the rows' widgets for them in the new order.
    std::map<QBoxLayout*, std::vector<QWidget*>> wanted;
    std::vector<QBoxLayout*> layouts;
    for (QWidget* w : after) {
        QBoxLayout* box = w->parentWidget() ? boxHolding(w->parentWidget()->layout(), w) : nullptr;
        if (!box) continue;
        if (!wanted.contains(box)) layouts.push_back(box);
        wanted[box].push_back(w);
    }
    std::set<QWidget*> parents;
    for (QBoxLayout* box : layouts) {
        const std::vector<QWidget*>& widgets = wanted[box];
        std::vector<int> places;
        for (QWidget* w : before) {
            if (const int at = box->indexOf(w); at >= 0) places.push_back(at);
        }
        std::sort(places.begin(), places.end());
        bool same = places.size() == widgets.size();
        for (std::size_t k = 0; same && k < places.size(); ++k) same = box->itemAt(places[k])->widget() == widgets[k];
        if (same) continue;
        // Taken out from the last place up, so the places before stay where they are; put back from
        // the first up, each with its stretch and alignment.
        std::map<QWidget*, std::pair<QLayoutItem*, int>> items;
        for (auto at = places.rbegin(); at != places.rend(); ++at) {
            const int stretch = box->stretch(*at);
            QLayoutItem* item = box->takeAt(*at);
            items[item->widget()] = {item, stretch};
        }
        for (std::size_t k = 0; k < places.size() && k < widgets.size(); ++k) {
            const auto& [item, stretch] = items[widgets[k]];
            box->insertItem(places[k], item);
            box->setStretch(places[k], stretch);
        }
        if (QWidget* parent = box->parentWidget()) parents.insert(parent);
    }
    for (QWidget* parent : parents) orderChildrenAsLaidOut(parent);
}

void handFocus(const std::vector<QWidget*>& to) {
    const auto takes = [](const QWidget* w) { return w->isVisibleTo(w->window()) && w->isEnabled(); };
    for (QWidget* w : focusTakers(to)) {
        if (!takes(w)) continue;
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void passFocusOn(const std::vector<std::vector<QWidget*>>& rows, QWidget* place) {
    QWidget* window = nullptr;
    for (const auto& parts : rows) {
        if (!parts.empty()) window = parts.front()->window();
    }
    QWidget* focus = window ? window->focusWidget() : nullptr;
    if (!focus) return;
    if (place && place->isVisibleTo(window) && place->isEnabled()) {
        place->setFocus(Qt::OtherFocusReason);
        return;
    }
    const auto inRows = [&rows](const QWidget* w) {
        for (const auto& parts : rows) {
            for (const QWidget* part : parts) {
                if (part == w || part->isAncestorOf(w)) return true;
            }
        }
        return false;
    };
    // The walk goes round the window's stops once at most: back at the focus, there is none else.
    QWidget* next = focus;
    do {
        next = nextFocusStop(window, next, true);
    } while (next && next != focus && inRows(next));
    if (next && next != focus) next->setFocus(Qt::OtherFocusReason);
}

}  // namespace rowpool

}  // namespace heltor
