/*
 * Turns system metrics into short readings, then renders them as tooltip text and as a tray
 * picture. segment() maps one item to a StatusSegment or to nothing, statusLine() collects the
 * results in the given order, and the text and icon functions work from that list alone. The tray
 * picture and its key look only at the first segment. Painting and trayIconKey() must keep
 * agreeing on which fields matter and how the level is rounded, or an icon would go stale.
 */
#include "Heltor/App/Shell/StatusLine.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/VexlorMarkPicture.h"
#include "Heltor/Views/Presenters/StatusFooterPresenter.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kToolTipHint = "Vexlor Quick Panel · Option-click to toggle the full dashboard";
// Shared by the bar's painting and trayIconKey(), so that both round a level to the same step.
constexpr int kLevelSteps = 16;

// NaN or infinity gives no level, and the tray picture is then painted without a bar.
std::optional<double> fraction(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return Percent::held(v);
}

// At most four characters, else none.
std::optional<std::string> fitting(std::string text) {
    // Counts code points, not bytes: the degree sign takes two bytes in UTF-8, yet "100°" counts
    // as four and fits.
    if (QString::fromStdString(text).toUcs4().size() > 4) return std::nullopt;
    return text;
}

// None leaves the item out of the line altogether. A segment without a short value stays in it,
// and the tray picture falls back to the symbol.
std::optional<StatusSegment> segment(MenuBarItem item, const SystemMetrics& m) {
    const auto make = [item](std::string symbol, std::optional<std::string> value, std::optional<double> level,
                             std::optional<std::string> shortValue) {
        return StatusSegment{item, std::move(symbol), std::move(value), level, std::move(shortValue)};
    };
    switch (item) {
        case MenuBarItem::cpuUsage: {
            const double usage = m.cpu.totalUsage;
            if (!std::isfinite(usage)) return std::nullopt;
            return make("cpu.fill", Percent::text(usage), fraction(usage), Percent::digits(usage));
        }
        case MenuBarItem::cpuTemp: {
            const auto t = m.thermal.cpuTemperature;
            if (!t || !std::isfinite(*t)) return std::nullopt;
            const std::string degrees = fmt::format("{}°", truncateOrZero<int64_t>(*t));
            return make("thermometer.medium", degrees, std::nullopt, fitting(degrees));
        }
        case MenuBarItem::fanRPM: {
            const auto rpm = m.thermal.fanRPM;
            if (!rpm) return std::nullopt;
            // A fan below one turn a minute reads "Off" instead of a number.
            if (*rpm < 1) return make("fan.fill", "Off", std::nullopt, "Off");
            // Up to 9999 the digits fit as they are; 10000 goes through compactNumber() and
            // becomes "10k".
            return make("fan.fill", fmt::format("{}", *rpm), std::nullopt,
                        *rpm <= 9999 ? fmt::format("{}", *rpm) : compactNumber(*rpm));
        }
        case MenuBarItem::gpu: {
            const auto u = m.gpu.utilization;
            if (!u || !std::isfinite(*u)) return std::nullopt;
            return make("display", Percent::text(*u), fraction(*u), Percent::digits(*u));
        }
        case MenuBarItem::power: {
            const auto w = m.thermal.systemPower;
            if (!w || !std::isfinite(*w)) return std::nullopt;
            // "12W"; from 1000 W the unit gives way to the number ("1.2k").
            const std::string number = compactNumber(*w);
            // Up to three characters leave room for the unit: 250 gives "250W" and 12000 gives
            // "12kW". compactNumber() would turn a negative reading into "0", so such a reading
            // gets no short value and keeps only its long text.
            return make("bolt.fill", fmt::format("{:.0f}W", *w), std::nullopt,
                        *w < 0 ? std::nullopt : std::optional(number.size() <= 3 ? number + "W" : number));
        }
        // Memory has no early exit: a ratio that is not finite costs the segment only its bar. The
        // short value counts in 1024s, so 8589934592 bytes are divided three times and read
        // "8.0G".
        case MenuBarItem::memory:
            return make("memorychip.fill", Formatters::formatBytes(m.memory.used), fraction(m.memory.usageRatio()),
                        compactNumber(static_cast<double>(m.memory.used), 1024));
        // An idle network still yields a segment, with "0" as its short value.
        case MenuBarItem::networkDown:
            return make("arrow.down", Formatters::formatBytesPerSec(m.network.downloadSpeed), std::nullopt,
                        compactNumber(static_cast<double>(m.network.downloadSpeed)));
        case MenuBarItem::networkUp:
            return make("arrow.up", Formatters::formatBytesPerSec(m.network.uploadSpeed), std::nullopt,
                        compactNumber(static_cast<double>(m.network.uploadSpeed)));
        case MenuBarItem::battery: {
            if (!m.battery) return std::nullopt;
            const auto& b = *m.battery;
            // The percentage is a whole number, so 85 becomes the level 0.85. The short value
            // drops the percent sign to save width.
            return make(b.isCharging ? "battery.100percent.bolt" : "battery.75percent",
                        fmt::format("{}%", b.percentage), fraction(static_cast<double>(b.percentage) / 100.0),
                        fitting(std::to_string(b.percentage)));
        }
        case MenuBarItem::batteryTime: {
            if (!m.battery) return std::nullopt;
            const auto& b = *m.battery;
            if (b.timeRemaining && *b.timeRemaining > 0) {
                // "45m", "2:15" (hours and minutes), "12h".
                const int64_t minutes = truncateOrZero<int64_t>(*b.timeRemaining) / 60;
                // The estimate is in seconds: 8100 is 135 minutes and reads "2:15". From 600
                // minutes the form changes to "10h", because "10:00" would be five characters.
                const std::string shortTime = minutes < 60    ? fmt::format("{}m", minutes)
                                              : minutes < 600 ? fmt::format("{}:{:02}", minutes / 60, minutes % 60)
                                                              : fmt::format("{}h", minutes / 60);
                return make("clock", Formatters::formatDuration(*b.timeRemaining), std::nullopt, fitting(shortTime));
            }
            // Plugged in without a positive estimate there is no end to count down to.
            if (b.isPluggedIn) return make("clock", "∞", std::nullopt, "∞");
            return make("clock", std::nullopt, std::nullopt, std::nullopt);
        }
        case MenuBarItem::disk: {
            const double ratio = m.disk.usageRatio();
            if (!std::isfinite(ratio)) return std::nullopt;
            return make("internaldrive.fill", Percent::text(ratio), fraction(ratio), Percent::digits(ratio));
        }
        case MenuBarItem::ip:
            if (!m.network.localIP) return std::nullopt;
            return make("network", sanitizeForDisplay(*m.network.localIP), std::nullopt, std::nullopt);
    }
    // An item that matches no case is left out of the line.
    return std::nullopt;
}

}  // namespace

