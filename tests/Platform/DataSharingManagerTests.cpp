/*
 * Checks how a metrics reading is published as one JSON file for other processes: where the file
 * goes, that its bytes decode to the reading written, and that a reading which cannot be encoded
 * leaves the earlier file in place. The writing tests point XDG_RUNTIME_DIR at a temporary folder,
 * so nothing lands in the real one. A write may still be pending when writeMetrics returns, so
 * waitForPendingWrites has to come before the file or the log is looked at.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Heltor/Platform/DataSharingManager.h"
#include "Shared/Constants.h"
#include "Shared/SystemMetricsJSON.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The values are fixed so that a decoded copy can be compared with ==. The timestamp's .25 and the
// usage of 0.375 are exact in binary, and the ssid holds a two-byte UTF-8 character that must
// survive the encoding.
SystemMetrics reading(bool withBattery) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromReference(786'000'000.25);
    m.cpu.totalUsage = 0.375;
    m.cpu.totalCores = 8;
    m.memory.total = 16ull << 30;
    m.memory.used = 9ull << 30;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.freeSpace = 123'456'789'012;
    m.network.primaryInterface = "wlan0";
    m.wifi.ssid = "Caf\xc3\xa9";
    // Otherwise the battery stays as SystemMetrics::empty() leaves it, and the JSON must then have
    // no battery member.
    if (withBattery) {
        BatteryMetrics b = BatteryMetrics::empty();
        b.percentage = 81;
        b.isPluggedIn = true;
        b.powerWatts = 12.5;
        m.battery = b;
    }
    return m;
}

}  // namespace

TEST(DataSharingManager, LocationPrefersTheRuntimeFolderThenTheCache) {
    struct Row {
        const char* runtime;
        const char* cache;
        const char* home;
        std::optional<std::string> expected;
    };
    const std::string tail = std::string("/") + AppConstants::kAppGroupID + "/metrics.json";
    const Row rows[] = {
        {"/run/user/1000", "/home/u/.cache-x", "/home/u", "/run/user/1000" + tail},
        // The XDG variables count only when absolute.
        {"run/user/1000", "/home/u/.cache-x", "/home/u", "/home/u/.cache-x" + tail},
        {"", "relative", "/home/u", "/home/u/.cache" + tail},
        {nullptr, nullptr, "/home/u", "/home/u/.cache" + tail},
    };
    // In the second row the runtime path lacks its leading slash, so the cache folder is taken; in
    // the third both are unusable and $HOME/.cache is what remains.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.value_or("none"));
        ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", row.runtime);
        ScopedEnvironmentVariable cache("XDG_CACHE_HOME", row.cache);
        ScopedEnvironmentVariable home("HOME", row.home);
        EXPECT_EQ(DataSharingManager::sharedFileLocation(), row.expected);
    }
    // A group id names one folder and nothing else.
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    // Joined to the runtime folder, "." would name that folder itself, ".." its parent, and an id
    // with a slash a place deeper down or outside it.
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_EQ(DataSharingManager::sharedFileLocation(bad), std::nullopt) << bad;
    }
}

TEST(DataSharingManager, WritesAPrivateFileThatDecodesToTheSameReading) {
    QTemporaryDir dir;
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData());
    LogCapture log;
    const auto location = DataSharingManager::sharedFileLocation();
    ASSERT_TRUE(location);
    const std::string folder = std::filesystem::path(*location).parent_path();

    const SystemMetrics first = reading(true);
    DataSharingManager::writeMetrics(first);
    DataSharingManager::waitForPendingWrites();
    // Only the owner may enter the folder or read the file, whatever the umask of the test run.
    EXPECT_EQ(fileModeOf(folder), 0700u);
    EXPECT_EQ(fileModeOf(*location), 0600u);
    const std::string bytes = readWholeFile(*location);
    EXPECT_EQ(bytes, DataSharingManager::encodeSharedMetrics(first));
    EXPECT_EQ(bytes.find('\n'), std::string::npos);  // compact
    EXPECT_EQ(decodeSystemMetrics(bytes), first);
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(bytes)["timestamp"].get<double>(), 786'000'000.25);

    // A later reading replaces the file whole (a widget still reading the old file reads it to
    // its end, and nothing of the writer's is left beside it); without a battery there is no
    // battery member.
    const int reader = ::open(location->c_str(), O_RDONLY | O_CLOEXEC);
    // This descriptor stays on the first file. A replacement by rename leaves its content whole,
    // while rewriting in place would change what the reader sees.
    ASSERT_GE(reader, 0);
    const SystemMetrics second = reading(false);
    DataSharingManager::writeMetrics(second);
    DataSharingManager::waitForPendingWrites();
    const auto json = nlohmann::json::parse(readWholeFile(*location));
    EXPECT_FALSE(json.contains("battery"));
    EXPECT_EQ(decodeSystemMetrics(json), second);
    EXPECT_EQ(fileModeOf(*location), 0600u);
    // One byte more than the old content, so that pread would return a larger count if the old
    // file had grown.
    std::string old(bytes.size() + 1, '\0');
    EXPECT_EQ(::pread(reader, old.data(), old.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(old.substr(0, bytes.size()), bytes);
    ::close(reader);
    // A count of one means the metrics file is alone in the folder, with no temporary file left
    // over.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // The runtime folder emptied behind the writer's back: the folder is made again and the
    // reading is not lost.
    std::filesystem::remove_all(folder);
    DataSharingManager::writeMetrics(first);
    DataSharingManager::waitForPendingWrites();
    EXPECT_EQ(decodeSystemMetrics(readWholeFile(*location)), first);
    EXPECT_EQ(fileModeOf(folder), 0700u);
    // Covers all three writes, the one into the removed folder included.
    EXPECT_TRUE(log.errors("sharing").empty());
}

TEST(DataSharingManager, AReadingThatCannotBeEncodedLeavesTheFileAlone) {
    QTemporaryDir dir;
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData());
    LogCapture log;
    const auto location = DataSharingManager::sharedFileLocation();
    ASSERT_TRUE(location);
    DataSharingManager::writeMetrics(reading(true));
    DataSharingManager::waitForPendingWrites();
    const std::string before = readWholeFile(*location);

    SystemMetrics broken = reading(false);
    // JSON has no notation for NaN, so this reading has to be refused as a whole rather than
    // stored with a value missing.
    broken.cpu.totalUsage = std::numeric_limits<double>::quiet_NaN();
    DataSharingManager::writeMetrics(broken);
    DataSharingManager::waitForPendingWrites();
    EXPECT_EQ(readWholeFile(*location), before);
    // Exactly one error is expected, with its detail masked: the good write before it logged none.
    EXPECT_EQ(log.errors("sharing"), std::vector<std::string>{"writeMetrics failed: <private>"});
}
