#pragma once
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Presenters/TileContent.h"
#include "Heltor/Views/Design/Theme.h"
#include "Shared/Percent.h"

class QHBoxLayout;
class QVBoxLayout;

// The building blocks screens are composed of. Callers pass finished texts and fractions 0…1;
// every setter repaints only when its value changed. Sizes are layout units (points).
namespace heltor {

// The panel surface: Theme.panel inside a rounded rectangle of Theme.radius with a 1-point
// Theme.border outline inside its edge.
void paintPanelSurface(QPainter& painter, const QRectF& rect, const QWidget* widget);

// Whether a repaint of `area` lies where a rounded rectangle filling `bounds`, with corners of
// `radius` and an outline `edge` pixels wide, is plain fill: clear of the corners and at least
// a pixel (or the outline) in from the straight edges. There a filled rectangle gives the same
// pixels as the antialiased shape at a fraction of the cost, which counts for small repaints
// that come many times a second (a bar moving, an indicator turning).
bool isInsideRoundedFill(const QRect& bounds, const QRect& area, double radius, int edge = 0);

// A container on the panel surface: its content padded on all edges, as wide as the space
// offered, as high as the content, pinned to the top-leading corner.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* content = nullptr, double padding = 16, QWidget* parent = nullptr);
    // Replaces the content (the old one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    double padding() const { return padding_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    double padding_;
};

// A symbol on a rounded square of its tint at 0.16 opacity.
class IconTile : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    IconTile(std::string_view symbol, const QColor& tint, double size, QWidget* parent = nullptr);
    void setSymbol(std::string_view symbol);
    void setTint(const QColor& tint);
    double tileSize() const { return size_; }
    double cornerRadius() const { return size_ * 0.28; }
    double symbolFontSize() const { return size_ * 0.5; }
    // The symbol's square, from the tile's side.
    double symbolSide() const { return Symbols::boxForTile(size_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    QColor tint_;
    double size_;
};

// A panel's title row: an optional 22-point icon tile, the title, then a trailing view.
class PanelTitle : public QWidget {
    Q_OBJECT
public:
    PanelTitle(const QString& title, std::optional<std::string_view> symbol, const QColor& tint,
               QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    IconTile* iconTile() const { return tile_; }
    TextLabel* titleLabel() const { return title_; }

private:
    IconTile* tile_ = nullptr;
    TextLabel* title_;
};

// The heading of a section outside panels: a 17-point bold title and a trailing view.
class SectionHeading : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeading(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    TextLabel* titleLabel() const { return title_; }

private:
    TextLabel* title_;
};

// A large bold number with a smaller unit after it, on one line; a text too wide first shrinks
// down to 0.6 of its size, then is cut with an ellipsis.
class BigValue : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    BigValue(const QString& value, const std::optional<QString>& unit, double size,
             const Ink& color = Hierarchy::primary, QWidget* parent = nullptr);
    void setValue(const QString& value, const std::optional<QString>& unit);
    void setColor(const Ink& color);
    QString value() const { return value_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

    // The scale the texts are drawn at for a width: 1 when they fit, down to 0.6.
    double scaleForWidth(double width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double naturalWidth(double scale) const;
    void nameAfterValue();

    QString value_;
    QString unit_;  // empty when absent
    double size_;
    Ink color_;
};

// A thin capsule bar: the track, then the fraction in the tint; a tiny positive fraction still
// shows a 2-point sliver. Not a number counts as 0.
class Meter : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    Meter(double value, const QColor& tint, double height, QWidget* parent = nullptr);
    void setValue(double value);
    void setTint(const QColor& tint);
    double value() const { return value_; }
    // The rule its level is said by: that of the percent printed beside it, where there is one, so
    // the two agree ("Full 23%" beside a bar read 23 percent); else the level rounded down.
    void setSpokenRule(Percent::Rule rule);
    Percent::Rule spokenRule() const { return spokenRule_; }

    // The drawn fraction, 0…1.
    static double fraction(double value);
    // The fill's width in a bar of width w.
    static double fillWidth(double value, double w);
    // "37 percent" for 0.379; by the rounded rule, "38 percent".
    static QString percentText(double value, Percent::Rule rule = Percent::Rule::cut);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleValueText() const override { return percentText(value_, spokenRule_); }
    bool hidesAccessibleParts() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double value_;
    Percent::Rule spokenRule_ = Percent::Rule::cut;
    QColor tint_;
    double height_;
};

// A statistic on the panel surface: icon, title, a big value with unit, and a footer of an
// optional meter and a caption. With an action the whole tile is one plain button: a Tab stop that
// a click, Space, Enter and Return run.
class StatTile : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    StatTile(const QString& title, std::string_view symbol, const QColor& tint, const QString& value,
             const std::optional<QString>& unit, const QString& caption, std::optional<double> meter = std::nullopt,
             std::function<void()> action = {}, QWidget* parent = nullptr);
    explicit StatTile(const TileContent& content, std::function<void()> action = {}, QWidget* parent = nullptr);

    // Shows the content's title, icon, figure, caption and meter; the action stays the tile's own.
    void setContent(const TileContent& content);
    void setValue(const QString& value, const std::optional<QString>& unit);
    void setCaption(const QString& caption);
    void setMeter(std::optional<double> meter);
    void setAction(std::function<void()> action);
    bool hasAction() const { return static_cast<bool>(action_); }

    // "CPU, 42 %, 8 cores".
    QString accessibleLabel() const;
    // "Opens cpu details."
    QString accessibleHint() const;

    QAccessible::Role accessibleRole() const override {
        return action_ ? QAccessible::Button : QAccessible::Grouping;
    }
    bool hidesAccessibleParts() const override { return hasAction(); }
    bool pressAccessibly() override;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateAccessibility();

    QString title_;
    QString caption_;
    QString value_;
    std::optional<QString> unit_;
    std::optional<double> meterValue_;
    std::function<void()> action_;
    QColor tint_;
    IconTile* icon_;
    TextLabel* titleLabel_;
    TextLabel* captionLabel_;
    BigValue* bigValue_;
    Meter* meter_;
    QWidget* meterFrame_;
    SymbolView* chevron_;
    bool pressed_ = false;
};

// A chart legend entry: a 7-point dot, the label, and an optional value.
class LegendDot : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    LegendDot(const QColor& color, const QString& label, const std::optional<QString>& value = std::nullopt,
              QWidget* parent = nullptr);
    void setValue(const std::optional<QString>& value);
    // Another entry in this dot, for a legend whose rows are refilled.
    void setEntry(const QColor& color, const QString& label, const std::optional<QString>& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void nameAfterValue();

    QColor color_;
    QString label_;
    std::optional<QString> value_;
};

// A small explanatory note: a symbol and text that wraps onto as many lines as it needs.
class UnavailableNote : public QWidget {
    Q_OBJECT
public:
    explicit UnavailableNote(const QString& text, std::string_view symbol = "info.circle", QWidget* parent = nullptr);
    void setText(const QString& text);
    SymbolView* symbolView() const { return symbol_; }
    TextLabel* textLabel() const { return text_; }

private:
    SymbolView* symbol_;
    TextLabel* text_;
};

// A centred placeholder for an empty list: symbol, title and a message wrapped within 380 points.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(std::string_view symbol, const QString& title, const QString& message, QWidget* parent = nullptr);
    TextLabel* titleLabel() const { return title_; }
    TextLabel* messageLabel() const { return message_; }

private:
    TextLabel* title_;
    TextLabel* message_;
};

}  // namespace heltor
