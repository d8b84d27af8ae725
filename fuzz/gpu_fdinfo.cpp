// Per-process GPU time from made-up /proc/<pid>/fdinfo files of two descriptors that lead to a
// DRM device: any text reads or is left out, and one process gives at most one total.
#include <filesystem>

#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/GPUMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool setUp = [] {
        // Only descriptors of /dev/dri are GPU clients.
        std::filesystem::create_directories(tree.root() + "/proc/100/fd");
        std::filesystem::create_symlink("/dev/dri/renderD128", tree.root() + "/proc/100/fd/3");
        std::filesystem::create_symlink("/dev/dri/card0", tree.root() + "/proc/100/fd/4");
        return true;
    }();
    (void)setUp;
    const auto parts = fuzz::split(fuzz::asText(data, size), 2);
    tree.put("/proc/100/fdinfo/3", parts[0]);
    tree.put("/proc/100/fdinfo/4", parts[1]);
    const auto times = heltor::GPUMonitor::accumulatedGPUTimeByPID(heltor::SysRoot(tree.root()));
    FUZZ_CHECK(times.size() <= 1);
    FUZZ_CHECK(times.empty() || times.begin()->first == 100);
    return 0;
}
