#pragma once
// Inside the X11 module only. libxcb is looked up, not linked: a process that never asks anything
// of an X server (the headless modes) maps no X library, and the desktop widgets link none.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace heltor::x11::detail {

// The libxcb calls the module makes, resolved once in the loaded library. A call used anywhere
// in the module is added here and to the list in Xcb.cpp.
struct Xcb {
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    decltype(&xcb_connection_has_error) connectionHasError = nullptr;
    decltype(&xcb_parse_display) parseDisplay = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) setupRootsIterator = nullptr;
    decltype(&xcb_screen_next) screenNext = nullptr;
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) getPropertyValue = nullptr;
    decltype(&xcb_get_property_value_length) getPropertyValueLength = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_get_window_attributes) getWindowAttributes = nullptr;
    decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply = nullptr;
    decltype(&xcb_change_window_attributes_checked) changeWindowAttributesChecked = nullptr;
    decltype(&xcb_request_check) requestCheck = nullptr;
    decltype(&xcb_send_event) sendEvent = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_generate_id) generateId = nullptr;
    decltype(&xcb_get_geometry) getGeometry = nullptr;
    decltype(&xcb_get_geometry_reply) getGeometryReply = nullptr;
    decltype(&xcb_setup_pixmap_formats) setupPixmapFormats = nullptr;
    decltype(&xcb_setup_pixmap_formats_length) setupPixmapFormatsLength = nullptr;
    decltype(&xcb_get_maximum_request_length) maximumRequestLength = nullptr;
    decltype(&xcb_create_pixmap) createPixmap = nullptr;
    decltype(&xcb_free_pixmap) freePixmap = nullptr;
    decltype(&xcb_create_gc) createGc = nullptr;
    decltype(&xcb_free_gc) freeGc = nullptr;
    decltype(&xcb_put_image) putImage = nullptr;
    decltype(&xcb_copy_area) copyArea = nullptr;
};

// The library, loaded at the first call; null when it cannot be loaded or lacks a call.
const Xcb* library();

// A connection with the root window of $DISPLAY's default screen on it.
struct Connection {
    const Xcb* x = nullptr;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// The application's own connection, Qt's, while Qt runs on X11; none otherwise.
std::optional<Connection> applicationConnection();

// The screen $DISPLAY names (":0.1" gives 1), read as xcb_connect reads it: the screen Qt's
// connection and a connection of our own both take as their default.
int defaultScreenNumber(const Xcb& x);
// The root window of that screen on a connection; none when the server has no such screen.
xcb_window_t defaultRoot(const Xcb& x, xcb_connection_t* c);

xcb_atom_t internAtom(const Connection& d, std::string_view name);
// The 32-bit values of a window's property of that type (an ATOM, WINDOW or CARDINAL list); empty
// when it has none or another type.
std::vector<uint32_t> property32(const Connection& d, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                 uint32_t maxValues = 1024);
xcb_window_t selectionOwner(const Connection& d, xcb_atom_t selection);
// Adds `mask` to the events this client receives for `window`, keeping those it asked for before.
void addEventMask(const Connection& d, xcb_window_t window, uint32_t mask);

}  // namespace heltor::x11::detail