// isEnabled must hold a callable, since calling an empty std::function throws. An item listed
// twice in the order appears twice.
std::vector<StatusSegment> statusLine(const SystemMetrics& metrics, const std::vector<MenuBarItem>& order,
                                      const std::function<bool(MenuBarItem)>& isEnabled) {
    std::vector<StatusSegment> line;
    for (const MenuBarItem item : order) {
        if (!isEnabled(item)) continue;
        if (auto s = segment(item, metrics)) line.push_back(std::move(*s));
    }
    return line;
}

std::vector<StatusSegment> statusLine(const AppState& state) {
    // The lambda's reference to the state is used only during this call; the returned segments do
    // not refer to it.
    return statusLine(state.readings().metrics(), state.settings().menuBarOrder(),
                      [&state](MenuBarItem item) { return state.settings().isMenuBarItemEnabled(item); });
}

std::string statusLineText(const std::vector<StatusSegment>& line) {
    std::string text;
    for (const auto& s : line) {
        text += s.item.label();
        text += ' ';
        // Two spaces part a value from the next label. A segment without a value adds only the
        // single space after its label, and the loop below trims whatever is left at the end.
        if (s.value) text += *s.value + "  ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string trayToolTip(const std::vector<StatusSegment>& line, bool keepsHistory,
                        const std::optional<LockObstacle>& historyObstacle) {
    std::string text = statusLineText(line);
    // The line break goes between lines only, so an empty status line does not open the tooltip
    // with a blank one.
    const auto addLine = [&text](const std::string& next) { text += text.empty() ? next : "\n" + next; };
    // The obstacle counts only while no history is kept, and it is tested first because it says
    // more than the general text.
    if (!keepsHistory && historyObstacle) {
        addLine(historyNotKeptText(*historyObstacle, true).toStdString());
    } else if (!keepsHistory) {
        addLine(kHistoryElsewhereText);
    }
    // The same words at every reading: put into the platform's words once.
    static const std::string hint = platformText(kToolTipHint);
    addLine(hint);
    return text;
}

// Divides by the base until at most three whole digits remain, then adds the suffix for the number
// of divisions.
std::string compactNumber(double value, double base) {
    if (!std::isfinite(value) || value < 0) return "0";
    // The limit is 999.5 because that already rounds to 1000: 999.4 gives "999", while 999.5 moves
    // on to the next unit and gives "1.0k".
    if (value < 999.5) return std::to_string(roundOrZero<int64_t>(value));
    const bool binary = base == 1024;
    static constexpr std::array<const char*, 6> kDecimalUnits{"", "k", "M", "G", "T", "P"};
    static constexpr std::array<const char*, 6> kBinaryUnits{"", "K", "M", "G", "T", "P"};
    size_t unit = 0;
    // The second test keeps the index inside the unit tables.
    while (value >= 999.5 && unit + 1 < kDecimalUnits.size()) {
        value /= base;
        ++unit;
    }
    const char* suffix = binary ? kBinaryUnits[unit] : kDecimalUnits[unit];
    // From 9.95 on, rounding to tenths would give "10.0", one character too many with its suffix;
    // 9.94 still gives "9.9" and 9.96 gives "10".
    if (value < 9.95) {
        // Works on a whole number of tenths: 4100 becomes 4.1, then 41, which is split into "4"
        // and "1" around the locale's decimal point. The value is at least 999.5 / 1024 here for
        // both bases in use, so there are always two digits to split.
        const std::string tenths = std::to_string(roundOrZero<int64_t>(value * 10));
        const std::string point = QLocale().decimalPoint().toStdString();
        return tenths.substr(0, tenths.size() - 1) + point + tenths.back() + suffix;
    }
    return std::to_string(roundOrZero<int64_t>(value)) + suffix;
}

namespace {

// The logo's blue, dark enough for white text (5.4:1) and apart from dark (2.3:1) and light
// (4.7:1) panels.
const QColor kTrayTile(37, 99, 219);
const QColor kTrayInk(Qt::white);

constexpr int kReferencePixels = 40;

// The size is in pixels, not points, so the text follows the picture's size and not the screen's
// resolution.
QFont trayFont(int pixels) {
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    font.setStretch(QFont::Condensed);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setPixelSize(pixels);
    return font;
}

// The text's ink at the reference size, which every size of one icon scales from.
QRectF referenceInk(const QString& text) { return QFontMetricsF(trayFont(kReferencePixels)).tightBoundingRect(text); }

// The text as large as fits the box, centred on its ink. Each size shapes the text twice: once
// to measure, once to draw.
void drawFittedText(QPainter& p, const QString& text, const QRectF& reference, const QRectF& box) {
    // Text without ink has nothing to draw, and its zero width or height would be a divisor below.
    if (reference.isEmpty()) return;
    // The tighter side decides: ink of 80×30 in a box of 40×30 gives a factor of 0.5, hence 20
    // pixels.
    int pixels = std::max(4, static_cast<int>(kReferencePixels * std::min(box.width() / reference.width(),
                                                                          box.height() / reference.height())));
    QFont font = trayFont(pixels);
    QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    // Hinted glyphs do not scale in exact proportion, so the estimate is measured again and
    // reduced pixel by pixel. At 4 pixels it stops, even if the text is still too large.
    while (pixels > 4 && (ink.width() > box.width() || ink.height() > box.height())) {
        font.setPixelSize(--pixels);
        ink = QFontMetricsF(font).tightBoundingRect(text);
    }
    // The baseline on a whole pixel keeps the glyphs' horizontal strokes sharp.
    const double x = std::round(box.center().x() - ink.center().x());
    const double y = std::round(box.center().y() - ink.center().y());
    p.setFont(font);
    p.setPen(kTrayInk);
    p.drawText(QPointF(x, y), text);
}

// The blue rounded tile of one size, drawn once per size: each picture starts as a copy of it.
QImage trayTile(int side) {
    static std::mutex mutex;
    static std::map<int, QImage> tiles;
    // Held through the painting as well, so that two threads cannot paint the same size or change
    // the map at once.
    std::lock_guard lock(mutex);
    auto it = tiles.find(side);
    if (it == tiles.end()) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, side, side), 0.2 * side, 0.2 * side);
        p.fillPath(tile, kTrayTile);
        // The painter must let go of the image before it is moved into the map.
        p.end();
        it = tiles.emplace(side, std::move(image)).first;
    }
    // QImage shares its pixels until written to: painting on the returned copy detaches it and
    // leaves the stored tile unchanged.
    return it->second;
}

