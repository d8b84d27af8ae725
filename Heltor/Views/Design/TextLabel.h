#pragma once
#include <QColor>
#include <QFont>
#include <QTextLayout>
#include <QWidget>

#include <optional>
#include <string_view>
#include <vector>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/DesignButton.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

// The colour of text or a symbol: a level of the inherited foreground, or a fixed colour.
class Ink {
public:
    Ink(Hierarchy level = Hierarchy::primary) : level_(level) {}
    Ink(const QColor& color) : color_(color) {}
    QColor resolve(const QWidget* widget) const { return color_ ? *color_ : Theme::foreground(widget, level_); }
    bool operator==(const Ink& other) const { return level_ == other.level_ && color_ == other.color_; }

private:
    Hierarchy level_ = Hierarchy::primary;
    std::optional<QColor> color_;
};

// Text drawn as plain text (never rich text), in the widget's font. One line elides at the end;
// several lines wrap at word boundaries and elide the last line; unlimited lines take the full
// height they need for the width offered. Control characters are shown as U+FFFD, so outside
// text (process names) cannot rearrange the line.
class TextLabel : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setInk(const Ink& ink);
    // 1 (the default) keeps one line; 0 means as many lines as needed.
    void setMaximumLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    // Where one line is shortened when it does not fit: at the end (the default) or in the middle.
    void setElideMode(Qt::TextElideMode mode);
    // Wrapped text never gets wider than this.
    void setMaximumTextWidth(double width);
    // One line that does not fit its width is drawn smaller first, down to `scale` of the font's
    // size, and only then cut; 1 (the default) cuts at once. The size hint stays the full size.
    void setMinimumScale(double scale);
    // Whether the text is drawn whole at the label's width, neither cut nor elided.
    bool showsWholeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ != 1; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QString text;
        double width = 0;
        double scale = 1;  // of the font, for one line drawn smaller to fit
        bool cut = false;
    };
    // The lines at a width, laid out once: layouts ask the height for the same few widths again
    // and again, and each layout of wrapped text shapes it anew.
    const std::vector<Line>& lines(double width) const;
    std::vector<Line> layOut(double width) const;
    void forgetLines();
    double naturalWidth() const;
    double lineHeight() const;

    QString text_;
    Ink ink_;
    int maxLines_ = 1;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    double maxTextWidth_ = 0;
    double minScale_ = 1;
    mutable std::vector<std::pair<double, std::vector<Line>>> laidOut_;  // newest last, a few widths
};

// A label of `text` in `font` and `ink`.
TextLabel* makeTextLabel(const QString& text, const QFont& font, const Ink& ink, QWidget* parent);

// A symbol beside text of a given font size, in a square of Symbols::boxForFontSize.
class SymbolView : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    SymbolView(std::string_view symbol, double fontSize, const Ink& ink = Hierarchy::primary, QWidget* parent = nullptr);

    void setSymbol(std::string_view symbol);
    void setFontSize(double fontSize);
    void setInk(const Ink& ink);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    double fontSize_;
    Ink ink_;
};

// A symbol that is a plain button (no bezel, no highlight); it dims while pressed. It keeps room
// around the symbol for the focus ring.
class SymbolButton : public DesignButton, public AccessibleContent {
    Q_OBJECT
public:
    SymbolButton(std::string_view symbol, double fontSize, const Ink& ink = Hierarchy::secondary, QWidget* parent = nullptr);
    void setFontSize(double fontSize);
    double fontSize() const { return fontSize_; }

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    bool pressAccessibly() override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    double fontSize_;
    Ink ink_;
};

}  // namespace heltor
