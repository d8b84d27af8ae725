/*
 * Draws named symbols as tinted images whose strokes and edges are fitted to device pixels.
 * paint() works out the symbol's size on the device and asks image(), which tints an alpha mask;
 * mask() renders that from the SVG text fit() writes out of a parsed document. The parsed files,
 * the masks and the tinted images each have a static cache, and a miss in one falls back to the
 * stage before it. A name outside the list takes the same path under an empty key.
 * fittedToPixels() runs only the parse and fit steps and keeps nothing.
 */
#include "Heltor/Views/Design/Symbols.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>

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

// The limit also matches the caches: 2048 × 2048 at 4 bytes is 16384 KiB, all of images(), and at
// 1 byte 4096 KiB, all of masks(). QCache deletes an object that costs more than its limit, so a
// larger side would be drawn again on each call unless the caches grow too.
constexpr int kLargestImage = 2048;

QString keyOf(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

using Attributes = std::vector<std::pair<QString, QString>>;

// A symbol file as read: its elements in document order, each start followed in time by its end.
struct Document {
    struct Token {
        enum class Kind { start, end, text } kind;
        QString name;  // the tag, or the text
        Attributes attributes;
    };
    std::vector<Token> tokens;
    bool valid = false;
};

// Reads the SVG into a flat token list that fit() can change and write out again. Comments and
// white space between elements are dropped. The reader stops at the first error, which marks the
// result invalid whatever was read before it.
Document parse(const QByteArray& svg) {
    Document doc;
    QXmlStreamReader in(svg);
    while (!in.atEnd()) {
        const auto token = in.readNext();
        if (token == QXmlStreamReader::StartElement) {
            Document::Token start{Document::Token::Kind::start, in.name().toString(), {}};
            // The reader reports namespace declarations apart from the attributes, so they are put
            // back as xmlns attributes; without them the document fit() writes would no longer
            // declare its namespaces.
            for (const auto& ns : in.namespaceDeclarations()) {
                const QString prefix = ns.prefix().toString();
                start.attributes.emplace_back(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                                              ns.namespaceUri().toString());
            }
            for (const auto& a : in.attributes()) start.attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            doc.tokens.push_back(std::move(start));
        } else if (token == QXmlStreamReader::EndElement) {
            // An end carries no name: fit() closes the element it opened last. A self-closed
            // element also arrives as a start and an end, so the two stay paired.
            doc.tokens.push_back({Document::Token::Kind::end, {}, {}});
        } else if (token == QXmlStreamReader::Characters && !in.isWhitespace()) {
            doc.tokens.push_back({Document::Token::Kind::text, in.text().toString(), {}});
        }
    }
    doc.valid = !in.hasError() && !doc.tokens.empty();
    return doc;
}

// The file of a known name, read once; the placeholder for the empty key.
const Document& document(const QString& key);

// A fully transparent black also has rgba 0, but masks and tinted images live in separate caches,
// so the two cannot be mixed up.
struct DrawingKey {
    QString name;  // empty for the placeholder
    int pixels = 0;
    quint64 rgba = 0;  // 0 for the uncoloured mask
    bool operator==(const DrawingKey&) const = default;
};

// Must use no field that operator== ignores, or equal keys could hash apart and miss the cache.
size_t qHash(const DrawingKey& key, size_t seed = 0) { return qHashMulti(seed, key.name, key.pixels, key.rgba); }

// Files as read, the shapes as drawn at a size (alpha masks), and finished images by size and
// colour; main thread only. Costs are KiB: 16 MiB of images hold every symbol at several sizes in
// both appearances, and a new colour only tints a kept mask.
QHash<QString, Document>& documents() {
    static QHash<QString, Document> cache;
    return cache;
}
QCache<DrawingKey, QImage>& masks() {
    static QCache<DrawingKey, QImage> cache(4 * 1024);
    return cache;
}
QCache<DrawingKey, QImage>& images() {
    static QCache<DrawingKey, QImage> cache(16 * 1024);
    return cache;
}

// A 16 × 16 mask is 256 bytes, which divides to 0 KiB; the minimum of 1 makes even that count
// against the limit.
qsizetype costOf(const QImage& image) { return std::max<qsizetype>(1, image.sizeInBytes() / 1024); }

// The reference points into the hash, so it holds only until the next insert or dropCaches();
// mask() uses it at once. A file that fails to parse is stored as the placeholder under its own
// name and is not tried again until the caches are dropped.
const Document& document(const QString& key) {
    // The resources must be registered before the first file is opened; the static does it on the
    // first call only.
    static const bool registered = (registerSymbolResources(), true);
    (void)registered;
    auto it = documents().find(key);
    if (it != documents().end()) return *it;
    Document doc;
    if (!key.isEmpty()) {
        QFile file(QStringLiteral(":/symbols/%1.svg").arg(key));
        if (file.open(QIODevice::ReadOnly)) doc = parse(file.readAll());
    }
    // An unknown name, or a file that cannot be read, draws the placeholder.
    if (!doc.valid) doc = parse(QByteArray(kPlaceholder));
    return *documents().insert(key, std::move(doc));
}

QByteArray fit(const Document& doc, int pixels);

// The symbol's shape at a size, as an alpha mask.
QImage mask(const QString& name, int pixels) {
    const DrawingKey key{name, pixels, 0};
    // Copied out of the cache at once, since a later insert may evict and delete the cached image.
    if (const QImage* hit = masks().object(key)) return *hit;
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QSvgRenderer svg(fit(document(name), pixels));
    // A document the renderer rejects leaves the mask transparent, and that result is kept like
    // any other.
    if (svg.isValid()) {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, pixels, pixels));
    }
    // Only the coverage is kept and the file's own colours are dropped. The placeholder's
    // half-opaque stroke stays half-opaque, which makes it faint in any tint.
    QImage alpha = drawn.convertToFormat(QImage::Format_Alpha8);
    masks().insert(key, new QImage(alpha), costOf(alpha));
    return alpha;
}

