// The disk byte counters from a made-up /proc/diskstats: any text reads or fails cleanly.
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/DiskMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool setUp = [] {
        fuzz::silenceLog();
        // Two physical disks (one with a "/" in its name, written "!" in /sys/block) and a loop device.
        tree.put("/sys/block/sda/size", "1");
        tree.put("/sys/block/cciss!c0d0/size", "1");
        std::filesystem::create_directories(tree.root() + "/sys/devices/virtual/block/loop0");
        std::filesystem::create_directory_symlink("../devices/virtual/block/loop0", tree.root() + "/sys/block/loop0");
        return true;
    }();
    (void)setUp;
    tree.put("/proc/diskstats", fuzz::asText(data, size));
    const heltor::SysRoot root(tree.root());
    (void)heltor::DiskMonitor::readDiskIOBytes(root);
    return 0;
}
