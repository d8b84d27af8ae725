#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Heltor/Platform/OpenFiles.h"

#include "Heltor/Services/Collectors/Collectors.h"

namespace heltor {

// The GPU collector, from the kernel's DRM devices (/sys/class/drm/card*/device):
// gpu_busy_percent (not while the card is runtime-suspended), mem_info_vram_used and
// mem_info_vram_total (bytes), and the driver and PCI ids of uevent for the model text. Which
// cards there are, with their model texts, is looked up again at most every 60 s; the figures
// are read afresh at every reading, from files kept open.
class GPUMonitor final : public GPUCollector {
public:
    explicit GPUMonitor(const PlatformContext& context);

    // One reading; `gpuTemp` is copied unchanged into the record's temperature.
    GPUMetrics read(std::optional<double> gpuTemp) override;

    // GPU time (ns, summed over engines) each readable process has used so far, from the DRM
    // usage figures in /proc/<pid>/fdinfo of the descriptors that lead to /dev/dri. Only the
    // user's own processes can be read; the rest are left out. Callers only compare values
    // between samples.
    static std::unordered_map<int32_t, uint64_t> accumulatedGPUTimeByPID(const SysRoot& root = SysRoot("/"));

    // "<vendor> GPU vvvv:dddd (driver)", with what is known; nothing when nothing is.
    static std::optional<std::string> modelText(std::optional<uint16_t> vendor, std::optional<uint16_t> device,
                                                std::string_view driver);
    // A few PCI vendors by id; empty when not in the table.
    static std::string_view pciVendorName(uint16_t vendor);

private:
    struct Card {
        std::string device;  // /sys/class/drm/cardN/device
        bool hasRuntimeStatus = false;
        bool hasBusy = false;
        bool hasVramUsed = false;
        bool hasVramTotal = false;
        std::optional<std::string> model;
    };
    // False when /sys/class/drm could not be read (logged).
    bool refreshLayout();

    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    OpenFiles files_;
    std::optional<std::vector<Card>> layout_;
    double layoutAt_ = 0;  // monotonic seconds
};

}  // namespace heltor
