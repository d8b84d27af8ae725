#include "Heltor/Services/Collectors/GPUMonitor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "Heltor/Services/Collectors/LinuxSensors.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr std::string_view kDrm = "/sys/class/drm";
constexpr std::string_view kDriDevices = "/dev/dri/";

// Calls `f(key, value)` for each "key<sep>value" line, both trimmed.
template <class F>
void forEachLine(std::string_view text, char sep, F&& f) {
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        const auto at = line.find(sep);
        if (at == std::string_view::npos) continue;
        f(trimSpaces(line.substr(0, at)), trimSpaces(line.substr(at + 1)));
    }
}

// "<n> ns" → n; any other unit (cycles, KiB) → nothing.
std::optional<uint64_t> nanoseconds(std::string_view value) {
    const auto space = value.find(' ');
    if (space == std::string_view::npos || trimSpaces(value.substr(space)) != "ns") return std::nullopt;
    return parseNumber<uint64_t>(value.substr(0, space));
}

struct DRMClient {
    std::string device;  // drm-pdev: client ids are unique per device
    uint64_t id = 0;
    uint64_t engineTime = 0;
};

// The DRM client behind one open file, from its fdinfo text; nothing for other files.
std::optional<DRMClient> parseFdinfo(std::string_view text) {
    DRMClient client;
    bool hasId = false;
    forEachLine(text, ':', [&](std::string_view key, std::string_view value) {
        if (key == "drm-client-id") {
            if (auto id = parseNumber<uint64_t>(value)) {
                client.id = *id;
                hasId = true;
            }
        } else if (key == "drm-pdev") {
            client.device = std::string(value);
        } else if (key.substr(0, 11) == "drm-engine-" && key.substr(0, 20) != "drm-engine-capacity-") {
            if (auto ns = nanoseconds(value)) client.engineTime = saturatingAdd(client.engineTime, *ns);
        }
    });
    if (!hasId) return std::nullopt;
    return client;
}

}  // namespace

GPUMonitor::GPUMonitor(const PlatformContext& context)
    : root_(context.root), clock_(context.clock), files_(context.root) {}

std::string_view GPUMonitor::pciVendorName(uint16_t vendor) {
    static constexpr std::pair<uint16_t, std::string_view> kVendors[] = {
        {0x1002, "AMD"},      {0x10de, "NVIDIA"}, {0x8086, "Intel"},      {0x1a03, "ASPEED"},
        {0x102b, "Matrox"},   {0x15ad, "VMware"}, {0x1af4, "Virtio"},     {0x1234, "QEMU"},
        {0x80ee, "VirtualBox"}, {0x1414, "Microsoft"}, {0x5143, "Qualcomm"},
    };
    for (const auto& [id, name] : kVendors) {
        if (id == vendor) return name;
    }
    return {};
}

std::optional<std::string> GPUMonitor::modelText(std::optional<uint16_t> vendor, std::optional<uint16_t> device,
                                                 std::string_view driver) {
    std::string text;
    if (vendor && device) {
        const std::string_view name = pciVendorName(*vendor);
        if (!name.empty()) text = fmt::format("{} ", name);
        text += fmt::format("GPU {:04x}:{:04x}", *vendor, *device);
        if (!driver.empty()) text += fmt::format(" ({})", driver);
    } else {
        text = std::string(driver);
    }
    if (text.empty()) return std::nullopt;
    return text;
}

