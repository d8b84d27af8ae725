#include "Heltor/Views/Design/Controls.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Heltor/Platform/X11/X11Desktop.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

void popUpMenu(QMenu* menu, const QPoint& globalPosition, bool byKey) {
    menu->popup(globalPosition);
    if (!byKey) return;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isEnabled() || !item->isVisible()) continue;
        menu->setActiveAction(item);
        return;
    }
}

namespace {

QSize ceilSize(double w, double h) { return {pixelsUp(w), pixelsUp(h)}; }

// An overlay of the text colour that darkens on light surfaces and lightens on dark ones.
QColor overlay(const QWidget* widget, double opacity) {
    QColor c = Theme::foreground(widget, Hierarchy::primary);
    c.setAlphaF(opacity);
    return c;
}

}  // namespace

// LinkButton

LinkButton::LinkButton(const QString& text, double fontSize, QWidget* parent)
    : DesignButton(parent), fontSize_(fontSize) {
    setText(text);
    setFont(systemFont(fontSize_));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setFontSize(double fontSize) {
    if (fontSize == fontSize_) return;
    fontSize_ = fontSize;
    setFont(systemFont(fontSize_));
    updateGeometry();
    update();
}

void LinkButton::setTint(std::optional<QColor> tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return ceilSize(metrics.horizontalAdvance(shownText()) + 2 * kFocusRingRoomApart,
                    metrics.height() + 2 * kFocusRingRoomApart);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor ink = isEnabled() ? tint_.value_or(Theme::accent(this)) : Theme::foreground(this, Hierarchy::tertiary);
    if (isDown()) ink = withOpacity(ink, 0.6);
    QFont f = font();
    f.setUnderline(isEnabled() && isHovered());
    p.setFont(f);
    p.setPen(ink);
    // The text's box reaches its first and last glyphs: the ring keeps a point clear of them.
    const QRectF box = QRectF(rect()).adjusted(kFocusRingRoomApart, kFocusRingRoomApart, -kFocusRingRoomApart, -kFocusRingRoomApart);
    const QString shown = QFontMetricsF(f).elidedText(shownText(), Qt::ElideRight, box.width());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (showsFocusRing(this)) paintFocusRing(p, box.adjusted(-1, -1, 1, 1), 4, this);
}

// ProminentButton

ProminentButton::ProminentButton(const QString& text, const QColor& tint, Size size, QWidget* parent)
    : DesignButton(parent), tint_(tint), size_(size) {
    setText(text);
    setFont(systemFont(fontSize(), FontWeight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProminentButton::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void ProminentButton::setSymbol(std::string_view symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

QColor ProminentButton::labelColor(const QColor& tint) {
    const QColor c = tint.toRgb();
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    // Light text until dark text would contrast better.
    return luminance > 0.45 ? QColor::fromRgbF(0, 0, 0, 0.85) : QColor(Qt::white);
}

QSize ProminentButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double padding = size_ == Size::regular ? 12 : 8;
    double width = metrics.horizontalAdvance(shownText()) + 2 * padding;
    if (!symbol_.empty()) width += Symbols::boxForFontSize(fontSize()) + 5;
    return ceilSize(width + 2 * kFocusRingRoomApart, std::max(shapeHeight(), metrics.height()) + 2 * kFocusRingRoomApart);
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring stands a point apart from the fill: on it, the accent would read as the fill's edge.
    const double h = std::min(shapeHeight(), height() - 2 * kFocusRingRoomApart);
    const QRectF shape(kFocusRingRoomApart, (height() - h) / 2, width() - 2 * kFocusRingRoomApart, h);
    const double radius = h * 0.27;
    QColor fill = tint_;
    if (!isEnabled()) {
        fill = withOpacity(tint_, 0.4);
    } else if (isDown()) {
        fill = adjustBrightness(tint_, -0.1);
    } else if (isHovered()) {
        fill = adjustBrightness(tint_, 0.04);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(shape, radius, radius);

    QColor label = labelColor(tint_);
    if (!isEnabled()) label = withOpacity(label, 0.7);
    const QFontMetricsF metrics(font());
    const double symbolBox = symbol_.empty() ? 0 : Symbols::boxForFontSize(fontSize());
    const double gap = symbol_.empty() ? 0 : 5;
    const double padding = size_ == Size::regular ? 12 : 8;
    const double room = std::max(0.0, shape.width() - 2 * padding - symbolBox - gap);
    const QString shown = metrics.elidedText(shownText(), Qt::ElideRight, room);
    const double contentWidth = symbolBox + gap + metrics.horizontalAdvance(shown);
    double x = shape.center().x() - contentWidth / 2;
    if (!symbol_.empty()) {
        Symbols::paint(p, symbol_, QRectF(x, shape.center().y() - symbolBox / 2, symbolBox, symbolBox), label);
        x += symbolBox + gap;
    }
    p.setPen(label);
    p.drawText(QRectF(x, shape.top(), shape.right() - x, shape.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shown);
    if (showsFocusRing(this)) paintFocusRing(p, shape.adjusted(-1, -1, 1, 1), radius + 1, this);
}

// StatusPill

StatusPill::StatusPill(const QString& text, const Ink& ink, QWidget* parent) : QWidget(parent), ink_(ink) {
    installDesignAccessibility();
    setFont(systemFont(10.5, FontWeight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void StatusPill::setText(const QString& text) {
    if (text == text_ && !accessibleName().isEmpty()) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void StatusPill::setInk(const Ink& ink) {
    if (ink == ink_) return;
    ink_ = ink;
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF metrics(font());
    return ceilSize(metrics.horizontalAdvance(text_) + 14, metrics.height() + 5);
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ink_.resolve(this);
    QColor fill = ink;
    fill.setAlphaF(0.12);
    const QRectF shape(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    p.setPen(ink);
    p.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, shape.width() - 14));
}

// Spinner

namespace {

// Whether a paint goes into the image of the widget's window, not a grab or a render elsewhere.
bool paintsIntoItsWindow(const QPainter& p, const QWidget* widget) {
    QBackingStore* store = widget->window()->backingStore();
    return store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice();
}

}  // namespace

Spinner::Spinner(double size, QWidget* parent) : QWidget(parent), size_(size) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QCoreApplication::translate("Vexlor", "Loading"));
    // Eight spokes, one step each 125 ms: a turn of the wheel a second. A step is a wake-up of the
    // main thread for as long as it is shown, so no more steps than that.
    timer_.setInterval(125);
    connect(&timer_, &QTimer::timeout, this, [this] { turn(); });
    connect(&Motion::shared(), &Motion::reducedChanged, this, [this] { followMotion(); });
}

Spinner::~Spinner() = default;

QSize Spinner::sizeHint() const { return ceilSize(size_, size_); }

void Spinner::turn() {
    phase_ = (phase_ + 1) % 8;
    // On X11 a step copies a picture already on the server into place; a repaint would paint it
    // with what lies beneath and wait for a round trip before reusing the window's shared image,
    // which was most of a step's cost. Anything that changes what lies beneath it makes Qt paint
    // it whole again, and that paint makes the pictures anew; a scroll moves it without a paint,
    // so each step checks its place.
    if (served_) {
        const QWidget* top = nullptr;
        if (wholePlaceInWindow(top) == servedPlace_ && top->internalWinId() == served_->window()) {
            served_->show(static_cast<size_t>(phase_), servedPlace_.topLeft());
            return;
        }
    }
    served_.reset();
    // Painted from the step itself: a posted update costs another pass of the event loop (a
    // wake-up written, polled and read) at every step.
    repaint();
}

void Spinner::followMotion() {
    if (isVisible() && !Motion::reduced()) {
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followMotion();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followMotion();
    served_.reset();
}

void Spinner::drawSpokes(QPainter& p, const QColor& ink, int phase) const {
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min({size_, static_cast<double>(width()), static_cast<double>(height())});
    const QPointF centre = QRectF(rect()).center();
    QPen pen(ink, std::max(1.0, side * 0.09), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 8; ++i) {
        const int age = (phase - i + 8) % 8;
        pen.setColor(withOpacity(ink, std::max(0.18, 0.85 - age * 0.1)));
        p.setPen(pen);
        const double angle = (i * 45.0 - 90.0) * std::numbers::pi / 180.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(centre + direction * side * 0.24, centre + direction * side * 0.44);
    }
}

const QPixmap& Spinner::frame(int phase, const QColor& ink) {
    QPixmap& frame = frames_[static_cast<size_t>(phase)];
    if (frame.isNull()) {
        frame = QPixmap(size() * framesRatio_);
        frame.setDevicePixelRatio(framesRatio_);
        frame.fill(Qt::transparent);
        QPainter drawing(&frame);
        drawSpokes(drawing, ink, phase);
        ++framesDrawn_;
    }
    return frame;
}

QRect Spinner::wholePlaceInWindow(const QWidget*& top) const {
    // One walk up to the window, as it runs at every step: the place adds up the positions; any
    // of it clipped by a parent, or under a widget stacked above (a translucent one too, which a
    // copied picture would cover), and it is not shown whole.
    QRect place = rect();
    const QWidget* w = this;
    for (; !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent || !w->isVisible()) return {};
        place.translate(w->pos());
        if (!parent->rect().contains(place)) return {};
        bool above = false;
        for (const QObject* sibling : parent->children()) {
            if (sibling == w) {
                above = true;
            } else if (above && sibling->isWidgetType()) {
                const auto* widget = static_cast<const QWidget*>(sibling);
                if (!widget->isWindow() && widget->isVisible() && widget->geometry().intersects(place)) return {};
            }
        }
    }
    top = w;
    const auto ratio = static_cast<int>(framesRatio_);
    return {place.topLeft() * ratio, place.size() * ratio};
}

void Spinner::keepOnServer(const QPainter& p, const QPaintEvent& event, const QColor& ink) {
    // A grab or a render into an image changes nothing on screen.
    if (!paintsIntoItsWindow(p, this)) return;
    QWidget* top = window();
    const QPaintDevice* target = p.paintEngine()->paintDevice();
    // Only a paint into its window's own image, of all of it, shows what lies beneath it there.
    // Elsewhere (another platform, a native widget between it and its window, a part hidden)
    // each step repaints.
    if (target->devType() != QInternal::Image || nativeParentWidget() != top || !top->internalWinId() ||
        top->internalWinId() == refusedBy_ || !(QRegion(rect()) - event.region()).isEmpty() ||
        !x11::hasApplicationConnection()) {
        served_.reset();
        return;
    }
    const QImage& image = *static_cast<const QImage*>(target);
    const QWidget* shownIn = nullptr;
    const QRect place = wholePlaceInWindow(shownIn);
    if (shownIn != top || !image.rect().contains(place)) {
        served_.reset();
        return;
    }
    QImage under = image.copy(place);
    servedPlace_ = place;
    if (served_ && served_->window() == top->internalWinId() && under == servedUnder_) return;
    std::vector<QImage> pictures;
    pictures.reserve(frames_.size());
    for (int phase = 0; phase < static_cast<int>(frames_.size()); ++phase) {
        QImage picture = under;
        picture.setDevicePixelRatio(framesRatio_);
        QPainter over(&picture);
        over.drawPixmap(0, 0, frame(phase, ink));
        over.end();
        pictures.push_back(std::move(picture));
    }
    served_ = x11::WindowPictures::create(static_cast<uint32_t>(top->internalWinId()), pictures);
    if (!served_) refusedBy_ = top->internalWinId();
    servedUnder_ = std::move(under);
}

void Spinner::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    QColor ink = Theme::foreground(this, Hierarchy::secondary);
    ink.setAlphaF(1);
    // Each of its eight pictures is drawn once and then only copied, pixel for pixel. The pixel
    // ratio is the target's (a render into a 2× image too); a paint off the pixel grid is drawn
    // as it is.
    const QTransform toDevice = p.deviceTransform();
    const qreal ratio = toDevice.m11();
    const auto whole = [](qreal v) { return v == std::floor(v); };
    if (toDevice.type() > QTransform::TxScale || toDevice.m22() != ratio || ratio < 1 || !whole(ratio) ||
        !whole(toDevice.dx()) || !whole(toDevice.dy())) {
        if (paintsIntoItsWindow(p, this)) served_.reset();
        drawSpokes(p, ink, phase_);
        return;
    }
    if (framesSize_ != size() || framesInk_ != ink.rgba() || framesRatio_ != ratio) {
        frames_ = {};
        framesSize_ = size();
        framesInk_ = ink.rgba();
        framesRatio_ = ratio;
        served_.reset();
    }
    keepOnServer(p, *event, ink);
    p.drawPixmap(0, 0, frame(phase_, ink));
}

// SegmentedControl

// A segment as assistive technology sees it: a radio button over the segment's rectangle. The
// control draws it and takes its input.
class SegmentElement : public QWidget, public AccessibleContent {
public:
    SegmentElement(SegmentedControl* control, int index) : QWidget(control), control_(control), index_(index) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    QAccessible::Role accessibleRole() const override {
        return control_->readsAsTabs() ? QAccessible::PageTab : QAccessible::RadioButton;
    }
    void updateAccessibleState(QAccessible::State& state) const override {
        const bool chosen = control_->currentIndex() == index_;
        if (control_->readsAsTabs()) {
            state.selectable = true;
            state.selected = chosen;
        } else {
            state.checkable = true;
            state.checked = chosen;
            // The keyboard reaches each as the arrows choose it; the chosen one has the focus.
            state.focusable = true;
            state.focused = chosen && control_->hasFocus();
        }
    }
    bool pressAccessibly() override {
        control_->choose(index_, true);
        return true;
    }

private:
    SegmentedControl* control_;
    int index_;
};

namespace {
constexpr double kTrackHeight = 24;
constexpr double kTrackInset = 2;
constexpr double kSegmentPadding = 12;
}  // namespace

SegmentedControl::SegmentedControl(const QStringList& segments, QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setFont(systemFont(12));
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSegments(segments);
}

void SegmentedControl::setSegments(const QStringList& segments) {
    if (segments == segments_ && elements_.size() == static_cast<size_t>(segments_.size())) return;
    segments_ = segments;
    hovered_ = pressed_ = -1;
    rebuildElements();
    if (current_ >= count()) choose(-1, false);
    updateGeometry();
    update();
}

void SegmentedControl::rebuildElements() {
    for (QWidget* element : elements_) delete element;
    elements_.clear();
    for (int i = 0; i < count(); ++i) {
        auto* element = new SegmentElement(this, i);
        element->setAccessibleName(segments_[i]);
        element->setGeometry(segmentRect(i).toAlignedRect());
        element->show();
        elements_.push_back(element);
    }
}

void SegmentedControl::setCurrentIndex(int index) { choose(index, false); }

void SegmentedControl::setReadsAsTabs(bool tabs) { tabs_ = tabs; }

QString SegmentedControl::accessibleValueText() const { return current_ >= 0 ? segments_[current_] : QString(); }

QWidget* SegmentedControl::focusedAccessiblePart() const {
    if (tabs_ || current_ < 0 || current_ >= static_cast<int>(elements_.size())) return nullptr;
    return elements_[static_cast<size_t>(current_)];
}

void SegmentedControl::choose(int index, bool byUser) {
    if (index < -1 || index >= count()) index = -1;
    if (index == current_) return;
    const int previous = current_;
    current_ = index;
    update();
    QAccessible::State changed;
    if (tabs_) {
        changed.selected = true;
    } else {
        changed.checked = true;
    }
    for (int i : {previous, current_}) {
        if (i >= 0 && i < static_cast<int>(elements_.size())) announceStateChange(elements_[static_cast<size_t>(i)], changed);
    }
    if (focusedAccessiblePart()) {
        // The focus moves with the choice, to another element: a screen reader reads the new one
        // whole, with its state (a changed state of a radio button it says only after Space).
        if (byUser) announceFocus(this);
    } else {
        announceValueChange(this);
        if (byUser) retellFocused(this);
    }
    emit currentIndexChanged(current_);
    if (byUser && current_ >= 0) emit activated(current_);
}

QColor SegmentedControl::pillColor() const {
    return Theme::appearanceOf(this) == Appearance::dark ? QColor::fromRgbF(0.39, 0.39, 0.41) : QColor(Qt::white);
}

QColor SegmentedControl::labelColor(int index) const {
    const QColor text = Theme::foreground(this, isEnabled() ? Hierarchy::primary : Hierarchy::tertiary);
    // The quick panel dims its text to the user's contrast; at 40 % in the dark the label would be
    // the pill's own grey.
    if (index != current_ || index < 0 || !isEnabled()) return text;
    return legibleOver(text, pillColor());
}

double SegmentedControl::naturalSegmentWidth() const {
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString& s : segments_) widest = std::max(widest, metrics.horizontalAdvance(s));
    return widest + 2 * kSegmentPadding;
}

QSize SegmentedControl::sizeHint() const {
    return ceilSize(count() * naturalSegmentWidth() + 2 * kTrackInset + 2 * kFocusRingRoom, kTrackHeight + 2 * kFocusRingRoom);
}

QSize SegmentedControl::minimumSizeHint() const {
    return ceilSize(count() * 2 * kSegmentPadding + 2 * kTrackInset + 2 * kFocusRingRoom, kTrackHeight + 2 * kFocusRingRoom);
}

QRectF SegmentedControl::trackRect() const {
    const double h = std::min(kTrackHeight, height() - 2 * kFocusRingRoom);
    return {kFocusRingRoom, (height() - h) / 2, std::max(0.0, width() - 2 * kFocusRingRoom), h};
}

QRectF SegmentedControl::segmentRect(int index) const {
    if (index < 0 || index >= count()) return {};
    const QRectF inner = trackRect().adjusted(kTrackInset, kTrackInset, -kTrackInset, -kTrackInset);
    const double w = inner.width() / count();
    return {inner.left() + index * w, inner.top(), w, inner.height()};
}

int SegmentedControl::segmentAt(const QPointF& point) const {
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).adjusted(0, -kTrackInset, 0, kTrackInset).contains(point)) return i;
    }
    return -1;
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (size_t i = 0; i < elements_.size(); ++i) elements_[i]->setGeometry(segmentRect(static_cast<int>(i)).toAlignedRect());
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double trackRadius = 7;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::toolbarFill(this));
    p.drawRoundedRect(track, trackRadius, trackRadius);

    const bool dark = Theme::appearanceOf(this) == Appearance::dark;
    for (int i = 0; i < count(); ++i) {
        const QRectF segment = segmentRect(i);
        if (i == current_) {
            p.setBrush(pillColor());
            p.setPen(QPen(QColor::fromRgbF(0, 0, 0, dark ? 0.25 : 0.1), 0.5));
            p.drawRoundedRect(segment, 5.5, 5.5);
            p.setPen(Qt::NoPen);
        } else if (isEnabled() && (i == pressed_ || i == hovered_)) {
            p.setBrush(overlay(this, i == pressed_ ? 0.09 : 0.05));
            p.drawRoundedRect(segment, 5.5, 5.5);
        }
        // A divider between two segments that are not chosen.
        if (i > 0 && i != current_ && i - 1 != current_) {
            p.setPen(QPen(Theme::hairline(this), 1));
            const double x = std::round(segment.left()) + 0.5;
            p.drawLine(QPointF(x, segment.center().y() - 6), QPointF(x, segment.center().y() + 6));
            p.setPen(Qt::NoPen);
        }
    }
    const QFontMetricsF metrics(font());
    for (int i = 0; i < count(); ++i) {
        const QRectF segment = segmentRect(i).adjusted(4, 0, -4, 0);
        p.setPen(labelColor(i));
        p.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine,
                   metrics.elidedText(segments_[i], Qt::ElideRight, segment.width()));
    }
    if (showsFocusRing(this)) paintFocusRing(p, track, trackRadius, this);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = segmentAt(event->position());
    update();
}

