/*
 * Describes a tab bar to assistive technology as a page tab list with one child per tab. The list
 * makes a child the first time it is asked for, registers it with QAccessible and keeps its id
 * until the list itself is destroyed. A child stores only the bar and a position and reads titles,
 * geometry and state from the bar on each call, so nothing has to be updated when tabs change.
 * Pressing a child makes its tab the current one.
 */
#include "Heltor/Views/Design/TabListAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

#include <map>

namespace heltor {

namespace {

// One page tab, read from the bar whenever asked.
class PageTabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PageTabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    // False once the bar is gone or has fewer tabs than this position needs. The other methods
    // that read a tab check this first, because the object can outlive its tab.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    // With the bar gone the pointer is null, and the query then returns null.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name: {
                // The title as the bar draws it, unless it has a name of its own.
                const QString own = bar_->accessibleTabName(index_);
                return own.isEmpty() ? bar_->tabText(index_) : own;
            }
            case QAccessible::Description: return bar_->tabToolTip(index_);
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect tab = bar_->tabRect(index_);
        // tabRect() is in the bar's coordinates while accessibility works in screen coordinates;
        // childAt() below goes the opposite way.
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        s.disabled = !bar_->isEnabled() || !bar_->isTabEnabled(index_);
        s.focusable = bar_->focusPolicy() != Qt::NoFocus;
        s.selectable = true;
        s.selected = index_ == bar_->currentIndex();
        // Keyboard focus belongs to the bar as a whole, so the current tab stands for it, in line
        // with focusChild().
        s.focused = s.selected && bar_->hasFocus();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed: the action interface is a second base class, so its address differs
        // from that of this object, and a void pointer cannot correct that later.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Refuses the same tabs that state() reports as disabled.
        if (name == pressAction() && isValid() && bar_->isEnabled() && bar_->isTabEnabled(index_)) {
            bar_->setCurrentIndex(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> bar_;
    // A position, not a certain tab: after tabs are moved or removed, this object speaks for
    // whichever tab now stands there.
    int index_;
};

class TabListAccessible final : public QAccessibleWidget {
public:
    explicit TabListAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabListAccessible() override {
        // The children have no QObject whose end would remove them, so the list has to delete them
        // by id.
        for (const auto& [index, id] : tabs_) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        // A bar without a name of its own is announced by its current tab's name, or by an empty
        // one when it has no tabs.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const int current = bar()->currentIndex();
            return current < 0 ? QString() : tab(current)->text(QAccessible::Name);
        }
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface* focusChild() const override {
        const int current = bar()->currentIndex();
        return bar()->hasFocus() && current >= 0 ? tab(current) : nullptr;
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < bar()->count() ? tab(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : tabs_) {
            // Children stay in the map after their tabs are removed, so a position past the end is
            // reported as not found.
            if (QAccessible::accessibleInterface(id) == child) return index < bar()->count() ? index : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? tab(index) : nullptr;
    }

private:
    // The cast holds because the constructor accepts only a QTabBar.
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    // Each tab's interface is made once and kept: a reader refers to it by its id.
    QAccessibleInterface* tab(int index) const {
        // Does not check the index; callers pass only positions the bar has just confirmed.
        if (const auto it = tabs_.find(index); it != tabs_.end()) return QAccessible::accessibleInterface(it->second);
        auto* made = new PageTabAccessible(bar(), index);
        tabs_.emplace(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    mutable std::map<int, QAccessible::Id> tabs_;
};

}  // namespace

// Makes a new interface on each call and does not register it, so the caller takes it over.
QAccessibleInterface* makeTabListAccessible(QTabBar* bar) { return new TabListAccessible(bar); }

}  // namespace heltor
