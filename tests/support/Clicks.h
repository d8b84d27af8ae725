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

// A press and release of the left button at `at` in `top`, sent straight to the widget under it
// (`top` itself where there is none), as the window would route them; `top` need not be shown.
inline void clickChildAt(QWidget* top, QPoint at) {
    QWidget* target = top->childAt(at);
    if (!target) target = top;
    const QPointF local = target->mapFrom(top, at);
    QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(target, &release);
}

}  // namespace heltor::testing
