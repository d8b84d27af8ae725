#pragma once
#include <QAccessible>
#include <QString>

namespace heltor {

// Widgets that paint their own content tell assistive technology what they are through this
// interface; the name and description are the widget's accessibleName and accessibleDescription.
class AccessibleContent {
public:
    virtual ~AccessibleContent() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // Read as the element's value ("37 percent").
    virtual QString accessibleValueText() const { return {}; }
    // An element that stands for all its parts hides them.
    virtual bool hidesAccessibleParts() const { return false; }
    // A button-like element runs this on the press action; false when it has no action.
    virtual bool pressAccessibly() { return false; }
};

// Makes Qt's accessibility use AccessibleContent for every widget that implements it. Idempotent;
// the design system's widgets call it when they are made.
void installDesignAccessibility();

}  // namespace heltor
