#pragma once
#include <QAccessible>
#include <QString>

#include "Heltor/Views/Design/AssistiveBridge.h"

class QSlider;
class QWidget;

namespace heltor {

// Widgets that paint their own content tell assistive technology what they are through this
// interface; the name and description are the widget's accessibleName and accessibleDescription.
class AccessibleContent {
public:
    virtual ~AccessibleContent() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // Read as the element's value ("37 percent"). Over AT-SPI, whose value interface carries only
    // numbers as Qt hands it on, an element without a level and without a description of its own
    // says it as its description (but one whose part takes the focus: that part says it).
    // A figure offers no value interface: Qt's AT-SPI bridge gives every element that has one the
    // increase and decrease actions, which nothing here can take. Read only, it says its value as
    // words, which also open its description (AT-SPI carries no value text).
    virtual QString accessibleValueText() const { return {}; }
    // An element whose name already says its value (a chart under its keyboard cursor) does not
    // say it again as its description.
    virtual bool namesItsValue() const { return false; }
    // States beyond what the widget itself shows (focus, disabled, invisible): checked, selected,
    // busy. Called with the widget's own states filled in.
    virtual void updateAccessibleState(QAccessible::State& state) const { (void)state; }
    // An element that stands for all its parts hides them.
    virtual bool hidesAccessibleParts() const { return false; }
    // A button-like element (button, radio button, page tab, check box, column header) runs this
    // on the press action, a menu button on the show-menu action; false when it has no action.
    virtual bool pressAccessibly() { return false; }
    // The widget whose element lists this one among its parts, where that is not its parent
    // widget's (a table's column header drawn apart from the table); none by default.
    virtual QWidget* accessibleParent() const { return nullptr; }
    // The part that has the keyboard focus while the widget has it, where the widget takes the
    // focus as one of its parts (a picker's chosen choice, a radio button): a screen reader is told
    // the focus is on that part, and reads it with its role and state. None by default.
    virtual QWidget* focusedAccessiblePart() const { return nullptr; }
};

// A slider (a QSlider that also derives from this) whose value assistive technology reads in
// percent: as its own text ("80 percent"), which also opens its description (AT-SPI carries no
// value text), and as a whole number of percent, which it may set too. Qt's own reads the raw
// position, as a bare number.
class PercentSlider {
public:
    virtual ~PercentSlider() = default;
    virtual QString percentValueText() const = 0;
    // The slider's positions to a percent: 1 where each position is a percent.
    virtual double positionsPerPercent() const { return 1; }
};

// Marks a widget whose hidden parts, at any depth, are no elements of the accessible tree: what it
// hides there has nothing to show for now (an absent reading), so a screen reader finds nothing of
// it either, not even an empty element. Elsewhere Qt lists a hidden widget among its parent's parts,
// as invisible (a screen taken off is kept so for a reader asking about the control it held).
void listOnlyShownParts(QWidget* widget);

// Makes Qt's accessibility use AccessibleContent for every widget that implements it, and lists
// as the application's windows those open at the moment: the popup windows (menus) among them,
// which Qt leaves out, so a screen reader reaches them from the application as it does every other
// window, and no closed one (Qt lists hidden windows too). Tab then walks every window in drawn
// order (installDrawnFocusOrder).
// Idempotent; the design system's widgets call it when they are made.
void installDesignAccessibility();

// What assistive technology is told of a change, so that a screen reader says what the user is on
// and nothing else: no event comes from an element outside the accessible tree (a part that the
// element around it stands for, which is no element of its own, or a window not shown), and a
// value or a description that changes is told only of the control with the keyboard focus. The
// others still read what is drawn when a reader comes to them. Nothing is told while no assistive
// technology listens.

// Tell assistive technology that the focused widget's value (as a number or as words) changed.
void announceValueChange(QWidget* widget);
// The event a changed value is announced with: a value change for an element with a value
// interface; for one whose value travels only as words, in its description (a figure), a change of
// the description (the AT-SPI bridge drops a value change of an element without a value
// interface); for a percent slider, whose number Qt announces as it moves, the change of its
// words, in its description.
QAccessible::Event valueChangeEvent(QWidget* widget);
void announceStateChange(QWidget* widget, QAccessible::State changed);
// Tell assistive technology that the focus is on a widget, or on the part of its element numbered
// `part` (a table's cell): for a focus that Qt gives back without saying so (to the button that
// opened a menu, as the menu closes), or that moves within a widget (a table's current cell). Told
// only while the keyboard is on the widget (it has the focus, or is its window's focus widget with
// no other window in front): a scan that moves a table's current row while the keyboard is
// elsewhere, or in a dialog over the window, tells nothing.
// The focus Qt tells as a widget takes it is the widget's, but for a table, which takes it as its
// current cell, and a control naming the part that takes it (focusedAccessiblePart, which this
// tells unless another part is given): that one event names the part, so a screen reader reads the
// row the keyboard is on, or the choice with its state.
void announceFocus(QWidget* widget, int part = -1);

// A change the user's key made to the focused control, told so that a screen reader reads it: where
// the running bridge passes a new description or name to none (Qt 6.4's sends the object where the
// reader wants the text), the control is handed over anew, as an element with the focus, and read
// whole; where it passes them, what the change sent already tells it. A control without the focus
// is left alone. `expanded`: the change is a fold, whose state change the bridge may drop.
void retellFocused(QWidget* widget, bool expanded = false);
// Whether a change of the focused control's name, description (or, `expanded`, its fold) has to be
// retold by handing it over anew, for the bridge that runs.
bool needsRetelling(bool expanded = false);

// A key's result, said at once wherever the focus is: "Copied", "History erased", a moved row's
// place, a refusal's reason. Sent as an announcement where the build has them, else as a
// notification shown in `near`'s window, which a screen reader speaks as it shows. Nothing is
// told while no assistive technology listens, or for an empty text.
void tellResult(QWidget* near, const QString& text);

// A widget's accessible name or description set anew: nothing is told when it is the same (Qt
// tells every set), a name is told of an element in the tree, a description only of the focused
// control, as it may stand for a value.
void updateAccessibleName(QWidget* widget, const QString& name);
void updateAccessibleDescription(QWidget* widget, const QString& description);

}  // namespace heltor
