/*
 * Puts a whole widget together: it picks the accent, paints the background through the cache and
 * hands the inner area to the view for the widget's kind. The kind and the type held in the
 * content variant must agree. If they do not, only the background is painted and the figures are
 * empty. One entry point paints into a caller's painter, another renders a standalone image
 * through it.
 */
#include "HeltorWidgets/Views/WidgetView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include <fmt/format.h>

#include "HeltorWidgets/Components/WidgetComponents.h"
#include "HeltorWidgets/Views/BatteryWidgetView.h"
#include "HeltorWidgets/Views/StorageWidgetView.h"
#include "HeltorWidgets/Views/SystemInfoWidgetView.h"
#include "HeltorWidgets/Views/WidgetLayout.h"

namespace heltor {

// Battery and storage take the colour their ring has, so the background changes with the reading.
// System info, and content that does not fit the kind, gets the fixed blue.
QColor widgetAccent(WidgetKind kind, const WidgetContent& content) {
    if (const auto* entry = std::get_if<HeltorEntry>(&content)) {
        if (kind == WidgetKind::battery) return BatteryWidgetView::color(entry->metrics.battery);
        if (kind == WidgetKind::storage) return usageColor(entry->metrics.disk.usageRatio());
    }
    return widgetColor(NamedColor::blueOnDark);
}

void paintWidget(QPainter& painter, const QRectF& bounds, WidgetKind kind, WidgetFamily family,
                 const WidgetContent& content, const WidgetStyle& style, Date now, WidgetPaintCache* cache) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = widgetAccent(kind, content);
    // Lists each value the background drawing reads: size, accent with its alpha, appearance and
    // whether it lies over the desktop. Anything new used in the lambda must be added here, or the
    // cache keeps showing the old background.
    const std::string key = fmt::format("{}x{} {:08x} {} {}", bounds.width(), bounds.height(), accent.rgba(),
                                        static_cast<int>(style.appearance), style.overDesktop);
    drawPart(painter, cache, WidgetPaintCache::Part::background, key, bounds.topLeft(), bounds.size(), [&](QPainter& p) {
        // Starts at zero because drawPart has already moved the origin to the widget's corner.
        const QRectF shape(QPointF(0, 0), bounds.size());
        // Over the desktop the opaque shape is left out and the gradient alone is painted on the
        // transparent ground.
        if (!style.overDesktop) {
            QPainterPath path;
            path.addRoundedRect(shape, kWidgetCornerRadius, kWidgetCornerRadius);
            p.fillPath(path, widgetSurface(style.appearance));
        }
        WidgetGradientBackground{accent}.paint(p, shape, kWidgetCornerRadius);
    });

    const QRectF inner = bounds.adjusted(kWidgetContentMargin, kWidgetContentMargin, -kWidgetContentMargin,
                                         -kWidgetContentMargin);
    if (const auto* entry = std::get_if<HeltorEntry>(&content)) {
        if (kind == WidgetKind::battery) BatteryWidgetView::paint(painter, inner, *entry, family, cache);
        else if (kind == WidgetKind::storage) StorageWidgetView::paint(painter, inner, *entry, family, cache);
    } else if (const auto* info = std::get_if<SystemInfoEntry>(&content); info && kind == WidgetKind::systemInfo) {
        SystemInfoWidgetView::paint(painter, inner, *info, family, now);
    }
    painter.restore();
}

WidgetFigures widgetFigures(WidgetKind kind, const WidgetContent& content, Date now) {
    if (const auto* entry = std::get_if<HeltorEntry>(&content)) {
        if (kind == WidgetKind::battery) return BatteryWidgetView::figures(*entry);
        if (kind == WidgetKind::storage) return StorageWidgetView::figures(*entry);
    } else if (const auto* info = std::get_if<SystemInfoEntry>(&content); info && kind == WidgetKind::systemInfo) {
        return SystemInfoWidgetView::figures(*info, now);
    }
    return {};
}

QImage renderWidget(WidgetKind kind, WidgetFamily family, const WidgetContent& content, const WidgetStyle& style,
                    Date now, double scale) {
    // NaN, infinity, zero, negative values and anything above 8 fall back to 1, which keeps the
    // image size positive and bounded.
    if (!(std::isfinite(scale) && scale > 0 && scale <= 8)) scale = 1;
    const QSize size = widgetSize(family);
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so the layout stays in widget units while the image has `scale`
    // times as many pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // No cache is passed, as this picture is painted only once.
    paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(size)), kind, family, content, style, now);
    // Ends painting before the image is handed out, so no painter is still active on it when it is
    // returned.
    painter.end();
    return image;
}

}  // namespace heltor
