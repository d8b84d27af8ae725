/*
 * Finds the application behind a process id, asks its windows to close over X11 and sends it
 * signals. A caller first gets a RunningApplication from application(), then passes it to the
 * other methods, which use its pid and, for signals, its start ticks. The X11 connection is opened
 * at the first question about windows, kept for later ones and replaced once it has failed.
 * Without a display, or a window manager that supports closing, no windows are found.
 */
#include "Heltor/Views/Components/RunningApplications.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Heltor/Platform/ProcessSignals.h"

namespace heltor {

namespace {

// The X11 display, reached through the window manager's EWMH lists: only a window manager that
// offers _NET_CLOSE_WINDOW closes windows the normal way (the app may ask to save first).
class X11Display {
public:
    ~X11Display() { disconnect(); }

    // connect() must come first, as it sets the root_ that the lists are read from. Windows that
    // do not state a process id are passed over, and each window costs a round trip to the server.
    std::vector<xcb_window_t> windowsOf(int32_t pid) {
        std::vector<xcb_window_t> found;
        if (!connect() || !closeSupported()) return found;
        const auto clients = property(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        for (const uint32_t window : clients) {
            const auto owner = property(window, pidAtom, XCB_ATOM_CARDINAL);
            if (!owner.empty() && owner.front() == static_cast<uint32_t>(pid)) found.push_back(window);
        }
        return found;
    }

    // Support for closing is not asked again here: the windows are expected from windowsOf, which
    // gives none without it. True means the requests were written to the server, not that a window
    // has closed.
    bool close(const std::vector<xcb_window_t>& windows) {
        if (windows.empty() || !connect()) return false;
        const xcb_atom_t closeAtom = atom("_NET_CLOSE_WINDOW");
        for (const xcb_window_t window : windows) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = closeAtom;
            event.data.data32[0] = XCB_CURRENT_TIME;
            event.data.data32[1] = 2;  // from a pager or tool, not the app itself
            // Sent to the root window with these masks, the message reaches the window manager;
            // the window to close is named only in the event.
            xcb_send_event(connection_, 0, root_,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        }
        return xcb_flush(connection_) > 0 && !xcb_connection_has_error(connection_);
    }

private:
    bool connect() {
        // A connection in error does not recover, so it is dropped and a new one made.
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        disconnect();
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        // xcb_connect does not return null on failure but a connection in error, which must be
        // released as well.
        if (xcb_connection_has_error(connection_)) {
            disconnect();
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // The screen number comes from the display name: for ":0.1" it is 1, so one step is taken.
        // Running out of screens counts as no connection.
        for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            disconnect();
            return false;
        }
        root_ = it.data->root;
        return true;
    }
    void disconnect() {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    // The name is interned if the server does not know it yet, so none comes back only when the
    // request itself fails.
    xcb_atom_t atom(const char* name) {
        const auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    std::vector<uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        std::vector<uint32_t> values;
        if (name == XCB_ATOM_NONE) return values;
        // The length is counted in 32-bit units: at most 16384 values, or 65536 bytes, are read.
        const auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, 16384);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
        // A window without the property answers with format 0 and no type, and so gives an empty
        // list here.
        if (!reply || reply->format != 32 || reply->type != type) return values;
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes, so 12 bytes are 3 values. They are copied because the data lies
        // inside the reply, which is freed on return.
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        values.assign(data, data + count);
        return values;
    }
    bool closeSupported() {
        const auto supported = property(root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
        const xcb_atom_t closeAtom = atom("_NET_CLOSE_WINDOW");
        for (const uint32_t a : supported) {
            if (a == closeAtom) return true;
        }
        return false;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

class DesktopRunningApplications final : public RunningApplications {
public:
    std::optional<RunningApplication> application(int32_t pid, std::optional<uint64_t> startTicks) override {
        const auto info = readProcessInfo(root_, pid);
        if (!info || info->isZombie()) return std::nullopt;
        // Process ids are reused: if the caller knew 4200 with start ticks 900 and it now has
        // 5100, this is another process. Without start ticks, whichever process has the id is
        // taken.
        if (startTicks && info->startTicks != *startTicks) return std::nullopt;
        const auto cgroup = root_.readFile("/proc/" + std::to_string(pid) + "/cgroup", nullptr, 64 * 1024);
        const auto unit = cgroup ? parseAppUnitFromCgroup(*cgroup) : std::nullopt;
        if (!unit) return std::nullopt;
        return RunningApplication{pid, info->startTicks, *unit};
    }
    bool hasClosableWindows(const RunningApplication& app) override { return !display_.windowsOf(app.pid).empty(); }
    // The windows are listed anew, so those opened or closed since hasClosableWindows are
    // accounted for; with none left the result is false.
    bool closeWindows(const RunningApplication& app) override { return display_.close(display_.windowsOf(app.pid)); }
    bool signal(const RunningApplication& app, int signal) override {
        const auto process = PidFD::open(root_, app.pid, app.startTicks);
        return process && process->send(signal) == 0;
    }

private:
    SysRoot root_{"/"};
    X11Display display_;
};

}  // namespace

std::shared_ptr<RunningApplications> desktopRunningApplications() {
    return std::make_shared<DesktopRunningApplications>();
}

}  // namespace heltor
