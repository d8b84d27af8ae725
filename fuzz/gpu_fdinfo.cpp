// Per-process GPU time from made-up /proc/<pid>/fdinfo files: any text reads or is left out,
// and one process gives at most one total.
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/GPUMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    const auto parts = fuzz::split(fuzz::asText(data, size), 2);
    tree.put("/proc/100/fdinfo/3", parts[0]);
    tree.put("/proc/100/fdinfo/4", parts[1]);
    const auto times = heltor::GPUMonitor::accumulatedGPUTimeByPID(heltor::SysRoot(tree.root()));
    FUZZ_CHECK(times.size() <= 1);
    FUZZ_CHECK(times.empty() || times.begin()->first == 100);
    return 0;
}
