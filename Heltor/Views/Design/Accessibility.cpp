#include "Heltor/Views/Design/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace heltor {

namespace {

class ContentAccessible : public QAccessibleWidget {
public:
    ContentAccessible(QWidget* widget, AccessibleContent* content)
        : QAccessibleWidget(widget, content->accessibleRole()), content_(content) {}

    QAccessible::Role role() const override { return content_->accessibleRole(); }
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
        if (content_->accessibleRole() == QAccessible::Button) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && content_->pressAccessibly()) return;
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

}  // namespace heltor
