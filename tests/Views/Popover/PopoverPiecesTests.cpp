#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTranslator>
#include <QVBoxLayout>

#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Popover/MetricCardView.h"
#include "Heltor/Views/Popover/SparklineView.h"
#include "TextInk.h"
#include "support/AccessibleTree.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

QImage renderOf(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

MetricHistory fractions(std::initializer_list<double> values) {
    MetricHistory h(16);
    double t = 7.0e8;
    for (double v : values) h.append(v, Date::fromReference(t += 2));
    return h;
}

// Marks every text looked up in the app's own context, so a test sees what was translated.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        return QByteArrayView(context) == "Vexlor" ? u'<' + QString::fromUtf8(source) + u'>' : QString();
    }
    bool isEmpty() const override { return false; }
};

// Makes glass translucent or opaque for one test.
struct CompositorOverride {
    explicit CompositorOverride(bool running) { Glass::setCompositorOverride(running); }
    ~CompositorOverride() { Glass::setCompositorOverride(std::nullopt); }
};

}  // namespace

TEST(MetricCard, FontsFollowTheTextScaleAndColoursTheAppearance) {
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QWidget root;
    auto* card = new MetricCardView(MetricType::cpu, "cpu.fill", QStringLiteral("CPU"), QStringLiteral("CPU 37%"),
                                    QColor::fromRgbF(0.33, 0.58, 1.0), MetricHistory(4), nullptr, &root);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("<CPU>")) << "the title is looked up";
    EXPECT_EQ(card->valueLabel()->text(), QStringLiteral("CPU 37%")) << "the value is shown as given";

    PanelStyle style;
    style.textScale = 1.3;
    PanelStyle::set(&root, style);
    EXPECT_NEAR(card->symbolView()->sizeHint().height(), Symbols::boxForFontSize(16.9), 1.0);
    EXPECT_NEAR(card->titleLabel()->font().pointSizeF(), pointSizeForPixels(15.6), 1e-9);
    EXPECT_NEAR(card->valueLabel()->font().pointSizeF(), pointSizeForPixels(15.6), 1e-9);
    EXPECT_EQ(card->titleLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(card->valueLabel()->font().weight(), QFont::Bold);

    // An empty history still gets its 28-point sparkline row.
    root.setLayout(new QVBoxLayout);
    root.layout()->addWidget(card);
    root.resize(300, 120);
    root.show();
    QApplication::processEvents();
    EXPECT_EQ(card->sparkline()->height(), 28);

    // Light appearance draws the symbol and value 0.25 darker; dark leaves them; the title never.
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        root.setPalette(Theme::palette(appearance));
        QApplication::processEvents();
        const double shift = appearance == Appearance::light ? -0.25 : 0.0;
        EXPECT_EQ(card->colorBrightness(), shift);
        const QColor expected = adjustBrightness(QColor::fromRgbF(0.33, 0.58, 1.0), shift);
        QImage image = renderOf(*card->valueLabel());
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y)
            for (int x = 0; x < image.width() && !found; ++x) {
                const QColor c = image.pixelColor(x, y);
                found = c.alpha() == 255 && std::abs(c.red() - expected.red()) <= 2 &&
                        std::abs(c.green() - expected.green()) <= 2 && std::abs(c.blue() - expected.blue()) <= 2;
            }
        EXPECT_TRUE(found) << "value drawn in the shifted colour, appearance " << int(appearance);
        EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText),
                  Theme::palette(appearance).color(QPalette::WindowText));
    }
}

