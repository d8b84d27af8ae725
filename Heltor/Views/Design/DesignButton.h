#pragma once
#include <QAbstractButton>

namespace heltor {

// A self-painted button: a click, Space, Enter and Return run it (the last two as on every button,
// KeyActivation.h); hover and press repaint it; it shows the focus ring (FocusRing.h) while it has
// keyboard focus.
// Disabled buttons take no input. Qt's button accessibility applies (a button named by its text)
// unless a subclass describes itself.
class DesignButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DesignButton(QWidget* parent = nullptr);
    // The text as drawn: the button text with Qt's "&" convention undone.
    QString shownText() const;
    bool isHovered() const { return underMouse(); }

protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace heltor
