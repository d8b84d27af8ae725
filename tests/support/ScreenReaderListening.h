#pragma once
#include <QAccessible>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

#include "Heltor/Views/Design/AssistiveBridge.h"

// Qt's platform accessibility, which no installed Qt header declares: the switch
// QAccessible::isActive reads, which QAccessible::setActive leaves alone (it only tells observers).
// Over AT-SPI the bridge turns it when a screen reader comes; the offscreen platform keeps Qt's own,
// made at its first use, which nothing turns.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration* platform_integration;
};

namespace heltor::testing {

// An element above another, as a screen reader finds it on its way up: which one, of what kind
// and by what name.
struct Ancestor {
    QAccessible::Id id = 0;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

// The elements above `element`, nearest first, up to the application's root (left out).
inline std::vector<Ancestor> ancestorsOf(QAccessibleInterface* element) {
    std::vector<Ancestor> out;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    for (QAccessibleInterface* e = element ? element->parent() : nullptr; e && e != root; e = e->parent()) {
        out.push_back({QAccessible::uniqueId(e), e->role(), e->text(QAccessible::Name)});
    }
    return out;
}

// A place a screen reader names as the focus comes into it from outside, before the control: a
// page of a stack, a pane or a group, with a name. (A nameless one it says by its kind, "layered
// pane", or passes over.)
inline bool isNamedPlace(const Ancestor& a) {
    const bool place = a.role == QAccessible::LayeredPane || a.role == QAccessible::Pane || a.role == QAccessible::Grouping;
    return place && !a.name.trimmed().isEmpty();
}

// One event as the AT-SPI bridge passes it on: what it says, and of which element, read when it
// was sent (a screen reader reads the element's name, role and place right then).
struct HeardEvent {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    int child = -1;  // the element within `object` (a table cell, a list item), else -1
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State changed;  // for a state change, the states it names
    QAccessible::State state;    // the element's states then
    bool focused = false;        // whether the element had the keyboard focus
    // Whether the element is found from the application's root, each element above it listing it
    // among its parts; a screen reader reaches no other (its index in its parent is -1).
    bool reachable = false;
    QString path;  // the names from its window down, for failure messages
    std::vector<Ancestor> ancestors;  // the elements above it then, nearest first
};

// The named places a focus comes into as a screen reader tells it: those above the element the
// focus event is of that were not above the control the focus left (`left`, as whereTheFocusIs gave
// it while the focus was there: a reader keeps what it learnt of an element's place), outermost
// first.
inline QStringList placesEntered(const std::vector<Ancestor>& left, const HeardEvent& focus) {
    QStringList places;
    for (const Ancestor& a : focus.ancestors) {
        const bool wasAbove = std::any_of(left.begin(), left.end(), [&](const Ancestor& l) { return l.id == a.id; });
        if (!wasAbove && isNamedPlace(a)) places.prepend(a.name);
    }
    return places;
}

// The control with the focus and the elements above it, as placesEntered takes what the focus left.
inline std::vector<Ancestor> whereTheFocusIs(QObject* focused) {
    QAccessibleInterface* element = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
    if (!element) return {};
    if (QAccessibleInterface* child = element->focusChild()) element = child;
    std::vector<Ancestor> chain{{QAccessible::uniqueId(element), element->role(), element->text(QAccessible::Name)}};
    for (const Ancestor& a : ancestorsOf(element)) chain.push_back(a);
    return chain;
}

// Whether the element is listed by its parent, and so on up to the application's root.
inline bool reachableFromRoot(QAccessibleInterface* element, QString* path = nullptr) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    QString names;
    bool listed = element != nullptr;
    for (QAccessibleInterface* e = element; e && e != root; e = e->parent()) {
        names = names.isEmpty() ? e->text(QAccessible::Name) : e->text(QAccessible::Name) + QStringLiteral(" / ") + names;
        QAccessibleInterface* parent = e->parent();
        if (!parent || parent->indexOfChild(e) < 0) listed = false;
        if (!parent) break;
    }
    if (path) *path = names;
    return listed;
}

inline std::string describe(const HeardEvent& event) {
    static const char* const kinds[] = {"focus", "value", "description", "name", "state", "shown", "other"};
    int kind = 6;
    switch (event.type) {
        case QAccessible::Focus: kind = 0; break;
        case QAccessible::ValueChanged: kind = 1; break;
        case QAccessible::DescriptionChanged: kind = 2; break;
        case QAccessible::NameChanged: kind = 3; break;
        case QAccessible::StateChanged: kind = 4; break;
        case QAccessible::ObjectShow: kind = 5; break;
        default: break;
    }
    QString text = QStringLiteral("%1 of %2 \"%3\"%4")
                       .arg(QString::fromLatin1(kinds[kind]),
                            event.object ? QString::fromLatin1(event.object->metaObject()->className()) : QStringLiteral("(gone)"),
                            event.name, event.reachable ? QString() : QStringLiteral(" (not in the tree)"));
    if (kind == 6) text += QStringLiteral(" (event 0x%1)").arg(static_cast<int>(event.type), 0, 16);
    if (event.child >= 0) text += QStringLiteral(" item %1").arg(event.child);
    return text.toStdString();
}

// Whether a screen reader says something of the event: the running bridge passes it on as text
// (passesAsText), and it is a focus, a notification shown (or an announcement), or a change of the
// focused element; a reader passes over the states of others.
inline bool spokenOf(const HeardEvent& event) {
    if (!heltor::passesAsText(event.type, event.role, event.changed)) return false;
    // A radio button is checked as the arrows move the focus to it, and said with that focus: a
    // reader passes over its checked state's change (Orca says it only after Space).
    if (event.type == QAccessible::StateChanged && event.role == QAccessible::RadioButton && event.changed.checked) {
        return false;
    }
    switch (event.type) {
        case QAccessible::StateChanged:
        case QAccessible::ValueChanged:
        case QAccessible::NameChanged:
        case QAccessible::DescriptionChanged: return event.focused;
        default: return true;  // a focus, a notification shown, an announcement
    }
}

// What it says: the element's name and description, and a checked state that changed.
inline QString saidOf(const HeardEvent& event) {
    QString said = event.name;
    if (!event.description.isEmpty()) said += QStringLiteral(". ") + event.description;
    if (event.type == QAccessible::StateChanged && event.changed.checked) {
        said += event.state.checked ? QStringLiteral(" checked") : QStringLiteral(" not checked");
    }
    return said;
}

inline std::string describe(const std::vector<HeardEvent>& events) {
    std::string text;
    for (const HeardEvent& e : events) text += "\n    " + describe(e);
    return text;
}

// While it lives, Qt behaves as it does with a screen reader attached over AT-SPI: accessibility is
// active, so widgets send their events (a view's model changes among them, which its table
// interface is handed first), and the events reach this stand-in for the bridge instead, which
// keeps what each said.
class ScreenReaderListening {
public:
    ScreenReaderListening() : wasActive_(QAccessible::isActive()), outer_(current()) {
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&ScreenReaderListening::hear);
        setActive(true);
    }
    ~ScreenReaderListening() {
        setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
        current() = outer_;
    }
    ScreenReaderListening(const ScreenReaderListening&) = delete;
    ScreenReaderListening& operator=(const ScreenReaderListening&) = delete;

