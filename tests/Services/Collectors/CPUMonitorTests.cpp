/*
 * Checks how CPUMonitor turns the kernel's text files into a CPUMetrics reading, with a folder
 * tree in place of the real root. Where usage matters, a test reads, changes /proc/stat and reads
 * again with the same monitor. That order counts: the monitor keeps the last good counters, and
 * usage is the change since then. Other tests cover core kinds, chip names, load averages and bad
 * input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Heltor/Services/Collectors/CPUMonitor.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using heltor::testing::FixtureTree;
using heltor::testing::fixturePath;
using heltor::testing::LogCapture;

namespace {

// Fields go in the kernel's order: user, nice, system, idle, iowait, irq, softirq, steal, then
// guest and guest_nice if given. For example, statLine(1, {5, 0, 2, 90}) gives "cpu1 5 0 2 90" and
// a line end.
std::string statLine(int cpu, std::vector<uint64_t> fields) {
    std::string line = "cpu" + std::to_string(cpu);
    for (auto f : fields) line += " " + std::to_string(f);
    return line + "\n";
}

void expectFractions(const CPUMetrics& m) {
    for (double f : {m.totalUsage, m.userUsage, m.systemUsage, m.idleUsage}) {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    for (const auto& core : m.cores) {
        EXPECT_GE(core.usage, 0.0);
        EXPECT_LE(core.usage, 1.0);
    }
}

}  // namespace

TEST(CPUMonitor, TwoReadingsOfAnEightProcessorVM) {
    FixtureTree tree("cpumem/vm8");
    CPUMonitor monitor(tree.root());

    // With no earlier counters the usage values are fixed at fully idle, and hasInterval tells a
    // caller that they were not measured.
    const CPUMetrics first = monitor.read();
    EXPECT_EQ(first.totalUsage, 0);
    EXPECT_EQ(first.userUsage, 0);
    EXPECT_EQ(first.systemUsage, 0);
    EXPECT_EQ(first.idleUsage, 1);
    ASSERT_EQ(first.cores.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(first.cores[i], (CoreMetric{i, true, 0.0}));
    EXPECT_EQ(first.totalCores, 8);
    EXPECT_EQ(first.activeCores, 8);
    EXPECT_EQ(first.performanceCoreCount, 8);
    EXPECT_EQ(first.efficiencyCoreCount, 0);
    EXPECT_EQ(first.chipModel, "Intel Xeon Processor (Cascadelake)");
    EXPECT_DOUBLE_EQ(first.loadAverage1Min, 0.52);
    EXPECT_DOUBLE_EQ(first.loadAverage5Min, 0.58);
    EXPECT_DOUBLE_EQ(first.loadAverage15Min, 0.59);
    EXPECT_FALSE(first.hasInterval) << "nothing to measure against yet";

    tree.copy("/proc/stat.next", "/proc/stat");
    const CPUMetrics second = monitor.read();
    EXPECT_TRUE(second.hasInterval);
    // Per processor: irq, softirq and steal count as system time, iowait as idle time, guest
    // time is already inside user time; cpu3's user counter passes 2^32 and must not wrap.
    const double expectedCores[8] = {1 - 45.0 / 100, 1 - 92.0 / 100, 0, 1, 0, 1 - 60.0 / 100, 1 - 50.0 / 100,
                                     1 - 75.0 / 100};
    ASSERT_EQ(second.cores.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("cpu" + std::to_string(i));
        EXPECT_EQ(second.cores[i].id, i);
        EXPECT_DOUBLE_EQ(second.cores[i].usage, expectedCores[i]);
    }
    // Sums over all processors: user 205, nice 10, system 63, idle 422, of 700 ticks.
    EXPECT_DOUBLE_EQ(second.idleUsage, 422.0 / 700);
    EXPECT_DOUBLE_EQ(second.totalUsage, 1 - 422.0 / 700);
    // Nice time counts as user time: 205 + 10 = 215. With the 63 system ticks that makes 278 busy
    // ticks, the same as 700 - 422, so user and system usage add up to the total.
    EXPECT_DOUBLE_EQ(second.userUsage, 215.0 / 700);
    EXPECT_DOUBLE_EQ(second.systemUsage, 63.0 / 700);
}

TEST(CPUMonitor, LoadAveragesOnlyAsTheKernelWritesThem) {
    struct Case {
        const char* text;
        double one, five, fifteen;
    };
    const Case cases[] = {
        {"0.52 0.58 0.59 1/467 123456", 0.52, 0.58, 0.59},
        {"12 3.5 0.00 1/467 1", 12, 3.5, 0},
        {"nan inf -1 1/467 1", 0, 0, 0},       // would make the reading's JSON fail as a whole
        {"1e308 1.00 1.00 1/467 1", 0, 0, 0},  // all three or none
        {"1.00 -0.5 1.00 1/467 1", 0, 0, 0},
        {"1.00 1.00 99999999.00 1/467 1", 0, 0, 0},  // more than any machine's tasks
        {"1.00 1.00", 0, 0, 0},
    };
    for (const auto& c : cases) {
        FixtureTree tree("cpumem/vm8");
        tree.write("/proc/loadavg", std::string(c.text) + "\n");
        // Load averages need no earlier reading, so one read is enough. The rest of the fixture
        // stays, since without /proc/stat the whole reading would come back empty.
        const CPUMetrics m = CPUMonitor(tree.root()).read();
        EXPECT_EQ(m.loadAverage1Min, c.one) << c.text;
        EXPECT_EQ(m.loadAverage5Min, c.five) << c.text;
        EXPECT_EQ(m.loadAverage15Min, c.fifteen) << c.text;
    }
}

TEST(CPUMonitor, FailedReadingIsEmptyLoggedAndTheNextMeasuresFromTheLastGoodOne) {
    FixtureTree tree("cpumem/vm8");
    CPUMonitor monitor(tree.root());
    monitor.read();

    tree.remove("/proc/stat");
    LogCapture log;
    EXPECT_EQ(monitor.read(), CPUMetrics::empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cpu: /proc/stat could not be read: errno=2"});

    tree.copy("/proc/stat.next", "/proc/stat");
    // The same 422 of 700 as without a failure in between. Had the failed reading cleared the kept
    // counters, this would count as a first reading, with an idle usage of 1.
    EXPECT_DOUBLE_EQ(monitor.read().idleUsage, 422.0 / 700);
}

TEST(CPUMonitor, CoreKindsComeFromWhatTheMachineTells) {
    struct Case {
        const char* fixture;
        int64_t performance;
        int64_t efficiency;
        std::vector<bool> isPerformance;
        const char* chip;
    };
    const Case cases[] = {
        // One kind of core: all performance cores.
        {"vm8", 8, 0, {true, true, true, true, true, true, true, true}, "Intel Xeon Processor (Cascadelake)"},
        // Intel hybrid: the efficiency cores have the high numbers; the brand's trailing blanks go.
        {"hybrid12", 4, 8, {true, true, true, true, false, false, false, false, false, false, false, false},
         "12th Gen Intel(R) Core(TM) i5-1235U"},
        // ARM big.LITTLE: the lower-capacity processors are the efficiency cores; the board's
        // device-tree model names the chip.
        {"arm8", 4, 4, {false, false, false, false, true, true, true, true}, "Radxa ROCK 5B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        CPUMonitor monitor(std::make_shared<SysRoot>(fixturePath(std::string("cpumem/") + c.fixture)));
        EXPECT_EQ(monitor.performanceCoreCount(), c.performance);
        EXPECT_EQ(monitor.efficiencyCoreCount(), c.efficiency);
        EXPECT_EQ(monitor.chipModelName(), c.chip);
        const CPUMetrics m = monitor.read();
        ASSERT_EQ(m.cores.size(), c.isPerformance.size());
        for (std::size_t i = 0; i < m.cores.size(); ++i) EXPECT_EQ(m.cores[i].isPerformance, c.isPerformance[i]) << i;
        EXPECT_EQ(m.performanceCoreCount + m.efficiencyCoreCount, m.totalCores);
    }
}

TEST(CPUMonitor, WithNothingKnownTheCountTableDecides) {
    // A machine that names neither its core kinds nor an x86 vendor.
    FixtureTree tree;
    tree.write("/sys/devices/system/cpu/present", "0-5\n");
    std::string stat = "cpu  6 0 6 600 0 0 0 0 0 0\n";
    for (int i = 0; i < 6; ++i) stat += statLine(i, {1, 0, 1, 100, 0, 0, 0, 0});
    tree.write("/proc/stat", stat);
    CPUMonitor monitor(tree.root());
    EXPECT_EQ(monitor.performanceCoreCount(), 3);
    EXPECT_EQ(monitor.efficiencyCoreCount(), 3);
    EXPECT_EQ(monitor.chipModelName(), "Processor");
    const CPUMetrics m = monitor.read();
    ASSERT_EQ(m.cores.size(), 6u);
    // When the count decides, the low numbers are the efficiency cores: of six, 0 to 2 are
    // efficiency and 3 to 5 performance. That is the reverse of the Intel hybrid order above.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.cores[i].isPerformance, i >= 3) << i;

    // Neither kind drops below one, so 0 and 1 processors both give {1, 1}. Eight gives {4, 4}
    // here but 8 and 0 for the vm8 fixture, because the table decides only when the machine tells
    // nothing.
    const std::pair<int64_t, CPUMonitor::CoreSplit> table[] = {
        {1, {1, 1}}, {2, {1, 1}}, {6, {3, 3}}, {8, {4, 4}}, {10, {6, 4}}, {12, {8, 4}}, {16, {8, 8}}, {0, {1, 1}},
    };
    for (const auto& [n, split] : table) EXPECT_EQ(CPUMonitor::coreSplitForProcessorCount(n), split) << n;
}

TEST(CPUMonitor, ChipNameFallbacks) {
    struct Case {
        const char* cpuinfo;     // nullptr: no /proc/cpuinfo
        const char* deviceTree;  // nullptr: no device-tree model
        std::string expected;
    };
    // A model name line shuts out the device tree even when it is blank, and the generic name is
    // used. Blanks inside a name stay, and a byte that is not valid UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {"processor\t: 0\nmodel name\t:  \t \n", "Board\0", "Processor"},
        {"processor\t: 0\nmodel name\t: AMD Ryzen 7 7840U w/ Radeon  780M Graphics\n", nullptr,
         "AMD Ryzen 7 7840U w/ Radeon  780M Graphics"},
        {"processor\t: 0\nBogoMIPS\t: 48.00\n", nullptr, "Processor"},
        {nullptr, nullptr, "Processor"},
        {"processor\t: 0\n", "", ""},
        {"processor\t: 0\n", "Pine64 \xff Board", "Pine64 \xEF\xBF\xBD Board"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        FixtureTree tree;
        if (c.cpuinfo) tree.write("/proc/cpuinfo", c.cpuinfo);
        // The kernel ends device-tree strings with a zero byte, so the test adds one, and the
        // expected names show that it must be stripped.
        if (c.deviceTree) tree.write("/sys/firmware/devicetree/base/model", std::string(c.deviceTree) + '\0');
        EXPECT_EQ(CPUMonitor(tree.root()).chipModelName(), c.expected);
    }
}

TEST(CPUMonitor, ProcessorGoingOfflineGivesOneReadingOfZeros) {
    FixtureTree tree("cpumem/vm8");
    // Each step of 100 adds 100 user and 100 idle ticks per processor, so a measured interval
    // gives 100 / 200 = 0.5. The online list changes together with the stat lines.
    const auto writeStat = [&](uint64_t busy, bool withCpu5) {
        // The summary line stays all zeros while 0.5 is expected below, so totals have to be
        // summed from the per-processor lines.
        std::string stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
        for (int i = 0; i < 8; ++i) {
            if (i == 5 && !withCpu5) continue;
            stat += statLine(i, {1000 + busy, 0, 500, 10000 + busy, 0, 0, 0, 0, 0, 0});
        }
        tree.write("/proc/stat", stat);
        tree.write("/sys/devices/system/cpu/online", withCpu5 ? "0-7\n" : "0-4,6-7\n");
    };
    CPUMonitor monitor(tree.root());
    writeStat(0, true);
    monitor.read();

    writeStat(100, false);
    // Old and new counters now cover different processors, so the reading reports zeros. It still
    // becomes the new baseline: the next one measures from busy 100 to 200 over the seven left.
    const CPUMetrics change = monitor.read();
    EXPECT_EQ(change.totalCores, 7);
    EXPECT_EQ(change.activeCores, 7);
    ASSERT_EQ(change.cores.size(), 7u);
    EXPECT_EQ(change.cores[5].id, 6) << "processors keep their own numbers";
    for (const auto& core : change.cores) EXPECT_EQ(core.usage, 0);
    EXPECT_EQ(change.totalUsage, 0);
    EXPECT_EQ(change.idleUsage, 1);
    EXPECT_FALSE(change.hasInterval);

    writeStat(200, false);
    const CPUMetrics after = monitor.read();
    EXPECT_DOUBLE_EQ(after.totalUsage, 0.5);
    EXPECT_TRUE(after.hasInterval);
    for (const auto& core : after.cores) EXPECT_DOUBLE_EQ(core.usage, 0.5);

    writeStat(300, true);
    EXPECT_EQ(monitor.read().totalUsage, 0) << "coming back online is a change too";
    writeStat(400, true);
    EXPECT_DOUBLE_EQ(monitor.read().totalUsage, 0.5);
}

TEST(CPUMonitor, ActiveProcessorsAreNeverMoreThanAll) {
    // The online list names 8 processors, /proc/stat has lines for 4 of them.
    FixtureTree tree("cpumem/vm8");
    std::string stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int i = 0; i < 4; ++i) stat += statLine(i, {1000, 0, 500, 10000, 0, 0, 0, 0, 0, 0});
    tree.write("/proc/stat", stat);
    tree.write("/sys/devices/system/cpu/online", "0-7\n");
    const CPUMetrics m = CPUMonitor(tree.root()).read();
    EXPECT_EQ(m.totalCores, 4);
    // The active count is capped by the lines found: 8 online but 4 lines gives 4.
    EXPECT_EQ(m.activeCores, 4);
}

TEST(CPUMonitor, CounterGoingBackwardsKeepsEveryFractionInRange) {
    FixtureTree tree("cpumem/vm8");
    tree.write("/proc/stat", statLine(0, {5000, 0, 800, 90000, 400, 0, 0, 0}));
    CPUMonitor monitor(tree.root());
    monitor.read();
    // iowait drops by 30 while idle grows by 10: the idle sum is -20 of 80 ticks.
    tree.write("/proc/stat", statLine(0, {5100, 0, 800, 90010, 370, 0, 0, 0}));
    // User time grows by 100, so unclamped the user share would be 100 / 80 = 1.25, the idle share
    // -20 / 80 = -0.25 and the total 1 + 0.25 = 1.25. Each is brought back into 0 to 1.
    const CPUMetrics m = monitor.read();
    expectFractions(m);
    EXPECT_EQ(m.totalUsage, 1);
    EXPECT_EQ(m.userUsage, 1);
    EXPECT_EQ(m.systemUsage, 0);
    EXPECT_EQ(m.idleUsage, 0);
    EXPECT_EQ(m.cores[0].usage, 1);
}

TEST(CPUMonitor, UnreadableProcStatLinesAreAFailedReading) {
    FixtureTree tree("cpumem/vm8");
    LogCapture log;
    // One text has no processor line, one a field that is not a number, and one only three
    // counters.
    for (const char* text : {"intr 1 2 3\nctxt 4\n", "cpu0 12 x 3 4\n", "cpu0 1 2 3\n"}) {
        tree.write("/proc/stat", text);
        EXPECT_EQ(CPUMonitor(tree.root()).read(), CPUMetrics::empty()) << text;
    }
    EXPECT_EQ(log.lines().size(), 3u);
    // The file itself could be read, so there is no system error to report: 0 here goes with bad
    // content, where a missing file gives 2.
    EXPECT_EQ(log.lines().front(), "cpu: /proc/stat could not be read: errno=0");
}

TEST(CPUMonitor, ParsesKernelCPULists) {
    using List = std::vector<int64_t>;
    EXPECT_EQ(parseCPUList("0-3,8,10-11\n"), (List{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(parseCPUList("5"), (List{5}));
    // An empty list is a valid answer and differs from nullopt, which marks text that cannot be
    // parsed.
    EXPECT_EQ(parseCPUList(""), List{});
    // The range 0-99999999 is well formed but refused, as expanding it would ask for a hundred
    // million numbers.
    for (const char* bad : {"3-1", "a", "1,,2", "-1", "0-99999999", "1-"}) EXPECT_EQ(parseCPUList(bad), std::nullopt) << bad;
}
