#include "Heltor/App/Shell/StatusLine.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Heltor/App/State/AppState.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kToolTipHint = "Vexlor Quick Panel · Option-click to toggle the full dashboard";
constexpr int kLevelSteps = 16;

std::optional<double> fraction(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return std::clamp(v, 0.0, 1.0);
}

std::optional<StatusSegment> segment(MenuBarItem item, const SystemMetrics& m) {
    const auto make = [item](std::string symbol, std::optional<std::string> value,
                             std::optional<double> level = std::nullopt) {
        return StatusSegment{item, std::move(symbol), std::move(value), level};
    };
    switch (item) {
        case MenuBarItem::cpuUsage: {
            const double usage = m.cpu.totalUsage;
            if (!std::isfinite(usage)) return std::nullopt;
            // wholePercent cuts toward zero like the plain truncation, without turning 0.29 into 28.
            return make("cpu.fill", fmt::format("{}%", wholePercent(usage)), fraction(usage));
        }
        case MenuBarItem::cpuTemp: {
            const auto t = m.thermal.cpuTemperature;
            if (!t || !std::isfinite(*t)) return std::nullopt;
            return make("thermometer.medium", fmt::format("{}°", truncateOrZero<int64_t>(*t)));
        }
        case MenuBarItem::fanRPM: {
            const auto rpm = m.thermal.fanRPM;
            if (!rpm) return std::nullopt;
            return make("fan.fill", *rpm < 1 ? std::string("Off") : fmt::format("{}", *rpm));
        }
        case MenuBarItem::gpu: {
            const auto u = m.gpu.utilization;
            if (!u || !std::isfinite(*u)) return std::nullopt;
            return make("display", fmt::format("{}%", wholePercent(*u)), fraction(*u));
        }
        case MenuBarItem::power: {
            const auto w = m.thermal.systemPower;
            if (!w || !std::isfinite(*w)) return std::nullopt;
            return make("bolt.fill", fmt::format("{:.0f}W", *w));
        }
        case MenuBarItem::memory:
            return make("memorychip.fill", Formatters::formatBytes(m.memory.used), fraction(m.memory.usageRatio()));
        case MenuBarItem::networkDown:
            return make("arrow.down", Formatters::formatBytesPerSec(m.network.downloadSpeed));
        case MenuBarItem::networkUp:
            return make("arrow.up", Formatters::formatBytesPerSec(m.network.uploadSpeed));
        case MenuBarItem::battery: {
            if (!m.battery) return std::nullopt;
            const auto& b = *m.battery;
            return make(b.isCharging ? "battery.100percent.bolt" : "battery.75percent",
                        fmt::format("{}%", b.percentage), fraction(static_cast<double>(b.percentage) / 100.0));
        }
        case MenuBarItem::batteryTime: {
            if (!m.battery) return std::nullopt;
            const auto& b = *m.battery;
            if (b.timeRemaining && *b.timeRemaining > 0) {
                return make("clock", Formatters::formatDuration(*b.timeRemaining));
            }
            return make("clock", b.isPluggedIn ? std::optional<std::string>("∞") : std::nullopt);
        }
        case MenuBarItem::disk: {
            const double ratio = m.disk.usageRatio();
            if (!std::isfinite(ratio)) return std::nullopt;
            return make("internaldrive.fill", fmt::format("{}%", wholePercent(ratio)), fraction(ratio));
        }
        case MenuBarItem::ip:
            if (!m.wifi.localIP) return std::nullopt;
            return make("network", sanitizeForDisplay(*m.wifi.localIP));
    }
    return std::nullopt;
}

}  // namespace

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
    return statusLine(state.metrics(), state.menuBarOrder(),
                      [&state](MenuBarItem item) { return state.isMenuBarItemEnabled(item); });
}

std::string statusLineText(const std::vector<StatusSegment>& line) {
    std::string text;
    for (const auto& s : line) {
        text += s.item.label();
        text += ' ';
        if (s.value) text += *s.value + "  ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string trayToolTip(const std::vector<StatusSegment>& line) {
    const std::string readings = statusLineText(line);
    const std::string hint(platformText(kToolTipHint));
    return readings.empty() ? hint : readings + "\n" + hint;
}

QImage paintTrayIcon(const StatusSegment* first, int side, const QColor& foreground) {
    side = std::max(side, 8);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!first) {
        VexlorMark::paint(p, side);
        return image;
    }
    if (!first->level) {
        Symbols::paint(p, first->symbol, QRectF(0, 0, side, side), foreground);
        return image;
    }
    // The bar sits on whole pixels at the right edge; the symbol takes the rest.
    const int barWidth = std::max(2, side / 6);
    const int gap = std::max(1, side / 16);
    const int inset = std::max(1, side / 10);
    const int barX = side - barWidth;
    const int barHeight = side - 2 * inset;
    Symbols::paint(p, first->symbol, QRectF(0, 0, barX - gap, side), foreground);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(barX, inset, barWidth, barHeight), withOpacity(foreground, 0.3));
    // Counted in the same steps as the icon's key, so equal keys draw equal bars at every size.
    const double level = std::round(std::clamp(*first->level, 0.0, 1.0) * kLevelSteps) / kLevelSteps;
    const int filled = roundOrZero<int>(level * barHeight);
    p.fillRect(QRect(barX, inset + barHeight - filled, barWidth, filled), foreground);
    return image;
}

QIcon trayIcon(const std::vector<StatusSegment>& line, const QColor& foreground) {
    QIcon icon;
    const StatusSegment* first = line.empty() ? nullptr : &line.front();
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(paintTrayIcon(first, side, foreground)));
    }
    return icon;
}

std::string trayIconKey(const std::vector<StatusSegment>& line, const QColor& foreground) {
    if (line.empty()) return "mark";
    const StatusSegment& first = line.front();
    const int step = first.level ? roundOrZero<int>(*first.level * kLevelSteps) : -1;
    return fmt::format("{}|{}|{:08x}", first.symbol, step, foreground.rgba());
}

}  // namespace heltor
