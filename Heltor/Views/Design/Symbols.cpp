#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <memory>

// Resources of a static library are registered by hand, at global scope.
static void registerSymbolResources() { Q_INIT_RESOURCE(Symbols); }

namespace heltor::Symbols {

namespace {

// Every symbol file, by the name screens use for it.
constexpr std::array<std::string_view, 29> kNames{
    "apple.logo",  // a neutral "system" glyph
    "arrow.down",
    "arrow.up",
    "battery.100percent.bolt",
    "battery.75percent",
    "bolt.fill",
    "chevron.left.forwardslash.chevron.right",
    "chevron.right",
    "clock",
    "clock.arrow.circlepath",
    "cpu",
    "cpu.fill",
    "cube.transparent",
    "display",
    "dot.radiowaves.left.and.right",
    "fan.fill",
    "info.circle",
    "internaldrive",
    "internaldrive.fill",
    "magnifyingglass",
    "memorychip",
    "memorychip.fill",
    "network",
    "speaker.wave.2",
    "square.grid.2x2",
    "stethoscope",
    "terminal",
    "thermometer.medium",
    "xmark.circle.fill",
};

// Renderers and tinted images are made on first use and kept (main thread only).
QSvgRenderer* renderer(std::string_view name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    static const bool registered = (registerSymbolResources(), true);
    (void)registered;
    if (!exists(name)) return nullptr;
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    auto& slot = renderers[key];
    if (!slot) slot = std::make_shared<QSvgRenderer>(QStringLiteral(":/symbols/%1.svg").arg(key));
    return slot->isValid() ? slot.get() : nullptr;
}

QPixmap tinted(std::string_view name, QSizeF size, const QColor& color, qreal dpr) {
    static QCache<QString, QPixmap> cache(512);
    const QSize pixels(std::max(1, pixelsUp(size.width() * dpr)),
                       std::max(1, pixelsUp(size.height() * dpr)));
    const QString key = QStringLiteral("%1|%2x%3|%4")
                            .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color.rgba64().toArgb32(), 0, 16);
    if (const QPixmap* hit = cache.object(key)) return *hit;
    QSvgRenderer* svg = renderer(name);
    if (!svg) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(std::move(image)));
    pixmap->setDevicePixelRatio(dpr);
    const QPixmap result = *pixmap;
    cache.insert(key, pixmap);
    return result;
}

}  // namespace

std::span<const std::string_view> names() { return kNames; }

bool exists(std::string_view name) {
    for (auto n : kNames) {
        if (n == name) return true;
    }
    return false;
}

double boxForFontSize(double fontSize) { return fontSize * 1.15; }

bool paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || rect.width() <= 0 || rect.height() <= 0) return false;
    const QSizeF natural = svg->viewBoxF().size();
    QSizeF size = natural.isEmpty() ? rect.size() : natural.scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(target, tinted(name, size, color, dpr), QRectF());
    return true;
}

}  // namespace heltor::Symbols
