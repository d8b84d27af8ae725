#include "Heltor/Views/Design/ControlHold.h"

#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

namespace {

// The controls held at the moment and their holds; asked at every key that activates a button.
QHash<const QWidget*, ControlHold*>& holds() {
    static QHash<const QWidget*, ControlHold*> held;
    return held;
}

ControlHold* holdOf(const QWidget* control) { return control ? holds().value(control) : nullptr; }

// Whether the control is where its window's keyboard focus is: the one Qt would move the focus
// away from, were it disabled (even while another window is active).
bool keepsFocus(const QWidget* control) { return control->window()->focusWidget() == control; }

// Keys that only move about (the focus, a text cursor, a view) or reach beyond the control
// (Escape, shortcuts): they pass a held control as they pass any. The others would act.
bool movesAbout(const QKeyEvent* key) {
    if (movesWithin(key)) return true;
    switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Menu:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return true;
        default: break;
    }
    // With Control, Alt or Meta a key is the window's, but for the ones that edit text.
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    for (const QKeySequence::StandardKey edit :
         {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Delete,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine,
          QKeySequence::DeleteCompleteLine, QKeySequence::Backspace}) {
        if (key->matches(edit)) return false;
    }
    return true;
}

}  // namespace

ControlHold::ControlHold(QWidget* control, const QString& whyNot) : QObject(control), control_(control), whyNot_(whyNot) {
    holds().insert(control, this);
    control->installEventFilter(this);
    control->update();
}

ControlHold::~ControlHold() {
    if (holds().value(control_) == this) holds().remove(control_);
}

bool ControlHold::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) return false;
    switch (event->type()) {
        case QEvent::FocusOut:
            // Qt may still name the control as its window's focus while the focus leaves it.
            QTimer::singleShot(0, this, [this] { releaseOnceLeft(); });
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (movesAbout(key)) return false;
            key->accept();
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) tellResult(control_, whyNot_);
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            tellResult(control_, whyNot_);
            event->accept();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::InputMethod:
            event->accept();
            return true;
        case QEvent::Paint:
            // Drawn as it is while disabled, by whatever draws it (its own painting, the style):
            // disabled for the while of its painting only, which moves no focus.
            control_->setAttribute(Qt::WA_Disabled, true);
            static_cast<QObject*>(control_)->event(event);
            control_->setAttribute(Qt::WA_Disabled, false);
            return true;
        default: return false;
    }
}

void ControlHold::releaseOnceLeft() {
    if (holds().value(control_) != this || keepsFocus(control_)) return;
    holds().remove(control_);
    control_->removeEventFilter(this);
    control_->setEnabled(false);
    deleteLater();
}

bool movesWithin(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: return false;
    }
}

void enableControl(QWidget* control, bool enabled, const QString& whyNot) {
    if (!control) return;
    ControlHold* hold = holdOf(control);
    if (enabled) {
        if (hold) {
            delete hold;
            control->update();
        }
        control->setEnabled(true);
        return;
    }
    if (hold) {
        hold->setWhyNot(whyNot);
        return;
    }
    if (control->isEnabled() && keepsFocus(control)) {
        new ControlHold(control, whyNot);
        return;
    }
    control->setEnabled(false);
}

bool isHeld(const QWidget* control) { return holdOf(control) != nullptr; }

bool acts(const QWidget* control) { return control && control->isEnabled() && !isHeld(control); }

}  // namespace heltor
