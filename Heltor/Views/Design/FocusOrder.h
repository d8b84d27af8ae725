#pragma once
#include <QList>

class QWidget;

// The keyboard's way through a window is the order things are drawn in, whatever order the
// widgets were made in: a list filled or refilled after its screen was made, a row moved, a
// screen swapped in all take their drawn places, with no bookkeeping where they change.
namespace heltor {

// A widget's child widgets as they are drawn: those its layout places in the layout's order
// (nested layouts in turn; a grid row by row, leading cell first, rows joined by a cell spanning
// them read column by column; a splitter's panes leading first), then the others
// (overlays, a scroll area's viewport) bottom of the stack first. Windows of their own are left
// out.
QList<QWidget*> childrenInDrawnOrder(const QWidget* widget);
// Those of them its layout (or splitter) places, in that order.
QList<QWidget*> laidOutChildren(const QWidget* widget);

// Puts the children a widget's layout places in that order among its children, which is the order
// assistive technology reads them in; the others (overlays, backgrounds) keep their places, and so
// stay above or below. The keyboard filter does this for every window after each change of its
// layouts, and as a window is shown; a list that moves its rows may do it at once.
void orderChildrenAsLaidOut(QWidget* widget);

// Every widget below a window, each before its children, siblings in drawn order.
QList<QWidget*> widgetsInDrawnOrder(const QWidget* window);

// Whether Tab stops at a widget now: shown, enabled, reached by Tab, with some area on screen
// (its own and its ancestors') that nothing drawn above it covers whole, and not handing its focus
// on to another widget. A scroll area is passed through to the controls it holds (Tab scrolls each
// into view); one holding none is a stop while it has something to scroll, named by what it shows
// when Tab gives it the focus.
bool isFocusStop(const QWidget* widget);
// The same once `leaving` (a panel about to close) has gone: nothing inside it is a stop, and
// nothing it covers is covered.
bool isFocusStop(const QWidget* widget, const QWidget* leaving);

// Where Tab (forward) or Shift+Tab goes from `from` in `window`: the next stop in drawn order,
// round from the last to the first. From nothing (or the window) forward is the first stop,
// backward the last; nullptr when the window has none.
QWidget* nextFocusStop(const QWidget* window, const QWidget* from, bool forward);

// The screen a widget lies on: its nearest widget marked as one screen of its window (FocusScope
// marks itself), else its window.
QWidget* focusScope(const QWidget* widget);
void markAsFocusScope(QWidget* screen);

// Whether the keyboard is in another window of the application than `widget`'s (a dialog in
// front of it): what the widget's window shows may change meanwhile, but nothing of it takes the
// focus or tells it until the keyboard comes back. A menu open over the window leaves the keyboard
// with it; so does an application none of whose windows is active.
bool keyboardInAnotherWindow(const QWidget* widget);

// Where the focus goes from `from` when `from` can no longer have it (hidden, disabled, under a
// panel closing, gone from a list): the stop with a name nearest to it in drawn order within
// `scope`, the following one first at the same distance, as Tab would go; anything inside
// `leaving` is passed over. Null where the scope has none.
QWidget* nearestNamedStop(const QWidget* from, const QWidget* scope, const QWidget* leaving = nullptr);

// Makes Tab and Shift+Tab in every window of the application (menus aside) walk its stops in
// drawn order, and keeps Qt's own focus chain in that order too, for the moves Qt makes itself
// (a focused control disabled or hidden, arrows between plain buttons). A control that takes Tab
// for itself (a text editor, a view that walks its cells) keeps it. A focused control that is
// hidden hands the focus to the nearest named stop on its screen first, also while a dialog is in
// front (Qt would take the next in the window's chain: another screen's control or a filler). A
// widget that cannot keep the focus and got it from Qt (a scroll area, a page shown in place of
// the focused one that holds no control) hands it on, as does a window coming back from behind a
// dialog with its focus left on one. After each change of a window's layouts, every widget's
// laid-out children are put in drawn order among its children, which is the order assistive
// technology reads them in. Idempotent; the design system's widgets call it when they are made.
void installDrawnFocusOrder();

}  // namespace heltor
