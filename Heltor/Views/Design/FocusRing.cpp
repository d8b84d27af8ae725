#include "Heltor/Views/Design/FocusRing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/KeyActivation.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

namespace {

constexpr double kRingWidth = kFocusRingWidth;
// Room for the ring where a control has none around its parts, in whole pixels for Qt's rectangles.
constexpr int kRoomBesideParts = static_cast<int>(kFocusRingRoomApart);
// What the ring stands from its ground at least, as a control's edge must.
constexpr double kRingContrast = 3.0;

void paintRing(QPainter& painter, const QRectF& shape, double radius, const QColor& accent) {
    if (shape.isEmpty()) return;
    // The pen's middle on whole pixels, so both of its pixels are fully covered.
    const QRectF around = shape.adjusted(-kRingWidth / 2, -kRingWidth / 2, kRingWidth / 2, kRingWidth / 2);
    const QRectF ring(QPointF(std::round(around.left()), std::round(around.top())),
                      QPointF(std::round(around.right()), std::round(around.bottom())));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QColor ink = accent;
    ink.setAlpha(255);
    painter.setPen(QPen(ink, kRingWidth));
    const double r = std::max(0.0, radius + kRingWidth / 2);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

// The ring's outer edge on `bounds`: around the shape a ring's width inside them.
void paintRingInside(QPainter& painter, const QRectF& bounds, double radius, const QColor& accent) {
    paintRing(painter, bounds.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth), std::max(0.0, radius - kRingWidth),
              accent);
}

bool keyboardFocus(const QStyleOption* option) {
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

QColor accentOf(const QStyleOption* option) { return option->palette.color(QPalette::Highlight); }

// A ring filling the outer 2 points of a rectangle the style was asked to mark, its corners of
// `radius` there.
void paintRingWithin(QPainter& painter, const QRect& rect, double radius, const QStyleOption* option) {
    paintRingInside(painter, QRectF(rect), radius, accentOf(option));
}

template <class Option>
Option withoutFocus(const Option& option) {
    Option copy = option;
    copy.state &= ~QStyle::State_HasFocus;
    return copy;
}

// The ring of a scroll area with focus (one that is a Tab stop for holding no control), laid over
// it inside the edge of what scrolls, clear of its frame and scroll bars: what the area paints
// itself lies under its viewport and content. A focus frame, which assistive technology passes
// over; it takes no input.
class ScrollAreaRing final : public QFocusFrame {
public:
    // Shows the area's ring while it has focus, made at its first focus.
    static void follow(QScrollArea* area, bool focused) {
        auto* ring = area->findChild<ScrollAreaRing*>(QString(), Qt::FindDirectChildrenOnly);
        if (!ring && !focused) return;
        if (!ring) ring = new ScrollAreaRing(area);
        ring->place();
        ring->setVisible(focused);
        if (focused) {
            ring->raise();
            ring->update();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) place();
        return QFocusFrame::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        const QWidget* area = parentWidget();
        if (!showsFocusRing(area)) return;
        QPainter p(this);
        paintRingInside(p, QRectF(rect()), 5, Theme::accent(area));
    }

private:
    explicit ScrollAreaRing(QScrollArea* area) : QFocusFrame(area), viewport_(area->viewport()) {
        viewport_->installEventFilter(this);
    }
    void place() { setGeometry(viewport_->geometry()); }

    QWidget* viewport_;
};

// A window's keyboard mark follows how its focus last moved: Tab, Shift+Tab or a shortcut marks
// it, a click takes the mark off. Qt marks a window only when its own Tab handling moves the focus
// (not a filter that walks Tab itself) and never takes the mark off. Focus moved as Tab marks it
// only after a key press, not when a click hid the control that had it. An arrow key pressed in the
// control that has the focus marks its window too: focus given as a window opens, then moved
// within that control, is the keyboard's. So does a window activated after a key press (a shortcut
// that opens it, a press in another of the application's windows that brings it back, the Alt of
// the desktop's window switching): its focused control shows the ring at once. Where a click
// follows and activated it instead, that click takes the mark off again.
class KeyboardMark final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::TouchBegin: clicked(watched); break;
            case QEvent::ShortcutOverride: keyPressed(watched); break;
            case QEvent::WindowActivate: activated(watched); break;
            default: break;
        }
        if (event->type() == QEvent::KeyPress) {
            keyPressed(watched);
            auto* focused = QApplication::focusWidget();
            if (watched == focused && movesWithin(static_cast<QKeyEvent*>(event)) &&
                !focused->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
                focused->window()->setAttribute(Qt::WA_KeyboardFocusChange, true);
                focused->update();
            }
            return false;
        }
        const bool in = event->type() == QEvent::FocusIn;
        if ((!in && event->type() != QEvent::FocusOut) || !watched->isWidgetType()) return false;
        if (in) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            switch (static_cast<QFocusEvent*>(event)->reason()) {
                case Qt::TabFocusReason:
                case Qt::BacktabFocusReason:
                    // Qt also moves the focus "as Tab" off a control a click hides or disables
                    // (a pane left for another): that is no keyboard's.
                    if (lastInputWasKey_) window->setAttribute(Qt::WA_KeyboardFocusChange, true);
                    break;
                case Qt::ShortcutFocusReason: window->setAttribute(Qt::WA_KeyboardFocusChange, true); break;
                case Qt::MouseFocusReason: window->setAttribute(Qt::WA_KeyboardFocusChange, false); break;
                default: break;
            }
        }
        if (auto* area = qobject_cast<QScrollArea*>(watched)) ScrollAreaRing::follow(area, in);
        return false;
    }

