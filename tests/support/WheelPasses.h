#pragma once
#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace heltor::testing {

// One wheel notch (a negative delta scrolls down) with the pointer at `position` in `window`,
// delivered as the windowing system's is: the first widget from the one under the pointer up that
// takes focus by the wheel (Qt::WheelFocus) gets it, then the event goes to the widget under the
// pointer and on up its parents until one accepts it. (Qt passes on only the windowing system's
// own wheel events, so the passing on is done here.)
inline void wheelOver(QWidget& window, QPoint position, int delta = -120) {
    QWidget* target = window.childAt(position);
    if (!target) target = &window;
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (w->isWindow() || w->hasFocus()) break;
    }
    const QPointF global = window.mapToGlobal(QPointF(position));
    for (QWidget* w = target; w; w = w->parentWidget()) {
        QWheelEvent wheel(w->mapFromGlobal(global), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setAccepted(true);
        const bool handled = QApplication::sendEvent(w, &wheel);
        if ((handled && wheel.isAccepted()) || w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation)) break;
    }
}

// The same over the middle of `widget`.
inline void wheelOver(QWidget& widget, int delta = -120) {
    wheelOver(*widget.window(), widget.mapTo(widget.window(), widget.rect().center()), delta);
}

}  // namespace heltor::testing
