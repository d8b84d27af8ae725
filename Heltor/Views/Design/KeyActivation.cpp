#include "Heltor/Views/Design/KeyActivation.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>

#include "Heltor/Views/Design/ControlHold.h"

namespace heltor {

namespace {

// Return on a button presses it, once while held, as Space does. A check box or a radio button
// keeps Return for its dialog's default button; a held button (ControlHold.h) has it say why not.
bool press(QWidget* target, QKeyEvent* key) {
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (!button || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) return false;
    if (key->key() != Qt::Key_Return || key->modifiers() != Qt::NoModifier || !acts(button)) return false;
    key->accept();
    if (!key->isAutoRepeat()) button->click();
    return true;
}

// Shift+F10 opens the focused control's context menu, as the Menu key does: a context menu event
// from the keyboard at the control's cursor (a view's current item), where Qt puts the Menu key's.
bool openContextMenu(QWidget* target, QKeyEvent* key) {
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier) return false;
    key->accept();
    if (key->type() != QEvent::KeyPress || key->isAutoRepeat() || !target->isEnabled()) return true;
    const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), Qt::NoModifier);
    QCoreApplication::sendEvent(target, &menu);
    return true;
}

}  // namespace

bool KeyActivation::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_F10) return false;
    // Only where the key arrives first (the focused widget, else the window), not on its way up to
    // the parents of a widget that let it pass.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target) return false;
    QWidget* focus = target->window()->focusWidget();
    if (target != (focus ? focus : target->window())) return false;
    if (key->key() == Qt::Key_F10) return openContextMenu(target, key);
    if (key->key() == Qt::Key_Enter) {
        // Sent on as Return, which then passes up to the parents as any key does.
        QKeyEvent asReturn(type, Qt::Key_Return, key->modifiers() & ~Qt::KeypadModifier, QStringLiteral("\r"),
                           key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(watched, &asReturn);
        key->setAccepted(asReturn.isAccepted());
        return true;
    }
    return type == QEvent::KeyPress && press(target, key);
}

}  // namespace heltor
