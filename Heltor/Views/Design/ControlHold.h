#pragma once
#include <QObject>
#include <QString>

class QKeyEvent;
class QWidget;

namespace heltor {

// Enables or disables a control as QWidget::setEnabled does, except that a control that cannot act
// while it has the keyboard focus keeps it. Disabled, Qt would hand the focus on to the next
// control, where the next press of the same key undoes what the user did (a step button at its
// bound, a row moved to the top: the focus lands on the button that does the opposite) or changes
// a setting never chosen (a box disabled while its change is written). Such a control is held
// until the focus leaves it: enabled for the focus, drawn as disabled, its keys that act (Space,
// Return, typing) and clicks doing nothing but tell `whyNot` (tellResult), when one is given; keys
// that move about (Tab, the arrows) and Escape pass. (A screen reader's press of a Qt button still
// reaches what it runs, which checks again.) Once the focus has left it, it is disabled, and the
// Tab chain passes it over as any disabled control. A control without the focus is simply
// disabled; enabling a control ends its hold.
void enableControl(QWidget* control, bool enabled, const QString& whyNot = {});

// Whether a control is held: it cannot act, yet keeps the focus.
bool isHeld(const QWidget* control);
// Whether a control acts: enabled and not held.
bool acts(const QWidget* control);

// Keys that move within the focused control (a tab strip, a picker, a slider, a list).
bool movesWithin(const QKeyEvent* key);

// The hold of one control, its child while it lasts.
class ControlHold final : public QObject {
public:
    ControlHold(QWidget* control, const QString& whyNot);
    ~ControlHold() override;
    void setWhyNot(const QString& whyNot) { whyNot_ = whyNot; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Disables the control once the focus has left it for good (not for another window or a menu).
    void releaseOnceLeft();

    QWidget* control_;
    QString whyNot_;
};

}  // namespace heltor
