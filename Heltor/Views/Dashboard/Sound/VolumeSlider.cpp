/*
 * Maps a volume fraction onto a QSlider with 1000 positions and draws it by hand. Values enter
 * through setFraction, the keyboard or a press and are held only as the slider's integer value,
 * from which the fraction and the words are read back. Pressing and painting both ask the style
 * for the handle and groove rectangles, so what is drawn and what reacts to the pointer share one
 * geometry.
 */
#include "Heltor/Views/Dashboard/Sound/VolumeSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

constexpr double kTrackHeight = 4;
constexpr double kKnob = 16;

}  // namespace

VolumeSlider::VolumeSlider(const QColor& tint, QWidget* parent) : QSlider(Qt::Horizontal, parent), tint_(tint) {
    // The accessibility factory has to be registered before Qt makes an element for this widget;
    // it then recognises the PercentSlider base and reports percentages instead of raw positions.
    installDesignAccessibility();
    setRange(0, kRange);
    // With 1000 positions a single step is 10, or one percent, and a page step is 100, or ten
    // percent.
    setSingleStep(kRange / 100);
    setPageStep(kRange / 10);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Rounds to the nearest position after clamping: 0.4567 gives 457 and 1.3 gives 1000. NaN and both
// infinities give 0, so a broken reading shows as silence and never reaches lround.
int VolumeSlider::position(double fraction) {
    if (!std::isfinite(fraction)) return 0;
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kRange));
}

// QSlider signals only when the integer changes, so going from 0.5 to 0.5001 stays at 500 and
// emits nothing.
void VolumeSlider::setFraction(double fraction) { setValue(position(fraction)); }

QString VolumeSlider::percentText() const { return percentInWords(fraction()); }

// Room around the knob for the focus ring, which goes around the whole slider: around the knob
// it would run into the filled track.
QSize VolumeSlider::sizeHint() const { return {160, pixelsUp(kKnob + 2 * kFocusRingRoomApart)}; }
QSize VolumeSlider::minimumSizeHint() const { return {60, pixelsUp(kKnob + 2 * kFocusRingRoomApart)}; }

void VolumeSlider::mousePressEvent(QMouseEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Only a left press beside the knob jumps. A press on the knob skips this, so the knob doesn't
    // shift under the pointer before a drag.
    if (event->button() == Qt::LeftButton && isEnabled() && !handle.contains(event->position().toPoint())) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int length = handle.width();
        // Half the handle is taken off so the knob's centre lands under the pointer. With a groove
        // of 160 from 0 and a handle of 16, a press at 80 gives 72 of 144, which is position 500.
        // Presses past either end give the minimum or maximum.
        const int x = event->position().toPoint().x() - groove.left() - length / 2;
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, groove.width() - length));
    }
    // Now on the knob: Qt's own handling takes the drag from here.
    QSlider::mousePressEvent(event);
}

void VolumeSlider::paintEvent(QPaintEvent*) {
    // The knob sits where the style puts the handle, so pointer hits and drags match the drawing.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRectF groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const double cy = height() / 2.0;
    const double knobX = handle.center().x();
    // The track runs between the knob's centres at minimum and maximum, not over the whole groove:
    // a groove of 160 with a handle of 16 gives 8 to 152.
    const double left = groove.left() + handle.width() / 2;
    const double right = groove.right() - handle.width() / 2;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isEnabled() ? tint_ : Theme::foreground(this, Hierarchy::tertiary);
    // The width is held at zero or more for a widget narrower than its handle.
    const QRectF track(left, cy - kTrackHeight / 2, std::max(0.0, right - left), kTrackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::track(this));
    p.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(left, track.top(), std::max(0.0, knobX - left), kTrackHeight), kTrackHeight / 2,
                      kTrackHeight / 2);

    const QRectF knob(knobX - kKnob / 2, cy - kKnob / 2, kKnob, kKnob);
    const bool dark = Theme::appearanceOf(this) == Appearance::dark;
    p.setBrush(isSliderDown() ? QColor::fromRgbF(0.92, 0.92, 0.92) : QColor(Qt::white));
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, dark ? 0.35 : 0.18), 0.75));
    // The half-unit inset leaves room for the 0.75 outline, so the circle stays inside its 16-unit
    // square.
    p.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
    if (showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), height() / 2.0, this);
}

}  // namespace heltor
