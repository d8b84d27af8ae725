#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// Qt Gui's own entry for a key press that may be a shortcut (what Qt Test uses): the focus
// object is offered a ShortcutOverride first, then the window's shortcuts are tried.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace heltor::testing {

// Makes `window` the active window, as a click on it would; shortcuts of the window context act
// only in the active window.
inline bool activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == &window;
}

// Presses and releases a key as the keyboard does: the focus widget (else `window`) may claim it,
// then a shortcut may take it, else the widget gets the key events.
inline void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, QString(), false, 1)) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

}  // namespace heltor::testing