private:
    static QWidget* windowOf(QObject* watched) {
        return watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() : nullptr;
    }

    // A key reaches a widget as a shortcut's override first, and only as a key press where no
    // shortcut takes it.
    void keyPressed(QObject* watched) {
        lastInputWasKey_ = true;
        if (QWidget* window = windowOf(watched)) {
            keyWindow_ = window;
            keyWindowOwner_ = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        }
        markedByActivation_ = nullptr;
    }

    void clicked(QObject* watched) {
        lastInputWasKey_ = false;
        QWidget* window = windowOf(watched);
        if (!window || window != markedByActivation_) return;
        markedByActivation_ = nullptr;
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        if (QWidget* focus = window->focusWidget()) focus->update();
    }

    // Only after a key pressed in a window of ours that is still there, or whose owner is (a dialog
    // that the key closed): an activation after windows that have all gone owes nothing to keys
    // pressed in them.
    void activated(QObject* watched) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow() || !lastInputWasKey_ || (!keyWindow_ && !keyWindowOwner_)) return;
        window->setAttribute(Qt::WA_KeyboardFocusChange, true);
        markedByActivation_ = window;
        if (QWidget* focus = window->focusWidget()) focus->update();
    }

    bool lastInputWasKey_ = false;
    QPointer<QWidget> keyWindow_;
    QPointer<QWidget> keyWindowOwner_;
    QPointer<QWidget> markedByActivation_;
};

}  // namespace

bool showsFocusRing(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QWidget* widget) {
    paintRing(painter, shape, radius, Theme::accent(widget));
}

void paintFocusRingInside(QPainter& painter, const QRectF& bounds, double radius, const QWidget* widget) {
    paintRingInside(painter, bounds, radius, Theme::accent(widget));
}

void paintFocusRingInside(QPainter& painter, const QRectF& bounds, double radius, const QColor& ink) {
    paintRingInside(painter, bounds, radius, ink);
}

QColor focusRingInk(const QWidget* widget, const QColor& ground) {
    return legibleOver(Theme::accent(widget), ground, kRingContrast);
}

// DesignStyle

DesignStyle::DesignStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void DesignStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    if (!keyboardMark_) {
        keyboardMark_ = new KeyboardMark(this);
        application->installEventFilter(keyboardMark_);
    }
    if (!keyActivation_) {
        keyActivation_ = new KeyActivation(this);
        application->installEventFilter(keyActivation_);
    }
}

