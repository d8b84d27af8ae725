#include "Heltor/Views/Design/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace heltor {

namespace {

bool isPressable(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::RadioButton:
        case QAccessible::CheckBox:
        case QAccessible::PageTab:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

class ContentAccessible : public QAccessibleWidget {
public:
    ContentAccessible(QWidget* widget, AccessibleContent* content)
        : QAccessibleWidget(widget, content->accessibleRole()), content_(content) {}

    QAccessible::Role role() const override { return content_->accessibleRole(); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        content_->updateAccessibleState(s);
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return content_->accessibleValueText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return content_->hidesAccessibleParts() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return content_->hidesAccessibleParts() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return content_->hidesAccessibleParts() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (isPressable(content_->accessibleRole())) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled() && content_->pressAccessibly()) return;
        QAccessibleWidget::doAction(name);
    }

private:
    AccessibleContent* content_;
};

QAccessibleInterface* designFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* content = dynamic_cast<AccessibleContent*>(widget)) return new ContentAccessible(widget, content);
    return nullptr;
}

}  // namespace

void installDesignAccessibility() {
    static const bool installed = (QAccessible::installFactory(designFactory), true);
    (void)installed;
}

void announceValueChange(QWidget* widget) {
    if (!widget || !QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(widget, QVariant());
    QAccessible::updateAccessibility(&event);
}

void announceStateChange(QWidget* widget, QAccessible::State changed) {
    if (!widget || !QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace heltor
