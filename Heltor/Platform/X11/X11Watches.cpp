/*
 * Two event filters on Qt's X11 connection, each keeping a cached answer current and calling
 * `changed` when that answer flips. One follows a window's coverage and hidden state, the other
 * the owner of the system tray selection. Both select the needed events on the server, install
 * themselves with the application, and then react to what arrives, reading the server again where
 * the event alone doesn't carry the answer. The filters never consume an event, so Qt still
 * handles each one.
 */
#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <string>

#include "Heltor/Platform/X11/X11Desktop.h"
#include "Heltor/Platform/X11/Xcb.h"

namespace heltor::x11 {

using namespace detail;

namespace {

// The type of an event Qt hands to native event filters on X11, its sent-event bit cleared.
std::optional<uint8_t> xcbEventType(const QByteArray& eventType, void* message) {
    if (eventType != "xcb_generic_event_t") return std::nullopt;
    // The top bit marks events sent by another client: a client message (33) sent that way arrives
    // as 161, and 161 & 0x7f gives 33 again.
    return static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
}

}  // namespace

// ---- WindowVisibilityWatch --------------------------------------------------------------------

std::unique_ptr<WindowVisibilityWatch> WindowVisibilityWatch::create(uint32_t window, std::function<void()> changed) {
    if (!applicationConnection() || window == XCB_WINDOW_NONE) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<WindowVisibilityWatch>(new WindowVisibilityWatch(window, std::move(changed)));
}

WindowVisibilityWatch::WindowVisibilityWatch(uint32_t window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed)) {
    if (const auto d = applicationConnection()) {
        netWmState_ = internAtom(*d, "_NET_WM_STATE");
        netWmStateHidden_ = internAtom(*d, "_NET_WM_STATE_HIDDEN");
    }
    // Only events are requested here, no state is read: both answers start out false until
    // mapped() or an event updates them.
    askForEvents();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowVisibilityWatch::~WindowVisibilityWatch() {
    // The application object may already be gone when the watch is destroyed.
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void WindowVisibilityWatch::askForEvents() {
    if (const auto d = applicationConnection()) {
        addEventMask(*d, window_, XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
}

void WindowVisibilityWatch::mapped() {
    // Events are requested before the state is read, so a change that falls between the two still
    // arrives as an event. In the other order it would be missed.
    askForEvents();
    readState();
}

void WindowVisibilityWatch::unmapped() {
    // Only the coverage is reset. hidden_ keeps its value until the property is read again.
    if (!fullyObscured_) return;
    fullyObscured_ = false;
    if (changed_) changed_();
}

void WindowVisibilityWatch::readState() {
    const auto d = applicationConnection();
    if (!d || netWmState_ == XCB_ATOM_NONE || netWmStateHidden_ == XCB_ATOM_NONE) return;
    const auto atoms = property32(*d, window_, netWmState_, XCB_ATOM_ATOM);
    const bool hidden = std::find(atoms.begin(), atoms.end(), netWmStateHidden_) != atoms.end();
    // The property holds other states too, so many of its changes leave this answer as it was and
    // must not run the callback.
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (changed_) changed_();
}

bool WindowVisibilityWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // A message that is not an xcb event becomes 0, which matches no case below.
    switch (xcbEventType(eventType, message).value_or(0)) {
        case XCB_VISIBILITY_NOTIFY: {
            const auto* v = static_cast<const xcb_visibility_notify_event_t*>(message);
            // The filter sees the events of every window on Qt's connection, not just those of the
            // watched one.
            if (v->window != window_) break;
            const bool obscured = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
            if (obscured != fullyObscured_) {
                fullyObscured_ = obscured;
                if (changed_) changed_();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
            // The event names the property but doesn't carry its value, hence the new read. A
            // deleted property reads as an empty list, so the window then counts as not hidden.
            if (p->window == window_ && p->atom == netWmState_) readState();
            break;
        }
        default:
            break;
    }
    return false;
}

// ---- XEmbedTrayWatch --------------------------------------------------------------------------

std::unique_ptr<XEmbedTrayWatch> XEmbedTrayWatch::create(std::function<void()> changed) {
    if (!applicationConnection()) return nullptr;
    return std::unique_ptr<XEmbedTrayWatch>(new XEmbedTrayWatch(std::move(changed)));
}

XEmbedTrayWatch::XEmbedTrayWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    if (const auto d = applicationConnection()) {
        // With $DISPLAY ":0.1" the name becomes "_NET_SYSTEM_TRAY_S1".
        selection_ = internAtom(*d, "_NET_SYSTEM_TRAY_S" + std::to_string(defaultScreenNumber(*d->x)));
        manager_ = internAtom(*d, "MANAGER");
        // A new tray announces itself with MANAGER, sent to the root window's structure listeners.
        addEventMask(*d, d->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    // The root's events and the filter are in place before the first lookup, so a tray that starts
    // in the meantime still gets noticed.
    QCoreApplication::instance()->installNativeEventFilter(this);
    findTray();  // a tray already there is the starting answer, not a change
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool XEmbedTrayWatch::findTray() {
    const auto d = applicationConnection();
    if (!d || selection_ == XCB_ATOM_NONE) return false;
    const xcb_window_t owner = selectionOwner(*d, selection_);
    // The owner's DestroyNotify says when the tray is gone.
    addEventMask(*d, owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // Without an owner, `owner` is XCB_WINDOW_NONE, which makes isPresent() false.
    if (owner == tray_) return false;
    tray_ = owner;
    return true;
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (selection_ == XCB_ATOM_NONE) return false;
    switch (xcbEventType(eventType, message).value_or(0)) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = static_cast<const xcb_client_message_event_t*>(message);
            // The second value names the selection that was taken, so managers of other selections
            // are passed over. findTray() stands before changed_ in the condition so that tray_ is
            // updated even when there is no callback.
            if (m->type == manager_ && m->format == 32 && m->data.data32[1] == selection_ && findTray() && changed_) {
                changed_();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* d = static_cast<const xcb_destroy_notify_event_t*>(message);
            // Destroyed windows other than the tray are reported here too, so the id has to match.
            // The selection isn't looked up again: a successor announces itself with MANAGER.
            if (tray_ != XCB_WINDOW_NONE && d->window == tray_) {
                tray_ = XCB_WINDOW_NONE;
                if (changed_) changed_();
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace heltor::x11
