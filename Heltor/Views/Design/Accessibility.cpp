#include "Heltor/Views/Design/Accessibility.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/TabListAccessible.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

bool isPressable(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::RadioButton:
        case QAccessible::CheckBox:
        case QAccessible::PageTab:
        case QAccessible::Link:
        case QAccessible::ColumnHeader:
            return true;
        default:
            return false;
    }
}

constexpr char kShownPartsOnly[] = "heltorListsOnlyShownParts";

// Whether a widget is no element of the tree: hidden (not shown with its parent) inside a widget
// marked to list only what it shows, or such a widget itself, or inside one of those.
bool leftOutOfTree(const QWidget* widget) {
    bool hidden = false;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        hidden = hidden || w->isHidden();
        if (hidden && w->property(kShownPartsOnly).toBool()) return true;
    }
    return false;
}
bool leftOutOfTree(const QAccessibleInterface* part) {
    const auto* widget = part ? qobject_cast<const QWidget*>(part->object()) : nullptr;
    return widget && leftOutOfTree(widget);
}

// A widget's element whose parts are Qt's but those left out of the tree (leftOutOfTree). Left
// out itself, it is no element: what Qt sends of it (its hiding) carries none, so a screen reader
// hears nothing of it.
template <class Base>
class ShownParts : public Base {
public:
    using Base::Base;

    bool isValid() const override { return Base::isValid() && !leftOutOfTree(Base::widget()); }

    int childCount() const override { return static_cast<int>(listed().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> parts = listed();
        return index >= 0 && index < parts.size() ? parts[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(listed().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

protected:
    QList<QAccessibleInterface*> listed() const {
        QList<QAccessibleInterface*> parts;
        const int count = Base::childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* part = Base::child(i);
            if (part && !leftOutOfTree(part)) parts << part;
        }
        return parts;
    }
};

// A plain widget (a container) as Qt makes it, but for the parts it leaves out.
class PlainWidgetAccessible final : public ShownParts<QAccessibleWidget> {
public:
    explicit PlainWidgetAccessible(QWidget* widget) : ShownParts<QAccessibleWidget>(widget) {}
};

class ContentAccessible : public ShownParts<QAccessibleWidget> {
public:
    ContentAccessible(QWidget* widget, AccessibleContent* content)
        : ShownParts<QAccessibleWidget>(widget, content->accessibleRole()), content_(content) {}

    // A part that the element around it stands for is no element of its own: the tree never
    // lists it, and what Qt sends of it (its name, its showing) carries no element, so assistive
    // technology hears nothing of it.
    bool isValid() const override {
        if (!ShownParts::isValid()) return false;
        for (const QWidget* w = widget()->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            const auto* around = dynamic_cast<const AccessibleContent*>(w);
            if (around && around->hidesAccessibleParts()) return false;
        }
        return true;
    }
    QAccessible::Role role() const override { return content_->accessibleRole(); }
    QAccessibleInterface* parent() const override {
        if (QWidget* listing = content_->accessibleParent()) return QAccessible::queryAccessibleInterface(listing);
        return QAccessibleWidget::parent();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The focus is on the part that takes it, not on the element around it.
        if (focusedPart()) s.focused = false;
        content_->updateAccessibleState(s);
        return s;
    }
    QAccessibleInterface* focusChild() const override {
        if (QWidget* part = focusedPart()) return QAccessible::queryAccessibleInterface(part);
        return QAccessibleWidget::focusChild();
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return content_->accessibleValueText();
        if (t == QAccessible::Description) {
            const QString own = QAccessibleWidget::text(t);
            // A value said elsewhere is not said again as the focus comes into the element: by its
            // name, or by its part that stands for it (a picker's checked choice).
            if (own.isEmpty() && (content_->namesItsValue() || content_->focusedAccessiblePart())) return {};
            return own.isEmpty() ? content_->accessibleValueText() : own;
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return content_->hidesAccessibleParts() ? 0 : ShownParts::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return content_->hidesAccessibleParts() ? nullptr : ShownParts::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return content_->hidesAccessibleParts() ? -1 : ShownParts::indexOfChild(child);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const QString action = pressName(); !action.isEmpty()) names.prepend(action);
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressName() && widget()->isEnabled() && content_->pressAccessibly()) return;
        QAccessibleWidget::doAction(name);
    }

private:
    QWidget* focusedPart() const { return widget()->hasFocus() ? content_->focusedAccessiblePart() : nullptr; }
    // The action the press runs: a menu button shows its menu, as Qt's own menu buttons say.
    QString pressName() const {
        const QAccessible::Role role = content_->accessibleRole();
        if (role == QAccessible::ButtonMenu) return showMenuAction();
        return isPressable(role) ? pressAction() : QString();
    }

    AccessibleContent* content_;
};

class PercentSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    PercentSliderAccessible(QSlider* slider, PercentSlider* percent)
        : QAccessibleWidget(slider, QAccessible::Slider), percent_(percent) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return percent_->percentValueText();
        if (t == QAccessible::Description) {
            const QString own = QAccessibleWidget::text(t);
            const QString value = percent_->percentValueText();
            if (own.isEmpty() || value.isEmpty()) return value + own;
            return value + QStringLiteral(". ") + own;
        }
        return QAccessibleWidget::text(t);
    }
    // In whole percents, as its words say it: a reader prints a value to the places its step has
    // ("99.0" for steps of a tenth), and a percent is said whole ("99 percent").
    QVariant currentValue() const override {
        const double percent = slider()->value() / percent_->positionsPerPercent();
        return static_cast<double>(Percent::wholeFromPercent(percent).value_or(0));
    }
    void setCurrentValue(const QVariant& value) override {
        if (!slider()->isEnabled()) return;
        slider()->setValue(static_cast<int>(std::lround(value.toDouble() * percent_->positionsPerPercent())));
    }
    QVariant maximumValue() const override { return slider()->maximum() / percent_->positionsPerPercent(); }
    QVariant minimumValue() const override { return slider()->minimum() / percent_->positionsPerPercent(); }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    PercentSlider* percent_;
};

