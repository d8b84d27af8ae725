#include "Heltor/App/Shell/Taskbar.h"

#include <QWidget>

#include "Heltor/App/Shell/X11Support.h"
#include "Heltor/Platform/X11Desktop.h"

namespace heltor {

void setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = x11::connection();
    if (!c || !window) return;
    X11::setSkipTaskbar(c, static_cast<uint32_t>(window->winId()), window->isVisible(), skip);
}

bool skipsTaskbar(const QWidget* window) {
    xcb_connection_t* c = x11::connection();
    if (!c || !window || !window->windowHandle()) return false;
    return X11::skipsTaskbar(c, static_cast<uint32_t>(window->winId()));
}

}  // namespace heltor
