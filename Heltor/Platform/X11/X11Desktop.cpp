/*
 * Asks the X server and the window manager about the desktop: whether it composites, whether a
 * window is kept off the taskbar, and which windows of another process can be closed. Each call
 * fetches its connection anew and gives a neutral answer when there is none. The free functions
 * use Qt's connection alone, while ManagedWindows goes through connectionFor, which can fall back
 * to a connection kept in own_. Requests to the window manager leave through sendToWindowManager,
 * which only queues them, so its callers flush.
 */
#include "Heltor/Platform/X11/X11Desktop.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "Heltor/Platform/X11/Xcb.h"

namespace heltor::x11 {

using namespace detail;

namespace {

bool contains(const std::vector<uint32_t>& values, uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool compositingManagerRunning() {
    const auto d = applicationConnection();
    return d && selectionOwner(*d, internAtom(*d, "_NET_WM_CM_S0")) != XCB_WINDOW_NONE;
}

// A request to the window manager: a client message to the root window, which the manager
// listens to (EWMH).
void sendToWindowManager(const Connection& d, xcb_window_t window, xcb_atom_t type,
                         const std::array<uint32_t, 4>& data) {
    // Zeroed first: `data` fills four of the message's five 32-bit values, and the fifth goes out
    // as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    // With propagation off, the event goes to the clients that selected either of these masks on
    // the root window; the window manager is the one holding the redirect mask.
    d.x->sendEvent(d.c, 0, d.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

bool hasApplicationConnection() { return applicationConnection().has_value(); }

bool desktopComposites() {
    const QString platform = QGuiApplication::platformName();
    // A prefix match, so a platform name such as "wayland-egl" counts too.
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    if (platform == QLatin1String("xcb")) return compositingManagerRunning();
    return false;
}

void setSkipTaskbar(uint32_t window, bool mapped, bool skip) {
    const auto d = applicationConnection();
    if (!d || window == XCB_WINDOW_NONE) return;
    const xcb_atom_t state = internAtom(*d, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(*d, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    if (!mapped) {
        // Qt keeps the atoms it did not set itself when it maps the window.
        std::vector<uint32_t> atoms = property32(*d, window, state, XCB_ATOM_ATOM);
        // Erasing first keeps the atom from being listed twice: [A, skip] becomes [A], then [A,
        // skip] again when `skip` is set, and stays [A] when it is not.
        std::erase(atoms, skipTaskbar);
        if (skip) atoms.push_back(skipTaskbar);
        // Replace mode overwrites the whole list, which is why the atoms already there were read
        // first. The length counts 32-bit values, not bytes.
        d->x->changeProperty(d->c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                             static_cast<uint32_t>(atoms.size()), atoms.data());
    } else {
        // A connection can come without a root window, when the server lacks the screen $DISPLAY
        // names; the message would have no destination.
        if (d->root == XCB_WINDOW_NONE) return;
        // Add or remove; the request comes from an application.
        sendToWindowManager(*d, window, state, {skip ? 1u : 0u, skipTaskbar, 0, 1});
    }
    d->x->flush(d->c);
}

bool skipsTaskbar(uint32_t window) {
    const auto d = applicationConnection();
    if (!d || window == XCB_WINDOW_NONE) return false;
    const xcb_atom_t state = internAtom(*d, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(*d, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return false;
    return contains(property32(*d, window, state, XCB_ATOM_ATOM), skipTaskbar);
}

// ---- ManagedWindows ---------------------------------------------------------------------------

namespace {

// The connection requests go through: the application's, else one of our own, opened again after
// the server dropped it.
std::optional<Connection> connectionFor(xcb_connection_t*& own) {
    // Qt's connection wins even when `own` is open; `own` then stays as it is until the destructor
    // closes it.
    if (auto d = applicationConnection()) return d;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    const Xcb* x = library();
    if (!x) return std::nullopt;
    // An xcb connection in error never recovers, so it is released here and a new one is opened
    // below.
    if (own && x->connectionHasError(own)) {
        x->disconnect(own);
        own = nullptr;
    }
    if (!own) {
        own = x->connect(nullptr, nullptr);
        // xcb_connect reports failure through an object in the error state, not through null, and
        // that object has to be disconnected as well.
        if (x->connectionHasError(own)) {
            x->disconnect(own);
            own = nullptr;
            return std::nullopt;
        }
    }
    const xcb_window_t root = defaultRoot(*x, own);
    if (root == XCB_WINDOW_NONE) return std::nullopt;
    return Connection{x, own, root};
}

}  // namespace

ManagedWindows::ManagedWindows() = default;

ManagedWindows::~ManagedWindows() {
    // own_ is set only after library() returned non-null, and that result stays the same for the
    // whole process, so the pointer needs no check.
    if (own_) library()->disconnect(own_);
}

std::vector<uint32_t> ManagedWindows::closableWindowsOf(int32_t pid) {
    std::vector<uint32_t> found;
    const auto d = connectionFor(own_);
    if (!d || d->root == XCB_WINDOW_NONE) return found;
    const xcb_atom_t closeWindow = internAtom(*d, "_NET_CLOSE_WINDOW");
    // Both root lists are read with a higher limit than property32's default of 1024, because a
    // longer list is cut off without a sign.
    const auto supported = property32(*d, d->root, internAtom(*d, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 16384);
    if (closeWindow == XCB_ATOM_NONE || !contains(supported, closeWindow)) return found;
    const auto clients = property32(*d, d->root, internAtom(*d, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 16384);
    const xcb_atom_t pidAtom = internAtom(*d, "_NET_WM_PID");
    for (const uint32_t window : clients) {
        const auto owner = property32(*d, window, pidAtom, XCB_ATOM_CARDINAL);
        // A window that doesn't state its process has an empty list here and is skipped. Each
        // window costs one round trip.
        if (!owner.empty() && owner.front() == static_cast<uint32_t>(pid)) found.push_back(window);
    }
    return found;
}

bool ManagedWindows::close(const std::vector<uint32_t>& windows) {
    if (windows.empty()) return false;
    const auto d = connectionFor(own_);
    if (!d || d->root == XCB_WINDOW_NONE) return false;
    const xcb_atom_t closeWindow = internAtom(*d, "_NET_CLOSE_WINDOW");
    // Sent as a pager or tool would, not as the app itself.
    for (const uint32_t window : windows) sendToWindowManager(*d, window, closeWindow, {XCB_CURRENT_TIME, 2, 0, 0});
    // True means the requests were written to a working connection. Whether a window then closes
    // is up to the window manager and the app.
    return d->x->flush(d->c) > 0 && !d->x->connectionHasError(d->c);
}

}  // namespace heltor::x11
