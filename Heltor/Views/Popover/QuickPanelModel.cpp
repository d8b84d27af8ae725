/*
 * Turns one reading at a time into the ready-made texts, colours and fractions that the cards
 * place. The present functions fill a fresh value struct per call and keep nothing between calls,
 * so the same reading in the same language gives equal cards. An optional field stays unset where
 * the reading lacks the value, which is different from the dash: that stands for a value which is
 * there but is not a number. The small helpers at the top decide both the dash and the rounding.
 */
#include "Heltor/Views/Popover/QuickPanelModel.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor::QuickPanel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// "%.1f"-style figures; a reading that is no number reads "—".
QString decimal(double value, int decimals, const char* unit) {
    // Tested before formatting, because fmt would write "nan" or "inf" with the unit after it.
    if (!std::isfinite(value)) return noValue();
    // The inner braces take `decimals` as the precision, so 12.34 with 1 and "W" gives "12.3W".
    // fmt rounds here, where wholeDegrees cuts.
    return q(fmt::format("{:.{}f}{}", value, decimals, unit));
}

}  // namespace

// "Vexlor" is the translation context, so a catalogue entry must sit under that name to be found.
// A text without a translation comes back as it was passed in.
QString localized(const char* text) { return QCoreApplication::translate("Vexlor", text); }

std::vector<PopoverSection> visibleSections(const std::vector<PopoverSection>& order,
                                            const std::function<bool(PopoverSection)>& isVisible) {
    std::vector<PopoverSection> out;
    // The order is kept and nothing is merged, so a section listed twice in `order` comes out
    // twice.
    std::copy_if(order.begin(), order.end(), std::back_inserter(out), isVisible);
    return out;
}

PanelStyle panelStyle(double glassOpacity, GlassVariant glassVariant, double textScale, double textColorBrightness,
                      Appearance appearance) {
    // The numbers go in unbounded; it is panelTextColor that holds the brightness within 0…1.
    PanelStyle style;
    style.glassOpacity = glassOpacity;
    style.glassVariant = glassVariant;
    style.textScale = textScale;
    style.textColorBrightness = textColorBrightness;
    style.textColorIsDark = appearance == Appearance::light;
    return style;
}

QColor panelTextColor(double textColorBrightness, Appearance appearance) {
    // A setting that is not finite counts as full brightness, as clamping cannot bring a NaN into
    // range. On dark, 0.8 gives a grey of 0.8; on light it is mirrored to 0.2.
    const double b = std::isfinite(textColorBrightness) ? std::clamp(textColorBrightness, 0.0, 1.0) : 1.0;
    const double level = appearance == Appearance::dark ? b : 1.0 - b;
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level), 1.0f);
}

QString noValue() { return QStringLiteral("—"); }

QString percentText(double fraction) {
    // Only NaN reads as the dash here. An infinity passes this test and goes on to Percent::held
    // with the other values out of range.
    if (std::isnan(fraction)) return noValue();
    // Cut toward zero; a CPU or GPU share beyond 0…1 (a counter glitch) reads at the end of the scale.
    return q(Percent::text(Percent::held(fraction)));
}

QString wholeDegrees(double celsius) {
    if (!std::isfinite(celsius)) return noValue();
    // Saturating matters for a huge finite reading, where a plain cast to an integer would be
    // undefined. Going through an integer also drops the sign of a small negative: -0.9 reads
    // "0°C", not "-0°C".
    return QString::number(saturatingTruncate<int64_t>(celsius).value_or(0)) + QStringLiteral("°C");
}

CPUCard presentCPU(const SystemMetrics& m) {
    CPUCard card;
    card.value = percentText(m.cpu.totalUsage);
    card.user = percentText(m.cpu.userUsage);
    card.system = percentText(m.cpu.systemUsage);
    card.idle = percentText(m.cpu.idleUsage);
    card.cores = QString::number(m.cpu.activeCores) + u'/' + QString::number(m.cpu.totalCores);
    if (m.thermal.cpuTemperature) card.temperature = wholeDegrees(*m.thermal.cpuTemperature);
    if (m.thermal.fanRPM) {
        // A fan that reports 0 reads "Off", while a machine without a fan reading leaves the field
        // unset.
        card.fan = *m.thermal.fanRPM < 1 ? localized("Off") : QString::number(*m.thermal.fanRPM) + QStringLiteral(" RPM");
    }
    if (m.thermal.systemPower) card.power = decimal(*m.thermal.systemPower, 1, "W");
    return card;
}

