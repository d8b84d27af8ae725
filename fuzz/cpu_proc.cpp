// The CPU collector on made-up /proc and /sys files: two readings of /proc/stat, the load
// averages, the processor lists and /proc/cpuinfo. Every usage is a fraction, the active
// processors are some of all of them, the load averages finite and not negative.
#include <cmath>

#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/CPUMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool quiet = (fuzz::silenceLog(), true);
    (void)quiet;
    const auto parts = fuzz::split(fuzz::asText(data, size), 6);
    tree.put("/proc/stat", parts[0]);
    tree.put("/proc/loadavg", parts[2]);
    tree.put("/sys/devices/system/cpu/online", parts[3]);
    tree.put("/sys/devices/system/cpu/present", parts[4]);
    tree.put("/proc/cpuinfo", parts[5]);

    heltor::CPUMonitor monitor(std::make_shared<heltor::SysRoot>(tree.root()));
    (void)monitor.read();
    tree.put("/proc/stat", parts[1]);
    const heltor::CPUMetrics m = monitor.read();
    FUZZ_CHECK(fuzz::isFraction(m.totalUsage));
    FUZZ_CHECK(fuzz::isFraction(m.userUsage));
    FUZZ_CHECK(fuzz::isFraction(m.systemUsage));
    FUZZ_CHECK(fuzz::isFraction(m.idleUsage));
    for (const auto& core : m.cores) FUZZ_CHECK(fuzz::isFraction(core.usage));
    FUZZ_CHECK(m.activeCores >= 0 && m.totalCores >= 0);
    FUZZ_CHECK(m.activeCores <= m.totalCores);
    for (const double load : {m.loadAverage1Min, m.loadAverage5Min, m.loadAverage15Min}) {
        FUZZ_CHECK(std::isfinite(load) && load >= 0);
    }
    FUZZ_CHECK(fuzz::isValidUTF8(m.chipModel));

    // The processor-list parser on its own: numbers in the order written, none negative.
    if (const auto list = heltor::parseCPUList(parts[3])) {
        for (const auto cpu : *list) FUZZ_CHECK(cpu >= 0);
    }
    return 0;
}
