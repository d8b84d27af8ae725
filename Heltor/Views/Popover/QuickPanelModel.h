#pragma once
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Theme.h"
#include "Shared/NamedColors.h"
#include "Shared/SystemMetrics.h"

// What the quick panel shows, as pure functions of a reading, the settings and the appearance:
// every text, colour and fraction of the panel and its nine cards. The widgets only place them.
namespace heltor::QuickPanel {

// The cards draw in the named colours (Shared/NamedColors.h) beside the tab tints.

// ---- The panel -------------------------------------------------------------------------------

// A text of the panel in the user's language.
QString localized(const char* text);

// The sections to show: those of `order` that are visible, in that order.
std::vector<PopoverSection> visibleSections(const std::vector<PopoverSection>& order,
                                            const std::function<bool(PopoverSection)>& isVisible);

// The style handed to everything inside the panel: the four settings as they are, and dark text
// in the light appearance.
PanelStyle panelStyle(double glassOpacity, GlassVariant glassVariant, double textScale, double textColorBrightness,
                      Appearance appearance);
// The colour of text and symbols that set none of their own: a grey at full opacity, as bright as
// the setting on dark and as dark on light.
QColor panelTextColor(double textColorBrightness, Appearance appearance);

// ---- Numbers as the cards write them -----------------------------------------------------------

// "—" where a reading is not a number.
QString noValue();
// A fraction 0…1 as a whole percent cut toward zero ("45%" for 0.457); kept within 0…100 %.
QString percentText(double fraction);
// Degrees cut toward zero ("52°C" for 52.9).
QString wholeDegrees(double celsius);

// ---- Cards -------------------------------------------------------------------------------------

struct CPUCard {
    QString value;  // total load
    QString user, system, idle;
    QString cores;  // "4/10"
    std::optional<QString> temperature, fan, power;
    bool operator==(const CPUCard&) const = default;
};
CPUCard presentCPU(const SystemMetrics& metrics);

struct MemoryCard {
    QString value;  // "12 GB / 16 GB"
    double usage = 0;
    QString app, wired, compressed;
    bool operator==(const MemoryCard&) const = default;
};
MemoryCard presentMemory(const MemoryMetrics& memory);

struct LabelledValue {
    QString label;
    QString value;
    bool operator==(const LabelledValue&) const = default;
};

struct BatteryCard {
    std::string symbol;
    QColor color;
    QString value;   // "87%"
    QString status;  // "Charging", "Plugged In", "On Battery"
    std::optional<LabelledValue> time;  // "Full In" / "Remaining"
    std::optional<QString> temperature;
    std::optional<QString> health, cycles;
    bool operator==(const BatteryCard&) const = default;
};
// Nothing when the reading has no battery.
std::optional<BatteryCard> presentBattery(const SystemMetrics& metrics);

struct DiskCard {
    QString value;  // "used / total"
    double usage = 0;
    QString free, read, write;
    std::optional<QString> temperature;
    bool operator==(const DiskCard&) const = default;
};
DiskCard presentDisk(const SystemMetrics& metrics);

struct GPUCard {
    std::optional<QString> percent;  // the header's value
    std::optional<double> usage;     // the bar
    std::optional<QString> load, vram, temperature;
    bool operator==(const GPUCard&) const = default;
};
GPUCard presentGPU(const GPUMetrics& gpu);

struct NetworkCard {
    QString down, up;
    QString totalDown, totalUp;
    bool operator==(const NetworkCard&) const = default;
};
NetworkCard presentNetwork(const NetworkMetrics& network);

struct SignalBar {
    double quality = 0;
    QColor color;
    bool operator==(const SignalBar&) const = default;
};

struct WiFiCard {
    bool connected = false;
    QColor symbolColor;
    QString network;  // the network's name (outside text: plain), or "Not Connected"
    std::optional<QString> signal, rate, channel;
    std::optional<SignalBar> bar;
    std::optional<QString> localIP, publicIP;
    bool operator==(const WiFiCard&) const = default;
};
WiFiCard presentWiFi(const WiFiMetrics& wifi);

struct SystemInfoCard {
    QString model;
    QString user, name, system, uptime;
    bool operator==(const SystemInfoCard&) const = default;
};
SystemInfoCard presentSystemInfo(const SystemInfoMetrics& info);

enum class TopMetric { cpu, memory };

struct TopProcessRow {
    int32_t pid = 0;
    QString name;  // outside text: plain
    QString value;
    bool operator==(const TopProcessRow&) const = default;
};
struct TopProcessesCard {
    std::vector<TopProcessRow> rows;  // empty: "Gathering…"
    bool operator==(const TopProcessesCard&) const = default;
};
TopProcessesCard presentTopProcesses(const std::vector<ProcessUsage>& byCPU, const std::vector<ProcessUsage>& byMemory,
                                     TopMetric metric);

}  // namespace heltor::QuickPanel
