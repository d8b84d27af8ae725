#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

namespace heltor::x11 {

// The application's own X11 connection; none on other platforms.
xcb_connection_t* connection();
// The display's default screen number (DISPLAY=":0.1" gives 1).
int defaultScreenNumber();
xcb_window_t rootWindow(xcb_connection_t* c);
xcb_atom_t internAtom(xcb_connection_t* c, const char* name);
// The atoms of a window's ATOM-list property (_NET_WM_STATE); empty when it has none.
std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property);
// Adds `mask` to the events this client receives for `window`, keeping those it asked for before.
void addEventMask(xcb_connection_t* c, xcb_window_t window, uint32_t mask);

// What X11 says of a top-level window's visibility beyond Qt's exposure: the server reports it
// fully covered by other windows (VisibilityNotify; under a compositing window manager every
// window reads as unobscured), or the window manager marks it hidden (_NET_WM_STATE_HIDDEN).
class WindowVisibilityWatch final : public QAbstractNativeEventFilter {
public:
    // `changed` runs after either answer changed. None when there is no X11 connection.
    static std::unique_ptr<WindowVisibilityWatch> create(xcb_window_t window, std::function<void()> changed);
    ~WindowVisibilityWatch() override;

    bool isFullyObscured() const { return fullyObscured_; }
    bool isHidden() const { return hidden_; }
    // Asks for the events again (Qt sets a window's event mask anew when its flags change), and
    // forgets the coverage of a window that is not mapped: the server reports it at the next map.
    void mapped();
    void unmapped();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    WindowVisibilityWatch(xcb_connection_t* c, xcb_window_t window, std::function<void()> changed);
    void readState();

    xcb_connection_t* c_;
    xcb_window_t window_;
    std::function<void()> changed_;
    xcb_atom_t netWmState_;
    xcb_atom_t netWmStateHidden_;
    bool fullyObscured_ = false;
    bool hidden_ = false;
};

}  // namespace heltor::x11
