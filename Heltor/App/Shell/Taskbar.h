#pragma once

class QWidget;

namespace heltor {

// Asks the window manager to leave a top-level window out of the taskbar, or to list it again
// (_NET_WM_STATE_SKIP_TASKBAR). Only X11 knows such a request: elsewhere this does nothing.
void setSkipTaskbar(QWidget* window, bool skip);

// Whether the window carries the request (X11 only; false elsewhere).
bool skipsTaskbar(const QWidget* window);

}  // namespace heltor