MemoryCard presentMemory(const MemoryMetrics& memory) {
    MemoryCard card;
    card.value = q(Formatters::formatBytes(memory.used) + " / " + Formatters::formatBytes(memory.total));
    card.usage = memory.usageRatio();
    card.app = q(Formatters::formatBytes(memory.appMemory));
    card.wired = q(Formatters::formatBytes(memory.wired));
    card.compressed = q(Formatters::formatBytes(memory.compressed));
    return card;
}

std::optional<BatteryCard> presentBattery(const SystemMetrics& m) {
    if (!m.battery) return std::nullopt;
    const BatteryMetrics& b = *m.battery;
    BatteryCard card;
    const int64_t level = b.percentage;
    // Charging is tested before the level, so the bolt shows at whatever level the battery has.
    // The bands below centre on the quarter each symbol draws: 37 still takes the 25 percent
    // symbol and 38 the 50 percent one.
    if (b.isCharging) {
        card.symbol = "battery.100percent.bolt";
    } else if (level >= 0 && level <= 12) {
        card.symbol = "battery.0percent";
    } else if (level >= 13 && level <= 37) {
        card.symbol = "battery.25percent";
    } else if (level >= 38 && level <= 62) {
        card.symbol = "battery.50percent";
    } else if (level >= 63 && level <= 87) {
        card.symbol = "battery.75percent";
    } else {
        card.symbol = "battery.100percent";
    }
    // The colour has its own bands, narrower than the symbol's. At 12 the symbol is already the
    // empty battery but the colour is orange; red starts at 9, and 20 is green again.
    if (b.isCharging) {
        card.color = toQColor(NamedColor::green);
    } else if (level >= 0 && level <= 9) {
        card.color = toQColor(NamedColor::red);
    } else if (level >= 10 && level <= 19) {
        card.color = toQColor(NamedColor::orange);
    } else {
        card.color = toQColor(NamedColor::green);
    }
    card.value = QString::number(level) + u'%';
    // Charging is tested first because a charging battery can also be plugged in, and the more
    // telling word should win.
    card.status = b.isCharging ? localized("Charging") : b.isPluggedIn ? localized("Plugged In") : localized("On Battery");
    // An estimate that is no finite number of seconds is no estimate.
    if (b.timeRemaining && std::isfinite(*b.timeRemaining) && *b.timeRemaining > 0) {
        card.time = LabelledValue{b.isCharging ? localized("Full In") : localized("Remaining"), q(Formatters::formatDuration(*b.timeRemaining))};
    } else if (b.isPluggedIn) {
        // Reached without a usable estimate: on mains power the time is endless, and on battery
        // the field stays unset.
        card.time = LabelledValue{localized("Remaining"), QStringLiteral("∞")};
    }
    if (m.thermal.batteryTemperature) card.temperature = decimal(*m.thermal.batteryTemperature, 1, "°C");
    if (const auto health = b.healthPercent()) card.health = q(Percent::textFromPercent(static_cast<double>(*health)));
    if (b.cycleCount) card.cycles = QString::number(*b.cycleCount);
    return card;
}

DiskCard presentDisk(const SystemMetrics& m) {
    DiskCard card;
    card.value = q(Formatters::formatBytes(m.disk.usedSpace) + " / " + Formatters::formatBytes(m.disk.totalSpace));
    card.usage = m.disk.usageRatio();
    card.free = q(Formatters::formatBytes(m.disk.freeSpace));
    card.read = q(Formatters::formatBytesPerSec(m.disk.readSpeed));
    card.write = q(Formatters::formatBytesPerSec(m.disk.writeSpeed));
    // No decimals, but rounded: 41.6 reads "42°C" here, whereas wholeDegrees would give "41°C".
    if (m.thermal.ssdTemperature) card.temperature = decimal(*m.thermal.ssdTemperature, 0, "°C");
    return card;
}

