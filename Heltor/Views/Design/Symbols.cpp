#include "Heltor/Views/Design/Symbols.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"

// Resources of a static library are registered by hand, at global scope.
static void registerSymbolResources() { Q_INIT_RESOURCE(Symbols); }

namespace heltor::Symbols {

namespace {

// Every symbol file, by the name screens use for it.
constexpr std::array<std::string_view, 116> kNames{
    "antenna.radiowaves.left.and.right",
    "apple.logo",  // a neutral "system" glyph
    "arrow.clockwise",
    "arrow.counterclockwise",
    "arrow.down",
    "arrow.down.circle",
    "arrow.down.doc",
    "arrow.down.doc.fill",
    "arrow.left.arrow.right",
    "arrow.triangle.2.circlepath",
    "arrow.up",
    "arrow.up.arrow.down",
    "arrow.up.circle",
    "arrow.up.doc",
    "arrow.up.doc.fill",
    "arrow.up.to.line",
    "battery.0percent",
    "battery.100percent",
    "battery.100percent.bolt",
    "battery.25percent",
    "battery.50percent",
    "battery.75percent",
    "battery.slash",
    "bell.badge",
    "bolt",
    "bolt.fill",
    "calendar",
    "chart.bar",
    "chart.line.uptrend.xyaxis",
    "checkmark.circle",
    "chevron.down",
    "chevron.left.forwardslash.chevron.right",
    "chevron.right",
    "chevron.up",
    "circle.dotted",
    "circle.fill",
    "clock",
    "clock.arrow.circlepath",
    "clock.badge.checkmark",
    "clock.fill",
    "cpu",
    "cpu.fill",
    "crown",
    "cube.transparent",
    "desktopcomputer",
    "display",
    "dot.radiowaves.left.and.right",
    "drop.halffull",
    "ellipsis",
    "exclamationmark.circle",
    "exclamationmark.octagon",
    "exclamationmark.triangle",
    "fan.fill",
    "folder",
    "folder.badge.questionmark",
    "folder.fill",
    "gauge.high",
    "gauge.with.dots.needle.33percent",
    "gauge.with.dots.needle.50percent",
    "gauge.with.needle",
    "gear",
    "gearshape",
    "gearshape.2",
    "gearshape.fill",
    "globe",
    "hand.raised",
    "heart",
    "info.circle",
    "internaldrive",
    "internaldrive.fill",
    "laptopcomputer",
    "list.bullet",
    "list.bullet.rectangle.fill",
    "lock.shield",
    "macwindow",
    "macwindow.on.rectangle",
    "magnifyingglass",
    "memorychip",
    "memorychip.fill",
    "menubar.rectangle",
    "moon.zzz",
    "network",
    "network.slash",
    "number",
    "paintbrush.pointed.fill",
    "person",
    "person.fill",
    "power",
    "powerplug",
    "puzzlepiece.extension",
    "rectangle.on.rectangle",
    "server.rack",
    "shippingbox",
    "sparkle",
    "sparkle.magnifyingglass",
    "sparkles",
    "speaker.fill",
    "speaker.wave.2",
    "speaker.wave.2.fill",
    "square.and.arrow.up",
    "square.grid.2x2",
    "square.grid.3x3",
    "square.stack",
    "stethoscope",
    "terminal",
    "textformat.size",
    "textformat.size.larger",
    "textformat.size.smaller",
    "thermometer.medium",
    "tray",
    "waveform",
    "waveform.path.ecg",
    "wifi",
    "xmark",
    "xmark.app",
    "xmark.circle.fill",
};

// What a name without a drawing shows: a faint rounded square that looks like no real symbol.
constexpr char kPlaceholder[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<rect x="4.5" y="4.5" width="15" height="15" rx="3.5" fill="none" stroke="#000" stroke-width="1.6" )"
    R"(stroke-opacity="0.5"/></svg>)";

constexpr int kLargestImage = 2048;

QString keyOf(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

// The file of a known name as written; the placeholder for the empty key.
QByteArray source(const QString& key) {
    static QHash<QString, QByteArray> files;
    static const bool registered = (registerSymbolResources(), true);
    (void)registered;
    if (key.isEmpty()) return QByteArray(kPlaceholder);
    auto it = files.find(key);
    if (it == files.end()) {
        QFile file(QStringLiteral(":/symbols/%1.svg").arg(key));
        it = files.insert(key, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(kPlaceholder));
    }
    return *it;
}

struct DrawingKey {
    QString name;  // empty for the placeholder
    int pixels = 0;
    quint64 rgba = 0;  // 0 for the uncoloured renderer
    bool operator==(const DrawingKey&) const = default;
};

size_t qHash(const DrawingKey& key, size_t seed = 0) { return qHashMulti(seed, key.name, key.pixels, key.rgba); }

// Renderers fitted to a size, and finished images by size and colour; main thread only. Images
// are costed in KiB: 16 MiB hold every symbol at several sizes in both appearances.
QCache<DrawingKey, QSvgRenderer>& renderers() {
    static QCache<DrawingKey, QSvgRenderer> cache(600);
    return cache;
}
QCache<DrawingKey, QImage>& images() {
    static QCache<DrawingKey, QImage> cache(16 * 1024);
    return cache;
}

QSvgRenderer* renderer(const QString& name, int pixels) {
    const DrawingKey key{name, pixels, 0};
    if (QSvgRenderer* hit = renderers().object(key)) return hit;
    auto* made = new QSvgRenderer(fittedToPixels(source(name), pixels));
    if (!made->isValid()) {
        delete made;
        if (name.isEmpty()) return nullptr;
        return renderer(QString(), pixels);
    }
    renderers().insert(key, made);
    return made;
}

void noteUnknown(std::string_view name) {
    static QSet<QString> logged;
    const QString key = keyOf(name);
    if (logged.contains(key)) return;
    logged.insert(key);
    HeltorLog::app().error("No drawing for the symbol \"%{public}s\"; showing a placeholder", std::string(name));
}

// Where a shape's coordinates go on a grid of `pixels` device pixels.
struct PixelGrid {
    double sx = 1, sy = 1, ox = 0, oy = 0;
    int stroke = 0;  // the stroke's width in whole pixels; 0 for a shape that is only filled

    // A stroke's edges land on pixel edges when its centre line sits on pixel centres (odd widths)
    // or on pixel edges (even widths); a filled shape's edges sit on pixel edges.
    double onGrid(double px) const { return stroke % 2 == 1 ? std::floor(px) + 0.5 : std::round(px); }
    double x(double u) const { return onGrid((u - ox) * sx) / sx + ox; }
    double y(double u) const { return onGrid((u - oy) * sy) / sy + oy; }
    // A radius in whole pixels, at least one.
    static double wholeLength(double u, double scale) { return std::max(1.0, std::round(u * scale)) / scale; }
};

using Attributes = std::vector<std::pair<QString, QString>>;

QString number(double v) { return QString::number(v, 'g', 6); }

QStringList numbersIn(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

double attribute(const Attributes& attrs, const QString& name, double fallback = 0) {
    for (const auto& [key, value] : attrs) {
        if (key == name) {
            bool ok = false;
            const double v = value.toDouble(&ok);
            return ok && std::isfinite(v) ? v : fallback;
        }
    }
    return fallback;
}

bool has(const Attributes& attrs, const QString& name) {
    return std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == name; });
}

void set(Attributes& attrs, const QString& name, double value) {
    for (auto& [key, v] : attrs) {
        if (key == name) {
            v = number(value);
            return;
        }
    }
    attrs.emplace_back(name, number(value));
}

// Moves one shape onto the grid. Paths and anything unknown stay as drawn.
void fitShape(const QString& tag, Attributes& attrs, const PixelGrid& grid) {
    if (tag == u"line") {
        set(attrs, QStringLiteral("x1"), grid.x(attribute(attrs, QStringLiteral("x1"))));
        set(attrs, QStringLiteral("x2"), grid.x(attribute(attrs, QStringLiteral("x2"))));
        set(attrs, QStringLiteral("y1"), grid.y(attribute(attrs, QStringLiteral("y1"))));
        set(attrs, QStringLiteral("y2"), grid.y(attribute(attrs, QStringLiteral("y2"))));
    } else if (tag == u"rect") {
        const double x = attribute(attrs, QStringLiteral("x")), y = attribute(attrs, QStringLiteral("y"));
        const double left = grid.x(x), right = grid.x(x + attribute(attrs, QStringLiteral("width")));
        const double top = grid.y(y), bottom = grid.y(y + attribute(attrs, QStringLiteral("height")));
        if (right > left) {
            set(attrs, QStringLiteral("x"), left);
            set(attrs, QStringLiteral("width"), right - left);
        }
        if (bottom > top) {
            set(attrs, QStringLiteral("y"), top);
            set(attrs, QStringLiteral("height"), bottom - top);
        }
    } else if (tag == u"circle") {
        const double cx = attribute(attrs, QStringLiteral("cx")), cy = attribute(attrs, QStringLiteral("cy"));
        const double r = attribute(attrs, QStringLiteral("r"));
        if (!(r > 0)) return;
        if (grid.stroke > 0) {
            set(attrs, QStringLiteral("cx"), grid.x(cx));
            set(attrs, QStringLiteral("cy"), grid.y(cy));
            set(attrs, QStringLiteral("r"), PixelGrid::wholeLength(r, grid.sx));
        } else {
            // A dot a whole number of pixels across, centred so its edges meet pixel edges.
            const double across = std::max(1.0, std::round(2 * r * grid.sx));
            PixelGrid dot = grid;
            dot.stroke = std::fmod(across, 2.0) == 1.0 ? 1 : 0;
            set(attrs, QStringLiteral("cx"), dot.x(cx));
            set(attrs, QStringLiteral("cy"), dot.y(cy));
            set(attrs, QStringLiteral("r"), across / 2 / grid.sx);
        }
    } else if (tag == u"ellipse" && grid.stroke > 0) {
        set(attrs, QStringLiteral("cx"), grid.x(attribute(attrs, QStringLiteral("cx"))));
        set(attrs, QStringLiteral("cy"), grid.y(attribute(attrs, QStringLiteral("cy"))));
        set(attrs, QStringLiteral("rx"), PixelGrid::wholeLength(attribute(attrs, QStringLiteral("rx")), grid.sx));
        set(attrs, QStringLiteral("ry"), PixelGrid::wholeLength(attribute(attrs, QStringLiteral("ry")), grid.sy));
    } else if (tag == u"polyline" || tag == u"polygon") {
        for (auto& [key, value] : attrs) {
            if (key != u"points") continue;
            const QStringList parts = numbersIn(value);
            if (parts.size() % 2 != 0) return;
            QStringList fitted;
            for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
                bool okX = false, okY = false;
                const double px = parts[i].toDouble(&okX), py = parts[i + 1].toDouble(&okY);
                if (!okX || !okY) return;
                fitted << number(grid.x(px)) + u',' + number(grid.y(py));
            }
            value = fitted.join(u' ');
        }
    }
}

}  // namespace

