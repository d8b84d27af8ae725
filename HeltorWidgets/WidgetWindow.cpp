/*
 * Shows one widget as a fixed-size raster window and mirrors it to assistive technology as a
 * window object with one text child per figure. The stored content is the single source: painting
 * draws from it, while key handling and the accessible objects ask figures(), which derives the
 * list again at each call. One reachable flag governs the window flags, the taskbar request, the
 * key handling, the focus ring and the focus states reported to a screen reader. A left press
 * starts a drag, and the position changes that follow feed a timer that reports the final place.
 */
#include "HeltorWidgets/WidgetWindow.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSurfaceFormat>

#include <algorithm>
#include <vector>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Platform/X11/X11Desktop.h"
#include "HeltorWidgets/Components/WidgetComponents.h"

namespace heltor {

namespace {

// A figure of a widget: read-only text, named by its label, valued by its value.
class FigureAccessible final : public QAccessibleInterface {
public:
    FigureAccessible(WidgetWindow* window, int index) : window_(window), index_(index) {}

    // An object can outlive its figure: after the content shrinks from three figures to two, the
    // object with index 2 is no longer valid and its text is empty.
    bool isValid() const override { return window_ && index_ < static_cast<int>(window_->figures().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override { return {}; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        // The figure is copied out because figures() returns a temporary that is gone at the end
        // of this statement.
        const WidgetFigure figure = window_->figures()[static_cast<std::size_t>(index_)];
        // A screen reader's review and a braille display read names: the value is in it.
        if (t == QAccessible::Name) return figure.value.isEmpty() ? figure.label : figure.label + QStringLiteral(", ") + figure.value;
        if (t == QAccessible::Value) return figure.value;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return window_ ? window_->geometry() : QRect(); }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        if (!window_ || !window_->isVisible()) s.invisible = true;
        if (window_ && window_->isReachable()) {
            s.focusable = true;
            // The window holds the focus position and the figure only compares its own index with
            // it, so at most one figure reports the focus, and none while the window is inactive.
            s.focused = window_->isActive() && window_->focusedFigure() == index_;
        }
        return s;
    }

private:
    // Becomes null by itself when the window is destroyed, which is why the methods above test it
    // before use.
    QPointer<WidgetWindow> window_;
    int index_;
};

// The window: named by its kind, its value all its figures in one line.
class WidgetWindowAccessible final : public QAccessibleObject {
public:
    explicit WidgetWindowAccessible(WidgetWindow* window) : QAccessibleObject(window) {}
    ~WidgetWindowAccessible() override {
        // The children were registered by id in child(), so they are released through the same
        // registry rather than deleted directly.
        for (const QAccessible::Id id : children_) QAccessible::deleteAccessibleInterface(id);
    }