// A reference given by the caller spares measuring the text again; without one the text is
// measured here.
QImage paintTrayIconWith(const StatusSegment* first, int side, const std::optional<QRectF>& reference) {
    // Below 8 pixels the margins and the bar would leave no room for content, so the picture may
    // come out larger than asked.
    side = std::max(side, 8);
    if (!first) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        VexlorMarkPicture::paint(p, side);
        return image;
    }
    QImage image = trayTile(side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Text may come closer to the tile's edge than a symbol: four characters need the width.
    const int margin = std::max(1, side / 11);
    // At 44 pixels the margin is 4 and the text margin 2.
    const int textMargin = std::max(1, side / 22);
    int contentBottom = side - margin;
    if (first->level) {
        // A bar across the bottom on whole pixels, inset from the rounded corners.
        const int barHeight = std::max(2, side / 10);
        const int inset = std::max(2, side / 7);
        // At 44 pixels the bar is 4 high, starts at y 36 and is 32 wide; content then ends at 34.
        const int barY = side - margin - barHeight;
        const int barWidth = side - 2 * inset;
        p.setRenderHint(QPainter::Antialiasing, false);
        // The whole width is drawn first in fainter ink, so a level of 0 still shows where the bar
        // is.
        p.fillRect(QRect(inset, barY, barWidth, barHeight), withOpacity(kTrayInk, 0.35));
        // Counted in the same steps as the icon's key, so equal keys draw equal bars at every size.
        const double level = std::round(std::clamp(*first->level, 0.0, 1.0) * kLevelSteps) / kLevelSteps;
        const int filled = roundOrZero<int>(level * barWidth);
        p.fillRect(QRect(inset, barY, filled, barHeight), kTrayInk);
        p.setRenderHint(QPainter::Antialiasing, true);
        contentBottom = barY - std::max(1, side / 22);
    }
    if (first->shortValue) {
        const QString text = QString::fromStdString(*first->shortValue);
        // Only the sides use the narrower text margin; top and bottom keep the symbol's limits.
        drawFittedText(p, text, reference ? *reference : referenceInk(text),
                       QRectF(textMargin, margin, side - 2 * textMargin, contentBottom - margin));
    } else {
        Symbols::paint(p, first->symbol, QRectF(margin, margin, side - 2 * margin, contentBottom - margin), kTrayInk);
    }
    return image;
}

}  // namespace