std::span<const std::string_view> names() { return kNames; }

bool exists(std::string_view name) {
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

double boxForFontSize(double fontSize) { return fontSize * 1.15; }

// The drawings leave about a sixth of their square empty around the glyph; at 0.72 of the tile the
// glyph takes a little over half of it, as a semibold symbol at half the side does.
double boxForTile(double tileSide) { return tileSide * 0.72; }

QByteArray fittedToPixels(const QByteArray& svg, int pixels) {
    struct Style {
        double width = 1;  // SVG's initial stroke: none, 1 wide
        bool stroked = false;
        bool transformed = false;
    };
    QXmlStreamReader in(svg);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    std::vector<Style> styles{Style{}};
    PixelGrid grid;
    while (!in.atEnd()) {
        const auto token = in.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString tag = in.name().toString();
            Attributes attrs;
            for (const auto& a : in.attributes()) attrs.emplace_back(a.qualifiedName().toString(), a.value().toString());
            Style style = styles.back();
            for (const auto& [key, value] : attrs) {
                if (key == u"stroke") style.stroked = value != u"none";
                if (key == u"transform") style.transformed = true;
            }
            style.width = attribute(attrs, QStringLiteral("stroke-width"), style.width);
            if (tag == u"svg") {
                QStringList box;
                for (const auto& [key, value] : attrs) {
                    if (key == u"viewBox") box = numbersIn(value);
                }
                if (box.size() == 4 && box[2].toDouble() > 0 && box[3].toDouble() > 0) {
                    grid.ox = box[0].toDouble();
                    grid.oy = box[1].toDouble();
                    grid.sx = pixels / box[2].toDouble();
                    grid.sy = pixels / box[3].toDouble();
                }
            }
            const double scale = (grid.sx + grid.sy) / 2;
            const int strokePixels = std::max(1, roundOrZero<int>(std::min(style.width * scale, 1e6)));
            if (style.stroked && (has(attrs, QStringLiteral("stroke-width")) || tag != u"g")) {
                set(attrs, QStringLiteral("stroke-width"), strokePixels / scale);
            }
            if (!style.transformed) {
                PixelGrid shapeGrid = grid;
                shapeGrid.stroke = style.stroked ? strokePixels : 0;
                fitShape(tag, attrs, shapeGrid);
            }
            writer.writeStartElement(tag);
            for (const auto& ns : in.namespaceDeclarations()) {
                if (ns.prefix().isEmpty()) {
                    writer.writeDefaultNamespace(ns.namespaceUri().toString());
                } else {
                    writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
                }
            }
            for (const auto& [key, value] : attrs) writer.writeAttribute(key, value);
            styles.push_back(style);
        } else if (token == QXmlStreamReader::EndElement) {
            writer.writeEndElement();
            if (styles.size() > 1) styles.pop_back();
        } else if (token == QXmlStreamReader::Characters && !in.isWhitespace()) {
            writer.writeCharacters(in.text().toString());
        }
    }
    // Not a document this can fit: drawn as written.
    if (in.hasError()) return svg;
    return out;
}

