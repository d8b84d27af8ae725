#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Services/Collectors/DiskMonitor.h"
#include "Heltor/Views/Presenters/DiskPresenter.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "support/AppGroups.h"
#include "support/FixtureTree.h"
#include "support/PrintQString.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr uint64_t GB = 1000ull * 1000 * 1000;

AppGroup writer(const std::string& id, const std::string& name, uint64_t write, int64_t processes = 1) {
    AppGroup g = app(id, name, 1, 0, processes);
    g.writeBytesPerSec = write;
    return g;
}

}  // namespace

TEST(DiskScreenContent, BeforeTheFirstReadingAndScan) {
    const MetricHistory none(300);
    const DiskScreenContent c = presentDiskScreen(DiskMetrics::empty(), {}, none, none);
    EXPECT_EQ(c.hero.title, "Disk");
    EXPECT_EQ(c.hero.value, (ValueText{"0", "bytes"}));
    EXPECT_EQ(c.hero.subtitle, "available of " + qtext(Formatters::formatStorage(0)) + " on the startup disk");
    EXPECT_FALSE(c.hero.secondaryValue);
    EXPECT_EQ(c.hero.yMax, std::nullopt);
    ASSERT_EQ(c.hero.series.size(), 2u);
    EXPECT_TRUE(c.hero.series[0].points.empty());
    ASSERT_EQ(c.hero.legend.size(), 2u);
    EXPECT_EQ(c.hero.legend[0].value, "0 B/s");
    EXPECT_EQ(c.hero.legend[1].value, "0 B/s");

    // A total of 0: no division by zero, an empty meter and 0 %.
    EXPECT_EQ(c.startup.usageRatio, 0.0);
    EXPECT_EQ(c.startup.full, "0%");

    EXPECT_EQ(tileNamed(c, "Reading").value, "0");
    EXPECT_EQ(tileNamed(c, "Reading").unit, "B/s");
    for (const auto& t : c.tiles) EXPECT_EQ(t.meter, std::nullopt) << t.title.toStdString();
}