    const std::vector<HeardEvent>& heard() const { return heard_; }
    void forget() { heard_.clear(); }
    std::vector<HeardEvent> heard(QAccessible::Event type) const {
        std::vector<HeardEvent> out;
        std::copy_if(heard_.begin(), heard_.end(), std::back_inserter(out),
                     [type](const HeardEvent& e) { return e.type == type; });
        return out;
    }
    std::vector<HeardEvent> focusEvents() const { return heard(QAccessible::Focus); }
    // What a screen reader says of what was heard (spokenOf), in order.
    std::vector<HeardEvent> spoken() const {
        std::vector<HeardEvent> out;
        std::copy_if(heard_.begin(), heard_.end(), std::back_inserter(out), spokenOf);
        return out;
    }

private:
    static void setActive(bool active) {
        if (QPlatformIntegration* platform = QGuiApplicationPrivate::platform_integration) {
            if (QPlatformAccessibility* accessibility = platform->accessibility()) accessibility->setActive(active);
        }
    }

    static ScreenReaderListening*& current() {
        static ScreenReaderListening* listener = nullptr;
        return listener;
    }

    static void hear(QAccessibleEvent* event) {
        // The bridge asks for the element an event names, as AT-SPI's does to announce it.
        QAccessibleInterface* element = event->accessibleInterface();
        ScreenReaderListening* self = current();
        if (!self) return;
        // An event of no element (a part that is no element of its own: one the element around it
        // stands for, one left out of the tree) the bridge drops, a focus aside.
        if (!element && event->object() && event->type() != QAccessible::Focus) return;
        HeardEvent heard;
        heard.type = event->type();
        heard.object = event->object();
        heard.child = event->child();
        if (event->type() == QAccessible::StateChanged) {
            heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        }
        if (element) {
            heard.role = element->role();
            heard.name = element->text(QAccessible::Name);
            heard.description = element->text(QAccessible::Description);
            heard.state = element->state();
            heard.focused = heard.state.focused;
            heard.reachable = reachableFromRoot(element, &heard.path);
            heard.ancestors = ancestorsOf(element);
        }
        self->heard_.push_back(heard);
    }

    bool wasActive_;
    ScreenReaderListening* outer_;
    QAccessible::UpdateHandler previous_;
    std::vector<HeardEvent> heard_;
};

}  // namespace heltor::testing
