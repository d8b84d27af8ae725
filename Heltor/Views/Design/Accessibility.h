#pragma once
#include <QAccessible>
#include <QString>

class QWidget;

namespace heltor {

// Widgets that paint their own content tell assistive technology what they are through this
// interface; the name and description are the widget's accessibleName and accessibleDescription.
class AccessibleContent {
public:
    virtual ~AccessibleContent() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // Read as the element's value ("37 percent").
    virtual QString accessibleValueText() const { return {}; }
    // States beyond what the widget itself shows (focus, disabled, invisible): checked, selected,
    // busy. Called with the widget's own states filled in.
    virtual void updateAccessibleState(QAccessible::State& state) const { (void)state; }
    // An element that stands for all its parts hides them.
    virtual bool hidesAccessibleParts() const { return false; }
    // A button-like element (button, radio button, page tab, check box) runs this on the press
    // action, a menu button on the show-menu action; false when it has no action.
    virtual bool pressAccessibly() { return false; }
};

// Makes Qt's accessibility use AccessibleContent for every widget that implements it, and lists
// as the application's windows those open at the moment: the popup windows (menus) among them,
// which Qt leaves out, so a screen reader reaches them from the application as it does every other
// window, and no closed one (Qt lists hidden windows too).
// Idempotent; the design system's widgets call it when they are made.
void installDesignAccessibility();

// Puts a widget's child widgets in the order its layout places them (nested layouts in turn), so
// assistive technology, which reads children in the order they were made, reads them as they are
// drawn. Children outside the layout (overlays) come after them and stay above them.
void orderChildrenAsLaidOut(QWidget* widget);

// Tell assistive technology that a widget's value text or states changed. Nothing happens while
// no assistive technology listens.
void announceValueChange(QWidget* widget);
void announceStateChange(QWidget* widget, QAccessible::State changed);

}  // namespace heltor
