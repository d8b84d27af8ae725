#pragma once
#include <QColor>
#include <QProxyStyle>
#include <QRectF>

#include <map>
#include <tuple>
#include <utility>

class QPainter;
class QWidget;

// The one keyboard focus indicator: a ring of the accent colour around the focused control,
// shown while the focus came from the keyboard (Tab, a shortcut) and not after a click.
namespace heltor {

// The ring's width, and the room a control keeps around its shape so that the ring, drawn just
// outside it, is not cut; a point more where the ring goes around a part of the control (a
// symbol, a check box's box, a slider's ends), so that it stands clear of it.
inline constexpr double kFocusRingWidth = 2;
inline constexpr double kFocusRingRoom = kFocusRingWidth;
inline constexpr double kFocusRingRoomApart = kFocusRingWidth + 1;

// Whether a widget shows the ring: it has focus and its window's focus last moved by keyboard.
bool showsFocusRing(const QWidget* widget);
// The ring around a shape of the given rectangle and corner radius: 2 points of the opaque
// accent colour just outside it (3:1 or more on the surfaces of either appearance), on whole
// pixels so it is drawn sharp.
void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QWidget* widget);
// The ring drawn inside `bounds` instead, for a control with no room around its shape (or one
// ringed whole): its outer edge on the bounds, with corners of `radius` there.
void paintFocusRingInside(QPainter& painter, const QRectF& bounds, double radius, const QWidget* widget);
// The same in another colour, for a ground the accent vanishes on (a selected row).
void paintFocusRingInside(QPainter& painter, const QRectF& bounds, double radius, const QColor& ink);
// The ring's colour on a ground of its own (a tinted selection): the accent, moved as little as it
// takes to stand 3:1 from the ground.
QColor focusRingInk(const QWidget* widget, const QColor& ground);

// Fusion, with the ring above on Qt's own controls in place of Fusion's faint focus cues, so the
// stock widgets of forms and dialogs show focus as the design's controls do: around a flat push
// button's text; inside a bezel (a push button's, a combo box's), in the accent made to stand out
// from its fill; around a check box's box, which moves in to make room for it; around a whole
// slider, whose ends move in likewise; inside a framed text field; around the current item of
// an item view; inside the edge of a scroll area that has focus itself. Set on the application,
// it also keeps each window's keyboard mark: set when Tab, Shift+Tab or a shortcut moves its
// focus, whoever walks the Tab chain, and taken off when a click does, so a click never shows the
// ring. Beside that mark it installs the keys that activate every control (KeyActivation).
class DesignStyle final : public QProxyStyle {
    Q_OBJECT
public:
    DesignStyle();

    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    // The ring's colour on a part the base style draws where the ring goes (a push button's or a
    // combo box's bezel, a list's frame): the accent, moved as little as it takes to stand 3:1
    // from what lies under it.
    enum class Part { bezel, frame };
    QColor ringOver(Part part, const QStyleOption& option) const;

    QObject* keyboardMark_ = nullptr;
    QObject* keyActivation_ = nullptr;
    // The lightest and darkest colour under the ring, by part, the palette's button and window
    // colours and whether a button is the default one.
    mutable std::map<std::tuple<int, QRgb, QRgb, bool>, std::pair<QColor, QColor>> drawnUnder_;
};

}  // namespace heltor
