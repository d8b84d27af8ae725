/*
 * Pins the value semantics of the process records: which process stands for an app group, how an
 * architecture maps to text and back, which fields equality and hashing look at, and who owns a
 * process. Two builders make minimal records, and the tests then change single fields on copies,
 * so a failed check points at the field that was changed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "Heltor/Services/Processes/ProcessRecords.h"

using namespace heltor;

namespace {

// Without a start the record's startTime is left untouched, which is how the tests express an
// unknown start.
ProcessUsageItem processItem(int32_t pid, std::optional<double> startedAt, bool isMain = false) {
    ProcessUsageItem p;
    p.id = pid;
    p.name = "p" + std::to_string(pid);
    if (startedAt) p.startTime = Date::fromReference(*startedAt);
    p.isMain = isMain;
    return p;
}

AppGroup group(std::vector<ProcessUsageItem> processes) {
    AppGroup g;
    g.id = "org.example.app";
    g.name = "Example";
    g.processes = std::move(processes);
    // The count is taken once here, so a test that later adds a process has to raise processCount
    // itself.
    g.processCount = static_cast<int64_t>(g.processes.size());
    return g;
}

}  // namespace

TEST(ProcessRecords, MainProcessChoice) {
    EXPECT_FALSE(group({}).mainProcess());
    EXPECT_FALSE(group({}).startedAt());

    // The first flagged process wins whatever its start time.
    EXPECT_EQ(group({processItem(1, 10), processItem(2, 50, true), processItem(3, 5, true)}).mainProcess()->id, 2);

    // Earliest start wins; ties keep list order; unknown counts as the far future.
    const auto g = group({processItem(10, 5), processItem(11, std::nullopt), processItem(12, 1), processItem(13, 1)});
    // The starts are 5, unknown, 1 and 1: pids 12 and 13 tie at 1, and 12 is listed first.
    EXPECT_EQ(g.mainProcess()->id, 12);
    EXPECT_EQ(g.startedAt(), Date::fromReference(1));

    // With no known start the first process is still chosen, but startedAt stays empty instead of
    // exposing a far-future date.
    EXPECT_EQ(group({processItem(20, std::nullopt), processItem(21, std::nullopt)}).mainProcess()->id, 20);
    EXPECT_FALSE(group({processItem(20, std::nullopt)}).startedAt());
}

TEST(ProcessRecords, ArchitectureVocabulary) {
    struct Row { ProcessArchitecture a; const char* raw; const char* badge; bool translated; };
    // "Native" is the badge of arm64 but the raw value of unknown, so a badge must not be parsed
    // as a raw value.
    const Row rows[] = {
        {ProcessArchitecture::arm64, "ARM64", "Native", false},
        {ProcessArchitecture::x86_64, "Rosetta 2", "x86_64 (emulated)", true},
        {ProcessArchitecture::unknown, "Native", "Unknown", false},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(rawValue(r.a), r.raw);
        EXPECT_EQ(badgeLabel(r.a), r.badge);
        EXPECT_EQ(isTranslated(r.a), r.translated);
        EXPECT_EQ(processArchitectureFromRaw(r.raw), r.a);
    }
    // Parsing is exact: case and a leading space matter, and "Unknown" is only a badge.
    for (const char* bad : {"arm64", "Unknown", "native", " ARM64", ""}) {
        EXPECT_FALSE(processArchitectureFromRaw(bad)) << bad;
    }
    EXPECT_STREQ(rawValue(AppGroupKind::process), "process");
}

TEST(ProcessRecords, GroupEqualityIsNarrowAndHashFollowsIt) {
    AppGroup a = group({processItem(1, 1)});
    a.cpuPercent = 12.5;
    a.memoryBytes = 4096;
    AppGroup b = a;
    b.name = "Renamed";
    b.bundlePath = "/usr/share/applications/example.desktop";
    b.readBytesPerSec = 99;
    b.processes[0].name = "other";
    b.architecture = ProcessArchitecture::x86_64;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AppGroup>{}(a), std::hash<AppGroup>{}(b));

    AppGroup more = a;
    more.processes.push_back(processItem(2, 2));
    more.processCount = 2;
    EXPECT_NE(a, more);

    AppGroup powered = a;
    powered.powerMilliwatts = 0.0;  // present zero differs from absent
    EXPECT_NE(a, powered);

    // Zero and negative zero compare equal but differ in their sign bit, so a hash of the raw bits
    // would break the rule that equal groups hash alike.
    AppGroup negativeZero = a;
    a.cpuPercent = 0.0;
    negativeZero.cpuPercent = -0.0;
    EXPECT_EQ(a, negativeZero);
    EXPECT_EQ(std::hash<AppGroup>{}(a), std::hash<AppGroup>{}(negativeZero));
}

TEST(ProcessRecords, ProcessEqualityCoversEveryField) {
    const ProcessUsageItem p = processItem(7, 3);
    EXPECT_EQ(p, p);
    ProcessUsageItem q = p;
    q.startTicks = 1234;  // the same pid started at another tick is another process
    EXPECT_NE(p, q);
    q = p;
    q.gpuPercent = 0.0;
    EXPECT_NE(p, q);
    q = p;
    q.cpuPercent = -0.0;
    EXPECT_EQ(std::hash<ProcessUsageItem>{}(p), std::hash<ProcessUsageItem>{}(q));

    const ProcessUsage row{42, "make", 150.0, 1 << 20};
    EXPECT_EQ(row.id(), 42);
    EXPECT_EQ(row, (ProcessUsage{42, "make", 150.0, 1 << 20}));
    EXPECT_NE(row, (ProcessUsage{42, "make", 150.5, 1 << 20}));
}

TEST(ProcessRecords, OwnershipIsTheRealUser) {
    ProcessUsageItem p = processItem(1, 0);
    p.uid = static_cast<uint32_t>(::getuid());
    EXPECT_TRUE(p.isOwnedByCurrentUser());
    // The foreign uid must differ from whoever runs the test: root gets 1000, anyone else gets 0.
    p.uid = ::getuid() == 0 ? 1000 : 0;
    EXPECT_FALSE(p.isOwnedByCurrentUser());
}
