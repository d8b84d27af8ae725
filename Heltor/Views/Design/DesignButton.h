#pragma once
#include <QAbstractButton>

class QPainter;

namespace heltor {

// Whether a widget shows the keyboard focus ring: it has focus and the focus came from the keyboard.
bool showsFocusRing(const QWidget* widget);
// The ring around a shape of the given rectangle and corner radius, in the accent colour.
void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QWidget* widget);

// A self-painted button: a click, Space, Enter and Return run it; hover and press repaint it.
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
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};

}  // namespace heltor
