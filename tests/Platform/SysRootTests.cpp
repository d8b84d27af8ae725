/*
 * Reads a fixture tree as if it were the system's root: callers pass paths such as /proc/stat, and
 * links come back as system paths, without the fixture's own prefix.
 */
#include <gtest/gtest.h>

#include "Heltor/Platform/SysRoot.h"

using namespace heltor;

namespace {
SysRoot fixture() { return SysRoot(std::string(VEXLOR_FIXTURES) + "/platform/sysroot/"); }
}  // namespace

TEST(SysRoot, ReadsThroughTheRoot) {
    const auto root = fixture();
    EXPECT_FALSE(root.isLive());
    EXPECT_EQ(root.readFile("/proc/stat"), "cpu  1 2 3\nnot-a-number\n");
    // The last argument caps the bytes returned: 4 gives "cpu" and one space.
    EXPECT_EQ(root.readFile("/proc/stat", nullptr, 4), "cpu ");
    EXPECT_EQ(root.readLine("/proc/stat"), "cpu  1 2 3");
    EXPECT_EQ(root.readInt("/sys/class/net/eth0/mtu"), 1500);
    EXPECT_EQ(root.readInt("/proc/neg"), -12);
    // The same file reads as -12 when signed; a negative has no unsigned value, so the result is
    // empty.
    EXPECT_EQ(root.readUInt("/proc/neg"), std::nullopt);
    EXPECT_EQ(root.readInt("/proc/stat"), std::nullopt);
    int err = 0;
    EXPECT_EQ(root.readFile("/proc/missing", &err), std::nullopt);
    EXPECT_EQ(err, ENOENT);
}

TEST(SysRoot, ListsAndResolvesLinksAsSystemPaths) {
    const auto root = fixture();
    EXPECT_EQ(root.listDir("/sys/class/net"), (std::vector<std::string>{"eth0", "lo"}));
    EXPECT_EQ(root.readLink("/sys/class/net/lo"), "../../devices/virtual/net/lo");
    // Two steps up from /sys/class/net is /sys, where the rest is appended.
    EXPECT_EQ(root.resolveLink("/sys/class/net/lo"), "/sys/devices/virtual/net/lo");
    EXPECT_EQ(root.resolveLink("/sys/class/net/eth0"), "/sys/devices/pci0000:00/0000:00:03.0/net/eth0");
    EXPECT_EQ(root.resolveLink("/proc/stat"), std::nullopt);  // not a link
    EXPECT_TRUE(root.isDirectory("/sys/class/net/eth0"));
    EXPECT_FALSE(root.exists("/sys/class/net/wlan0"));
}

TEST(SysRoot, NormalizesPaths) {
    EXPECT_EQ(normalizeAbsolutePath("/a/./b/../c//d/"), "/a/c/d");
    // Going above the root stays at the root.
    EXPECT_EQ(normalizeAbsolutePath("/../.."), "/");
}
