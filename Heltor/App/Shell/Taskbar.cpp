#include "Heltor/App/Shell/Taskbar.h"

#include <QWidget>

#include <algorithm>
#include <vector>

#include "Heltor/App/Shell/X11Support.h"

namespace heltor {

void setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = x11::connection();
    if (!c || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = x11::internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = x11::internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    if (!window->isVisible()) {
        // A withdrawn window carries its own state; Qt keeps atoms it did not set when it maps it.
        std::vector<xcb_atom_t> atoms = x11::atomList(c, id, state);
        std::erase(atoms, skipTaskbar);
        if (skip) atoms.push_back(skipTaskbar);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    } else {
        // A mapped window's state belongs to the window manager: ask it.
        const xcb_window_t root = x11::rootWindow(c);
        if (root == XCB_WINDOW_NONE) return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0;  // add or remove
        event.data.data32[1] = skipTaskbar;
        event.data.data32[2] = 0;
        event.data.data32[3] = 1;  // from an application
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
}

bool skipsTaskbar(const QWidget* window) {
    xcb_connection_t* c = x11::connection();
    if (!c || !window || !window->windowHandle()) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = x11::internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = x11::internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const auto atoms = x11::atomList(c, id, state);
    return std::find(atoms.begin(), atoms.end(), skipTaskbar) != atoms.end();
}

}  // namespace heltor
