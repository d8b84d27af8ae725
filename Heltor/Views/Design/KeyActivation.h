#pragma once
#include <QObject>

namespace heltor {

// The keys that activate a control, the same on every control of every window: Return presses a
// button as Space does (Qt's own push buttons take it only in a dialog), and the keypad's Enter
// does whatever Return does where the focus is; Shift+F10 opens the focused control's context menu
// as the Menu key does. One filter on the application, installed with the
// application's style (DesignStyle) beside its keyboard mark.
class KeyActivation final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace heltor