    WidgetWindow* widget() const { return static_cast<WidgetWindow*>(object()); }
    QWindow* window() const override { return widget(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qGuiApp); }
    int childCount() const override { return static_cast<int>(widget()->figures().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Children are made on demand and in order: a first request for index 2 registers 0, 1 and
        // 2. The position in the list therefore equals the figure's index, and a later request
        // gets the same object back. An interface created with new has to be registered once for
        // Qt to manage its memory.
        while (static_cast<int>(children_.size()) <= index) {
            children_.push_back(QAccessible::registerAccessibleInterface(
                new FigureAccessible(widget(), static_cast<int>(children_.size()))));
        }
        return QAccessible::accessibleInterface(children_[static_cast<std::size_t>(index)]);
    }
    // Finds only children that child() has already handed out; anything else gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (QAccessible::accessibleInterface(children_[i]) == child) return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override {
        return widget()->isActive() && widget()->isReachable() ? child(widget()->focusedFigure()) : nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!widget()->isVisible()) s.invisible = true;
        if (widget()->isActive()) s.active = true;
        return s;
    }
    QRect rect() const override { return widget()->geometry(); }
    QString text(QAccessible::Text t) const override {
        const WidgetDescription& d = describe(widget()->kind());
        switch (t) {
            case QAccessible::Name: return QString::fromUtf8(d.displayName.data(), static_cast<qsizetype>(d.displayName.size()));
            case QAccessible::Description:
                return QString::fromStdString(platformText(d.description));
            // Two figures, "Used" with "120.5 GB" and "Free" with "379.5 GB", give "Used: 120.5
            // GB, Free: 379.5 GB".
            case QAccessible::Value: {
                QStringList parts;
                for (const auto& f : widget()->figures()) parts << f.label + QStringLiteral(": ") + f.value;
                return parts.join(QStringLiteral(", "));
            }
            default: return {};
        }
    }

private:
    // Mutable because child() is const in Qt's interface yet fills this list.
    mutable std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* widgetAccessibleFactory(const QString&, QObject* object) {
    // Returning null for other objects leaves them to Qt's remaining factories.
    if (auto* window = qobject_cast<WidgetWindow*>(object)) return new WidgetWindowAccessible(window);
    return nullptr;
}

}  // namespace

WidgetWindow::WidgetWindow(WidgetKind kind, WidgetFamily family, WidgetStyle style, std::function<Date()> now)
    : kind_(kind), family_(family), style_(style), now_(std::move(now)) {
    // A function-local static is initialised once, so the factory is installed with the first
    // window and not again for later ones.
    static const bool accessible = (QAccessible::installFactory(widgetAccessibleFactory), true);
    (void)accessible;
    const auto& d = describe(kind);
    setTitle(QString::fromUtf8(d.displayName.data(), static_cast<qsizetype>(d.displayName.size())));
    setFlags(windowFlags());
    // Shown, it leaves the focus where it is, whether it can take it or not (Qt's X11 platform
    // asks the window manager not to give it one).
    setProperty("_q_showWithoutActivating", true);
    if (style_.overDesktop) {
        // The alpha channel has to be requested before the platform window is created; without it
        // the transparent areas cleared in paint() could not show the desktop.
        QSurfaceFormat format = this->format();
        format.setAlphaBufferSize(8);
        setFormat(format);
    }
    const QSize size = widgetSize(family);
    resize(size);
    // Equal minimum and maximum sizes keep the window from being resized.
    setMinimumSize(size);
    setMaximumSize(size);
    // Each move restarts the single-shot timer, so moves at 0, 200 and 400 ms lead to one report
    // at about 1000 ms.
    settle_.setSingleShot(true);
    settle_.setInterval(600);
    connect(&settle_, &QTimer::timeout, this, [this] {
        dragged_ = false;
        emit placeChosen(position());
    });
    connect(this, &QWindow::xChanged, this, &WidgetWindow::positionChanged);
    connect(this, &QWindow::yChanged, this, &WidgetWindow::positionChanged);
}

Qt::WindowFlags WidgetWindow::windowFlags() const {
    // A normal window either way: window switchers list normal windows that take the focus and
    // are in the taskbar, and a window manager reads a window's kind only as it maps it, so a
    // change of kind would take the window down and up again (and lose its other states on the
    // way). What changes is whether it takes the focus, which a window manager follows as it goes,
    // and its place in the taskbar (requestTaskbarState).
    const Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint;
    return reachable_ ? flags : flags | Qt::WindowDoesNotAcceptFocus;
}

void WidgetWindow::setReachable(bool reachable) {
    if (reachable == reachable_) return;
    // Set before the calls below, since windowFlags() and requestTaskbarState() both read it.
    reachable_ = reachable;
    setFlags(windowFlags());
    // Without a platform window there is nothing to ask for yet, and winId() would create one as a
    // side effect.
    if (handle()) requestTaskbarState();
    update();
}

void WidgetWindow::setContent(WidgetContent content) {
    content_ = std::move(content);
    // Keeps the focus on an existing figure: index 4 becomes 2 when three figures remain. With
    // none, the inner max keeps the upper bound at 0, as std::clamp requires it not to be below
    // the lower one.
    focusedFigure_ = std::clamp(focusedFigure_, 0, std::max(0, static_cast<int>(figures().size()) - 1));
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

WidgetFigures WidgetWindow::figures() const {
    if (!content_) return {};
    // Calling an empty std::function would throw, so without a clock the reference date stands in
    // for the current moment.
    return widgetFigures(kind_, *content_, now_ ? now_() : Date{});
}

QAccessibleInterface* WidgetWindow::accessibleRoot() const {
    // The query takes a non-const object, while this override is const.
    return QAccessible::queryAccessibleInterface(const_cast<WidgetWindow*>(this));
}

void WidgetWindow::requestTaskbarState() {
    if (x11::hasApplicationConnection()) x11::setSkipTaskbar(static_cast<uint32_t>(winId()), isVisible(), !reachable_);
}

void WidgetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

QImage WidgetWindow::picture() {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

void WidgetWindow::paint(QPainter& painter) {
    if (style_.overDesktop) {
        // Source mode replaces the old pixels with transparent ones; in the usual SourceOver mode
        // a transparent fill would change nothing and earlier paints would show through. The mode
        // is restored for the drawing that follows.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!content_) return;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    paintWidget(painter, bounds, kind_, family_, *content_, style_, now_ ? now_() : Date{}, &paintCache_);
    // Drawn last so that the ring lies on top of the widget.
    if (reachable_ && isActive()) paintWidgetFocusRing(painter, bounds);
}

bool WidgetWindow::event(QEvent* event) {
    const bool handled = QRasterWindow::event(event);
    // Told once the window's activation has been (Qt tells it as the window takes the focus, a
    // moment after): a screen reader names the window it comes to, then the figure.
    if (event->type() == QEvent::WindowActivate) tellFocusedFigure();
    return handled;
}

void WidgetWindow::focusInEvent(QFocusEvent* event) {
    QRasterWindow::focusInEvent(event);
    update();
}

void WidgetWindow::focusOutEvent(QFocusEvent* event) {
    QRasterWindow::focusOutEvent(event);
    update();
}

void WidgetWindow::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(figures().size());
    // Also guards the remainders below, which need a count other than zero.
    if (!reachable_ || count == 0) return QRasterWindow::keyPressEvent(event);
    int next = focusedFigure_;
    switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right: next = std::min(count - 1, focusedFigure_ + 1); break;
        case Qt::Key_Up:
        case Qt::Key_Left: next = std::max(0, focusedFigure_ - 1); break;
        case Qt::Key_Home: next = 0; break;
        case Qt::Key_End: next = count - 1; break;
        // Tab and Backtab wrap while the arrows stop at the ends. With three figures, Tab goes
        // from 2 to 0 and Backtab from 0 to (0 + 3 - 1) % 3 = 2; adding the count first avoids a
        // negative remainder.
        case Qt::Key_Tab: next = (focusedFigure_ + 1) % count; break;
        case Qt::Key_Backtab: next = (focusedFigure_ + count - 1) % count; break;
        default: return QRasterWindow::keyPressEvent(event);
    }
    event->accept();
    // An arrow pressed at the end is still consumed, but the same figure is not announced again.
    if (next == focusedFigure_) return;
    focusedFigure_ = next;
    tellFocusedFigure();
}

void WidgetWindow::tellFocusedFigure() {
    if (!reachable_ || !isActive() || !QAccessible::isActive() || figures().empty()) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // The event is sent for the window with a child index, which Qt resolves through
    // WidgetWindowAccessible::child().
    event.setChild(focusedFigure_);
    QAccessible::updateAccessibility(&event);
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Set before the move begins, so that position changes arriving from it already count as a
    // drag.
    dragged_ = true;
    // The window manager moves it where it can (X11, Wayland); elsewhere the window follows the
    // pointer itself.
    if (!startSystemMove()) manualGrab_ = event->globalPosition().toPoint() - position();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
    if (manualGrab_) setPosition(event->globalPosition().toPoint() - *manualGrab_);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent*) { manualGrab_.reset(); }

void WidgetWindow::positionChanged() {
    // Position changes with no press before them, such as the initial placement, do not start the
    // timer. A diagonal move may arrive as separate x and y changes, which merely restart it.
    if (dragged_) settle_.start();
}

}  // namespace heltor