GPUCard presentGPU(const GPUMetrics& gpu) {
    GPUCard card;
    if (gpu.utilization) {
        card.percent = percentText(*gpu.utilization);
        // A NaN reading has the dash as its text and an empty bar. Kept as NaN, the usage would
        // also make two otherwise equal cards compare unequal.
        card.usage = std::isnan(*gpu.utilization) ? 0.0 : *gpu.utilization;
        card.load = localized("Load") + u' ' + *card.percent;
    }
    if (gpu.vramUsed) card.vram = QStringLiteral("VRAM ") + q(Formatters::formatBytes(*gpu.vramUsed));
    if (gpu.temperature) card.temperature = wholeDegrees(*gpu.temperature);
    return card;
}

NetworkCard presentNetwork(const NetworkMetrics& network) {
    // Filled by position: down, up, total down, total up. The fields share one type, so a changed
    // order in the struct would still compile and swap the figures.
    return NetworkCard{q(Formatters::formatBytesPerSec(network.downloadSpeed)),
                       q(Formatters::formatBytesPerSec(network.uploadSpeed)),
                       q(Formatters::formatBytes(network.totalDownloaded)), q(Formatters::formatBytes(network.totalUploaded))};
}

WiFiCard presentWiFi(const WiFiMetrics& wifi) {
    WiFiCard card;
    card.connected = wifi.ssid.has_value();
    card.symbolColor = card.connected ? toQColor(NamedColor::blue) : toQColor(NamedColor::gray);
    if (!card.connected) {
        card.network = localized("Not Connected");
        // Without a network name the other fields stay unset, even if the reading carries a signal
        // or an address.
        return card;
    }
    card.network = q(*wifi.ssid);
    if (wifi.rssi) card.signal = QString::number(*wifi.rssi) + QStringLiteral(" dBm");
    if (wifi.txRate) card.rate = QString::number(*wifi.txRate) + QStringLiteral(" Mbps");
    if (wifi.channel) card.channel = localized("Ch") + u' ' + q(*wifi.channel);
    if (wifi.rssi) {
        const double quality = wifi.signalQuality();
        // Both limits are strict: a quality of exactly 0.7 is yellow and exactly 0.4 is red.
        const QColor color = quality > 0.7 ? toQColor(NamedColor::green) : quality > 0.4 ? toQColor(NamedColor::yellow) : toQColor(NamedColor::red);
        card.bar = SignalBar{quality, color};
    }
    if (wifi.localIP) card.localIP = q(*wifi.localIP);
    if (wifi.publicIP) card.publicIP = q(*wifi.publicIP);
    return card;
}

SystemInfoCard presentSystemInfo(const SystemInfoMetrics& info) {
    // Also filled by position, and again with fields of one type: the host name lands in `name`
    // and the OS version in `system`.
    return SystemInfoCard{q(info.modelName), q(info.username), q(info.hostname), q(info.osVersion),
                          q(info.formattedUptime())};
}

TopProcessesCard presentTopProcesses(const std::vector<ProcessUsage>& byCPU, const std::vector<ProcessUsage>& byMemory,
                                     TopMetric metric) {
    TopProcessesCard card;
    // Only the chosen list is read. Its order and length carry over to the rows as they are, so
    // sorting and limiting have to be done before this call.
    const auto& list = metric == TopMetric::memory ? byMemory : byCPU;
    for (const ProcessUsage& p : list) {
        QString value;
        if (metric == TopMetric::memory) {
            value = q(Formatters::formatBytes(p.memoryBytes));
        } else {
            value = std::isfinite(p.cpuPercent) ? q(Formatters::formatCPUPercent(p.cpuPercent)) : noValue();
        }
        card.rows.push_back({p.pid, q(p.name), value});
    }
    return card;
}

}  // namespace heltor::QuickPanel