// A stack of pages (a QStackedWidget) is read as the page it shows: by that page's name (a
// Settings pane), so a screen reader names the page as the focus comes into it, and said by that
// name alone (a named layered pane); a stack whose pages have no names (a panel's list or its empty
// note) is a plain container, which a reader passes over. Never a nameless "layered pane".
class PageStackAccessible final : public QAccessibleWidget {
public:
    explicit PageStackAccessible(QStackedWidget* stack) : QAccessibleWidget(stack, QAccessible::LayeredPane) {}

    QAccessible::Role role() const override {
        return text(QAccessible::Name).isEmpty() ? QAccessible::Client : QAccessible::LayeredPane;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const QWidget* page = static_cast<QStackedWidget*>(widget())->currentWidget();
            return page ? page->accessibleName() : QString();
        }
        return QAccessibleWidget::text(t);
    }
};

// The application's root: Qt's, whose windows are every top-level window but the popups, shown or
// not; here they are the windows shown at the moment, the popups (menus) among them. A window
// closed for now (the quick panel between two openings, a hidden main window) is none.
class ApplicationAccessible final : public QAccessibleApplication {
public:
    int childCount() const override { return static_cast<int>(windows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QObjectList list = windows();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? static_cast<int>(windows().indexOf(child->object())) : -1;
    }

private:
    static QObjectList windows() {
        QObjectList list;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->type() == Qt::Desktop || !window->isVisible()) continue;
            if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object()) list.append(root->object());
        }
        return list;
    }
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Where a bridge has no announcements, a key's result is a notification: an element of its own in
// the window, shown to tell (a screen reader speaks a notification as it shows) and hidden again
// a moment later, untold. It draws nothing and takes neither the pointer nor the focus.
class ResultNotice final : public QWidget, public AccessibleContent {
public:
    static ResultNotice* of(QWidget* window) {
        // No meta-object of its own, so no findChild: that would take any widget for one.
        for (QObject* child : window->children()) {
            if (auto* notice = dynamic_cast<ResultNotice*>(child)) return notice;
        }
        return new ResultNotice(window);
    }

    void tell(const QString& text) {
        untold([&] {
            hide();
            setAccessibleName(text);
        });
        show();
        ending_.start();
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::Notification; }

private:
    explicit ResultNotice(QWidget* window) : QWidget(window) {
        installDesignAccessibility();
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        hide();
        ending_.setSingleShot(true);
        ending_.setInterval(kShownFor);
        QObject::connect(&ending_, &QTimer::timeout, this, [this] { untold([this] { hide(); }); });
    }

    // Long enough for a reader to ask for its text, short enough to be gone from a review of the
    // window by the time one starts.
    static constexpr int kShownFor = 3000;
    QTimer ending_;
};
#endif

