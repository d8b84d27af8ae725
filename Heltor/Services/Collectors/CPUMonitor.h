#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The CPU part of every reading: how busy the processors were since this monitor's previous
// reading, in total and per logical processor, the core kinds, the load averages and the chip's
// name. Reads /proc/stat, /proc/loadavg, /proc/cpuinfo and /sys/devices through `root`.
//
// Owned by one SystemMonitor, which never calls read() twice at once; no lock of its own.
class CPUMonitor final : public CPUCollector {
public:
    explicit CPUMonitor(std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/"));

    CPUMetrics read() override;

    const std::string& chipModelName() const { return chipModelName_; }
    int64_t performanceCoreCount() const { return performanceCoreCount_; }
    int64_t efficiencyCoreCount() const { return efficiencyCoreCount_; }

    struct CoreSplit {
        int64_t performance = 0;
        int64_t efficiency = 0;
        bool operator==(const CoreSplit&) const = default;
    };
    // The split assumed from the processor count alone, when the machine tells nothing about
    // its core kinds.
    static CoreSplit coreSplitForProcessorCount(int64_t processors);

private:
    // Cumulative counters of one processor, folded into the four kinds of time.
    struct CoreTicks {
        int64_t cpu = 0;  // the processor's number
        uint64_t user = 0;
        uint64_t system = 0;
        uint64_t idle = 0;
        uint64_t nice = 0;
    };

    bool isPerformance(int64_t cpu) const;

    std::shared_ptr<const SysRoot> root_;
    OpenFiles files_;  // /proc/stat, /proc/loadavg and the online list, read at every reading
    std::vector<CoreTicks> previousCoreTicks_;
    std::vector<CoreTicks> currentCoreTicks_;
    int64_t performanceCoreCount_ = 0;
    int64_t efficiencyCoreCount_ = 0;
    // By processor number, when the machine says which kind each processor is.
    std::vector<std::optional<bool>> performanceByCPU_;
    std::string chipModelName_;
};

// A kernel CPU list such as "0-3,8,10-11" (as in /sys/devices/system/cpu/online), in order.
// Nothing when the text is not such a list; an empty text is an empty list.
std::optional<std::vector<int64_t>> parseCPUList(std::string_view text);

}  // namespace heltor
