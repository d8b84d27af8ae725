/*
 * Loads libxcb at run time into a table of function pointers and wraps the requests the module
 * needs in small helpers. applicationConnection pairs that table with Qt's connection and the
 * default screen's root window, and the helpers take the resulting Connection. The helpers that
 * ask the server something block until its reply comes, free that reply themselves, and turn a
 * failed request into a none or empty value, so callers own no xcb memory.
 */
#include "Heltor/Platform/X11/Xcb.h"

#include <dlfcn.h>

#include <QGuiApplication>

#include <cstdlib>
#include <type_traits>

namespace heltor::x11::detail {

const Xcb* library() {
    // The first call's result is kept for the whole process, failure included: a library that
    // could not be loaded is not tried again.
    static const Xcb* const loaded = []() -> const Xcb* {
        // The handle stays open for the life of the process, as Qt's X11 plugin keeps its own.
        void* handle = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
        if (!handle) return nullptr;
        // Static, because the returned pointer has to outlive this lambda.
        static Xcb x;
        bool complete = true;
        // Casts each symbol to the type of its slot. A single missing name clears `complete` and
        // the whole table is refused, so callers may use any slot without a check. A slot that is
        // not looked up below would stay null without being noticed.
        const auto find = [handle, &complete](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
            complete = complete && slot;
        };
        find(x.connect, "xcb_connect");
        find(x.disconnect, "xcb_disconnect");
        find(x.connectionHasError, "xcb_connection_has_error");
        find(x.parseDisplay, "xcb_parse_display");
        find(x.getSetup, "xcb_get_setup");
        find(x.setupRootsIterator, "xcb_setup_roots_iterator");
        find(x.screenNext, "xcb_screen_next");
        find(x.internAtom, "xcb_intern_atom");
        find(x.internAtomReply, "xcb_intern_atom_reply");
        find(x.getSelectionOwner, "xcb_get_selection_owner");
        find(x.getSelectionOwnerReply, "xcb_get_selection_owner_reply");
        find(x.getProperty, "xcb_get_property");
        find(x.getPropertyReply, "xcb_get_property_reply");
        find(x.getPropertyValue, "xcb_get_property_value");
        find(x.getPropertyValueLength, "xcb_get_property_value_length");
        find(x.changeProperty, "xcb_change_property");
        find(x.getWindowAttributes, "xcb_get_window_attributes");
        find(x.getWindowAttributesReply, "xcb_get_window_attributes_reply");
        find(x.changeWindowAttributesChecked, "xcb_change_window_attributes_checked");
        find(x.requestCheck, "xcb_request_check");
        find(x.sendEvent, "xcb_send_event");
        find(x.flush, "xcb_flush");
        find(x.generateId, "xcb_generate_id");
        find(x.getGeometry, "xcb_get_geometry");
        find(x.getGeometryReply, "xcb_get_geometry_reply");
        find(x.setupPixmapFormats, "xcb_setup_pixmap_formats");
        find(x.setupPixmapFormatsLength, "xcb_setup_pixmap_formats_length");
        find(x.maximumRequestLength, "xcb_get_maximum_request_length");
        find(x.createPixmap, "xcb_create_pixmap");
        find(x.freePixmap, "xcb_free_pixmap");
        find(x.createGc, "xcb_create_gc");
        find(x.freeGc, "xcb_free_gc");
        find(x.putImage, "xcb_put_image");
        find(x.copyArea, "xcb_copy_area");
        return complete ? &x : nullptr;
    }();
    return loaded;
}

std::optional<Connection> applicationConnection() {
#if QT_CONFIG(xcb)
    // Null before the application object exists and on platforms other than X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    // Qt's plugin has libxcb loaded by now: this only finds it.
    const Xcb* x = c ? library() : nullptr;
    if (!x) return std::nullopt;
    // The root can be XCB_WINDOW_NONE although the connection is good, so code that sends to the
    // root checks it first.
    return Connection{x, c, defaultRoot(*x, c)};
#else
    return std::nullopt;
#endif
}

int defaultScreenNumber(const Xcb& x) {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read $DISPLAY. When it cannot be parsed, screen 0 is assumed; on
    // success the host string belongs to the caller, who frees it.
    if (!x.parseDisplay(nullptr, &host, &display, &screen)) return 0;
    std::free(host);
    return screen;
}

xcb_window_t defaultRoot(const Xcb& x, xcb_connection_t* c) {
    xcb_screen_iterator_t it = x.setupRootsIterator(x.getSetup(c));
    // Screen 1 takes one step from the first screen. If the server has just one, that step brings
    // `rem` to 0 and the result is none.
    for (int n = defaultScreenNumber(x); n > 0 && it.rem > 0; --n) x.screenNext(&it);
    return it.rem > 0 && it.data ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_atom_t internAtom(const Connection& d, std::string_view name) {
    // The 0 (only_if_exists) has the server create an atom it doesn't know yet, so XCB_ATOM_NONE
    // comes back only when the request failed. The length is passed along, so `name` needs no
    // terminating zero.
    xcb_intern_atom_reply_t* reply =
        d.x->internAtomReply(d.c, d.x->internAtom(d.c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

std::vector<uint32_t> property32(const Connection& d, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                 uint32_t maxValues) {
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE || window == XCB_WINDOW_NONE) return values;
    // Reads from offset 0 without deleting the property. The limit counts 4-byte units, so it
    // equals the number of values; anything beyond it is left out silently.
    xcb_get_property_reply_t* reply =
        d.x->getPropertyReply(d.c, d.x->getProperty(d.c, 0, window, property, type, 0, maxValues), nullptr);
    if (!reply) return values;
    // A missing property comes back with format 0, and one of another type with its real type and
    // no data; both give an empty list.
    if (reply->format == 32 && reply->type == type) {
        const auto* data = static_cast<const uint32_t*>(d.x->getPropertyValue(reply));
        // The length is in bytes: 12 bytes make 3 values. They are copied out because the data
        // lies inside the reply, which is freed next.
        values.assign(data, data + d.x->getPropertyValueLength(reply) / 4);
    }
    std::free(reply);
    return values;
}

xcb_window_t selectionOwner(const Connection& d, xcb_atom_t selection) {
    if (selection == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    xcb_get_selection_owner_reply_t* reply =
        d.x->getSelectionOwnerReply(d.c, d.x->getSelectionOwner(d.c, selection), nullptr);
    // A failed request reads the same as a selection nobody owns.
    const xcb_window_t owner = reply ? reply->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

void addEventMask(const Connection& d, xcb_window_t window, uint32_t mask) {
    if (window == XCB_WINDOW_NONE) return;
    // A window of another client may be gone by now: its errors are taken here, not left to Qt's log.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        d.x->getWindowAttributesReply(d.c, d.x->getWindowAttributes(d.c, window), &error);
    std::free(error);
    if (!attributes) return;
    // This client's own mask, not that of others. Setting an event mask replaces the old one, and
    // on Qt's connection the old one is what Qt asked for; dropping it would cut Qt off from its
    // events.
    const uint32_t current = attributes->your_event_mask;
    std::free(attributes);
    // Nothing to send when all the bits are there already, which makes repeated calls for one
    // window cheap.
    if ((current & mask) == mask) return;
    const uint32_t value = current | mask;
    // The checked form waits for the server's verdict and hands back an error, or null on success;
    // free takes either.
    std::free(d.x->requestCheck(d.c, d.x->changeWindowAttributesChecked(d.c, window, XCB_CW_EVENT_MASK, &value)));
}

}  // namespace heltor::x11::detail