TEST(DiskScreenContent, HeroPanelAndTiles) {
    MetricHistory read(300), write(300);
    read.append(1'500'000, Date::fromUnix(1'700'000'000.0));
    write.append(250'000, Date::fromUnix(1'700'000'000.0));
    const DiskScreenContent c = presentDiskScreen(laptopDisk(), {}, read, write);
    // The big number is the free space, not the used.
    EXPECT_EQ(c.hero.value, (ValueText{"88.50", "GB"}));
    EXPECT_EQ(c.hero.subtitle, "available of 494 GB on the startup disk");
    EXPECT_EQ(c.hero.series[0].name, "Read");
    EXPECT_EQ(c.hero.series[0].color, Tints::tint(HeltorTab::cpu));
    EXPECT_EQ(c.hero.series[0].points.front().value, 1'500'000);
    EXPECT_EQ(c.hero.series[1].name, "Write");
    EXPECT_EQ(c.hero.series[1].color, Tints::tint(HeltorTab::disk));
    EXPECT_EQ(c.hero.format(-3), "0 B/s");
    EXPECT_EQ(c.hero.format(999.9), "999 B/s");
    EXPECT_EQ(c.hero.legend[0].value, "1.5 MB/s");
    EXPECT_EQ(c.hero.legend[1].value, "250.0 kB/s");

    EXPECT_EQ(c.startup.used, "405.5 GB");
    EXPECT_EQ(c.startup.available, "88.5 GB");
    EXPECT_EQ(c.startup.full, "82%");
    EXPECT_DOUBLE_EQ(c.startup.usageRatio, 405.5 / 494);

    EXPECT_EQ((ValueText{tileNamed(c, "Reading").value, *tileNamed(c, "Reading").unit}), (ValueText{"1.5", "MB/s"}));
    EXPECT_EQ(tileNamed(c, "Reading").caption, "right now");
    EXPECT_EQ(tileNamed(c, "Writing").tint, Tints::tint(HeltorTab::disk));
    EXPECT_EQ((ValueText{tileNamed(c, "Read Today").value, *tileNamed(c, "Read Today").unit}), (ValueText{"12.30", "GB"}));
    EXPECT_EQ(tileNamed(c, "Written Today").caption, "since midnight, while Vexlor ran");
}

TEST(DiskScreenContent, TheBusiestWriter) {
    const std::vector<BusiestAppCase> cases = {
        {"the first listed wins a tie",
         {writer("a", "Alpha", 100), writer("b", "Beta", 2'500'000, 4), writer("c", "Gamma", 2'500'000)},
         "\u2068Beta\u2069", "2.5 MB/s · 4 processes", "b"},
        {"apps that write nothing", {writer("a", "Alpha", 0), writer("b", "Beta", 0)}, "—", "nothing writing now", std::nullopt},
        {"no apps yet", {}, "—", "nothing writing now", std::nullopt},
    };
    const MetricHistory none(300);
    expectBusiestAppTiles(cases, "Busiest Writer",
                          [&](const auto& groups) { return presentDiskScreen(laptopDisk(), groups, none, none); });
}

// An over-full disk (a shared reading, a file system that overcommits) prints past 100; a used
// space no disk has reads as a dash, and the meter stops full either way.
TEST(DiskScreenContent, FullPercentOfOddTotals) {
    struct Case { uint64_t used, total; const char* full; };
    const MetricHistory none(300);
    for (const Case& c : {Case{57, 100, "57%"}, Case{1045, 1000, "105%"}, Case{UINT64_MAX, 500 * GB, "\u2014"},
                          Case{UINT64_MAX, 1, "\u2014"}}) {
        DiskMetrics d = DiskMetrics::empty();
        d.usedSpace = c.used;
        d.totalSpace = c.total;
        const DiskScreenContent content = presentDiskScreen(d, {}, none, none);
        EXPECT_EQ(content.startup.full, QString::fromUtf8(c.full)) << c.used;
        // Past the total the ratio is 1 or more, and a meter is full from 1 on.
        if (c.used > c.total) {
            EXPECT_GE(content.startup.usageRatio, 1.0) << c.used;
        } else {
            EXPECT_DOUBLE_EQ(content.startup.usageRatio, 0.57);
        }
    }
}

// The free space shown is what df calls available: blocks free to the user, the root-reserved
// ones left out.
TEST(DiskScreenContent, FreeSpaceIsDfsAvailable) {
    const VolumeStats volume{122'000'000, 30'000'000, 23'900'000, 4096, 4096};
    const uint64_t dfAvailable = volume.bavail * volume.frsize;
    PlatformContext platform;
    platform.root = std::make_shared<SysRoot>(fixturePath("netdisk/disk"));
    platform.clock = std::make_shared<FakeClock>();
    DiskMonitor monitor(platform, [volume](const std::string&) { return std::optional<VolumeStats>(volume); });
    const DiskMetrics disk = monitor.read();

    const MetricHistory none(300);
    const DiskScreenContent c = presentDiskScreen(disk, {}, none, none);
    const NumberAndUnit shown = heltor::Display::storage(dfAvailable);
    EXPECT_EQ(c.hero.value, (ValueText{qtext(shown.number), qtext(shown.unit)}));
    EXPECT_EQ(c.startup.available, qtext(Formatters::formatStorage(dfAvailable)));
    // The used share is df's: used / (used + available), 92,000,000 / 115,900,000 blocks (df
    // rounds its Use% up, the screen to the nearest whole percent).
    EXPECT_EQ(c.startup.full, "79%");
}

// The same on a real file system, against df itself.
TEST(DiskScreenContent, FreeSpaceMatchesDfOnAMountedFileSystem) {
    const char* df = std::filesystem::exists("/usr/bin/df") ? "/usr/bin/df" : "/bin/df";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString();
    const auto dfAvailable = [&]() -> std::optional<uint64_t> {
        const ChildProcessResult r = runChildProcess({df, {"-B1", "--output=avail", path}, std::nullopt,
                                                      ChildProcessRequest::StandardError::discard, 4096,
                                                      std::chrono::milliseconds(5000)});
        if (!r.started || r.exitStatus != 0) return std::nullopt;
        const auto line = r.output.find('\n');
        if (line == std::string::npos) return std::nullopt;
        uint64_t available = 0;
        const char* first = r.output.data() + line + 1;
        const char* last = r.output.data() + r.output.size();
        while (first < last && *first == ' ') ++first;
        if (std::from_chars(first, last, available).ec != std::errc()) return std::nullopt;
        return available;
    };
    if (!dfAvailable()) GTEST_SKIP() << "df does not run here";
    // Other programs write to the same file system: read until df agrees with itself around our
    // reading. A file made and removed in between can still move our reading alone, so a
    // mismatch fails only when no attempt matched.
    std::optional<std::pair<uint64_t, uint64_t>> mismatch;  // df's figure, ours
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto before = dfAvailable();
        const auto stats = liveVolumeStatsReader()(path);
        const auto after = dfAvailable();
        ASSERT_TRUE(stats);
        if (before != after || !before) continue;
        DiskMetrics disk = DiskMetrics::empty();
        const DiskCapacity capacity = capacityFromVolumeStats(*stats);
        if (capacity.free != *before) {
            mismatch.emplace(*before, capacity.free);
            continue;
        }
        disk.totalSpace = capacity.total;
        disk.freeSpace = capacity.free;
        const MetricHistory none(300);
        EXPECT_EQ(presentDiskScreen(disk, {}, none, none).startup.available,
                  qtext(Formatters::formatStorage(*before)));
        return;
    }
    if (mismatch) FAIL() << "df says " << mismatch->first << " bytes available, the reading " << mismatch->second;
    GTEST_SKIP() << "the file system's free space kept changing";
}
