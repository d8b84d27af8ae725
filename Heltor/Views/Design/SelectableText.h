#pragma once
#include <QTextLayout>
#include <QWidget>

#include <utility>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/TextLabel.h"

namespace heltor {

// Plain text the user can select and copy, shortened in the middle when it does not fit: an
// address or a path keeps its start and its end. With more than one line allowed, the text
// breaks anywhere to fill the lines before it is shortened. Copying a selection that takes in
// the "…" copies the hidden middle too, so the whole value can always be copied. Control
// characters are shown as U+FFFD, as in TextLabel.
class SelectableText : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit SelectableText(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setInk(const Ink& ink);
    // 1 (the default) keeps one line.
    void setMaximumLines(int lines);
    int maximumLines() const { return maxLines_; }
    // Leading (the default) or trailing.
    void setAlignment(Qt::Alignment alignment);

    // The text as drawn at a width: whole, or with "…" in place of its middle.
    QString shownText(double width) const;
    QString shownText() const { return shownText(contentWidth()); }

    // The selection, as whole text; empty without one.
    QString selectedText() const;
    bool hasSelection() const { return anchor_ != cursor_; }
    void selectAll();
    void copy() const;
    // Selects shown positions [start, end) (as a mouse drag would).
    void selectShown(qsizetype start, qsizetype end);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    void updateAccessibleState(QAccessible::State& state) const override { state.selectableText = true; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shown text and where the whole text's parts sit in it: the first `head` characters,
    // then "…" when shortened, then the whole text from `tailStart` on.
    struct Shortened {
        QString shown;
        qsizetype head = 0;
        qsizetype tailStart = 0;
        bool shortened = false;
    };
    Shortened shorten(double width) const;
    int lineCount(const QString& text, double width) const;
    int layOut(QTextLayout& layout, double width) const;
    double contentWidth() const { return width(); }
    double lineHeight() const;
    qsizetype shownPositionAt(const QPointF& point) const;
    // A position in the shown text as a position in the whole text.
    qsizetype wholePosition(const Shortened& s, qsizetype shown) const;

    QString text_;
    Ink ink_ = Hierarchy::primary;
    int maxLines_ = 1;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    // The selection, in shown positions (kept only while the shown text stays the same).
    qsizetype anchor_ = 0;
    qsizetype cursor_ = 0;
};

}  // namespace heltor
