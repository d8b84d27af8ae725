// Presses a keyboard shortcut in a shown X11 window, for bench/app_idle_cost.sh: it picks the
// main window's tab that is to be measured the way a user would, by its shortcut (Ctrl+3 for
// Memory). The key goes to the window as a synthetic key press and release after the window is
// given the input focus; with --save it then writes the window's picture to a PNG, to check
// which tab is shown.
//
//   press_shortcut <window title> <key character> [ctrl] [alt] [--save file.png]
#include <xcb/xcb.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class T>
std::unique_ptr<T, decltype(&std::free)> owned(T* p) {
    return {p, &std::free};
}

std::string windowName(xcb_connection_t* c, xcb_window_t w) {
    auto reply = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    auto attributes = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The first viewable window with the title, depth first under `parent`.
xcb_window_t find(xcb_connection_t* c, xcb_window_t parent, const std::string& title) {
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree) return XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (windowName(c, children[i]) == title && viewable(c, children[i])) return children[i];
        if (const xcb_window_t found = find(c, children[i], title)) return found;
    }
    return XCB_NONE;
}

xcb_keycode_t keycodeFor(xcb_connection_t* c, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto map = owned(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k) {
        for (int s = 0; s < map->keysyms_per_keycode; ++s) {
            if (syms[k * map->keysyms_per_keycode + s] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + k);
        }
    }
    return 0;
}

void sendKey(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, uint8_t type, xcb_keycode_t code, uint16_t state) {
    xcb_key_press_event_t e{};
    e.response_type = type;
    e.detail = code;
    e.time = XCB_CURRENT_TIME;
    e.root = root;
    e.event = w;
    e.child = XCB_NONE;
    e.event_x = e.event_y = 10;
    e.root_x = e.root_y = 10;
    e.state = state;
    e.same_screen = 1;
    char buffer[32] = {};
    std::memcpy(buffer, &e, sizeof e);
    xcb_send_event(c, 0, w, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, buffer);
}

bool save(xcb_connection_t* c, xcb_window_t w, const char* path) {
    auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geometry) return false;
    auto image = owned(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
    if (!image || image->depth != 24) return false;
    QImage picture(xcb_get_image_data(image.get()), geometry->width, geometry->height, QImage::Format_RGB32);
    return picture.copy().save(QString::fromLocal8Bit(path));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: press_shortcut <window title> <key> [ctrl] [alt] [--save file.png]\n");
        return 2;
    }
    const std::string title = argv[1];
    const xcb_keysym_t keysym = static_cast<unsigned char>(argv[2][0]);
    uint16_t state = 0;
    const char* savePath = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "ctrl") == 0) state |= XCB_MOD_MASK_CONTROL;
        if (std::strcmp(argv[i], "alt") == 0) state |= XCB_MOD_MASK_1;
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) savePath = argv[++i];
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t window = XCB_NONE;
    for (int i = 0; i < 200 && window == XCB_NONE; ++i) {
        window = find(c, root, title);
        if (window == XCB_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (window == XCB_NONE) {
        std::fprintf(stderr, "no shown window titled %s\n", title.c_str());
        return 1;
    }
    const xcb_keycode_t code = keycodeFor(c, keysym);
    if (code == 0) {
        std::fprintf(stderr, "no key for %s\n", argv[2]);
        return 1;
    }
    // The focus makes it the active window, where window shortcuts act.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sendKey(c, root, window, XCB_KEY_PRESS, code, state);
    sendKey(c, root, window, XCB_KEY_RELEASE, code, state);
    xcb_flush(c);
    // Stay connected while the window takes the key: a tool that left at once lost the key now
    // and then, and the tab it was to choose was never shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (savePath) {
        if (!save(c, window, savePath)) std::fprintf(stderr, "could not save the window's picture\n");
    }
    xcb_disconnect(c);
    return 0;
}
