/*
 * Draws the panel surface and builds the widgets that sit on it: titles, large figures, meters,
 * tiles, legends and notes. Setters compare new content with the old, so an unchanged reading
 * costs no repaint, and where the text decides the size they also ask for a new layout. StatTile
 * composes several of the others and passes its content down to them; its optional action decides
 * whether it takes focus, clicks and keys. Text that may not fit is shrunk or elided while
 * painting, from the same font helpers that measure it.
 */
#include "Heltor/Views/Design/Panels.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {


// Half the shorter side is the corner radius, so a meter fill 2 points wide and 3 high gets a
// radius of 1 and stays a rounded sliver.
QPainterPath capsule(const QRectF& r) {
    QPainterPath path;
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

TextLabel* label(const QString& text, double size, FontWeight weight, const Ink& ink, QWidget* parent) {
    return makeTextLabel(text, systemFont(size, weight), ink, parent);
}

}  // namespace

namespace {

// The exact but slow way to draw a panel. It also draws the small sample that panelCorners keeps,
// so both ways of painting share one look.
void paintPanelPath(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(rect, Theme::radius, Theme::radius);
    painter.fillPath(surface, fill);
    // The outline lies inside the edge: a 1-point stroke centred half a point in. It lies on the
    // fill, so it is drawn in the one opaque colour the two blend to there: the painter strokes
    // an opaque pen many times faster than a translucent one.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    // Half a point less radius, to match the half-point inset and keep the stroke concentric with
    // the outer edge.
    outline.addRoundedRect(inner, Theme::radius - 0.5, Theme::radius - 0.5);
    const QColor edge = fill.alpha() == 255 ? opaqueOver(border, fill) : border;
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

// A small panel drawn once per colour pair and pixel ratio; its corners are copied onto panels
// of any size.
const QImage& panelCorners(const QColor& fill, const QColor& border, double ratio) {
    struct Key {
        QRgb fill, border;
        double ratio;
        bool operator==(const Key&) const = default;
    };
    // Holds at most 17 images: with more than 16 present, the one made first goes before another
    // is added. The returned reference points into this vector, so it must be used before the next
    // call, which may move or drop the image. There is no lock, so calls must not overlap.
    static std::vector<std::pair<Key, QImage>> made;
    const Key key{fill.rgba(), border.rgba(), ratio};
    for (const auto& [k, image] : made) {
        if (k == key) return image;
    }
    // Two corners and 2 points of straight edge between them; a radius of 10 would give 22 points,
    // or 44 pixels at ratio 2.
    const double side = 2 * Theme::radius + 2;
    QImage image(QSize(pixelsUp(side * ratio), pixelsUp(side * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels; the ones outside the curve must be clear so that what
    // lies behind a panel shows at its corners.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the cache.
        QPainter p(&image);
        paintPanelPath(p, QRectF(0, 0, side, side), fill, border);
    }
    if (made.size() > 16) made.erase(made.begin());
    made.emplace_back(key, std::move(image));
    return made.back().second;
}

bool isWhole(double v) { return v == std::floor(v); }

}  // namespace

void paintPanelSurface(QPainter& painter, const QRectF& rect, const QWidget* widget) {
    const QColor fill = Theme::panel(widget);
    const QColor border = Theme::border(widget);
    const double r = Theme::radius;
    // Panels laid out on whole points under a plain offset are pieced together from the corners
    // of a small drawn panel and filled rectangles: antialiasing a path over a whole panel costs
    // far more, and a screen repaints several panels at once.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Whole coordinates and a whole ratio let corner pixels be copied one to one, with no
    // resampling. The size limit keeps opposite corners from overlapping. Whatever fails a test, a
    // scaled painter or a translucent fill for instance, is drawn as a path instead.
    const bool pieced = painter.transform().type() <= QTransform::TxTranslate && isWhole(ratio) && isWhole(rect.x()) &&
                        isWhole(rect.y()) && isWhole(rect.width()) && isWhole(rect.height()) &&
                        rect.width() >= 2 * r + 2 && rect.height() >= 2 * r + 2 && fill.alpha() == 255;
    if (!pieced) {
        paintPanelPath(painter, rect, fill, border);
        return;
    }
    const QImage& corners = panelCorners(fill, border, ratio);
    const double side = 2 * r + 2;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Three rectangles form a cross that leaves the four corner squares empty for the images. With
    // a radius of 10, a 100 × 60 panel gets a 100 × 40 middle and an 80 × 10 strip above and below
    // it.
    painter.fillRect(QRectF(x, y + r, w, h - 2 * r), fill);
    painter.fillRect(QRectF(x + r, y, w - 2 * r, r), fill);
    painter.fillRect(QRectF(x + r, y + h - r, w - 2 * r, r), fill);
    // The edge lines stop where the corners begin. The border may be translucent, so a pixel
    // covered twice would come out stronger than its neighbours.
    painter.fillRect(QRectF(x + r, y, w - 2 * r, 1), border);
    painter.fillRect(QRectF(x + r, y + h - 1, w - 2 * r, 1), border);
    // A translucent fill of many rows is handed to worker threads in Qt, whose wake-ups cost
    // more than a thin line: the side lines go in short runs.
    const double run = std::max(1.0, 48 / ratio);
    for (double top = y + r; top < y + h - r; top += run) {
        // The last run is cut short so that it does not reach into the bottom corners: at ratio 1,
        // a side of 50 points goes as 48 and then 2.
        const double rows = std::min(run, y + h - r - top);
        painter.fillRect(QRectF(x, top, 1, rows), border);
        painter.fillRect(QRectF(x + w - 1, top, 1, rows), border);
    }
    const auto corner = [&](double tx, double ty, double sx, double sy) {
        // The target is in points but the source rectangle is in the image's own pixels, hence the
        // ratio on the source alone.
        painter.drawImage(QRectF(tx, ty, r, r), corners, QRectF(sx * ratio, sy * ratio, r * ratio, r * ratio));
    };
    corner(x, y, 0, 0);
    corner(x + w - r, y, side - r, 0);
    corner(x, y + h - r, 0, side - r);
    corner(x + w - r, y + h - r, side - r, side - r);
    painter.restore();
}

// Panel

Panel::Panel(QWidget* content, double padding, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), padding_(padding) {
    const int p = roundOrZero<int>(padding);
    layout_->setContentsMargins(p, p, p, p);
    layout_->setSpacing(0);
    setContent(content);
}

// The panel owns its content: the previous widget is deleted here, which also takes it out of the
// layout, so callers must not use it afterwards. Passing the current content again does nothing,
// and null leaves the panel empty.
void Panel::setContent(QWidget* content) {
    if (content == content_) return;
    delete content_;
    content_ = content;
    // Only a vertical alignment: the content still takes the full width, pinned to the top.
    if (content_) layout_->addWidget(content_, 0, Qt::AlignTop);
}

// Tests the area against two overlapping rectangles, one clear of the corners at the sides and one
// clear of them above and below. For bounds of 100 × 60 at the origin, radius 9.5 and edge 1, the
// radius rounds up to 10: a 5 × 5 area at (2, 12) fits the second rectangle, while one at (4, 4)
// fits neither. The answer is cautious: an area reaching into a corner square gives false even if
// the curve would contain it.
bool isInsideRoundedFill(const QRect& bounds, const QRect& area, double radius, int edge) {
    const int r = static_cast<int>(std::ceil(std::max(radius, 0.0)));
    const int e = std::max(edge, 1);
    return bounds.adjusted(std::max(r, e), e, -std::max(r, e), -e).contains(area) ||
           bounds.adjusted(e, std::max(r, e), -e, -std::max(r, e)).contains(area);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// IconTile

IconTile::IconTile(std::string_view symbol, const QColor& tint, double size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconTile::setSymbol(std::string_view symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void IconTile::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

QSize IconTile::sizeHint() const { return {pixelsUp(size_), pixelsUp(size_)}; }

void IconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred, so a widget given more room than its size still draws a square tile in the middle.
    const QRectF square((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    QPainterPath tile;
    tile.addRoundedRect(square, cornerRadius(), cornerRadius());
    p.fillPath(tile, withOpacity(tint_, 0.16));
    const double box = symbolSide();
    const QRectF symbolRect(square.center() - QPointF(box / 2, box / 2), QSizeF(box, box));
    Symbols::paint(p, symbol_, symbolRect, tint_);
}

// PanelTitle

PanelTitle::PanelTitle(const QString& title, std::optional<std::string_view> symbol, const QColor& tint,
                       QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (symbol) {
        tile_ = new IconTile(*symbol, tint, 22, this);
        row->addWidget(tile_, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    title_ = label(title, 12, FontWeight::semibold, Hierarchy::primary, this);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes the trailing widget to the right edge; 6 is the
    // preferred gap, not a fixed one. The layout makes this widget the parent of the trailing one,
    // and so its owner.
    row->addSpacerItem(new QSpacerItem(6, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void PanelTitle::setTitle(const QString& title) { title_->setText(title); }

// SectionHeading

SectionHeading::SectionHeading(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    title_ = label(title, 17, FontWeight::bold, Hierarchy::primary, this);
    // Title and trailing widget share their bottom edge, so a lower control lines up with the foot
    // of the large title and not its middle.
    row->addWidget(title_, 0, Qt::AlignBottom);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing) row->addWidget(trailing, 0, Qt::AlignBottom);
}

void SectionHeading::setTitle(const QString& title) { title_->setText(title); }

// BigValue

namespace {

constexpr double kBigValueSpacing = 3;
// Text shrinks no further than this: a 22-point figure stops at 13.2 points and is elided from
// there on.
constexpr double kMinimumScale = 0.6;

QFont bigValueFont(double size) { return withMonospacedDigits(systemFont(size, FontWeight::bold, FontDesign::rounded)); }
QFont bigUnitFont(double size) { return systemFont(size * 0.45, FontWeight::semibold, FontDesign::rounded); }

}  // namespace

// The value is cleaned here just as in setValue, which compares cleaned text with cleaned text. A
// missing unit is kept as an empty string, so the two count as the same.
BigValue::BigValue(const QString& value, const std::optional<QString>& unit, double size, const Ink& color,
                   QWidget* parent)
    : QWidget(parent), value_(PlainText::shown(value)), unit_(unit.value_or(QString())), size_(size), color_(color) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameAfterValue();
}

void BigValue::setValue(const QString& text, const std::optional<QString>& unit) {
    // The value may be outside text (an app's name in a tile): shown as plain text.
    const QString value = PlainText::shown(text);
    const QString u = unit.value_or(QString());
    if (value == value_ && u == unit_) return;
    value_ = value;
    unit_ = u;
    nameAfterValue();
    // The size hint is measured from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void BigValue::setColor(const Ink& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void BigValue::nameAfterValue() { updateAccessibleName(this, unit_.isEmpty() ? value_ : value_ + u' ' + unit_); }

// Only the fonts scale, not the gap before the unit. The width is therefore not quite proportional
// to the scale, which is why scaleForWidth measures again after its first estimate.
double BigValue::naturalWidth(double scale) const {
    double w = QFontMetricsF(bigValueFont(size_ * scale)).horizontalAdvance(value_);
    if (!unit_.isEmpty()) w += kBigValueSpacing + QFontMetricsF(bigUnitFont(size_ * scale)).horizontalAdvance(unit_);
    return w;
}

// Say the text takes 97 points plus the gap of 3, and 80 are available. The estimate is 0.8, where
// the text measures about 77.6 + 3 = 80.6, so one step down to 0.78 makes it fit. With 40
// available the estimate of 0.4 is raised to the minimum of 0.6, and the caller must elide what is
// still too wide.
double BigValue::scaleForWidth(double width) const {
    const double natural = naturalWidth(1.0);
    if (natural <= width || natural <= 0) return 1.0;
    // Text width is close to proportional to the font size; step down until it fits.
    double scale = std::max(kMinimumScale, width / natural);
    while (scale > kMinimumScale && naturalWidth(scale) > width) scale = std::max(kMinimumScale, scale - 0.02);
    return scale;
}

QSize BigValue::sizeHint() const {
    return {pixelsUp(naturalWidth(1.0)), pixelsUp(QFontMetricsF(bigValueFont(size_)).height())};
}

// No minimum width, so a narrow layout can squeeze the figure and leave the fitting to paintEvent.
// The height stays that of the full-size font, so a row does not change height as its text
// shrinks.
QSize BigValue::minimumSizeHint() const { return {0, sizeHint().height()}; }

void BigValue::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double scale = scaleForWidth(width());
    const QFont valueFont = bigValueFont(size_ * scale);
    const QFont unitFont = bigUnitFont(size_ * scale);
    const QFontMetricsF vm(valueFont);
    const QFontMetricsF um(unitFont);
    // Centred by the value's font alone; the smaller unit is drawn on the same baseline.
    const double baseline = (height() - vm.height()) / 2 + vm.ascent();

    QString value = value_;
    QString unit = unit_;
    const double unitWidth = unit.isEmpty() ? 0 : kBigValueSpacing + um.horizontalAdvance(unit);
    // True when even the smallest scale is too wide. The unit is kept and the value gives way: in
    // 50 points with 15 for gap and unit, the value is elided to 35. If gap and unit alone fill
    // the width, the value is dropped and the unit elided instead.
    if (naturalWidth(scale) > width()) {
        if (unitWidth >= width()) {
            value.clear();
            unit = um.elidedText(unit, Qt::ElideRight, width());
        } else {
            value = vm.elidedText(value, Qt::ElideRight, width() - unitWidth);
        }
    }
    p.setFont(valueFont);
    p.setPen(color_.resolve(this));
    p.drawText(QPointF(0, baseline), value);
    if (!unit.isEmpty()) {
        // Measured from the value as elided, so the unit follows what was really drawn; with the
        // value dropped it starts at the left edge.
        const double x = value.isEmpty() ? 0 : vm.horizontalAdvance(value) + kBigValueSpacing;
        p.setFont(unitFont);
        p.setPen(Theme::foreground(this, Hierarchy::secondary));
        p.drawText(QPointF(x, baseline), unit);
    }
}

// Meter

Meter::Meter(double value, const QColor& tint, double height, QWidget* parent)
    : QWidget(parent), value_(value), tint_(tint), height_(height) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double Meter::fraction(double value) { return Percent::held(value); }

// Keeps a small positive value visible: in a width of 100, 0.005 would fill half a point and gets
// 2, while 0.3 gets its 30. The outer limit wins over that minimum, so a bar 1 point wide is
// filled by 1 and not 2.
double Meter::fillWidth(double value, double w) {
    const double minimum = value > 0 ? 2 : 0;
    return std::min(w, std::max(minimum, fraction(value) * w));
}

QString Meter::percentText(double value, Percent::Rule rule) { return percentInWords(fraction(value), rule); }

void Meter::setValue(double value) {
    // Not a number never equals itself; without the second test, a reading that stays unavailable
    // would be announced and repainted at every update.
    if (value == value_ || (std::isnan(value) && std::isnan(value_))) return;
    value_ = value;
    announceValueChange(this);
    update();
}

// The rule changes the spoken text and nothing drawn, so there is no repaint, and it is announced
// only if the wording comes out different.
void Meter::setSpokenRule(Percent::Rule rule) {
    if (rule == spokenRule_) return;
    const QString before = accessibleValueText();
    spokenRule_ = rule;
    if (accessibleValueText() != before) announceValueChange(this);
}

void Meter::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

QSize Meter::sizeHint() const { return {60, pixelsUp(height_)}; }
QSize Meter::minimumSizeHint() const { return {0, pixelsUp(height_)}; }

void Meter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bar gives up height when the widget is lower than asked, and is centred when it is
    // taller.
    const double h = std::min<double>(height_, height());
    const QRectF bar(0, (height() - h) / 2, width(), h);
    p.fillPath(capsule(bar), Theme::track(this));
    const double fill = fillWidth(value_, bar.width());
    if (fill > 0) p.fillPath(capsule(QRectF(bar.topLeft(), QSizeF(fill, h))), tint_);
}

// StatTile

StatTile::StatTile(const QString& title, std::string_view symbol, const QColor& tint, const QString& value,
                   const std::optional<QString>& unit, const QString& caption, std::optional<double> meter,
                   std::function<void()> action, QWidget* parent)
    : QWidget(parent), title_(title), caption_(caption), value_(value), unit_(unit), meterValue_(meter),
      action_(std::move(action)), tint_(tint) {
    installDesignAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(9);

    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    icon_ = new IconTile(symbol, tint, 20, this);
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    titleLabel_ = label(title, 11, FontWeight::medium, Hierarchy::secondary, this);
    header->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    chevron_ = new SymbolView("chevron.right", 9, Hierarchy::tertiary, this);
    header->addWidget(chevron_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    bigValue_ = new BigValue(value, unit, 22, Hierarchy::primary, this);
    column->addWidget(bigValue_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(7);
    // A fixed-width frame holds the meter, which would otherwise expand across the footer. Hiding
    // the frame takes both out of the layout and gives the caption the whole row.
    meterFrame_ = new QWidget(this);
    meterFrame_->setFixedWidth(36);
    auto* meterLayout = new QVBoxLayout(meterFrame_);
    meterLayout->setContentsMargins(0, 0, 0, 0);
    meter_ = new Meter(meter.value_or(0), tint, 3, meterFrame_);
    // The meter speaks a bare percentage, so it borrows the tile's title as its name; setContent
    // has to keep the two in step.
    updateAccessibleName(meter_, title);
    meterLayout->addWidget(meter_, 0, Qt::AlignVCenter);
    footer->addWidget(meterFrame_, 0, Qt::AlignVCenter);
    captionLabel_ = label(caption, 10.5, FontWeight::regular, Hierarchy::secondary, this);
    captionLabel_->setMaximumLines(2);
    footer->addWidget(captionLabel_, 1, Qt::AlignVCenter);
    column->addLayout(footer);
    column->addStretch(1);

    meterFrame_->setVisible(meter.has_value());
    chevron_->setVisible(static_cast<bool>(action_));
    setMinimumHeight(98);
    updateAccessibility();
}

// The delegated constructor knows nothing of the spoken rule, so it is set once the meter exists.
StatTile::StatTile(const TileContent& c, std::function<void()> action, QWidget* parent)
    : StatTile(c.title, c.symbol, c.tint, c.value, c.unit, c.caption, c.meter, std::move(action), parent) {
    meter_->setSpokenRule(c.meterRule);
}

void StatTile::setContent(const TileContent& c) {
    if (c.title != title_) {
        title_ = c.title;
        titleLabel_->setText(c.title);
        updateAccessibleName(meter_, c.title);
        updateAccessibility();
    }
    icon_->setSymbol(c.symbol);
    if (c.tint != tint_) {
        tint_ = c.tint;
        icon_->setTint(c.tint);
        meter_->setTint(c.tint);
    }
    setValue(c.value, c.unit);
    setCaption(c.caption);
    // The rule goes in before the figure, so that a value change in setMeter finds it already in
    // force.
    meter_->setSpokenRule(c.meterRule);
    setMeter(c.meter);
}

void StatTile::setValue(const QString& value, const std::optional<QString>& unit) {
    // Compares the optional itself: a missing unit and an empty one differ here, though BigValue
    // shows them alike.
    if (value == value_ && unit == unit_) return;
    value_ = value;
    unit_ = unit;
    bigValue_->setValue(value, unit);
    updateAccessibility();
}

void StatTile::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    captionLabel_->setText(caption);
    updateAccessibility();
}

// Without a value the frame is hidden and the meter keeps its last figure unseen. Visibility is
// asked relative to the tile, because isVisible() is false for all parts of a tile that is itself
// off screen, and would not tell whether the frame had been hidden on purpose.
void StatTile::setMeter(std::optional<double> meter) {
    meterValue_ = meter;
    if (meter) meter_->setValue(*meter);
    if (meterFrame_->isVisibleTo(this) != meter.has_value()) meterFrame_->setVisible(meter.has_value());
}

void StatTile::setAction(std::function<void()> action) {
    const bool had = hasAction();
    action_ = std::move(action);
    // Swapping one action for another changes nothing to see or hear; gaining or losing one does.
    if (had != hasAction()) {
        chevron_->setVisible(hasAction());
        updateAccessibility();
    }
}

// A title of "Memory", value "8.2", unit "GB" and caption "of 16" is read as "Memory, 8.2 GB, of
// 16".
QString StatTile::accessibleLabel() const {
    // Spoken as drawn: the value may be outside text (an app's name), which BigValue shows cleaned.
    const QString value = PlainText::shown(unit_ ? value_ + u' ' + *unit_ : value_);
    return title_ + QStringLiteral(", ") + value + QStringLiteral(", ") + PlainText::shown(caption_);
}

QString StatTile::accessibleHint() const {
    return QCoreApplication::translate("Vexlor", "Opens %1 details.").arg(title_.toLower());
}

// Has to run after a change of title, value, caption or action, as the name of a tile with an
// action is put together from all of them and stored, not worked out when asked for.
void StatTile::updateAccessibility() {
    // Without an action the parts speak for themselves, and the keyboard passes over it.
    updateAccessibleName(this, hasAction() ? accessibleLabel() : title_);
    updateAccessibleDescription(this, hasAction() ? accessibleHint() : QString());
    setFocusPolicy(hasAction() ? Qt::TabFocus : Qt::NoFocus);
}

// Does what a click does, and returns false when there is nothing to run.
bool StatTile::pressAccessibly() {
    if (!action_) return false;
    action_();
    return true;
}

QSize StatTile::minimumSizeHint() const {
    const QSize s = QWidget::minimumSizeHint();
    // The same 98 as the minimum height set in the constructor; change the two together.
    return {s.width(), std::max(s.height(), 98)};
}

void StatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
    // A tile that is a button rings under keyboard focus, as the Overview's blocks do.
    if (hasAction() && showsFocusRing(this)) {
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn inside and after the surface: the panel fills the whole widget, so a ring outside
        // it would be cut off, and one drawn earlier would be painted over.
        paintFocusRingInside(p, QRectF(rect()), Theme::radius, this);
    }
}

void StatTile::mousePressEvent(QMouseEvent* event) {
    // What the tile does not use goes to QWidget, which ignores it, so the parent still gets
    // clicks on a tile without an action.
    if (!action_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
}

// Runs the action if the press began on this tile and the pointer is still over it; dragging off
// before letting go cancels. The pressed mark is cleared first in either case, so a cancelled
// press cannot count for a later release.
void StatTile::mouseReleaseEvent(QMouseEvent* event) {
    if (!action_ || event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (rect().contains(event->position().toPoint())) action_();
}

// The tile is no QAbstractButton, so the application's key filter does not press it on Return and
// it has to handle that key itself. A key held with a modifier is passed on, which leaves
// shortcuts to others.
void StatTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter arrives as Return (KeyActivation.h).
    const bool activates = key == Qt::Key_Space || key == Qt::Key_Return;
    if (!action_ || !activates || event->modifiers() != Qt::NoModifier) {
        return QWidget::keyPressEvent(event);
    }
    event->accept();
    // Held down, the key runs it once.
    if (!event->isAutoRepeat()) action_();
}

// LegendDot

namespace {

constexpr double kDot = 7;
constexpr double kLegendSpacing = 5;

QFont legendLabelFont() { return systemFont(11); }
QFont legendValueFont() { return withMonospacedDigits(systemFont(11, FontWeight::semibold)); }

}  // namespace

LegendDot::LegendDot(const QColor& color, const QString& label, const std::optional<QString>& value, QWidget* parent)
    : QWidget(parent), color_(color), label_(label), value_(value) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    nameAfterValue();
}

// Goes through setEntry, so the comparison, the spoken name and the new layout are handled in one
// place.
void LegendDot::setValue(const std::optional<QString>& value) { setEntry(color_, label_, value); }

void LegendDot::setEntry(const QColor& color, const QString& label, const std::optional<QString>& value) {
    if (color == color_ && label == label_ && value == value_) return;
    color_ = color;
    label_ = label;
    value_ = value;
    nameAfterValue();
    updateGeometry();
    update();
}

void LegendDot::nameAfterValue() { updateAccessibleName(this, value_ ? label_ + QStringLiteral(", ") + *value_ : label_); }

// Adds up the same parts paintEvent walks through: a label 40 wide and a value 20 wide give 7 + 5
// + 40 + 5 + 20 = 77. The size policy is fixed, so a gap or font changed in one of the two and not
// the other would cut the text or leave a hole.
QSize LegendDot::sizeHint() const {
    const QFontMetricsF lm(legendLabelFont());
    double w = kDot + kLegendSpacing + lm.horizontalAdvance(label_);
    if (value_) w += kLegendSpacing + QFontMetricsF(legendValueFont()).horizontalAdvance(*value_);
    return {pixelsUp(w), pixelsUp(std::max(kDot, lm.height()))};
}

void LegendDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(0, cy - kDot / 2, kDot, kDot));
    const QFontMetricsF lm(legendLabelFont());
    // The label's line is centred on the dot's middle, and the value shares its baseline.
    const double baseline = cy - lm.height() / 2 + lm.ascent();
    double x = kDot + kLegendSpacing;
    p.setFont(legendLabelFont());
    p.setPen(Theme::foreground(this, Hierarchy::secondary));
    p.drawText(QPointF(x, baseline), label_);
    if (value_) {
        x += lm.horizontalAdvance(label_) + kLegendSpacing;
        p.setFont(legendValueFont());
        p.setPen(Theme::foreground(this, Hierarchy::primary));
        p.drawText(QPointF(x, baseline), *value_);
    }
}

// UnavailableNote

UnavailableNote::UnavailableNote(const QString& text, std::string_view symbol, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    symbol_ = new SymbolView(symbol, 11, Hierarchy::secondary, this);
    // Pinned to the top, so the symbol stays beside the first line when the text wraps.
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = label(text, 11, FontWeight::regular, Hierarchy::secondary, this);
    text_->setMaximumLines(0);
    row->addWidget(text_, 1);
}

void UnavailableNote::setText(const QString& text) { text_->setText(text); }

// EmptyState

EmptyState::EmptyState(std::string_view symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(8);
    // This stretch and the equal one at the end hold the group in the vertical middle, while the
    // expanding size policy makes the widget claim the area it is centred in.
    column->addStretch(1);
    column->addWidget(new SymbolView(symbol, 26, Hierarchy::tertiary, this), 0, Qt::AlignHCenter);
    title_ = label(title, 13, FontWeight::semibold, Hierarchy::primary, this);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    message_ = label(message, 11.5, FontWeight::regular, Hierarchy::secondary, this);
    message_->setMaximumLines(0);
    message_->setMaximumTextWidth(380);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace heltor