void DesignStyle::unpolish(QApplication* application) {
    for (QObject** filter : {&keyboardMark_, &keyActivation_}) {
        if (!*filter) continue;
        application->removeEventFilter(*filter);
        delete *filter;
        *filter = nullptr;
    }
    QProxyStyle::unpolish(application);
}

void DesignStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    switch (element) {
        case PE_FrameFocusRect:
            // Qt asks for it only where the focus is; Fusion draws its own only after the keyboard.
            if (option->state & State_KeyboardFocusChange) paintRingWithin(*painter, option->rect, 5, option);
            return;
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel:
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton: {
            // Fusion's own keyboard cue, a tinted outline, gives way to the ring.
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                const QStyleOptionButton plain = withoutFocus(*button);
                QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            } else {
                const QStyleOption plain = withoutFocus(*option);
                QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            }
            return;
        }
        case PE_FrameLineEdit:
            // The field's own focus frame stays for a click; the keyboard adds the ring, inside the
            // frame's edge, on the field's base.
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if (keyboardFocus(option)) paintRing(*painter, QRectF(option->rect).adjusted(3, 3, -3, -3), 2, accentOf(option));
            return;
        default: QProxyStyle::drawPrimitive(element, option, painter, widget); return;
    }
}

void DesignStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    if (element == CE_PushButton) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const QStyleOptionButton plain = withoutFocus(*button);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            if (!keyboardFocus(option)) return;
            if (button->features & QStyleOptionButton::Flat) {
                // Around the text, on the ground the button lies on.
                paintRingWithin(*painter, option->rect, 5, option);
            } else {
                // On the bezel, inside its edge and its highlight: there is no room outside it.
                paintRing(*painter, QRectF(option->rect).adjusted(4, 4, -4, -4), 2, ringOver(Part::bezel, *button));
            }
            return;
        }
    }
    if (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView*>(widget)) {
        // A framed list or tree with keyboard focus rings its frame, in the place of its edge: the
        // current item's ring may be out of sight, or there is no item (an empty folder).
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (keyboardFocus(option) && frame && frame->frameShape != QFrame::NoFrame) {
            paintRingInside(*painter, QRectF(option->rect), 5, ringOver(Part::frame, *frame));
        }
        return;
    }
    if (element == CE_CheckBox) {
        // Qt's own drawing places the parts by the base style's rectangles: placed here by ours.
        if (const auto* box = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton part = withoutFocus(*box);
            part.rect = subElementRect(SE_CheckBoxIndicator, box, widget);
            drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
            part.rect = subElementRect(SE_CheckBoxContents, box, widget);
            drawControl(CE_CheckBoxLabel, &part, painter, widget);
            if (keyboardFocus(option)) paintRingWithin(*painter, subElementRect(SE_CheckBoxFocusRect, box, widget), 5, option);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect DesignStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    // A check box's box moves in from the leading edge, so the ring around it has room.
    const int room = option->direction == Qt::RightToLeft ? -kRoomBesideParts : kRoomBesideParts;
    switch (element) {
        case SE_CheckBoxIndicator:
        case SE_CheckBoxContents:
            return QProxyStyle::subElementRect(element, option, widget).translated(room, 0);
        case SE_CheckBoxFocusRect:
            return subElementRect(SE_CheckBoxIndicator, option, widget)
                .adjusted(-kRoomBesideParts, -kRoomBesideParts, kRoomBesideParts, kRoomBesideParts);
        default: return QProxyStyle::subElementRect(element, option, widget);
    }
}

QRect DesignStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                  const QWidget* widget) const {
    // A slider's track and handle move in from its ends, so the ring around it has room; pointer
    // hits follow, as Qt finds them through these rectangles.
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            QStyleOptionSlider inset = *slider;
            inset.rect = slider->orientation == Qt::Horizontal ? slider->rect.adjusted(kRoomBesideParts, 0, -kRoomBesideParts, 0)
                                                               : slider->rect.adjusted(0, kRoomBesideParts, 0, -kRoomBesideParts);
            return QProxyStyle::subControlRect(control, &inset, part, widget);
        }
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
}