// On a card as wide as the panel's, a value that does not fit beside the title at the text size
// goes under it, whole, at that size; one wider than the card is drawn smaller only down to its
// size at 100 %. It never covers the title or the sparkline, and is read right after the title.
TEST(MetricCard, AHeadlineThatDoesNotFitBesideItsTitleGoesUnderItAndNeverShrinksBelowItsFullSize) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new MetricCardView(MetricType::memory, "memorychip.fill", QStringLiteral("Memory"), {},
                                    QColor::fromRgbF(0.6, 0.4, 1.0), fractions({0.3, 0.5}));
    layout->addWidget(card);
    root.setPalette(Theme::palette(Appearance::light));
    root.show();
    TextLabel* title = card->titleLabel();
    TextLabel* value = card->valueLabel();
    const QFont fullSize = value->font();

    struct Case {
        double scale;
        const char* value;
        bool under;
    };
    // One card through every case, as the text size and the reading change under an open panel.
    for (const Case& c : {Case{1.0, "45%", false}, Case{1.3, "45%", false}, Case{1.0, "2.73 GB / 23.54 GB", false},
                          Case{1.3, "2.73 GB / 23.54 GB", true}, Case{1.3, "1,023.99 GB / 1,023.99 GB", true},
                          Case{1.0, "1,023.99 GB / 1,023.99 GB", true}, Case{0.8, "1,023.99 GB / 1,023.99 GB", false},
                          Case{1.3, "45%", false}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + c.value);
        PanelStyle style;
        style.textScale = c.scale;
        PanelStyle::set(&root, style);
        card->setValue(QString::fromUtf8(c.value));
        // Each layout asks its parent for another pass in turn.
        ASSERT_TRUE(drainMainThread());
        root.resize(260, layout->totalHeightForWidth(260));
        ASSERT_TRUE(drainMainThread());

        const QRect titleAt(title->mapTo(card, QPoint()), title->size());
        const QRect valueAt(value->mapTo(card, QPoint()), value->size());
        const QRect sparklineAt(card->sparkline()->mapTo(card, QPoint()), card->sparkline()->size());
        EXPECT_EQ(valueAt.top() >= titleAt.bottom(), c.under);
        EXPECT_FALSE(valueAt.intersects(titleAt));
        EXPECT_LT(valueAt.bottom(), sparklineAt.top());
        EXPECT_TRUE(card->rect().contains(valueAt));
        EXPECT_TRUE(value->showsWholeText());
        EXPECT_EQ(valueAt.right(), sparklineAt.right()) << "at the trailing edge, on either line";
        // A pixel either way is where the glyphs fall on the pixel grid.
        const int floor = fullWidth(value->text(), c.scale < 1 ? value->font() : fullSize);
        EXPECT_GE(drawnWidth(value) + 1, floor) << "never drawn smaller than at 100 % nor than its text size";

        QStringList read;
        for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(card))) {
            if (node.role == QAccessible::StaticText) read << node.name;
        }
        EXPECT_EQ(read, QStringList({title->text(), value->text()}));
    }
}

TEST(SparklineView, ClipsToItsRoundedPlotAndFollowsTheAppearance) {
    QColor green = QColor::fromRgbF(0.2, 0.8, 0.4);
    // A value of 1.3 lies beyond the top of the fixed 0…1 scale.
    const auto points = SparklineView::plotPoints(fractions({0.2, 1.3, 0.4}).values(), 100, 28);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_LT(points[1].y(), 0);
    EXPECT_DOUBLE_EQ(points[0].x(), 0);
    EXPECT_DOUBLE_EQ(points[2].x(), 100);

    SparklineView spike(fractions({0.2, 0.6, 1.3, 1.3, 0.6, 0.2}), green);
    spike.resize(100, 28);
    spike.setPalette(Theme::palette(Appearance::light));
    const QImage image = renderOf(spike);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the rounded corner is cut away";
    EXPECT_EQ(qAlpha(image.pixel(99, 27)), 0);
    int topRow = 0;
    for (int x = 30; x < 70; ++x) topRow += qAlpha(image.pixel(x, 0)) > 40;
    EXPECT_GT(topRow, 10) << "the line is cut at the top edge";

    // An empty history shows only the tinted background: 0.06 in light, 0.04 in dark.
    for (auto [appearance, opacity] : {std::pair{Appearance::light, 0.06}, std::pair{Appearance::dark, 0.04}}) {
        SparklineView empty(MetricHistory(4), green);
        empty.resize(100, 28);
        empty.setPalette(Theme::palette(appearance));
        const QImage plain = renderOf(empty);
        EXPECT_NEAR(qAlpha(plain.pixel(50, 14)) / 255.0, opacity, 0.01);
        EXPECT_EQ(plain.pixel(50, 14), plain.pixel(20, 5)) << "nothing but the background";
    }
}

