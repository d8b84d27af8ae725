/*
 * Hands a widget's native window id to the X11 helpers, once an X11 connection exists.
 */
#include "Heltor/App/Shell/Taskbar.h"

#include <QWidget>

#include "Heltor/Platform/X11/X11Desktop.h"

namespace heltor {

void setSkipTaskbar(QWidget* window, bool skip) {
    if (!window || !x11::hasApplicationConnection()) return;
    x11::setSkipTaskbar(static_cast<uint32_t>(window->winId()), window->isVisible(), skip);
}

bool skipsTaskbar(const QWidget* window) {
    // winId() would create a native window, so a mere question stops here.
    if (!window || !window->windowHandle() || !x11::hasApplicationConnection()) return false;
    return x11::skipsTaskbar(static_cast<uint32_t>(window->winId()));
}

}  // namespace heltor