void SegmentedControl::mouseMoveEvent(QMouseEvent* event) {
    const int at = segmentAt(event->position());
    if (at != hovered_) {
        hovered_ = at;
        update();
    }
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const int at = segmentAt(event->position());
    const int pressed = std::exchange(pressed_, -1);
    update();
    if (at >= 0 && at == pressed) choose(at, true);
}

void SegmentedControl::leaveEvent(QEvent* event) {
    hovered_ = -1;
    update();
    QWidget::leaveEvent(event);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    if (count() == 0) return QWidget::keyPressEvent(event);
    int next = current_;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            next = current_ < 0 ? 0 : std::max(0, current_ - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            next = std::min(count() - 1, current_ + 1);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = count() - 1;
            break;
        default:
            return QWidget::keyPressEvent(event);
    }
    choose(next, true);
    event->accept();
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// ClickableSurface

ClickableSurface::ClickableSurface(Look look, double radius, QWidget* parent)
    : DesignButton(parent), look_(look), radius_(radius) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ClickableSurface::setCornerRadius(double radius) {
    if (radius == radius_) return;
    radius_ = radius;
    update();
}

void ClickableSurface::updateAccessibleState(QAccessible::State& state) const {
    state.pressed = isDown();
    if (isCheckable()) {
        state.checkable = true;
        state.checked = isChecked();
    }
}

bool ClickableSurface::pressAccessibly() {
    if (!isEnabled()) return false;
    click();
    return true;
}

void ClickableSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF shape(rect());
    const bool live = isEnabled();
    if (look_ == Look::block) {
        p.setBrush(Theme::raised(this));
        p.drawRoundedRect(shape, radius_, radius_);
        if (live && (isDown() || isHovered() || isChecked())) {
            p.setBrush(overlay(this, isDown() ? 0.08 : 0.04));
            p.drawRoundedRect(shape, radius_, radius_);
        }
    } else if (isChecked() || (live && (isHovered() || isDown()))) {
        p.setBrush(Theme::rowHover(this));
        p.drawRoundedRect(shape, radius_, radius_);
        if (live && isDown()) {
            p.setBrush(overlay(this, 0.06));
            p.drawRoundedRect(shape, radius_, radius_);
        }
    }
    if (showsFocusRing(this)) paintFocusRingInside(p, shape, radius_, this);
}

}  // namespace heltor
