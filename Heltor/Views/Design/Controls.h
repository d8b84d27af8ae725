#pragma once
#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/DesignButton.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"

// The controls screens share. Sizes are layout units (points). Texts of buttons follow Qt's
// convention for button texts: "&&" shows one "&"; a single "&" is dropped (no mnemonics here).
namespace heltor::x11 {
class WindowPictures;
}

class QMenu;

namespace heltor {

// Shows a menu at a point on the screen. Opened by a key (the Menu key, Shift+F10, a button's
// Space), it is on its first item, and a screen reader is told that item: a menu with no item
// active says nothing until the next key.
void popUpMenu(QMenu* menu, const QPoint& globalPosition, bool byKey);

// A text in the link colour without chrome: underlined under the pointer, dimmed while pressed.
class LinkButton : public DesignButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text, double fontSize = 12, QWidget* parent = nullptr);
    void setFontSize(double fontSize);
    // The text's colour; the accent colour when none is given.
    void setTint(std::optional<QColor> tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fontSize_;
    std::optional<QColor> tint_;
};

// A filled button in a tint with light text (dark text on a light tint), and an optional symbol
// before the text. The regular size is for a panel's main action, the small one for rows.
class ProminentButton : public DesignButton {
    Q_OBJECT
public:
    enum class Size { small, regular };
    ProminentButton(const QString& text, const QColor& tint, Size size = Size::regular, QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    // An empty name shows no symbol.
    void setSymbol(std::string_view symbol);
    // The colour text and symbol are drawn in on the tint.
    static QColor labelColor(const QColor& tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fontSize() const { return size_ == Size::regular ? 13 : 11; }
    double shapeHeight() const { return size_ == Size::regular ? 24 : 20; }

    QColor tint_;
    Size size_;
    std::string symbol_;
};

// A short status word on a capsule of its colour at 0.12 opacity ("Ongoing", "Resolved").
class StatusPill : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    StatusPill(const QString& text, const Ink& ink, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setInk(const Ink& ink);
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    Ink ink_;
};

// A small indeterminate progress indicator: spokes turning while it is shown, standing still
// when motion is reduced. Its accessible name says what is in progress ("Loading" by default).
class Spinner : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit Spinner(double size = 16, QWidget* parent = nullptr);
    ~Spinner() override;
    bool isTurning() const { return timer_.isActive(); }
    int phase() const { return phase_; }
    // How many of its eight pictures it has drawn: each is drawn once for a size, ink and pixel
    // ratio and shown again at every turn after.
    int framesDrawn() const { return framesDrawn_; }
    // Whether its turns are shown from pictures kept on the X server, with no repaint.
    bool turnsOnTheServer() const { return served_ != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    void updateAccessibleState(QAccessible::State& state) const override { state.busy = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void turn();
    void followMotion();
    void drawSpokes(QPainter& painter, const QColor& ink, int phase) const;
    const QPixmap& frame(int phase, const QColor& ink);
    // Where it shows in its window's pixels, with the window, when all of it shows there; empty
    // when not.
    QRect wholePlaceInWindow(const QWidget*& top) const;
    void keepOnServer(const QPainter& painter, const QPaintEvent& event, const QColor& ink);

    double size_;
    int phase_ = 0;
    QTimer timer_;
    // The pictures drawn for the current size, ink and pixel ratio, by phase.
    std::array<QPixmap, 8> frames_;
    QSize framesSize_;
    QRgb framesInk_ = 0;
    qreal framesRatio_ = 0;
    int framesDrawn_ = 0;
    // On X11: the eight pictures over what lay beneath it at its last whole paint, kept on the
    // server, with where they go.
    std::unique_ptr<x11::WindowPictures> served_;
    QImage servedUnder_;
    QRect servedPlace_;
    // A window that would not take them: its turns repaint, without asking again.
    WId refusedBy_ = 0;
};

// One choice among a few, as joined segments on a capsule track; the chosen one is raised. Arrow
// keys, Home and End choose while it has focus; the wheel never does (it passes on to what
// scrolls). For assistive technology it is a group of radio buttons whose value is the chosen
// segment, and the keyboard's focus is on the chosen one, as on the checked button of a group of
// radio buttons: a screen reader says it with its role and state ("2 s radio button, checked") as
// the focus comes in and as the arrows move the choice and the focus with it (with nothing chosen,
// on the group). Give it an accessible name (its label), shown or not.
class SegmentedControl : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& segments = {}, QWidget* parent = nullptr);
    // Keeps the chosen index when it is still in range, else chooses nothing.
    void setSegments(const QStringList& segments);
    QStringList segments() const { return segments_; }
    int count() const { return static_cast<int>(segments_.size()); }
    // −1 when nothing is chosen.
    int currentIndex() const { return current_; }
    // Chooses without telling `activated` (for a choice made elsewhere); out of range chooses nothing.
    void setCurrentIndex(int index);
    // The segment's rectangle, in the control's coordinates.
    QRectF segmentRect(int index) const;
    int segmentAt(const QPointF& point) const;
    // The raised pill under the chosen segment, and the colour a segment's label is drawn in: the
    // chosen one kept at 4.5:1 against the pill however far the text around it is dimmed.
    QColor pillColor() const;
    QColor labelColor(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A picker that switches what a view shows reads as a tab list of page tabs (the chosen one
    // selected) instead of radio buttons.
    void setReadsAsTabs(bool tabs);
    bool readsAsTabs() const { return tabs_; }

    QAccessible::Role accessibleRole() const override {
        return tabs_ ? QAccessible::PageTabList : QAccessible::Grouping;
    }
    QString accessibleValueText() const override;
    // The chosen segment's element, read as a radio button; none as a tab list, which is read as a
    // whole named by its chosen tab.
    QWidget* focusedAccessiblePart() const override;

signals:
    // Every change of the chosen index.
    void currentIndexChanged(int index);
    // A choice by the user (pointer, keyboard or assistive technology).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SegmentElement;
    void choose(int index, bool byUser);
    void rebuildElements();
    QRectF trackRect() const;
    double naturalSegmentWidth() const;

    QStringList segments_;
    bool tabs_ = false;
    int current_ = -1;
    int hovered_ = -1;
    int pressed_ = -1;
    std::vector<QWidget*> elements_;
};

// A container that is one button as a whole: a list row (no fill at rest, the row hover colour
// under the pointer or while checked) or a block (the raised fill). Lay its content out with a
// layout of its own. For assistive technology it is one button whose parts are hidden: give it
// an accessible name that reads the row, and an accessible description for the hint.
class ClickableSurface : public DesignButton, public AccessibleContent {
    Q_OBJECT
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void updateAccessibleState(QAccessible::State& state) const override;
    bool hidesAccessibleParts() const override { return true; }
    bool pressAccessibly() override;
    double cornerRadius() const { return radius_; }
    void setCornerRadius(double radius);

protected:
    enum class Look { row, block };
    ClickableSurface(Look look, double radius, QWidget* parent);
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    double radius_;
};

class ClickableRow : public ClickableSurface {
    Q_OBJECT
public:
    explicit ClickableRow(QWidget* parent = nullptr) : ClickableSurface(Look::row, 6, parent) {}
};

class ClickableBlock : public ClickableSurface {
    Q_OBJECT
public:
    explicit ClickableBlock(QWidget* parent = nullptr) : ClickableSurface(Look::block, 10, parent) {}
};

}  // namespace heltor
