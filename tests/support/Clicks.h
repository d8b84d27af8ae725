#pragma once
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

// Pointer presses delivered to a widget's window as the windowing system's are, so Qt routes
// them, gives the focus and grabs the pointer as it does for a person's.
namespace heltor::testing {

// One pointer event of the left button at `at` in `widget`: a press, move or release, with
// `buttons` held after it.
inline void pointerAt(QWidget* widget, QPoint at, Qt::MouseButtons buttons, QEvent::Type type) {
    QWindow* handle = widget->window()->windowHandle();
    const QPointF inWindow = widget->mapTo(widget->window(), QPointF(at));
    QMouseEvent e(type, inWindow, handle->mapToGlobal(inWindow), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &e);
}

// A left click at `at` in `widget`.
inline void clickAt(QWidget* widget, QPoint at) {
    pointerAt(widget, at, Qt::LeftButton, QEvent::MouseButtonPress);
    pointerAt(widget, at, Qt::NoButton, QEvent::MouseButtonRelease);
}

}  // namespace heltor::testing
