// The memory collector on made-up /proc/meminfo, /proc/pressure/memory and a zram device's
// mm_stat: every part within its whole, the pressure a percentage.
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/MemoryMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool quiet = (fuzz::silenceLog(), true);
    (void)quiet;
    const auto parts = fuzz::split(fuzz::asText(data, size), 3);
    tree.put("/proc/meminfo", parts[0]);
    tree.put("/proc/pressure/memory", parts[1]);
    tree.put("/sys/block/zram0/mm_stat", parts[2]);

    heltor::MemoryMonitor monitor(std::make_shared<heltor::SysRoot>(tree.root()));
    const heltor::MemoryMetrics m = monitor.read();
    for (const uint64_t part : {m.used, m.free, m.active, m.inactive, m.wired, m.compressed, m.appMemory,
                                m.cachedMemory, m.unusedPages}) {
        FUZZ_CHECK(part <= m.total);
    }
    FUZZ_CHECK(m.swapUsed <= m.swapTotal);
    FUZZ_CHECK(m.pressurePercent >= 0 && m.pressurePercent <= 100);
    FUZZ_CHECK(fuzz::isFraction(m.usageRatio()));

    // The stall figures only meet thresholds, so anything from 0 up (even above 100) is a level.
    if (const auto stall = heltor::MemoryMonitor::parsePressureStall(parts[1])) {
        FUZZ_CHECK(stall->someAvg10 >= 0 && stall->fullAvg10 >= 0);
    }
    return 0;
}