// The set of logged names is not one of the caches, so dropCaches() does not make a name log
// again.
void noteUnknown(std::string_view name) {
    static QSet<QString> logged;
    const QString key = keyOf(name);
    if (logged.contains(key)) return;
    logged.insert(key);
    HeltorLog::app().error("No drawing for the symbol \"%{public}s\"; showing a placeholder", std::string(name));
}

// Where a shape's coordinates go on a grid of `pixels` device pixels.
struct PixelGrid {
    // Pixels per SVG unit on each axis, then the viewBox's origin, which lands on pixel 0.
    double sx = 1, sy = 1, ox = 0, oy = 0;
    int stroke = 0;  // the stroke's width in whole pixels; 0 for a shape that is only filled

    // A stroke's edges land on pixel edges when its centre line sits on pixel centres (odd widths)
    // or on pixel edges (even widths); a filled shape's edges sit on pixel edges.
    double onGrid(double px) const { return stroke % 2 == 1 ? std::floor(px) + 0.5 : std::round(px); }
    // Goes from units to pixels, snaps, and goes back to units. A 24-unit box on 48 pixels has sx
    // 2: x 4.5 is pixel 9, a 3-pixel stroke moves it to 9.5, and 4.75 is returned. The stroke then
    // covers pixels 8 to 11 exactly.
    double x(double u) const { return onGrid((u - ox) * sx) / sx + ox; }
    double y(double u) const { return onGrid((u - oy) * sy) / sy + oy; }
    // A radius in whole pixels, at least one.
    static double wholeLength(double u, double scale) { return std::max(1.0, std::round(u * scale)) / scale; }
};

// Six significant digits, with a decimal point in every locale, as SVG needs.
QString number(double v) { return QString::number(v, 'g', 6); }

