#pragma once
#include <cstdint>

struct xcb_connection_t;

namespace heltor::X11 {

// Requests to the X server that Qt has no call for. They go through the libxcb that Qt's X11
// platform plugin has already loaded, looked up rather than linked, so nothing here loads an X
// library into a process that has none (the headless modes). `connection` is the plugin's
// (QNativeInterface::QX11Application::connection()); without one, or without libxcb loaded,
// every call does nothing and every question answers false.

// Whether a compositing manager runs: it owns the selection _NET_WM_CM_S0.
bool compositingManagerRunning(xcb_connection_t* connection);

// Asks the window manager to leave a top-level window out of the taskbar, or to list it again
// (_NET_WM_STATE_SKIP_TASKBAR). `mapped` tells whether the window is shown: a withdrawn window
// carries the state itself, a mapped one's state belongs to the window manager, who is asked.
void setSkipTaskbar(xcb_connection_t* connection, uint32_t window, bool mapped, bool skip);

// Whether the window carries the request.
bool skipsTaskbar(xcb_connection_t* connection, uint32_t window);

}  // namespace heltor::X11
