#include "Heltor/App/Shell/QuickPanelHost.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/App/Shell/Taskbar.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"

namespace heltor {

int QuickPanelHost::panelHeight(std::optional<int> visibleHeight) {
    if (!visibleHeight) return kHeightWithoutScreen;
    return std::clamp(*visibleHeight - 96, 480, 720);
}

QRect QuickPanelHost::placement(const QRect& anchor, const QRect& available, const QSize& size) {
    const QPoint center = anchor.center();
    int x = center.x() - size.width() / 2;
    const bool lowerHalf = center.y() > available.center().y();
    int y = lowerHalf ? anchor.top() - size.height() : anchor.bottom() + 1;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

QuickPanelHost::QuickPanelHost(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("VexlorQuickPanel"));
    const QString title = QStringLiteral("Vexlor Quick Panel");
    setWindowTitle(title);
    // Screen readers announce the panel by its title, which tells it from the main window ("Vexlor").
    installDesignAccessibility();
    setAccessibleName(title);
    // Glass: translucent where a compositor can show what lies behind, before the window exists.
    Glass::prepareTopLevel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QuickPanelHost::~QuickPanelHost() = default;

void QuickPanelHost::open(const QRect& anchor) {
    const QRect at = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const std::optional<int> visibleHeight = screen ? std::optional(screen->availableGeometry().height()) : std::nullopt;
    const QSize size(kWidth, panelHeight(visibleHeight));

    delete content_;
    content_ = contentFactory_ ? contentFactory_() : nullptr;
    if (!content_) content_ = new QWidget;
    layout()->addWidget(content_);

    setFixedSize(size);
    if (screen) move(placement(at, screen->availableGeometry(), size).topLeft());
    wasActive_ = false;
    // Asked while the window is not mapped, so the window manager never lists it.
    setSkipTaskbar(this, true);
    show();
    raise();
    activateWindow();
    // Already the active window (focus never left it since it last closed): no change will say so.
    if (isActiveWindow()) wasActive_ = true;
}

void QuickPanelHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A press in another of the application's windows closes the panel, as one outside a popup
    // does; watched only while open.
    qApp->installEventFilter(this);
}

void QuickPanelHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
    // The view tree goes while the panel is closed; the next opening makes it anew.
    // Deleted later: the close may come from inside the content itself.
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = nullptr;
    emit closed();
}

void QuickPanelHost::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        wasActive_ = true;
    } else if (wasActive_ && isVisible()) {
        close();
    }
}

void QuickPanelHost::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QuickPanelHost::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) && isVisible()) {
        // Widgets only: a press reaches the window before the widget under it, and both pass here.
        if (const auto* widget = qobject_cast<QWidget*>(watched)) {
            bool inside = false;
            for (const QWidget* w = widget; w && !inside; w = w->parentWidget()) inside = w == this;
            if (!inside) close();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickPanelHost::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const bool translucent = Glass::isTranslucent(this);
    const QColor fill = Glass::fill(GlassMaterial::popover, Theme::appearanceOf(this), translucent);
    // What lies behind a card's moving bar is repainted at every step of its move: inside the
    // outline and clear of the corners, the panel is its fill alone.
    const QRect area = event->rect();
    if (isInsideRoundedFill(rect(), area, translucent ? kCornerRadius : 0, 1)) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, fill);
        return;
    }
    if (!translucent) {
        // Nothing behind the window shows: square corners, fully painted.
        p.fillRect(rect(), fill);
        p.setPen(Theme::border(this));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // The popover's own material, with rounded corners through which the desktop shows.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Theme::border(this));
    p.setBrush(fill);
    p.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
}

}  // namespace heltor
