#pragma once
#include <QWidget>

class QLineEdit;

namespace heltor {

class SymbolButton;

// The compact filter field of the main window's top bar: a magnifying glass, the text, and a
// clear button while there is text, in a 26-point capsule whose outline shows the accent colour
// while it has focus. Ctrl+F anywhere in its window focuses it; Escape in it clears the text and
// drops focus, to the window. The caller owns the text: every edit is reported at once, and setText
// shows the caller's value without reporting it back.
class ToolbarSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarSearchField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isFocused() const;
    // The outline's colour now.
    QColor borderColor() const;

    QLineEdit* lineEdit() const { return edit_; }
    SymbolButton* clearButton() const { return clear_; }

    QSize sizeHint() const override { return {150, 26}; }

signals:
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edit(const QString& text);

    QLineEdit* edit_;
    SymbolButton* clear_;
};

}  // namespace heltor
