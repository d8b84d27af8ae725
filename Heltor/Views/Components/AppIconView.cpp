/*
 * Draws an app's icon in a fixed square, or a symbol where there is no icon. content() decides
 * from app_, and symbol() and symbolInset() follow its answer; the icon is looked up anew at each
 * call, so setApp only replaces app_ and asks for a repaint.
 */
#include "Heltor/Views/Components/AppIconView.h"

#include <QPainter>

#include <algorithm>

#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

AppIconView::AppIconView(std::optional<AppIconQuery> app, double size, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppIconView::setApp(std::optional<AppIconQuery> app) {
    if (app == app_) return;
    app_ = std::move(app);
    update();
}

AppIconView::Content AppIconView::content() const {
    // An icon wins over isSystem, so a system group that has one shows it.
    if (app_ && app_->icon()) return Content::icon;
    if (app_ && app_->isSystem) return Content::systemSymbol;
    return Content::terminalSymbol;
}

std::string_view AppIconView::symbol() const {
    return content() == Content::systemSymbol ? "apple.logo" : "terminal";
}

double AppIconView::symbolInset() const { return size_ * (content() == Content::systemSymbol ? 0.1 : 0.12); }

QSize AppIconView::sizeHint() const { return {pixelsUp(size_), pixelsUp(size_)}; }

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = std::min({size_, static_cast<double>(width()), static_cast<double>(height())});
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    if (app_) {
        if (const auto icon = app_->icon()) {
            p.drawPixmap(square, *icon, QRectF());
            return;
        }
    }
    // The inset shrinks with the square: at size 30 the system symbol's is 3, and in a 20 by 20
    // widget 3 * 20 / 30 = 2. The floor of 1e-9 keeps a size of 0 from dividing by zero.
    const double inset = symbolInset() * side / std::max(size_, 1e-9);
    Symbols::paint(p, symbol(), square.adjusted(inset, inset, -inset, -inset), Theme::foreground(this, Hierarchy::secondary));
}

}  // namespace heltor