bool GPUMonitor::refreshLayout() {
    const double now = clock_->monotonicSeconds();
    if (layout_ && now - layoutAt_ < kHardwareLayoutMaxAge) return true;
    int err = 0;
    auto entries = root_->listDir(kDrm, &err);
    if (!entries) {
        // No DRM class at all is a machine without a GPU driver, not a failure; the answer holds
        // like any layout. Any other failure is logged and tried again at the next reading.
        if (err != ENOENT) {
            HeltorLog::gpu().error("/sys/class/drm could not be read: errno=%{public}d", err);
            layout_.reset();
            return false;
        }
        HeltorLog::gpu().debugOncePerProcess("/sys/class/drm could not be read: errno=%{public}d", err);
        entries.emplace();
    }
    files_.closeAll();
    layout_.emplace();
    layoutAt_ = now;
    for (const auto& card : numberedEntries(*entries, "card")) {
        Card c;
        c.device = std::string(kDrm) + "/" + card + "/device";
        const auto has = [&](const char* file) { return root_->exists(c.device + "/" + file); };
        c.hasRuntimeStatus = has("power/runtime_status");
        c.hasBusy = has("gpu_busy_percent");
        c.hasVramUsed = has("mem_info_vram_used");
        c.hasVramTotal = has("mem_info_vram_total");
        if (auto uevent = root_->readFile(c.device + "/uevent", nullptr, 64 * 1024)) {
            std::string driver;
            std::optional<uint16_t> vendor, device;
            forEachLine(*uevent, '=', [&](std::string_view key, std::string_view value) {
                if (key == "DRIVER") {
                    driver = std::string(value);
                } else if (key == "PCI_ID") {
                    const auto colon = value.find(':');
                    if (colon == std::string_view::npos) return;
                    vendor = parseNumber<uint16_t>(value.substr(0, colon), 16);
                    device = parseNumber<uint16_t>(value.substr(colon + 1), 16);
                }
            });
            c.model = modelText(vendor, device, driver);
        }
        layout_->push_back(std::move(c));
    }
    return true;
}

GPUMetrics GPUMonitor::read(std::optional<double> gpuTemp) {
    GPUMetrics g;
    g.temperature = gpuTemp;
    if (!refreshLayout()) return g;

    // With several cards, each value found overwrites the one before: the last card that
    // carries a value wins.
    for (const Card& card : *layout_) {
        // A sleeping card is left asleep: asking for its load would wake it.
        const bool asleep = card.hasRuntimeStatus && isRuntimeSuspended(files_, card.device);
        if (card.hasBusy && !asleep) {
            if (auto busy = files_.readInt(card.device + "/gpu_busy_percent")) {
                g.utilization = std::clamp(static_cast<double>(*busy) / 100.0, 0.0, 1.0);
            }
        }
        if (card.hasVramUsed) {
            if (auto used = files_.readUInt(card.device + "/mem_info_vram_used")) g.vramUsed = used;
        }
        if (card.hasVramTotal) {
            if (auto total = files_.readUInt(card.device + "/mem_info_vram_total")) g.vramTotal = total;
        }
        if (card.model) g.model = card.model;
    }
    // The memory in use is part of the card's memory.
    if (g.vramUsed && g.vramTotal && *g.vramUsed > *g.vramTotal) g.vramUsed = g.vramTotal;
    return g;
}

std::unordered_map<int32_t, uint64_t> GPUMonitor::accumulatedGPUTimeByPID(const SysRoot& root) {
    std::unordered_map<int32_t, uint64_t> result;
    // Without a DRM device node no process can be a GPU client: the walk over every process's
    // descriptors (tens of milliseconds at 500 processes) is skipped on a machine without a GPU.
    if (!root.isDirectory("/dev/dri")) return result;
    auto entries = root.listDir("/proc");
    if (!entries) return result;
    for (const auto& entry : *entries) {
        auto pid = parseNumber<int32_t>(entry);
        if (!pid) continue;
        const std::string proc = "/proc/" + entry;
        // Another user's process, or one that has just exited: left out quietly.
        auto fds = root.listDir(proc + "/fd");
        if (!fds) continue;
        std::set<std::pair<std::string, uint64_t>> seen;
        for (const auto& fd : *fds) {
            // Only a descriptor of a DRM device can be a GPU client. One link read per descriptor
            // is far cheaper than its fdinfo, and a process may hold thousands of other files.
            const auto target = root.readLink(proc + "/fd/" + fd);
            if (!target || target->rfind(kDriDevices, 0) != 0) continue;
            auto text = root.readFile(proc + "/fdinfo/" + fd, nullptr, 64 * 1024);
            if (!text) continue;
            auto client = parseFdinfo(*text);
            // Several descriptors can share one client (dup, fork): count it once.
            if (!client || !seen.emplace(client->device, client->id).second) continue;
            auto& total = result[*pid];
            total = saturatingAdd(total, client->engineTime);
        }
    }
    return result;
}

}  // namespace heltor
