#pragma once

class QAccessibleInterface;
class QTabBar;

namespace heltor {

// A tab bar as assistive technology reads it: a page tab list named by its current tab (a change
// of which it announces), whose page tabs say which one is chosen (selected); the chosen one is
// focused only while the bar has the focus, so none stays focused beside the control that has it.
QAccessibleInterface* makeTabListAccessible(QTabBar* bar);

}  // namespace heltor
