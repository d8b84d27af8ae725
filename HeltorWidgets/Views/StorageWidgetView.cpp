/*
 * Draws how full the disk is and gives the same figures as text. Both entry points first turn the
 * disk metrics into one set of ready figures (ratio, whole percentage, colour and size texts), and
 * the painters only lay those out. The set is built anew at each call and nothing is kept between
 * calls, apart from the ring's picture in the caller's cache.
 */
#include "HeltorWidgets/Views/StorageWidgetView.h"

#include <QLocale>
#include <QPainter>

#include "HeltorWidgets/Components/WidgetComponents.h"
#include "HeltorWidgets/Views/WidgetLayout.h"
#include "Shared/Formatters.h"
#include "Shared/Percent.h"

namespace heltor::StorageWidgetView {

namespace {

QString bytes(uint64_t n) { return QString::fromStdString(Formatters::formatBytes(n)); }

void paintSmall(QPainter& painter, const QRectF& content, const Figures& f, WidgetPaintCache* cache) {
    WidgetHeader{"internaldrive.fill", QStringLiteral("STORAGE")}.paint(
        painter, QRectF(content.left(), content.top(), content.width(), WidgetHeader::height()));

    // The free-space line is measured first, as the ring gets what remains between it and the
    // header.
    const QFont bottomFont = widgetFont(10, WidgetWeight::medium);
    const double bottomHeight = lineHeight(bottomFont);
    const FittedText bottom = fitText(QStringLiteral("%1 free").arg(f.free), bottomFont, content.width());
    drawLine(painter, QRectF(content.left(), content.bottom() - bottomHeight, content.width(), bottomHeight),
             bottom.font, widgetForeground(WidgetHierarchy::secondary), bottom.text, Qt::AlignHCenter);

    // The height gives up 6 under the header and 6 above the bottom line, hence the 12; the top
    // offset holds the first of the two.
    const QRectF zone(content.left(), content.top() + WidgetHeader::height() + 6, content.width(),
                      content.height() - WidgetHeader::height() - bottomHeight - 12);
    const DonutRing ring{f.ratio, f.color};
    const QRectF ringFrame = squareIn(zone);
    paintRing(painter, ringFrame, ring, cache);

    // The width passed is the room inside the stroke, so a long percentage gets smaller digits
    // before it can touch the ring.
    const BigPercent percent = fitPercent(BigPercent{f.percent}, innerWidth(ringFrame, ring.lineWidth));
    const QFont caption = captionFont();
    // Percentage and caption overlap by 2 units and are centred as one block. The caption's own
    // offset below repeats that 2, so both must change together.
    const double height = percent.size().height() - 2 + lineHeight(caption);
    const double top = ringFrame.center().y() - height / 2;
    const QSizeF size = percent.size();
    percent.paint(painter, QRectF(QPointF(ringFrame.center().x() - size.width() / 2, top), size), widgetForeground());
    drawLine(painter, QRectF(ringFrame.left(), top + size.height() - 2, ringFrame.width(), lineHeight(caption)), caption,
             widgetForeground(WidgetHierarchy::tertiary), QLocale().toUpper(QStringLiteral("used")), Qt::AlignHCenter);
}

void paintMedium(QPainter& painter, const QRectF& content, const Figures& f, WidgetPaintCache* cache) {
    // The ring block has a fixed side and is centred vertically at the left edge; the details take
    // the width that remains after a gap of 16.
    const QRectF ringFrame(content.left(), content.center().y() - kRingBlock / 2, kRingBlock, kRingBlock);
    const DonutRing ring{f.ratio, f.color};
    paintRing(painter, ringFrame, ring, cache);
    paintCentredPercent(painter, ringFrame, fitPercent(BigPercent{f.percent, 28, 14}, innerWidth(ringFrame, ring.lineWidth)));
    paintDetails(painter, QRectF(ringFrame.right() + 16, content.top(), content.right() - ringFrame.right() - 16, content.height()),
                 WidgetMediumHeader{"internaldrive.fill", QStringLiteral("Storage")},
                 {{QStringLiteral("Used"), f.used, f.color}, {QStringLiteral("Free"), f.free}, {QStringLiteral("Total"), f.total}});
}

}  // namespace

Figures figuresOf(const DiskMetrics& disk) {
    Figures f;
    f.ratio = disk.usageRatio();
    // The product is cut as it is, not rounded or nudged: 0.57 (57 of 100) gives 56, as the product
    // lies below 57. The ring holds the ratio to full.
    f.percent = Percent::whole(f.ratio, Percent::Rule::rawCut);
    // The colour follows the uncut ratio, not the whole percentage, so it can change between two
    // whole percents. The widget's background accent calls the same function on the same ratio,
    // which keeps ring and background in one colour.
    f.color = usageColor(f.ratio);
    f.used = bytes(disk.usedSpace);
    f.free = bytes(disk.freeSpace);
    f.total = bytes(disk.totalSpace);
    return f;
}

void paint(QPainter& painter, const QRectF& content, const HeltorEntry& entry, WidgetFamily family,
           WidgetPaintCache* cache) {
    const Figures f = figuresOf(entry.metrics.disk);
    // Any family other than medium falls to the small layout.
    if (family == WidgetFamily::medium) paintMedium(painter, content, f, cache);
    else paintSmall(painter, content, f, cache);
}

WidgetFigures figures(const HeltorEntry& entry) {
    const Figures f = figuresOf(entry.metrics.disk);
    // The text must use the same cutting rule as the number in the ring. With another rule, a
    // ratio of 0.57 could be read out as 57 % while the ring shows 56.
    return {{QStringLiteral("Percent used"), QString::fromStdString(Percent::text(f.ratio, Percent::Rule::rawCut))},
            {QStringLiteral("Used"), f.used},
            {QStringLiteral("Free"), f.free},
            {QStringLiteral("Total"), f.total}};
}

}  // namespace heltor::StorageWidgetView
