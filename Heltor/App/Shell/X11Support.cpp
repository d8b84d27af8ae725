/*
 * Wraps the xcb calls for windows, atoms, properties and event masks, and builds on them a watch
 * for one window's visibility. The watch selects the events on Qt's own connection, then reads
 * them as a native event filter. Coverage comes straight from the event, while the hidden state is
 * read back from the window's property. The helpers that wait for a reply block for a round trip
 * to the server.
 */
#include "Heltor/App/Shell/X11Support.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace heltor::x11 {

xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

int defaultScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    // The dot is sought only after the last colon, so dots in a host name do not count:
    // "my.host:0.1" gives 1 and ":0" gives 0.
    const char* colon = std::strrchr(display, ':');
    const char* dot = colon ? std::strchr(colon, '.') : nullptr;
    return dot ? std::atoi(dot + 1) : 0;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A number beyond the last screen stops at the last one.
    for (int n = defaultScreenNumber(); n > 0 && it.rem > 1; --n) xcb_screen_next(&it);
    return it.data ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::vector<xcb_atom_t> atoms;
    // Reads at most 1024 atoms; a longer list is cut there.
    const auto cookie = xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return atoms;
    // A property that is absent or of another type fails this test and gives an empty list.
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes, four to an atom. The values lie inside the reply, so they are
        // copied before it is freed.
        atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return atoms;
}

void addEventMask(xcb_connection_t* c, xcb_window_t window, uint32_t mask) {
    // A window of another client may be gone by now: its errors are taken here, not left to Qt's log.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    if (!attributes) return;
    const uint32_t current = attributes->your_event_mask;
    std::free(attributes);
    if ((current & mask) == mask) return;
    // The server replaces the client's whole mask, and Qt shares this connection: sending the new
    // bits alone would cut off Qt's own events.
    const uint32_t value = current | mask;
    std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &value)));
}

std::unique_ptr<WindowVisibilityWatch> WindowVisibilityWatch::create(xcb_window_t window, std::function<void()> changed) {
    xcb_connection_t* c = connection();
    if (!c || window == XCB_WINDOW_NONE) return nullptr;
    // The constructor is private, out of reach for std::make_unique.
    return std::unique_ptr<WindowVisibilityWatch>(new WindowVisibilityWatch(c, window, std::move(changed)));
}

WindowVisibilityWatch::WindowVisibilityWatch(xcb_connection_t* c, xcb_window_t window, std::function<void()> changed)
    : c_(c), window_(window), changed_(std::move(changed)), netWmState_(internAtom(c, "_NET_WM_STATE")),
      netWmStateHidden_(internAtom(c, "_NET_WM_STATE_HIDDEN")) {
    // The property is not read here, so isHidden() stays false until mapped() or the first
    // property change.
    addEventMask(c_, window_, XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowVisibilityWatch::~WindowVisibilityWatch() {
    // The application object may already be gone when the watch is destroyed.
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void WindowVisibilityWatch::mapped() {
    addEventMask(c_, window_, XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE);
    // The state may have changed while its events were not being delivered.
    readState();
}

void WindowVisibilityWatch::unmapped() {
    if (!fullyObscured_) return;
    fullyObscured_ = false;
    if (changed_) changed_();
}

void WindowVisibilityWatch::readState() {
    if (netWmState_ == XCB_ATOM_NONE || netWmStateHidden_ == XCB_ATOM_NONE) return;
    const auto atoms = atomList(c_, window_, netWmState_);
    const bool hidden = std::find(atoms.begin(), atoms.end(), netWmStateHidden_) != atoms.end();
    if (hidden == hidden_) return;
    hidden_ = hidden;
    // Called after the new state is stored, so the callback can read it.
    if (changed_) changed_();
}

bool WindowVisibilityWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    switch (event->response_type & 0x7f) {
        case XCB_VISIBILITY_NOTIFY: {
            const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            if (v->window != window_) break;
            const bool obscured = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
            if (obscured != fullyObscured_) {
                fullyObscured_ = obscured;
                if (changed_) changed_();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // The event names the property but carries no value, hence the new read.
            if (p->window == window_ && p->atom == netWmState_) readState();
            break;
        }
        default:
            break;
    }
    // Never claims the event, so Qt still handles it.
    return false;
}

}  // namespace heltor::x11