QImage paintTrayIcon(const StatusSegment* first, int side) { return paintTrayIconWith(first, side, std::nullopt); }

QIcon trayIcon(const std::vector<StatusSegment>& line) {
    QIcon icon;
    // Points into the caller's list, which outlives every use here.
    const StatusSegment* first = line.empty() ? nullptr : &line.front();
    // The text's ink is measured once for every size.
    std::optional<QRectF> reference;
    if (first && first->shortValue) reference = referenceInk(QString::fromStdString(*first->shortValue));
    for (const int side : {16, 22, 24, 32, 44, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(paintTrayIconWith(first, side, reference)));
    }
    return icon;
}

// "mark" cannot match another key, since the others contain separators. The symbol counts even
// when the short value is drawn in its place, so a new key may bring the same picture, but equal
// keys never hide a different one.
std::string trayIconKey(const std::vector<StatusSegment>& line) {
    if (line.empty()) return "mark";
    const StatusSegment& first = line.front();
    // A level of 0.52 gives 8.32 and so step 8, and 0.55 gives step 9. The -1 tells a picture
    // without a bar from one with an empty bar.
    const int step = first.level ? roundOrZero<int>(std::clamp(*first.level, 0.0, 1.0) * kLevelSteps) : -1;
    return fmt::format("{}|{}|{}", first.symbol, first.shortValue.value_or(""), step);
}

}  // namespace heltor