// The numbers of a list such as "3,4 5 6": split at commas and white space.
QStringList numbersIn(const QString& text) {
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == u',' || text[i].isSpace();
        if (separator && start >= 0) {
            out << text.mid(start, i - start);
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    return out;
}

// Gives the fallback when the attribute is missing or is not a plain finite number ("2px" is not),
// so no NaN or infinity reaches the grid arithmetic.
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

// Adds the attribute when it is missing, so a line that leaves out x1 gets its fitted value
// written in full.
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
        // Both edges are snapped and the width follows from them; snapping the width alone could
        // leave the right edge between pixels.
        const double left = grid.x(x), right = grid.x(x + attribute(attrs, QStringLiteral("width")));
        const double top = grid.y(y), bottom = grid.y(y + attribute(attrs, QStringLiteral("height")));
        // A rectangle so thin that both edges snap to the same place keeps its own numbers on that
        // axis, as a width of 0 would make it vanish.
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
        // Without this, the one-pixel minimum below would turn a circle of no size into a visible
        // dot.
        if (!(r > 0)) return;
        if (grid.stroke > 0) {
            set(attrs, QStringLiteral("cx"), grid.x(cx));
            set(attrs, QStringLiteral("cy"), grid.y(cy));
            set(attrs, QStringLiteral("r"), PixelGrid::wholeLength(r, grid.sx));
        } else {
            // A dot a whole number of pixels across, centred so its edges meet pixel edges.
            const double across = std::max(1.0, std::round(2 * r * grid.sx));
            PixelGrid dot = grid;
            // Only odd or even matters here. At one pixel per unit, r 1.4 is 2.8 across, rounded
            // to 3: the centre goes to the middle of a pixel and r becomes 1.5. With r 1.2 it is 2
            // across, centred on a pixel edge.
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
            // An odd count or a part that is no number leaves the whole list as written; the value
            // is replaced only after each pair has been converted, so a shape is never half moved.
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

// The list decides, not the resource: a file that is not listed in kNames is drawn as the
// placeholder.
bool exists(std::string_view name) {
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

double boxForFontSize(double fontSize) { return fontSize * 1.15; }

// The drawings leave about a sixth of their square empty around the glyph; at 0.72 of the tile the
// glyph takes a little over half of it, as a semibold symbol at half the side does.
double boxForTile(double tileSide) { return tileSide * 0.72; }

namespace {

// The reader has already resolved entities, so text and attribute values must be escaped again to
// keep the written document well formed.
void appendEscaped(QString& out, const QString& text) {
    for (QChar c : text) {
        switch (c.unicode()) {
            case '&': out += QLatin1String("&amp;"); break;
            case '<': out += QLatin1String("&lt;"); break;
            case '>': out += QLatin1String("&gt;"); break;
            case '"': out += QLatin1String("&quot;"); break;
            default: out += c;
        }
    }
}

// Writes the document back as SVG text, changing stroke widths and shape coordinates on the way.
// One pass over the tokens is enough, because each start pushes the style its children inherit and
// the matching end pops it.
QByteArray fit(const Document& doc, int pixels) {
    struct Style {
        double width = 1;  // SVG's initial stroke: none, 1 wide
        bool stroked = false;
        bool transformed = false;
    };
    QString out;
    out.reserve(1024);
    // The first entry is the default style and is never popped, so back() is valid for the root
    // element too.
    std::vector<Style> styles{Style{}};
    // Points at the names inside doc.tokens, which stay in place while this runs.
    std::vector<const QString*> open;
    PixelGrid grid;
    for (const auto& token : doc.tokens) {
        if (token.kind == Document::Token::Kind::end) {
            if (open.empty()) continue;
            out += QLatin1String("</") + *open.back() + u'>';
            open.pop_back();
            if (styles.size() > 1) styles.pop_back();
            continue;
        }
        if (token.kind == Document::Token::Kind::text) {
            appendEscaped(out, token.name);
            continue;
        }
        const QString& tag = token.name;
        Attributes attrs = token.attributes;
        Style style = styles.back();
        for (const auto& [key, value] : attrs) {
            if (key == u"stroke") style.stroked = value != u"none";
            if (key == u"transform") style.transformed = true;
        }
        // Keeps the width as the file gives it, not the rounded one written below, so a child that
        // inherits it rounds from the true value.
        style.width = attribute(attrs, QStringLiteral("stroke-width"), style.width);
        if (tag == u"svg") {
            QStringList box;
            for (const auto& [key, value] : attrs) {
                if (key == u"viewBox") box = numbersIn(value);
            }
            // Without a usable viewBox the grid stays at one pixel per unit from 0. This must come
            // before the scale is worked out, since the root may carry a stroke itself.
            if (box.size() == 4 && box[2].toDouble() > 0 && box[3].toDouble() > 0) {
                grid.ox = box[0].toDouble();
                grid.oy = box[1].toDouble();
                grid.sx = pixels / box[2].toDouble();
                grid.sy = pixels / box[3].toDouble();
            }
        }
        const double scale = (grid.sx + grid.sy) / 2;
        // A width of 1.6 in a 24-unit box on 48 pixels is 3.2, so 3 pixels, written as 1.5 units.
        // A thin stroke never drops below one pixel, and the cap keeps the value within int.
        const int strokePixels = std::max(1, roundOrZero<int>(std::min(style.width * scale, 1e6)));
        // A stroked shape gets the width written even when it is inherited; a group gets it only
        // where it had one.
        if (style.stroked && (has(attrs, QStringLiteral("stroke-width")) || tag != u"g")) {
            set(attrs, QStringLiteral("stroke-width"), strokePixels / scale);
        }
        // A transform on the element or above it moves its coordinates in a way the grid does not
        // know, so snapping them would not reach pixel edges.
        if (!style.transformed) {
            PixelGrid shapeGrid = grid;
            shapeGrid.stroke = style.stroked ? strokePixels : 0;
            fitShape(tag, attrs, shapeGrid);
        }
        out += u'<' + tag;
        for (const auto& [key, value] : attrs) {
            out += u' ' + key + QLatin1String("=\"");
            appendEscaped(out, value);
            out += u'"';
        }
        out += u'>';
        open.push_back(&tag);
        styles.push_back(style);
    }
    return out.toUtf8();
}

}  // namespace

QByteArray fittedToPixels(const QByteArray& svg, int pixels) {
    const Document doc = parse(svg);
    // Not a document this can fit: drawn as written.
    if (!doc.valid) return svg;
    return fit(doc, std::clamp(pixels, 1, kLargestImage));
}

// Unknown names share one placeholder image per size and colour, because their key has an empty
// name.
QImage image(std::string_view name, int pixels, const QColor& color) {
    pixels = std::clamp(pixels, 1, kLargestImage);
    const bool known = exists(name);
    if (!known) noteUnknown(name);
    const DrawingKey key{known ? keyOf(name) : QString(), pixels, color.rgba64()};
    if (const QImage* hit = images().object(key)) return *hit;
    QImage tinted(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // The square starts as solid colour and DestinationIn keeps it only as far as the mask is
    // opaque, so a translucent colour and the mask's soft edges multiply.
    tinted.fill(color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask(key.name, pixels));
    }
    images().insert(key, new QImage(tinted), costOf(tinted));
    return tinted;
}

bool paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color) {
    const bool known = exists(name);
    const double side = std::min(rect.width(), rect.height());
    // Also catches a negative or NaN side. image() is not reached here, so the unknown name has to
    // be logged on this path as well.
    if (!(side > 0)) {
        if (!known) noteUnknown(name);
        return known;
    }
    const QTransform& device = painter.deviceTransform();
    painter.save();
    // Only moves and even, unmirrored scaling come this way; a mirrored or unevenly scaled painter
    // takes the other branch along with rotation.
    if (device.type() <= QTransform::TxScale && device.m11() > 0 && std::abs(device.m11() - device.m22()) < 1e-9) {
        // Whole device pixels from a whole pixel corner: the image is copied, never resampled.
        const int pixels = std::clamp(roundOrZero<int>(side * device.m11()), 1, kLargestImage);
        // At 2×, a side of 16 gives 32 pixels. A centre at x 20.3 is device 40.6, the corner 24.6
        // rounds to 25, and the target starts at 12.5 in the painter's units.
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

// Ends the life of any reference document() has returned, so it must not run while one is in use.
void dropCaches() {
    images().clear();
    masks().clear();
    documents().clear();
}

}  // namespace heltor::Symbols