QImage image(std::string_view name, int pixels, const QColor& color) {
    pixels = std::clamp(pixels, 1, kLargestImage);
    const bool known = exists(name);
    if (!known) noteUnknown(name);
    const DrawingKey key{known ? keyOf(name) : QString(), pixels, color.rgba64()};
    if (const QImage* hit = images().object(key)) return *hit;
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        if (QSvgRenderer* svg = renderer(key.name, pixels)) svg->render(&p, QRectF(0, 0, pixels, pixels));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(drawn.rect(), color);
    }
    images().insert(key, new QImage(drawn), std::max<qsizetype>(1, drawn.sizeInBytes() / 1024));
    return drawn;
}

bool paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color) {
    const bool known = exists(name);
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0)) {
        if (!known) noteUnknown(name);
        return known;
    }
    const QTransform& device = painter.deviceTransform();
    painter.save();
    if (device.type() <= QTransform::TxScale && device.m11() > 0 && std::abs(device.m11() - device.m22()) < 1e-9) {
        // Whole device pixels from a whole pixel corner: the image is copied, never resampled.
        const int pixels = std::clamp(roundOrZero<int>(side * device.m11()), 1, kLargestImage);
        const QPointF centre = device.map(rect.center());
        const QPointF corner(std::round(centre.x() - pixels / 2.0), std::round(centre.y() - pixels / 2.0));
        const QRectF target = device.inverted().mapRect(QRectF(corner, QSizeF(pixels, pixels)));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, image(name, pixels, color));
    } else {
        // Turned or sheared: drawn at the size it covers on the device, then transformed.
        const double scale = std::sqrt(std::abs(device.determinant()));
        const int pixels = std::clamp(roundOrZero<int>(side * scale), 1, kLargestImage);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                          image(name, pixels, color));
    }
    painter.restore();
    return known;
}

void dropCaches() {
    images().clear();
    renderers().clear();
}

}  // namespace heltor::Symbols
