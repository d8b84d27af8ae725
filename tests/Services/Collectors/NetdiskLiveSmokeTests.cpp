/*
 * Builds the default collectors on a plain PlatformContext and reads network, disk and system
 * information through them, checking relations between values instead of exact figures.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Heltor/Services/Collectors/Collectors.h"
#include "support/LogCapture.h"

using namespace heltor;

// The one reading of this machine: only what holds on any Linux system.
TEST(NetdiskLiveSmoke, DefaultCollectorsReadThisMachine) {
    heltor::testing::LogCapture quiet;
    PlatformContext context;
    auto set = makeDefaultCollectors(context);

    // Growth is measured between two readings, so this one sets the baseline and its result is
    // dropped.
    set.network->read();
    const auto net = set.network->read();
    EXPECT_EQ(net.todayDownloaded, 0u) << "a new store adds nothing at first";
    for (const auto& name : net.activeInterfaces) EXPECT_NE(name, "lo");

    const auto capacity = set.disk->diskCapacity("/");
    // Ends the test when there is no capacity, since the next lines dereference it.
    ASSERT_TRUE(capacity.has_value());
    EXPECT_GT(capacity->total, 0u);
    EXPECT_LE(capacity->free, capacity->total);
    const auto disk = set.disk->read();
    EXPECT_EQ(disk.usedSpace + disk.freeSpace, disk.totalSpace);

    const auto info = set.systemInfo->read();
    EXPECT_FALSE(info.osVersion.empty());
    EXPECT_FALSE(info.modelName.empty());
    EXPECT_GT(set.systemInfo->timeSinceBoot(), 0.0);
}
