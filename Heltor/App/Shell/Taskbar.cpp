#include "Heltor/App/Shell/Taskbar.h"

#include <QGuiApplication>
#include <QWidget>

#include "Heltor/Platform/X11Desktop.h"

namespace heltor {

namespace {

xcb_connection_t* x11Connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

void setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window) return;
    X11::setSkipTaskbar(c, static_cast<uint32_t>(window->winId()), window->isVisible(), skip);
}

bool skipsTaskbar(const QWidget* window) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->windowHandle()) return false;
    return X11::skipsTaskbar(c, static_cast<uint32_t>(window->winId()));
}

}  // namespace heltor
