#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cstdlib>

#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"

using namespace heltor;

namespace {

// The surface as a rounded path, filled and stroked with antialiasing, on the window's background
// as it is shown: how it must look.
QImage drawn(const QSize& size, double ratio, const QRectF& rect, const QWidget* widget, bool pieced) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Theme::window(widget));
    QPainter p(&image);
    if (pieced) {
        paintPanelSurface(p, rect, widget);
        return image;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(rect, Theme::radius, Theme::radius);
    p.fillPath(surface, Theme::panel(widget));
    QPainterPath outline;
    outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), Theme::radius - 0.5, Theme::radius - 0.5);
    p.setPen(QPen(Theme::border(widget), 1));
    p.drawPath(outline);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (const int shift : {0, 8, 16, 24}) {
                worst = std::max(worst, std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) - static_cast<int>((pb[x] >> shift) & 0xFF)));
            }
        }
    }
    return worst;
}

}  // namespace

TEST(PanelSurface, PiecedTogetherItLooksAsTheDrawnShapeInBothAppearancesAndAtTwoPixelRatios) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget owner;
        owner.setPalette(Theme::palette(appearance));
        for (const double ratio : {1.0, 2.0}) {
            // Whole points at an offset, a tall one (drawn in runs), and the smallest that is pieced.
            for (const QRectF rect : {QRectF(3, 5, 340, 170), QRectF(0, 0, 120, 400), QRectF(10, 10, 26, 26)}) {
                const QSize size(360, 420);
                const QImage pieced = drawn(size, ratio, rect, &owner, true);
                EXPECT_EQ(pieced.pixel((rect.center() * ratio).toPoint()), Theme::panel(&owner).rgba());
                // The outline is drawn in the opaque colour it gives on the fill, which at the
                // antialiased rim differs from the translucent stroke by a few levels.
                EXPECT_LE(largestDifference(pieced, drawn(size, ratio, rect, &owner, false)), 6)
                    << "ratio " << ratio << " rect " << rect.width() << "x" << rect.height();
            }
        }
    }
}

TEST(PanelSurface, ARepaintClearOfTheCornersAndEdgesIsPlainFill) {
    const QRect card(0, 0, 200, 100);
    const struct {
        QRect area;
        double radius;
        int edge;
        bool plain;
    } cases[] = {
        {{14, 40, 172, 5}, 16, 0, true},   // a bar across the card, between the corners' rows
        {{20, 2, 100, 5}, 16, 0, true},    // near the top, between the corners' columns
        {{0, 40, 10, 5}, 16, 0, false},    // on the left edge's pixels
        {{5, 5, 10, 10}, 16, 0, false},    // in a corner
        {{14, 10, 172, 5}, 16, 0, false},  // across, but in the corners' rows
        {{20, 0, 10, 3}, 16, 1, false},    // on the outline
        {{1, 1, 198, 98}, 0, 1, true},     // square corners: all but the outline
        {{0, 0, 200, 100}, 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInsideRoundedFill(card, c.area, c.radius, c.edge), c.plain)
            << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height() << " r" << c.radius;
    }
}