TEST(Glass, VariantsMaterialsAndTheCard) {
    EXPECT_EQ(materialFor(GlassVariant::a), GlassMaterial::popover);
    EXPECT_EQ(materialFor(GlassVariant::b), GlassMaterial::hudWindow);
    EXPECT_EQ(materialFor(GlassVariant::c), GlassMaterial::underWindowBackground);
    EXPECT_EQ(int(GlassMaterial::hudWindow), 13);

    // Without a compositor the glass is opaque; with one, over a translucent window, it is not.
    {
        CompositorOverride none(false);
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground);
        LiquidGlassBackgroundView glass(16, GlassVariant::a, &window);
        EXPECT_FALSE(Glass::isTranslucent(&glass));
        EXPECT_EQ(Glass::fill(GlassMaterial::popover, Appearance::dark, false).alpha(), 255);
    }
    {
        CompositorOverride running(true);
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground);
        LiquidGlassBackgroundView glass(16, GlassVariant::a, &window);
        EXPECT_TRUE(Glass::isTranslucent(&glass));
        glass.setVariant(GlassVariant::c);
        EXPECT_EQ(glass.material(), GlassMaterial::underWindowBackground) << "changed in place";
    }

    // Outside a panel the card shows glass a without tint; the tint darkens in dark appearance
    // and lightens in light appearance.
    CompositorOverride none(false);
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        QWidget root;
        root.setPalette(Theme::palette(appearance));
        auto* card = new GlassMorphicCard(new TextLabel(QStringLiteral(" ")), &root);
        card->resize(120, 60);
        EXPECT_EQ(card->layout()->contentsMargins(), QMargins(14, 12, 14, 12));
        const QColor bare = renderOf(*card).pixelColor(60, 30);
        const QColor fill = Glass::fill(GlassMaterial::popover, appearance, false);
        EXPECT_NEAR(bare.red(), fill.red(), 1);
        EXPECT_NEAR(bare.blue(), fill.blue(), 1);
        EXPECT_EQ(bare.alpha(), 255);
        PanelStyle tinted;
        tinted.glassOpacity = 0.5;
        PanelStyle::set(&root, tinted);
        const QColor withTint = renderOf(*card).pixelColor(60, 30);
        if (appearance == Appearance::dark) {
            EXPECT_LT(withTint.lightness(), bare.lightness());
        } else {
            EXPECT_GT(withTint.lightness(), bare.lightness());
        }
        EXPECT_EQ(qAlpha(renderOf(*card).pixel(0, 0)), 0) << "corners are rounded";
    }
}

TEST(GlassMorphicCard, ARepaintInsideTheCardLooksAsTheWholeCardDoesThere) {
    for (const bool translucent : {false, true}) {
        CompositorOverride compositor(translucent);
        for (Appearance appearance : {Appearance::dark, Appearance::light}) {
            QWidget window;
            if (translucent) window.setAttribute(Qt::WA_TranslucentBackground);
            window.setPalette(Theme::palette(appearance));
            PanelStyle tinted;
            tinted.glassOpacity = 0.3;
            PanelStyle::set(&window, tinted);
            auto* card = new GlassMorphicCard(new QWidget, &window);
            card->resize(300, 120);
            const QImage whole = renderOf(*card);
            // A bar moving across the card, and a spot between its top corners.
            for (const QRect area : {QRect(14, 60, 272, 5), QRect(40, 3, 30, 8)}) {
                QImage part(card->size(), QImage::Format_ARGB32_Premultiplied);
                part.fill(Qt::transparent);
                // The region's corner is drawn at the offset given.
                card->render(&part, area.topLeft(), QRegion(area), QWidget::DrawChildren);
                EXPECT_EQ(part.copy(area), whole.copy(area)) << translucent << " " << area.y();
            }
        }
    }
}
