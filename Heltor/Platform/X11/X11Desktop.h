#pragma once
// Everything this code base asks of an X server that Qt has no call for, in one place. libxcb is
// loaded at the first request that needs it (Qt's X11 plugin has it loaded already), so the
// headless modes map no X library and the desktop widgets link none. Requests go through the
// application's own connection, Qt's, while Qt runs on X11; elsewhere they do nothing and every
// question answers false or none. The root window is always that of $DISPLAY's default screen,
// the screen Qt's connection takes as its primary one. Used on the main thread.
#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace heltor::x11 {

// Whether the application runs on X11 (Qt's xcb platform), so a window's native id is an X11 one.
bool hasApplicationConnection();

// Whether what lies behind a translucent window shows through: always on Wayland; on X11 while a
// compositing manager runs (it owns the selection _NET_WM_CM_S0); never on other platforms.
bool desktopComposites();

// Asks the window manager to leave a top-level window out of the taskbar, or to list it again
// (_NET_WM_STATE_SKIP_TASKBAR). `mapped` tells whether the window is shown: a withdrawn window
// carries the state itself, a mapped one's state belongs to the window manager, who is asked.
void setSkipTaskbar(uint32_t window, bool mapped, bool skip);
// Whether the window carries the request.
bool skipsTaskbar(uint32_t window);

// The windows the window manager lists (_NET_CLIENT_LIST), for closing another app's windows the
// normal way. Through the application's connection, or, when Qt runs elsewhere (Wayland, where X11
// apps run under XWayland), a connection of its own to $DISPLAY, opened at first use and closed
// with this object.
class ManagedWindows {
public:
    ManagedWindows();
    ~ManagedWindows();
    ManagedWindows(const ManagedWindows&) = delete;
    ManagedWindows& operator=(const ManagedWindows&) = delete;

    // The top-level windows whose _NET_WM_PID is `pid`; none unless the window manager closes
    // windows on request (_NET_CLOSE_WINDOW), which lets the app ask to save first.
    std::vector<uint32_t> closableWindowsOf(int32_t pid);
    // Asks the window manager to close each window; true when the requests reached the server.
    bool close(const std::vector<uint32_t>& windows);

private:
    xcb_connection_t* own_ = nullptr;
};

// What X11 says of a top-level window's visibility beyond Qt's exposure: the server reports it
// fully covered by other windows (VisibilityNotify; under a compositing window manager every
// window reads as unobscured), or the window manager marks it hidden (_NET_WM_STATE_HIDDEN).
class WindowVisibilityWatch final : public QAbstractNativeEventFilter {
public:
    // `changed` runs after either answer changed. None without the application's X11 connection.
    static std::unique_ptr<WindowVisibilityWatch> create(uint32_t window, std::function<void()> changed);
    ~WindowVisibilityWatch() override;

    bool isFullyObscured() const { return fullyObscured_; }
    bool isHidden() const { return hidden_; }
    // Asks for the events again (Qt sets a window's event mask anew when its flags change), and
    // forgets the coverage of a window that is not mapped: the server reports it at the next map.
    void mapped();
    void unmapped();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    WindowVisibilityWatch(uint32_t window, std::function<void()> changed);
    void askForEvents();
    void readState();

    uint32_t window_;
    std::function<void()> changed_;
    uint32_t netWmState_ = 0;
    uint32_t netWmStateHidden_ = 0;
    bool fullyObscured_ = false;
    bool hidden_ = false;
};

// Whether an XEmbed tray is there: the owner of the default screen's _NET_SYSTEM_TRAY_S<n>
// selection. A new tray announces itself with MANAGER on the root window; the owner's
// DestroyNotify tells when it is gone.
class XEmbedTrayWatch final : public QAbstractNativeEventFilter {
public:
    // `changed` runs after the answer changed. None without the application's X11 connection.
    static std::unique_ptr<XEmbedTrayWatch> create(std::function<void()> changed);
    ~XEmbedTrayWatch() override;

    bool isPresent() const { return tray_ != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit XEmbedTrayWatch(std::function<void()> changed);
    // Reads the selection's owner again; true when it changed.
    bool findTray();

    std::function<void()> changed_;
    uint32_t selection_ = 0;
    uint32_t manager_ = 0;
    uint32_t tray_ = 0;
};

// Pictures of one size kept on the X server and shown in a window by number. Showing one sends a
// request of a few bytes and waits for nothing, where a repaint through Qt paints, waits for the
// server to finish reading its shared image before writing over it, and sends the change. For a
// picture shown over and over (a busy indicator's turns).
class WindowPictures {
public:
    // `pictures` are of one size, in QImage's Format_RGB32 or Format_ARGB32_Premultiplied, as Qt's
    // own image of the window is. None without the application's X11 connection, or when the
    // window's depth or the server's pixel layout doesn't take them (a 32-bit window takes
    // premultiplied pixels only).
    static std::unique_ptr<WindowPictures> create(uint32_t window, const std::vector<QImage>& pictures);
    ~WindowPictures();
    WindowPictures(const WindowPictures&) = delete;
    WindowPictures& operator=(const WindowPictures&) = delete;

    uint32_t window() const { return window_; }
    // Copies picture `index` into the window, its top left corner at `at` (the window's pixels),
    // and sends the request.
    void show(size_t index, QPoint at) const;

private:
    WindowPictures(xcb_connection_t* c, uint32_t window, QSize size);

    xcb_connection_t* c_;
    uint32_t window_;
    QSize size_;
    uint32_t gc_ = 0;
    std::vector<uint32_t> pixmaps_;
};

}  // namespace heltor::x11
