/*
 * Talks to the X server and the window manager through a table of function pointers, built on
 * first use. Each public function fetches that table, gives up if it or the connection is null,
 * and turns atom names into ids before its real request. Atom and property reads wait for the
 * server's reply, so a call costs one or more round trips. Setting the taskbar state either
 * rewrites the window's property or sends a message to the root window, and reading it back uses
 * the same property helper.
 */
#include "Heltor/Platform/X11Desktop.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <vector>

namespace heltor::X11 {

namespace {

// The libxcb calls made here, resolved once in the loaded library.
struct Xcb {
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) getPropertyValue = nullptr;
    decltype(&xcb_get_property_value_length) getPropertyValueLength = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) setupRootsIterator = nullptr;
    decltype(&xcb_send_event) sendEvent = nullptr;
    decltype(&xcb_flush) flush = nullptr;

    // Callers use the pointers without testing them one by one, so a pointer added above must be
    // added here and looked up in xcb() as well.
    bool complete() const {
        return internAtom && internAtomReply && getSelectionOwner && getSelectionOwnerReply && getProperty &&
               getPropertyReply && getPropertyValue && getPropertyValueLength && changeProperty && getSetup &&
               setupRootsIterator && sendEvent && flush;
    }
};

// Null when this process has not loaded libxcb (no X11 platform plugin).
const Xcb* xcb() {
    // The first call decides for the life of the process, and a null result is kept too. The
    // platform plugin must therefore have loaded libxcb before anything here is called.
    static const Xcb* const loaded = []() -> const Xcb* {
        // RTLD_NOLOAD: only a library already mapped; the handle stays open, like the plugin's.
        void* handle = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) return nullptr;
        static Xcb x;
        const auto find = [handle](auto& slot, const char* name) {
            // The cast takes its type from the slot, which has the signature in the xcb header. A
            // symbol that is not found leaves the slot null, and complete() then rejects the whole
            // table.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
        };
        find(x.internAtom, "xcb_intern_atom");
        find(x.internAtomReply, "xcb_intern_atom_reply");
        find(x.getSelectionOwner, "xcb_get_selection_owner");
        find(x.getSelectionOwnerReply, "xcb_get_selection_owner_reply");
        find(x.getProperty, "xcb_get_property");
        find(x.getPropertyReply, "xcb_get_property_reply");
        find(x.getPropertyValue, "xcb_get_property_value");
        find(x.getPropertyValueLength, "xcb_get_property_value_length");
        find(x.changeProperty, "xcb_change_property");
        find(x.getSetup, "xcb_get_setup");
        find(x.setupRootsIterator, "xcb_setup_roots_iterator");
        find(x.sendEvent, "xcb_send_event");
        find(x.flush, "xcb_flush");
        return x.complete() ? &x : nullptr;
    }();
    return loaded;
}

xcb_atom_t internAtom(const Xcb& x, xcb_connection_t* c, std::string_view name) {
    // Asking for the reply in the same expression blocks until the server answers. The 0 lets the
    // server create an atom it does not know yet, so XCB_ATOM_NONE here normally means that the
    // request failed.
    xcb_intern_atom_reply_t* reply =
        x.internAtomReply(c, x.internAtom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // A libxcb reply is malloc memory owned by the caller, so the atom is copied out before the
    // free.
    std::free(reply);
    return atom;
}

std::vector<xcb_atom_t> stateAtoms(const Xcb& x, xcb_connection_t* c, xcb_window_t window, xcb_atom_t state) {
    std::vector<xcb_atom_t> atoms;
    // The first 0 leaves the property in place after reading. The length counts 32-bit units, so
    // at most 1024 atoms (4096 bytes) are read.
    xcb_get_property_reply_t* reply =
        x.getPropertyReply(c, x.getProperty(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (!reply) return atoms;
    // A window without the property still gets a reply, with format 0 and no type, and yields an
    // empty list.
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(x.getPropertyValue(reply));
        // The value length is in bytes: 12 bytes make 3 atoms. The values lie inside the reply, so
        // they are copied before it is freed.
        atoms.assign(values, values + x.getPropertyValueLength(reply) / 4);
    }
    std::free(reply);
    return atoms;
}

}  // namespace

bool compositingManagerRunning(xcb_connection_t* c) {
    const Xcb* x = xcb();
    if (!x || !c) return false;
    const xcb_atom_t selection = internAtom(*x, c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = x->getSelectionOwnerReply(c, x->getSelectionOwner(c, selection), nullptr);
    if (!owner) return false;
    const bool running = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
}

void setSkipTaskbar(xcb_connection_t* c, uint32_t window, bool mapped, bool skip) {
    const Xcb* x = xcb();
    if (!x || !c || window == XCB_WINDOW_NONE) return;
    const xcb_atom_t state = internAtom(*x, c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(*x, c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    if (!mapped) {
        // Qt keeps the atoms it did not set itself when it maps the window.
        std::vector<xcb_atom_t> atoms = stateAtoms(*x, c, window, state);
        // The property is replaced as a whole, so the other states are read first and written
        // back. Erasing before adding keeps the atom single: {A, skip, B} becomes {A, B, skip}
        // when skip is true and {A, B} when it is false.
        std::erase(atoms, skipTaskbar);
        if (skip) atoms.push_back(skipTaskbar);
        x->changeProperty(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                          static_cast<uint32_t>(atoms.size()), atoms.data());
    } else {
        const xcb_screen_t* screen = x->setupRootsIterator(x->getSetup(c)).data;
        if (!screen) return;
        // Zeroing covers the fields not set below, such as data32[4]; xcb_send_event reads a full
        // 32 bytes from this address.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0;  // add or remove
        event.data.data32[1] = skipTaskbar;
        event.data.data32[2] = 0;
        event.data.data32[3] = 1;  // from an application
        // The message goes to the root window, where the window manager listens for substructure
        // events; event.window tells it which window is meant.
        x->sendEvent(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    }
    // Neither the property change nor the event waits for a reply, so without the flush they could
    // stay in the output buffer.
    x->flush(c);
}

// Reads the property from the server at each call. After a request for a mapped window, the answer
// changes only once the window manager has updated the property.
bool skipsTaskbar(xcb_connection_t* c, uint32_t window) {
    const Xcb* x = xcb();
    if (!x || !c || window == XCB_WINDOW_NONE) return false;
    const xcb_atom_t state = internAtom(*x, c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(*x, c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return false;
    const auto atoms = stateAtoms(*x, c, window, state);
    return std::find(atoms.begin(), atoms.end(), skipTaskbar) != atoms.end();
}

}  // namespace heltor::X11