// Whether a change to the widget's element may be told: assistive technology listens and the
// element is in the tree, listed by each element above it up to the application's.
bool inAccessibleTree(const QWidget* widget) {
    if (!widget || !QAccessible::isActive()) return false;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    for (QAccessibleInterface* e = element; e && e != root; e = e->parent()) {
        QAccessibleInterface* parent = e->parent();
        if (!parent || parent->indexOfChild(e) < 0) return false;
    }
    return element != nullptr;
}

QAccessibleInterface* designFactory(const QString& classname, QObject* object) {
    if (object && object == QCoreApplication::instance()) {
        return qobject_cast<QGuiApplication*>(object) ? new ApplicationAccessible : nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* content = dynamic_cast<AccessibleContent*>(widget)) return new ContentAccessible(widget, content);
    if (auto* bar = qobject_cast<QTabBar*>(widget)) {
        // The list is named by the tab chosen: told when that changes while the keyboard is on it.
        // Connected once, though the element may be made again (a control handed over anew).
        if (!bar->property("heltorNameTold").toBool()) {
            bar->setProperty("heltorNameTold", true);
            QObject::connect(bar, &QTabBar::currentChanged, bar, [bar] {
                if (!bar->hasFocus() || !inAccessibleTree(bar)) return;
                QAccessibleEvent event(bar, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            });
        }
        return makeTabListAccessible(bar);
    }
    if (auto* stack = qobject_cast<QStackedWidget*>(widget)) return new PageStackAccessible(stack);
    auto* slider = qobject_cast<QSlider*>(widget);
    if (auto* percent = dynamic_cast<PercentSlider*>(widget); slider && percent) {
        return new PercentSliderAccessible(slider, percent);
    }
    // Asked last, by the class Qt makes a plain element for: a widget of no kind of its own.
    if (classname == QLatin1String("QWidget")) return new PlainWidgetAccessible(widget);
    return nullptr;
}

// Whether the keyboard is on a widget: it has the focus, or it is its window's focus widget while
// a menu is over the window for the moment. While a dialog is in front, the keyboard is there:
// a focus moved behind it (a row gone under a result alert) is told as the window comes back.
bool keyboardIsOn(const QWidget* widget) {
    if (widget->hasFocus()) return true;
    const QWidget* window = widget->window();
    return window && window->focusWidget() == widget && !keyboardInAnotherWindow(widget);
}

// Whether the widget takes the focus as a part of its element: a table (its current cell), or a
// control naming the part that has it (focusedAccessiblePart).
bool takesFocusAsPart(QWidget* widget, QAccessibleInterface* element) {
    if (!element) return false;
    if (element->tableInterface()) return true;
    const auto* content = dynamic_cast<const AccessibleContent*>(widget);
    return content && content->focusedAccessiblePart();
}

// The part of a widget's element that has the focus (a table's current cell, a picker's chosen
// choice), by the number the element lists it under; -1 for any other widget, or one with none.
int focusedPart(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    if (!takesFocusAsPart(widget, element)) return -1;
    QAccessibleInterface* part = element->focusChild();
    return part && part != element ? element->indexOfChild(part) : -1;
}

// A table takes the focus as its current cell, a picker as its chosen choice. Qt tells the focus
// of the widget it gives it to, which a screen reader reads as the table alone ("table with 33
// rows"), never the row the keyboard is on, or as the picker's group ("Read every panel"), never
// the choice; so the one focus event Qt sends for such a widget taking the focus is made to name
// the part, which a reader reads with its row, or as a radio button with its state. Armed as the
// widget gets the focus, it takes the events in place of whatever took them (the platform's
// bridge) until that focus event has passed.
class PartFocus {
public:
    static void arm(QWidget* widget) {
        disarm();
        State& s = state();
        s.widget = widget;
        s.previous = QAccessible::installUpdateHandler(&PartFocus::pass);
        s.armed = true;
        // Qt gives a menu's focus back to the widget it came from without telling it (on some
        // platforms): nothing follows, and it is over at the next turn of the event loop.
        QTimer::singleShot(0, qApp, [armed = ++s.arming] {
            if (state().arming == armed) disarm();
        });
    }

private:
    struct State {
        QPointer<QWidget> widget;
        QAccessible::UpdateHandler previous = nullptr;
        bool armed = false;
        unsigned arming = 0;  // counts the times it was armed
    };
    static State& state() {
        static State s;
        return s;
    }

    static void disarm() {
        State& s = state();
        if (!s.armed) return;
        s.armed = false;
        const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(s.previous);
        // One installed over it meanwhile keeps its place.
        if (current != &PartFocus::pass) QAccessible::installUpdateHandler(current);
    }

    static void pass(QAccessibleEvent* event) {
        State& s = state();
        const QAccessible::UpdateHandler next = s.previous;
        if (s.armed && event->type() == QAccessible::Focus) {
            // The focus told, the widget's or another's: done either way.
            disarm();
            if (s.widget && event->object() == s.widget && event->child() < 0) {
                if (const int part = focusedPart(s.widget); part >= 0) event->setChild(part);
            }
        }
        if (next) {
            next(event);
            return;
        }
        // None took the events before: the platform's bridge, which takes them while none is installed.
        const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        if (installed != &PartFocus::pass || s.armed) QAccessible::installUpdateHandler(installed);
    }
};

class PartFocusWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !QAccessible::isActive()) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && takesFocusAsPart(widget, QAccessible::queryAccessibleInterface(widget))) PartFocus::arm(widget);
        return false;
    }
};

