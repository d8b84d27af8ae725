/*
 * Draws the time since boot with the system's version and model, and gives the same facts as text.
 * The current time is passed in by the caller and is used only for the uptime, so the result
 * depends on the arguments, the locale and the platform's name. Version and model pass through the
 * sanitizer before they are measured or drawn. Nothing here goes through a paint cache.
 */
#include "HeltorWidgets/Views/SystemInfoWidgetView.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

#include "HeltorWidgets/Components/WidgetComponents.h"
#include "HeltorWidgets/Components/WidgetSymbols.h"
#include "HeltorWidgets/Views/WidgetLayout.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"
#include "Shared/TimeFormat.h"
#include "Heltor/Platform/PlatformTexts.h"

namespace heltor::SystemInfoWidgetView {

namespace {

// Outside text (os-release, the firmware's model) as plain text: control characters cannot
// break the line.
QString outside(const std::string& text) { return QString::fromStdString(sanitizeForDisplay(text)); }

// The colour is made at the first call and kept for the rest of the program, so the returned
// reference stays valid.
const QColor& accent() {
    static const QColor blue = widgetColor(NamedColor::blueOnDark);
    return blue;
}

void paintSmall(QPainter& painter, const QRectF& content, const SystemInfoEntry& entry, Date now) {
    WidgetHeader{"clock.fill", QStringLiteral("UPTIME")}.paint(
        painter, QRectF(content.left(), content.top(), content.width(), WidgetHeader::height()));

    const FittedText version = fitText(outside(entry.osVersion), widgetFont(11, WidgetWeight::semibold), content.width());
    const FittedText model = fitText(outside(entry.modelName), widgetFont(10, WidgetWeight::medium), content.width());
    // These heights come from the fonts as asked for, not as fitted, so a long version or model
    // name does not shift the lines or the zone above them.
    const double versionHeight = lineHeight(widgetFont(11, WidgetWeight::semibold));
    const double modelHeight = lineHeight(widgetFont(10, WidgetWeight::medium));
    // Counted up from the bottom edge: the model line, a gap of 2, then the version line.
    const double bottomTop = content.bottom() - versionHeight - 2 - modelHeight;
    drawLine(painter, QRectF(content.left(), bottomTop, content.width(), versionHeight), version.font,
             widgetForeground(WidgetHierarchy::secondary), version.text, Qt::AlignHCenter);
    drawLine(painter, QRectF(content.left(), bottomTop + versionHeight + 2, content.width(), modelHeight), model.font,
             widgetForeground(WidgetHierarchy::tertiary), model.text, Qt::AlignHCenter);

    const double zoneTop = content.top() + WidgetHeader::height() + 6;
    // What is left between header and bottom lines, with a gap of 6 on either side.
    const QRectF zone(content.left(), zoneTop, content.width(), bottomTop - 6 - zoneTop);
    const FittedText uptime = fitText(uptimeText(entry, now), widgetFont(22, WidgetWeight::bold, true), zone.width(), 0.6);
    const QFont caption = captionFont();
    // Here the fitted font is measured, unlike for the bottom lines, so the uptime and its caption
    // stay centred in the zone when the uptime has to shrink.
    const double uptimeHeight = lineHeight(uptime.font);
    const double top = zone.center().y() - (uptimeHeight + 2 + lineHeight(caption)) / 2;
    drawLine(painter, QRectF(zone.left(), top, zone.width(), uptimeHeight), uptime.font, widgetForeground(), uptime.text,
             Qt::AlignHCenter);
    drawLine(painter, QRectF(zone.left(), top + uptimeHeight + 2, zone.width(), lineHeight(caption)), caption,
             widgetForeground(WidgetHierarchy::tertiary), QLocale().toUpper(QStringLiteral("since last boot")),
             Qt::AlignHCenter);
}

void paintMedium(QPainter& painter, const QRectF& content, const SystemInfoEntry& entry, Date now) {
    const double symbol = WidgetSymbols::boxForFontSize(30);
    // The uptime is fitted to the width of the ring block, so this column is as wide as the ring
    // in the other widgets and the details start at the same place.
    const FittedText uptime = fitText(uptimeText(entry, now), widgetFont(15, WidgetWeight::bold, true), kRingBlock, 0.6);
    const QFont caption = captionFont();
    const double uptimeHeight = lineHeight(uptime.font);
    // Symbol, uptime and caption with a gap of 8 between them. The offsets in the drawing calls
    // below repeat these terms, so a changed gap must be changed there as well.
    const double height = symbol + 8 + uptimeHeight + 8 + lineHeight(caption);
    const QRectF block(content.left(), content.center().y() - height / 2, kRingBlock, height);
    WidgetSymbols::paint(painter, "clock.badge.checkmark",
                         QRectF(block.center().x() - symbol / 2, block.top(), symbol, symbol), accent());
    drawLine(painter, QRectF(block.left(), block.top() + symbol + 8, block.width(), uptimeHeight), uptime.font,
             widgetForeground(), uptime.text, Qt::AlignHCenter);
    drawLine(painter, QRectF(block.left(), block.top() + symbol + 8 + uptimeHeight + 8, block.width(), lineHeight(caption)),
             caption, widgetForeground(WidgetHierarchy::tertiary), QLocale().toUpper(QStringLiteral("uptime")),
             Qt::AlignHCenter);

    // The first row uses the platform's system name as its label and the version as its value.
    paintDetails(painter, QRectF(block.right() + 16, content.top(), content.right() - block.right() - 16, content.height()),
                 WidgetMediumHeader{"desktopcomputer", QStringLiteral("System")},
                 {{QString::fromStdString(platformSystemName()), outside(entry.osVersion), accent()},
                  {QStringLiteral("Model"), outside(entry.modelName)},
                  {QStringLiteral("Booted"), bootedText(entry)}});
}

}  // namespace

QString uptimeText(const SystemInfoEntry& entry, Date now) {
    return QString::fromStdString(Display::uptime(entry.bootDate, now));
}

QString bootedText(const SystemInfoEntry& entry) {
    const double ms = entry.bootDate.unixSeconds() * 1000;
    // A boot date that is not finite has no calendar form and no defined conversion to an integer,
    // so it ends here as a dash.
    if (!std::isfinite(ms)) return QString::fromUtf8("\u2014");
    // Fractions of a millisecond are cut off: 1700000000.9876 s becomes 1700000000987 ms. The
    // result is in local time.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(truncateOrZero<qint64>(ms));
    const QLocale locale;
    // Hour and minute as the locale writes them: its short time format without seconds or zone.
    QString time = withoutTimeZone(locale.timeFormat(QLocale::ShortFormat));
    // Removes the seconds together with the separator before them, and milliseconds if they
    // follow: "h:mm:ss AP" becomes "h:mm AP", while "HH:mm" has nothing to remove and stays as it
    // is.
    time.remove(QRegularExpression(QStringLiteral("[:.]ss(\\.z+)?")));
    // The month's name and the time's pattern follow the locale, but the order of month, day and
    // time is fixed.
    return locale.toString(local, QStringLiteral("MMM d")) + QStringLiteral(", ") + locale.toString(local.time(), time);
}

void paint(QPainter& painter, const QRectF& content, const SystemInfoEntry& entry, WidgetFamily family, Date now) {
    if (family == WidgetFamily::medium) paintMedium(painter, content, entry, now);
    else paintSmall(painter, content, entry, now);
}

WidgetFigures figures(const SystemInfoEntry& entry, Date now) {
    // Built from the same helpers as the painted text, so both say the same for the same `now`.
    return {{QStringLiteral("Uptime"), uptimeText(entry, now)},
            {QString::fromStdString(platformSystemName()), outside(entry.osVersion)},
            {QStringLiteral("Model"), outside(entry.modelName)},
            {QStringLiteral("Booted"), bootedText(entry)}};
}

}  // namespace heltor::SystemInfoWidgetView
