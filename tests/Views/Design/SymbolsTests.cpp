/*
 * Checks how named symbols are drawn, by measuring the pixels of the images they produce. The
 * helpers reduce an image to numbers through alpha alone: the share of nearly solid ink, runs of
 * ink along one line, and columns holding ink. The tests apply these to Symbols::image at small
 * sizes and compare it with the plain SVG rendering, with the placeholder for unknown names, and
 * with what Symbols::paint and IconTile put on a canvas at 1× and 2×. Sizes in points are
 * multiplied by the scale before they are compared with pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <numeric>
#include <vector>

#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Symbols.h"
#include "support/LogCapture.h"

using namespace heltor;

namespace {

// Of a drawing's inked pixels, the share that is nearly solid: high when edges sit on pixel edges.
double solidShare(const QImage& image) {
    int inked = 0, solid = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            // Alpha above 25 is about a tenth of full, above 229 about nine tenths. A solid pixel
            // passes both tests, so the share stays between 0 and 1.
            inked += a > 25;
            solid += a > 229;
        }
    }
    // A blank image gives 0 rather than a division by zero, so a test for a share above 0 also
    // catches a drawing that left no ink.
    return inked ? double(solid) / inked : 0;
}

// The file drawn as written, scaled to the size without fitting.
QImage asWritten(std::string_view name, int pixels) {
    (void)Symbols::image(name, 1, Qt::black);  // registers the resources
    QSvgRenderer svg(QStringLiteral(":/symbols/%1.svg").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, pixels, pixels));
    return image;
}

// Separate runs of ink (alpha above half) along a row or a column.
int inkRuns(const QImage& image, int index, bool row) {
    int runs = 0;
    bool in = false;
    const int n = row ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        const bool inked = qAlpha(row ? image.pixel(i, index) : image.pixel(index, i)) > 128;
        // Counts only the pixel where ink begins: alphas 0, 255, 255, 0, 200 give 2. Strokes that
        // blur into each other above half alpha count as one.
        runs += inked && !in;
        in = inked;
    }
    return runs;
}

// The caller's threshold decides what counts as ink: 25 takes in faint edges, 150 leaves out a
// pale background.
int inkedColumns(const QImage& image, int alphaAbove) {
    int columns = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > alphaAbove) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

}  // namespace

TEST(Symbols, EveryDrawingLoadsAndIsNotThePlaceholder) {
    const QImage placeholder = Symbols::image("no.such.symbol.for.this.test", 24, Qt::black);
    for (auto name : Symbols::names()) {
        const QImage drawn = Symbols::image(name, 24, Qt::black);
        EXPECT_NE(drawn, placeholder) << name;
        EXPECT_GT(solidShare(drawn), 0) << name;
    }
}

TEST(Symbols, AnUnknownNameDrawsAPlaceholderAndIsLoggedOnce) {
    // Keep the unknown names below out of other tests: a name already reported could leave no line
    // here.
    heltor::testing::LogCapture capture;
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    EXPECT_FALSE(Symbols::paint(p, "wand.and.stars.unknown", QRectF(0, 0, 20, 20), Qt::black));
    EXPECT_FALSE(Symbols::paint(p, "wand.and.stars.unknown", QRectF(0, 0, 20, 20), Qt::red));
    EXPECT_FALSE(Symbols::paint(p, "another.unknown", QRectF(0, 0, 20, 20), Qt::black));
    EXPECT_TRUE(Symbols::paint(p, "cpu", QRectF(0, 0, 20, 20), Qt::black));
    p.end();
    // Drawn before the log is read, so this further use of an unknown name must add no line
    // either.
    const QImage placeholder = Symbols::image("another.unknown", 20, Qt::black);
    EXPECT_GT(inkedColumns(placeholder, 25), 8);
    const auto lines = capture.messages("app");
    // Stops the test here on a wrong count, since the next lines index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("wand.and.stars.unknown"), std::string::npos);
    EXPECT_NE(lines[1].find("another.unknown"), std::string::npos);
}

TEST(Symbols, StraightStrokesLandOnWholePixelsAtOneAndTwoTimes) {
    // Icon tiles of 20 and 22 points at 1× and 2×, and symbols beside 12- to 14-point text.
    std::vector<double> fitted, written;
    for (auto name : {"square.grid.2x2", "server.rack", "calendar", "chart.bar", "list.bullet", "internaldrive", "cpu",
                      "memorychip", "terminal", "display", "macwindow", "battery.75percent"}) {
        // Tile symbols take 0.72 of the side: 20 points give 14.4 and 28.8, rounded to 14 and 29
        // pixels; 22 points give 15.84 and 31.68, rounded to 16 and 32.
        for (int pixels : {14, 15, 16, 29, 32}) {
            fitted.push_back(solidShare(Symbols::image(name, pixels, Qt::black)));
            written.push_back(solidShare(asWritten(name, pixels)));
        }
    }
    const auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    EXPECT_GT(mean(fitted), 0.6);
    EXPECT_GT(mean(fitted), mean(written) + 0.2);

    // The chip keeps its three pins apart on every side on the smallest tile.
    for (int pixels : {14, 16, 29, 32}) {
        const QImage cpu = Symbols::image("cpu", pixels, Qt::black);
        // Integer division gives rows 1, 2, 3 and 4 for 14, 16, 29 and 32 pixels.
        const int pinRow = pixels * 3 / 24;  // the pins stand out 2.4 to 5 units
        EXPECT_EQ(inkRuns(cpu, pinRow, true), 3) << pixels;
        EXPECT_EQ(inkRuns(cpu, pixels - 1 - pinRow, true), 3) << pixels;
        EXPECT_EQ(inkRuns(cpu, pinRow, false), 3) << pixels;
    }
}

TEST(Symbols, PaintCopiesTheDrawingOntoWholeDevicePixels) {
    for (double scale : {1.0, 2.0}) {
        QImage canvas(QSize(40, 40) * scale, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(scale);
        canvas.fill(Qt::transparent);
        const QRectF rect(3.3, 2.7, 15.84, 15.84);  // a 22-point tile's symbol, off the grid
        {
            // The inner scope ends the painter before the canvas pixels are read.
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            ASSERT_TRUE(Symbols::paint(p, "cpu", rect, Qt::blue));
        }
        const int pixels = static_cast<int>(std::lround(15.84 * scale));
        const QImage expected = Symbols::image("cpu", pixels, Qt::blue);
        // At 1× the centre (11.22, 10.62) less 8 rounds to corner (3, 3); at 2×, (22.44, 21.24)
        // less 16 rounds to (6, 5).
        const QPoint corner(static_cast<int>(std::round(rect.center().x() * scale - pixels / 2.0)),
                            static_cast<int>(std::round(rect.center().y() * scale - pixels / 2.0)));
        int differing = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QPoint inImage = QPoint(x, y) - corner;
                // Outside the symbol the canvas must still be fully transparent, so stray ink
                // counts as a difference too.
                const QRgb want = expected.rect().contains(inImage) ? expected.pixel(inImage) : 0;
                differing += canvas.pixel(x, y) != want;
            }
        }
        EXPECT_EQ(differing, 0) << scale;
    }
}

TEST(Symbols, IconTilesSizeTheirSymbolFromTheTile) {
    for (double scale : {1.0, 2.0}) {
        IconTile tile("cpu", Qt::blue, 22);
        tile.resize(22, 22);
        QImage image(QSize(22, 22) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        // The glyph must ink at least 12 of 22 columns at 1× and 24 of 44 at 2×.
        tile.render(&image);
        // The glyph, not the tile's pale fill, spans well over half the tile.
        EXPECT_GE(inkedColumns(image, 150), 12 * scale) << scale;
    }
    EXPECT_NEAR(IconTile("cpu", Qt::blue, 20).symbolSide(), 14.4, 1e-9);
}
