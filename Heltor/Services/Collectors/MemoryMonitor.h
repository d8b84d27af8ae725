#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The memory part of every reading: physical memory, what it is used by, swap, and the memory
// pressure. Reads /proc/meminfo, /proc/pressure/memory and /sys/block/zram*/mm_stat through
// `root`. Each reading stands alone; only the list of zram devices is kept (looked up again at
// most every 60 s on `clock`'s monotonic time), and the files stay open.
class MemoryMonitor final : public MemoryCollector {
public:
    explicit MemoryMonitor(std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/"),
                           std::shared_ptr<Clock> clock = SystemClock::shared());

    MemoryMetrics read() override;

    struct PageCounts {
        uint64_t internalPages = 0;
        uint64_t externalPages = 0;
        uint64_t purgeablePages = 0;
        uint64_t wiredPages = 0;
        uint64_t compressorPages = 0;
        uint64_t freePages = 0;
        uint64_t speculativePages = 0;
        uint64_t activePages = 0;
        uint64_t inactivePages = 0;
        bool operator==(const PageCounts&) const = default;
    };

    struct Breakdown {
        uint64_t app = 0;
        uint64_t wired = 0;
        uint64_t compressed = 0;
        uint64_t cached = 0;
        uint64_t used = 0;
        uint64_t available = 0;
        bool operator==(const Breakdown&) const = default;
    };

    // Page counts to bytes: used memory is app + wired + compressed, never more than `total`.
    static Breakdown breakdown(const PageCounts& counts, uint64_t pageSize, uint64_t total);

    // The pressure percent from v, the share of memory still available (0…100, may stray).
    static int64_t pressurePercent(int64_t availablePercent);

    // Memory pressure stall figures of /proc/pressure/memory: the share of the last 10 s in which
    // some or all runnable tasks waited for memory, in percent.
    struct PressureStall {
        double someAvg10 = 0;
        double fullAvg10 = 0;
    };
    static std::optional<PressureStall> parsePressureStall(std::string_view text);

    // A level is reached when either stall figure reaches its threshold; the most severe level
    // reached wins, and below every threshold the pressure is nominal.
    struct PressureThreshold {
        MemoryPressureLevel level;
        double someAvg10;  // percent; reached when the "some" figure is at least this
        double fullAvg10;  // percent; reached when the "full" figure is at least this
    };
    static std::span<const PressureThreshold> pressureThresholds();
    static MemoryPressureLevel pressureLevel(const std::optional<PressureStall>& stall);
    static const char* pressureDescription(MemoryPressureLevel level);

private:
    uint64_t zramMemoryUsed();

    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    OpenFiles files_;
    std::vector<std::string> zramDevices_;
    std::optional<double> zramListedAt_;  // monotonic seconds
};

}  // namespace heltor