bool install() {
    QAccessible::installFactory(designFactory);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->installEventFilter(new PartFocusWatch(app));
    }
    // The application's root may have been asked for already (a screen reader starts early) and
    // is kept once made: Qt's own goes, so the next question makes this one.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(app);
        if (root && !dynamic_cast<ApplicationAccessible*>(root)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
        }
    }
    return true;
}

}  // namespace

void listOnlyShownParts(QWidget* widget) { widget->setProperty(kShownPartsOnly, true); }

void installDesignAccessibility() {
    static const bool installed = install();
    (void)installed;
    installDrawnFocusOrder();
}

QAccessible::Event valueChangeEvent(QWidget* widget) {
    // A slider's number is announced by Qt's own slider as it moves; what changes beside it is its
    // value in words, which travels in its description.
    if (dynamic_cast<PercentSlider*>(widget)) return QAccessible::DescriptionChanged;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element && element->valueInterface() ? QAccessible::ValueChanged : QAccessible::DescriptionChanged;
}

void announceValueChange(QWidget* widget) {
    if (!widget || !widget->hasFocus() || !inAccessibleTree(widget)) return;
    if (valueChangeEvent(widget) == QAccessible::ValueChanged) {
        QAccessibleValueChangeEvent event(widget, QVariant());
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void announceStateChange(QWidget* widget, QAccessible::State changed) {
    if (!inAccessibleTree(widget)) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void announceFocus(QWidget* widget, int part) {
    if (!widget || !QAccessible::isActive() || !keyboardIsOn(widget)) return;
    // A control that takes the focus as one of its parts is told as that part.
    if (const auto* content = dynamic_cast<const AccessibleContent*>(widget); part < 0 && content &&
                                                                              content->focusedAccessiblePart()) {
        part = focusedPart(widget);
    }
    QAccessibleEvent event(widget, QAccessible::Focus);
    if (part >= 0) event.setChild(part);
    QAccessible::updateAccessibility(&event);
}

bool needsRetelling(bool expanded) {
    const AssistiveBridge& bridge = runningBridge();
    return expanded ? !bridge.passesExpandedState : !bridge.passesChangedText;
}

void retellFocused(QWidget* widget, bool expanded) {
    if (!needsRetelling(expanded) || !widget || !widget->hasFocus() || !inAccessibleTree(widget)) return;
    // A reader takes a focus event for the element it is on as nothing new: the element it gets is
    // a new one.
    if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    }
    announceFocus(widget);
}

void tellResult(QWidget* near, const QString& text) {
    if (!near || text.isEmpty() || !QAccessible::isActive()) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(near, text);
    QAccessible::updateAccessibility(&event);
#else
    ResultNotice::of(near->window())->tell(text);
#endif
}

void updateAccessibleName(QWidget* widget, const QString& name) {
    if (!widget || widget->accessibleName() == name) return;
    if (!QAccessible::isActive() || inAccessibleTree(widget)) {
        widget->setAccessibleName(name);
    } else {
        untold([&] { widget->setAccessibleName(name); });
    }
}

void updateAccessibleDescription(QWidget* widget, const QString& description) {
    if (!widget || widget->accessibleDescription() == description) return;
    if (!QAccessible::isActive() || (widget->hasFocus() && inAccessibleTree(widget))) {
        widget->setAccessibleDescription(description);
    } else {
        untold([&] { widget->setAccessibleDescription(description); });
    }
}

}  // namespace heltor