QSize DesignStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const {
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_CheckBox) {
        const int box = pixelMetric(PM_IndicatorHeight, option, widget);
        out = QSize(out.width() + kRoomBesideParts, std::max(out.height(), box + 2 * kRoomBesideParts));
    } else if (type == CT_Slider) {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        out += slider && slider->orientation == Qt::Vertical ? QSize(0, 2 * kRoomBesideParts) : QSize(2 * kRoomBesideParts, 0);
    }
    return out;
}

QColor DesignStyle::ringOver(Part part, const QStyleOption& option) const {
    // What Fusion draws where the ring goes, read from the part drawn aside, once per kind of part
    // and palette: it lightens a bezel's button colour into a gradient, more so in the dark, tints
    // a default button's, and outlines a frame in a shade of the window colour.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
    const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton);
    const auto key = std::make_tuple(static_cast<int>(part), option.palette.color(QPalette::Button).rgba(),
                                     option.palette.color(QPalette::Window).rgba(), isDefault);
    auto it = drawnUnder_.find(key);
    if (it == drawnUnder_.end()) {
        const QSize size(48, 28);
        double lightest = 0, darkest = 1;
        QColor light, dark;
        for (const State extra : {State_None, State_MouseOver}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(option.palette.color(QPalette::Window));
            QPainter p(&image);
            const State state = (option.state & ~(State_HasFocus | State_Sunken | State_On | State_MouseOver)) | extra;
            if (part == Part::bezel) {
                QStyleOptionButton sample;
                sample.QStyleOption::operator=(option);
                sample.rect = image.rect();
                sample.state = state;
                sample.features = isDefault ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
                QProxyStyle::drawPrimitive(PE_PanelButtonCommand, &sample, &p, nullptr);
            } else if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(&option)) {
                QStyleOptionFrame sample = *frame;
                sample.rect = image.rect();
                sample.state = state | (frame->state & State_Sunken);
                QProxyStyle::drawControl(CE_ShapedFrame, &sample, &p, nullptr);
            }
            p.end();
            // Where the ring goes: inside a bezel's edge and highlight, on a frame's edge.
            const int first = part == Part::bezel ? 2 : 0;
            for (int d = first; d <= first + 1; ++d) {
                for (const QPoint at : {QPoint(size.width() / 2, d), QPoint(size.width() / 2, size.height() - 1 - d),
                                        QPoint(d, size.height() / 2), QPoint(size.width() - 1 - d, size.height() / 2)}) {
                    const QColor c = image.pixelColor(at);
                    const double l = c.lightnessF();
                    if (l > lightest) lightest = l, light = c;
                    if (l < darkest) darkest = l, dark = c;
                }
            }
        }
        it = drawnUnder_.emplace(key, std::make_pair(light, dark)).first;
    }
    const QColor accent = accentOf(&option);
    return legibleOver(legibleOver(accent, it->second.first, kRingContrast), it->second.second, kRingContrast);
}

void DesignStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QStyleOptionSlider plain = withoutFocus(*slider);
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            // Around the whole slider: around the handle it would run into the filled track, drawn
            // in the accent.
            if (keyboardFocus(option)) paintRingWithin(*painter, option->rect, 6, option);
            return;
        }
    }
    if (control == CC_ComboBox) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            const QStyleOptionComboBox plain = withoutFocus(*combo);
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            if (keyboardFocus(option) && !combo->editable) {
                // On the bezel, as a push button's.
                QStyleOptionButton bezel;
                bezel.QStyleOption::operator=(*option);
                paintRing(*painter, QRectF(option->rect).adjusted(4, 4, -4, -4), 2, ringOver(Part::bezel, bezel));
            } else if (keyboardFocus(option)) {
                paintRingWithin(*painter, option->rect, 5, option);
            }
            return;
        }
    }
    if (control == CC_ToolButton) {
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            const QStyleOptionToolButton plain = withoutFocus(*tool);
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            if (keyboardFocus(option)) paintRingWithin(*painter, option->rect, 5, option);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace heltor
