#pragma once

class QAccessibleInterface;
class QTabBar;

namespace heltor {

// A tab bar as assistive technology reads it: a page tab list named by its current tab, whose page
// tabs say which one is chosen (selected); the chosen one is focused only while the bar has the
// focus, so none stays focused beside the control that has it. (The change of its name is told by
// the design system's factory, which makes it.)
QAccessibleInterface* makeTabListAccessible(QTabBar* bar);

}  // namespace heltor
