#include <gtest/gtest.h>

#include <elf.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <filesystem>
#include <vector>
#include <thread>

#include "Heltor/Platform/PlatformTexts.h"
#include "ProcessScanSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

FakeProcess process(int32_t pid, std::string comm) {
    FakeProcess p;
    p.pid = pid;
    p.comm = std::move(comm);
    p.memory(1000);
    return p;
}

class FakeExtras : public ProcessExtrasSampler {
public:
    std::unordered_map<int32_t, ProcessNetworkRate> sampleNetwork() override {
        if (onNetwork) onNetwork();
        return network;
    }
    std::function<void()> onNetwork;
    std::unordered_map<int32_t, double> sampleGPU() override { return gpu; }
    bool holdsNetworkReading() const override { return !network.empty(); }
    bool holdsGPUReading() const override { return true; }
    std::unordered_map<int32_t, ProcessNetworkRate> network;
    std::unordered_map<int32_t, double> gpu;
};

}  // namespace

TEST(ProcessMonitor, ReadsEveryListedProcess) {
    ScanHarness h;
    auto kthread = process(2, "kthreadd");
    kthread.flags = 0x00208040;  // PF_KTHREAD: not a process anyone could act on
    h.put(kthread);

    auto own = process(100, "longprocessnam");  // the kernel keeps 15 bytes
    own.exe = "/opt/tools/bin/longprocessname-helper (deleted)";
    own.cmdline = std::string("/opt/tools/bin/longprocessname-helper\0--token=s3cret\0", 52);
    own.startTicks = 12345;
    own.status = "VmRSS:\t900 kB\nRssAnon:\t100 kB\nRssShmem:\t20 kB\nVmSwap:\t3 kB\n";
    h.put(own);

    // Another user's daemon: its executable link is unreadable for us (as for every zombie).
    auto daemon = process(101, "systemd-journal");
    daemon.uid = 0;
    daemon.cmdline = std::string("/usr/lib/systemd/systemd-journald --token=x\0", 44);
    daemon.status = "VmRSS:\t64 kB\n";
    h.put(daemon);

    h.put(process(102, "a) b\n(c"));  // any user may name a process like this
    h.put(process(103, ""));
    h.tree.write("/proc/104/cmdline", "");  // ended between listing and reading: no stat
    auto broken = process(105, "broken");
    h.put(broken);
    h.tree.write("/proc/105/status", "Name:\tbroken\n");

    const auto s = h.monitor().scan();
    EXPECT_EQ(s.totalProcessCount, 6);  // 100…105; the kernel thread is not listed
    EXPECT_EQ(s.unreadableProcessCount, 1);
    EXPECT_FALSE(findProcess(s, 2));
    EXPECT_FALSE(findProcess(s, 104));
    EXPECT_FALSE(findProcess(s, 105));

    const auto p = findProcess(s, 100);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "longprocessname-helper");
    EXPECT_EQ(p->path, "/opt/tools/bin/longprocessname-helper");
    EXPECT_EQ(p->startTicks, 12345u);
    EXPECT_EQ(p->startTime, Date::fromUnix(1700000000 + 123.45));
    EXPECT_EQ(p->memoryBytes, 123u * 1024);
    EXPECT_EQ(p->uid, 1000u);
    EXPECT_EQ(p->ppid, 1);
    EXPECT_FALSE(p->powerMilliwatts);  // no unprivileged source on Linux
    EXPECT_FALSE(p->idleWakeupsPerSec);

    const auto d = findProcess(s, 101);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "systemd-journald");  // argv[0]'s file name, never the arguments
    EXPECT_FALSE(d->path);
    EXPECT_EQ(d->uid, 0u);
    EXPECT_EQ(d->memoryBytes, 64u * 1024);  // resident size when nothing else is told

    EXPECT_EQ(findProcess(s, 102)->name, "a) b\n(c");
    EXPECT_EQ(findProcess(s, 103)->name, "PID 103");
}

TEST(ProcessMonitor, RefusedEntriesFallBack) {
    ScanHarness h;
    auto p = process(100, "worker");
    p.exe = "/opt/w/bin/worker";
    p.cwd = "/home/u/src/app";
    p.cmdline = std::string("/opt/w/bin/worker-main\0-v\0", 26);
    p.io = {{4096, 4096}};
    h.put(p);
    auto q = process(101, "other");
    q.cwd = "/home/u/src/other";
    h.put(q);
    auto r = process(102, "hidden");
    h.put(r);
    h.reader->fail(100, "exe", EACCES);
    h.reader->fail(100, "io", EACCES);
    h.reader->fail(100, "cwd", EACCES);
    h.reader->fail(102, "status", EACCES);

    auto s = h.monitor().scan();
    EXPECT_EQ(s.unreadableProcessCount, 1);
    EXPECT_FALSE(findProcess(s, 102));
    auto item = findProcess(s, 100);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->path);
    EXPECT_EQ(item->name, "worker-main");
    EXPECT_EQ(h.monitor().cachedCWD(100), std::nullopt);
    EXPECT_EQ(h.monitor().cachedCWD(101), "/home/u/src/other");

    p.utime += 100;
    p.io = {{8192, 8192}};
    h.put(p);
    h.clock->advance(3);
    s = h.monitor().scan();
    item = findProcess(s, 100);
    EXPECT_EQ(item->readBytesPerSec, 0u);
    EXPECT_GT(item->cpuPercent, 0);
    EXPECT_EQ(h.reader->opens(100, "io"), 1);  // a refusal is not asked again
}

TEST(ProcessMonitor, AFolderWhoseNameIsNotUTF8HoldsAProject) {
    // Folder names are bytes: the marker is looked for beside the bytes themselves, and what is
    // shown carries the name with the invalid ones replaced.
    ScanHarness h;
    const std::string folder = "/home/u/caf\xe9-app";  // Latin-1
    const std::string shown = "/home/u/caf\xEF\xBF\xBD-app";
    h.environment.fileExists = [folder](const std::string& p) { return p == folder + "/package.json"; };
    auto server = process(100, "node");
    server.cwd = folder + "/src";
    h.put(server);
    auto agent = process(101, "codex");
    agent.cwd = folder;
    h.put(agent);
    const auto s = h.monitor().scan();
    ASSERT_EQ(s.projects.size(), 1u);
    EXPECT_EQ(s.projects[0].name, "caf\xEF\xBF\xBD-app");
    EXPECT_EQ(s.projects[0].path, shown);
    EXPECT_EQ(s.projects[0].id, shown);
    ASSERT_EQ(s.codingAgentSessions.size(), 1u);
    EXPECT_EQ(s.codingAgentSessions[0].path, shown);
    EXPECT_EQ(h.monitor().cachedCWD(101), shown);
}

TEST(ProcessMonitor, RatesFollowTheSameProcessOnly) {
    for (const std::size_t kept : {0, 64}) {
        SCOPED_TRACE(kept);
        ScanHarness h(HostCPU::other, kept);
        auto p = process(100, "builder");
        p.exe = "/opt/b/bin/builder";
        p.utime = 500;
        p.io = {{1000, 2000}};
        h.put(p);

        auto s = h.monitor().scan();
        EXPECT_EQ(findProcess(s, 100)->cpuPercent, 0);

        p.utime += 120;
        p.stime += 30;
        p.io = {{4000, 8000}};
        h.put(p);
        h.clock->advance(3);
        s = h.monitor().scan();
        auto item = findProcess(s, 100);
        EXPECT_DOUBLE_EQ(item->cpuPercent, 50);  // 150 ticks = 1.5 s of CPU in 3 s
        EXPECT_EQ(item->readBytesPerSec, 1000u);
        EXPECT_EQ(item->writeBytesPerSec, 2000u);

        // The pid now names another process: nothing of the old one carries over.
        auto n = process(100, "other");
        n.exe = "/usr/bin/other";
        n.startTicks = 9000;
        n.utime = 100000;
        n.io = {{999999, 999999}};
        h.put(n);
        h.clock->advance(3);
        s = h.monitor().scan();
        item = findProcess(s, 100);
        EXPECT_EQ(item->name, "other");
        EXPECT_EQ(item->path, "/usr/bin/other");
        EXPECT_EQ(item->cpuPercent, 0);
        EXPECT_EQ(item->readBytesPerSec, 0u);
        EXPECT_EQ(item->startTicks, 9000u);
    }
}

// A process that writes steadily without earning a clock tick: its stat never moves, yet its
// disk counters do. Every scan reads them and measures over the time since the last scan.
TEST(ProcessMonitor, DiskRatesAreMeasuredAtEveryScan) {
    for (const std::size_t kept : {0, 64}) {
        SCOPED_TRACE(kept);
        ScanHarness h(HostCPU::other, kept);
        auto p = process(100, "copier");
        p.exe = "/usr/bin/copier";
        p.io = {{0, 0}};
        h.put(p);
        auto& m = h.monitor();
        h.duringSeedPause = [&] {
            p.io->second += 4'000'000;  // 10 MB/s over the 0.4 s pause
            h.put(p);
        };
        EXPECT_EQ(findProcess(m.scan(), 100)->writeBytesPerSec, 10'000'000u);
        const struct { double interval; uint64_t written; } steps[] = {{3, 30'000'000}, {3, 30'000'000}, {2, 20'000'000},
                                                                       {5, 50'000'000}, {3, 0}};
        for (const auto& step : steps) {
            p.io->second += step.written;
            p.io->first += step.written / 2;
            h.put(p);
            h.clock->advance(step.interval);
            const auto item = findProcess(m.scan(), 100);
            ASSERT_TRUE(item);
            // Within a byte: the clock's sums are not exact in binary.
            EXPECT_NEAR(static_cast<double>(item->writeBytesPerSec), step.written ? 10e6 : 0, 1) << step.interval;
            EXPECT_NEAR(static_cast<double>(item->readBytesPerSec), step.written ? 5e6 : 0, 1) << step.interval;
            EXPECT_EQ(item->cpuPercent, 0);
        }
        EXPECT_EQ(h.reader->opens(100, "status"), 1) << "status still waits for activity";
        EXPECT_EQ(h.reader->opens(100, "io"), kept ? 1 : 7) << "a kept io file is opened once";
    }
}

TEST(ProcessMonitor, FirstScanSeedsAndReportsRates) {
    ScanHarness h;
    auto busy = process(100, "busy");
    busy.exe = "/opt/b/busy";
    h.put(busy);
    h.duringSeedPause = [&] {
        busy.utime += 20;  // 0.2 s of CPU during the 0.4 s pause
        h.put(busy);
    };
    const auto s = h.monitor().scan();
    EXPECT_EQ(h.seedPauses, 1);
    EXPECT_DOUBLE_EQ(findProcess(s, 100)->cpuPercent, 50);
}

// The traffic sample before the walk over /proc may take long (the first walk over every
// process's descriptors): CPU and disk rates count only the time between the process reads.
TEST(ProcessMonitor, RatesCountOnlyTheTimeBetweenTheProcessReads) {
    ScanHarness h;
    auto p = process(100, "uploader");
    p.exe = "/opt/u/uploader";
    p.io = {{0, 0}};
    h.put(p);
    // Half a core and 1 MB/s written, all along.
    const auto runFor = [&](double seconds) {
        p.utime += static_cast<uint64_t>(seconds * 50);
        p.io->second += static_cast<uint64_t>(seconds * 1e6);
        h.put(p);
    };
    auto extras = std::make_shared<FakeExtras>();
    int samples = 0;
    extras->onNetwork = [&] {
        if (samples++ > 0) return;
        h.clock->advance(1);
        runFor(1);
    };
    h.environment.extras = extras;
    h.duringSeedPause = [&] { runFor(0.4); };
    ProcessMonitor::Options network;
    network.includeNetwork = true;
    const auto item = findProcess(h.monitor().scan(network), 100);
    EXPECT_DOUBLE_EQ(item->cpuPercent, 50);
    EXPECT_EQ(item->writeBytesPerSec, 1'000'000u);
}

// A walk over /proc takes its time, the first one most (every process is read whole at first
// sight), so a process late in it is reached much later in the first walk than in the next, and
// later again behind newcomers. Each of its rates counts the time between its own two reads of that
// counter, and so does the floor under which the last window's rates stand.
TEST(ProcessMonitor, EachRateCountsTheTimeBetweenTheProcessesOwnReads) {
    ScanHarness h;
    // Processes late in the walk whose counters run with the clock: each of their files is written
    // as the counters stand when it is opened.
    struct Runner {
        FakeProcess p;
        double cores = 0;  // 100 ticks a second each
        double bytesPerSec = 0;
        uint64_t burstTicks = 0, burstBytes = 0;  // on top of the steady run
    };
    std::map<int32_t, Runner> runners;
    const auto run = [&](int32_t pid, double cores, double bytesPerSec) {
        Runner r{process(pid, "runner" + std::to_string(pid)), cores, bytesPerSec};
        r.p.exe = "/opt/r/runner";
        if (bytesPerSec > 0) r.p.io = {{0, 0}};
        h.put(r.p);
        runners[pid] = r;
    };
    run(900, 1, 0);
    run(901, 0.5, 2e6);
    run(902, 0, 8e6);  // no tick: its status is not read again, so its io comes sooner after its stat
    for (int32_t pid = 100; pid < 104; ++pid) h.put(process(pid, "idle"));

    // Each file takes 20 ms to open, a program's link (read at first sight only) 100 ms: every time
    // is a whole number of ticks at half a core.
    h.reader->beforeOpen = [&](int32_t pid, const std::string& entry) {
        h.clock->advance(entry == "exe" ? 0.1 : 0.02);
        const auto r = runners.find(pid);
        if (r == runners.end()) return;
        Runner& runner = r->second;
        const double t = h.clock->monotonicSeconds();
        runner.p.utime = static_cast<uint64_t>(std::llround(t * 100 * runner.cores)) + runner.burstTicks;
        if (runner.p.io) runner.p.io->second = static_cast<uint64_t>(std::llround(t * runner.bytesPerSec)) + runner.burstBytes;
        h.put(runner.p);
    };
    const auto expectRates = [&](const ProcessMonitor::FullSnapshot& s) {
        for (const auto& [pid, runner] : runners) {
            SCOPED_TRACE(pid);
            const auto item = findProcess(s, pid);
            ASSERT_TRUE(item);
            EXPECT_NEAR(item->cpuPercent, runner.cores * 100, 1e-6);
            EXPECT_NEAR(static_cast<double>(item->writeBytesPerSec), runner.bytesPerSec, 1);
        }
    };
    auto& m = h.monitor();
    {
        SCOPED_TRACE("the seed's first walk, slow to reach them, and its second");
        expectRates(m.scan());
    }
    {
        SCOPED_TRACE("behind newcomers read for the first time");
        h.clock->advance(3);
        for (int32_t pid = 200; pid < 206; ++pid) h.put(process(pid, "newcomer"));
        expectRates(m.scan());
    }
    {
        // The newcomers gone, the next walk reaches the runners 0.32 s after the last one did,
        // though it starts 1.5 s after the last one started: a burst then is no rate yet.
        SCOPED_TRACE("too soon after their own last reads");
        for (int32_t pid = 200; pid < 206; ++pid) h.tree.remove("/proc/" + std::to_string(pid));
        runners[900].burstTicks = 20;
        runners[902].burstBytes = 4'000'000;
        ProcessMonitor::Options network;
        network.includeNetwork = true;
        expectRates(m.scan(network));
    }
}

// A window shown or a tab chosen just after a scan collects again at once: what it would measure
// over those few milliseconds is a tick or a write at a rate a hundred times its size. The rates of
// the last full window stand, and the next collection measures from the older base.
TEST(ProcessMonitor, ACollectionTooSoonKeepsTheLastWindowsRates) {
    ScanHarness h;
    auto p = process(100, "builder");
    p.exe = "/opt/b/builder";
    p.io = {{0, 0}};
    h.put(p);
    h.duringSeedPause = [&] {
        p.utime += 12;          // 30 % over the 0.4 s pause
        p.io->second += 400;    // 1,000 B/s
        h.put(p);
    };
    auto& m = h.monitor();
    const auto first = m.scan();
    EXPECT_DOUBLE_EQ(findProcess(first, 100)->cpuPercent, 30);

    h.clock->advance(0.01);
    p.utime += 1;
    p.io->second += 1000;
    h.put(p);
    auto newcomer = process(101, "renderer");
    newcomer.exe = "/opt/r/renderer";
    h.put(newcomer);
    ProcessMonitor::Options network;
    network.includeNetwork = true;
    const auto soon = m.scan(network);
    EXPECT_NE(soon.timestamp, first.timestamp) << "other options collect anew";
    EXPECT_DOUBLE_EQ(findProcess(soon, 100)->cpuPercent, 30);
    EXPECT_EQ(findProcess(soon, 100)->writeBytesPerSec, 1000u);
    EXPECT_EQ(findProcess(soon, 101)->cpuPercent, 0) << "first seen: nothing to measure yet";

    // 3 s after the base of the builder, 2.99 s after the newcomer was first read.
    h.clock->advance(2.99);
    p.utime += 89;
    p.io->second += 2'999'000;
    h.put(p);
    newcomer.utime += 299;
    h.put(newcomer);
    const auto later = m.scan(network);
    EXPECT_NEAR(findProcess(later, 100)->cpuPercent, 30, 1e-9);
    EXPECT_NEAR(static_cast<double>(findProcess(later, 100)->writeBytesPerSec), 1e6, 1);
    EXPECT_NEAR(findProcess(later, 101)->cpuPercent, 100, 1e-9);
}

TEST(ProcessMonitor, ReuseAndSeedingAfterAPause) {
    ScanHarness h;
    h.put(process(100, "a"));
    auto& m = h.monitor();
    const auto first = m.scan();
    EXPECT_EQ(h.seedPauses, 1);

    h.clock->advance(1.4);
    EXPECT_EQ(m.scan().timestamp, first.timestamp);  // reused for equal options
    ProcessMonitor::Options network;
    network.includeNetwork = true;
    const auto other = m.scan(network);
    EXPECT_NE(other.timestamp, first.timestamp);  // other options collect anew
    h.clock->advance(1.5);
    EXPECT_NE(m.scan(network).timestamp, other.timestamp);

    h.clock->advance(120);  // a previous sample 120 s old still gives rates
    m.scan();
    EXPECT_EQ(h.seedPauses, 1);
    h.clock->advance(121);
    m.scan();
    EXPECT_EQ(h.seedPauses, 2);
}

TEST(ProcessMonitor, ConcurrentCallersShareTheScanInFlight) {
    ScanHarness h;
    h.put(process(100, "a"));
    std::atomic<bool> paused{false};
    std::atomic<bool> release{false};
    h.environment.sleep = [&](double s) {
        h.clock->advance(s);
        paused = true;
        while (!release) std::this_thread::yield();
    };
    auto& m = h.monitor();

    ProcessMonitor::FullSnapshot first;
    std::thread starter([&] { first = m.scan(); });
    while (!paused) std::this_thread::yield();
    ProcessMonitor::FullSnapshot joined;
    std::thread joiner([&] {
        ProcessMonitor::Options network;
        network.includeNetwork = true;
        joined = m.scan(network);
    });
    while (m.joinedScanCount() == 0) std::this_thread::yield();
    release = true;
    starter.join();
    joiner.join();
    EXPECT_EQ(joined.timestamp, first.timestamp);
    EXPECT_FALSE(joined.hasNetworkAttribution);  // the running scan's snapshot, whatever was asked
    EXPECT_EQ(joined.appGroups.size(), first.appGroups.size());
}

TEST(ProcessMonitor, PerProcessCachesArePrunedPastTheLiveCountPlus64) {
    struct Row { int before; int after; std::size_t cached; };
    for (const Row r : {Row{200, 100, 100}, Row{150, 100, 150}}) {
        ScanHarness h;
        for (int i = 0; i < r.before; ++i) h.put(process(1000 + i, "p"));
        auto& m = h.monitor();
        m.scan();
        EXPECT_EQ(m.identityCacheSize(), static_cast<std::size_t>(r.before));
        for (int i = r.after; i < r.before; ++i) h.tree.remove("/proc/" + std::to_string(1000 + i));
        h.clock->advance(3);
        m.scan();
        EXPECT_EQ(m.identityCacheSize(), r.cached) << r.before;
    }
}

TEST(ProcessMonitor, NetworkAndGPUFiguresOnlyWhereSampled) {
    ProcessMonitor::Options both;
    both.includeNetwork = true;
    both.includeGPU = true;

    // Nothing samples them yet: each process's figures stay absent, the groups show 0, and
    // the snapshot claims no attribution.
    {
        ScanHarness h;
        h.put(process(100, "a"));
        const auto s = h.monitor().scan(both);
        const auto item = findProcess(s, 100);
        EXPECT_FALSE(item->gpuPercent);
        EXPECT_FALSE(item->networkDownloadBytesPerSec);
        EXPECT_EQ(s.appGroups.at(0).gpuPercent, 0.0);
        EXPECT_EQ(s.appGroups.at(0).networkDownloadBytesPerSec, 0u);
        EXPECT_FALSE(s.hasNetworkAttribution);
        EXPECT_FALSE(s.hasGPUAttribution);
        EXPECT_FALSE(h.monitor().scan().appGroups.at(0).gpuPercent);
    }
    {
        ScanHarness h;
        auto extras = std::make_shared<FakeExtras>();
        extras->network[100] = {1200, 300};
        extras->gpu[100] = 70;
        extras->gpu[101] = 60;
        h.environment.extras = extras;
        for (const int32_t pid : {100, 101, 102}) {
            auto p = process(pid, "renderer");
            p.exe = "/opt/r/renderer";
            h.put(p);
        }
        const auto s = h.monitor().scan(both);
        EXPECT_EQ(findProcess(s, 100)->networkDownloadBytesPerSec, 1200u);
        EXPECT_FALSE(findProcess(s, 101)->networkDownloadBytesPerSec);
        EXPECT_EQ(findProcess(s, 102)->gpuPercent, 0.0);
        EXPECT_TRUE(s.hasNetworkAttribution);
        EXPECT_TRUE(s.hasGPUAttribution);
        const AppGroup* g = findGroup(s, "process:renderer");
        ASSERT_TRUE(g);
        EXPECT_EQ(g->gpuPercent, 100.0);  // 130 capped
        EXPECT_EQ(g->networkUploadBytesPerSec, 300u);
    }
}

TEST(ProcessMonitor, GroupArchitectureTakesTheHostsOwnCode) {
    for (const HostCPU host : {HostCPU::arm64, HostCPU::other}) {
        ScanHarness h(host);
        auto translated = process(100, "game");
        translated.exe = "/usr/local/bin/box64";
        h.put(translated);
        auto native = process(101, "game");
        native.exe = "/opt/game/game";
        h.put(native);
        auto daemon = process(102, "cupsd");  // another user's: nothing known
        daemon.uid = 0;
        h.put(daemon);

        const auto s = h.monitor().scan();
        const bool arm = host == HostCPU::arm64;
        EXPECT_EQ(findProcess(s, 100)->architecture, arm ? ProcessArchitecture::x86_64 : ProcessArchitecture::unknown);
        EXPECT_EQ(findProcess(s, 101)->architecture, arm ? ProcessArchitecture::arm64 : ProcessArchitecture::unknown);
        EXPECT_EQ(findProcess(s, 102)->architecture, ProcessArchitecture::unknown);
        EXPECT_EQ(findGroup(s, "process:game")->architecture,
                  arm ? ProcessArchitecture::x86_64 : ProcessArchitecture::unknown);
        EXPECT_EQ(findGroup(s, "macOS")->architecture, arm ? ProcessArchitecture::arm64 : ProcessArchitecture::unknown);
    }
}

TEST(ProcessMonitor, AnExecutableOfTheHostsOwnMachineIsNativeOnAnyHost) {
    struct Host { HostCPU cpu; uint16_t machine; uint16_t foreign; const char* groupRaw; };
    for (const Host host : {Host{HostCPU::other, EM_X86_64, EM_386, "Native"},
                            Host{HostCPU::other, EM_RISCV, EM_X86_64, "Native"},
                            Host{HostCPU::arm64, EM_AARCH64, EM_X86_64, "ARM64"}}) {
        ScanHarness h(host.cpu, 0, host.machine);
        h.tree.write("/opt/srv/server", elfHeader(host.machine));
        h.tree.write("/opt/old/tool", elfHeader(host.foreign));
        auto native = process(100, "server");
        native.exe = "/opt/srv/server";
        h.put(native);
        auto foreign = process(101, "tool");
        foreign.exe = "/opt/old/tool";
        h.put(foreign);
        auto daemon = process(102, "cupsd");  // another user's: its executable cannot be read
        daemon.uid = 0;
        h.put(daemon);

        const auto s = h.monitor().scan();
        const bool arm = host.cpu == HostCPU::arm64;
        EXPECT_EQ(badgeLabel(*findProcess(s, 100)), "Native") << host.machine;
        // On arm64 a readable path is the host's own code unless a translator runs it, as before.
        EXPECT_EQ(badgeLabel(*findProcess(s, 101)), arm ? "Native" : "Unknown") << host.machine;
        EXPECT_EQ(badgeLabel(*findProcess(s, 102)), "Unknown") << host.machine;
        // What the command line and the MCP server print is the group's raw value, unchanged.
        EXPECT_EQ(platformText(rawValue(findGroup(s, "process:server")->architecture)), host.groupRaw);
        EXPECT_EQ(platformText(rawValue(findGroup(s, "macOS")->architecture)), host.groupRaw);
    }
}

TEST(ProcessMonitor, AProcessThatExecsIsReadAgainAsItsNewProgram) {
    ScanHarness h(HostCPU::other, 0, EM_X86_64);
    h.tree.write("/opt/srv/server", elfHeader(EM_X86_64));
    auto p = process(100, "bash");
    p.exe = "/usr/bin/bash";  // not in the tree: its machine is not known
    p.cwd = "/home/u";
    h.put(p);
    auto& m = h.monitor();
    auto s = m.scan();
    ASSERT_TRUE(findGroup(s, "process:bash"));
    EXPECT_EQ(badgeLabel(*findProcess(s, 100)), "Unknown");
    EXPECT_EQ(m.cachedCWD(100), "/home/u");
    const int exeReads = h.reader->opens(100, "exe");
    const int unitReads = h.reader->opens(100, "cgroup");

    // Nothing changed: nothing of its identity is read again.
    h.clock->advance(3);
    m.scan();
    EXPECT_EQ(h.reader->opens(100, "exe"), exeReads);

    // The script execs its server: same pid, same start, another program.
    p.comm = "server";
    p.exe = "/opt/srv/server";
    p.cwd = "/home/u/site";
    h.put(p);
    h.clock->advance(3);
    s = m.scan();
    EXPECT_FALSE(findGroup(s, "process:bash"));
    ASSERT_TRUE(findGroup(s, "process:server"));
    const auto item = findProcess(s, 100);
    EXPECT_EQ(item->name, "server");
    EXPECT_EQ(item->path, "/opt/srv/server");
    EXPECT_EQ(item->startTicks, p.startTicks);
    EXPECT_EQ(badgeLabel(*item), "Native");
    EXPECT_GT(h.reader->opens(100, "cgroup"), unitReads) << "its app unit is read again";
    EXPECT_EQ(m.cachedCWD(100), "/home/u/site");
}

TEST(ProcessMonitor, LiveScanInvariants) {
    ProcessMonitor monitor;
    const auto s = monitor.scan();
    EXPECT_GT(s.totalProcessCount, 0);
    EXPECT_LE(s.unreadableProcessCount, s.totalProcessCount);
    int64_t listed = 0;
    bool sawSelf = false;
    for (const auto& g : s.appGroups) {
        EXPECT_EQ(g.processCount, static_cast<int64_t>(g.processes.size()));
        listed += g.processCount;
        for (const auto& p : g.processes) {
            EXPECT_GE(p.cpuPercent, 0);
            sawSelf = sawSelf || p.id == ::getpid();
        }
    }
    EXPECT_TRUE(sawSelf);
    EXPECT_LE(listed + s.unreadableProcessCount, s.totalProcessCount);
}

// However many files may stay open, the figures are the same, and no more than that stay open.
TEST(ProcessMonitor, KeptFilesStayWithinTheirLimitAndChangeNoFigure) {
    const auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    for (const std::size_t limit : {0, 2, 4, 5, 64}) {
        SCOPED_TRACE(limit);
        ScanHarness h(HostCPU::other, limit);
        std::vector<FakeProcess> ps{process(100, "a"), process(101, "b"), process(102, "c")};
        for (auto& p : ps) {
            p.io = {{0, 0}};
            h.put(p);
        }
        const auto before = openFiles();
        auto& m = h.monitor();
        m.scan();
        for (int round = 1; round <= 3; ++round) {
            for (auto& p : ps) {
                p.utime += 30;
                p.minorFaults += 1;
                p.memory(static_cast<uint64_t>(round * 100 + p.pid));
                p.io->second += static_cast<uint64_t>(round) * 3000;
                h.put(p);
            }
            h.clock->advance(3);
            const auto s = m.scan();
            for (const auto& p : ps) {
                const auto item = findProcess(s, p.pid);
                ASSERT_TRUE(item);
                EXPECT_EQ(item->memoryBytes, static_cast<uint64_t>(round * 100 + p.pid) * 1024);
                // Within a byte and a hair: the clock's sums are not exact in binary.
                EXPECT_NEAR(static_cast<double>(item->writeBytesPerSec), round * 1000.0, 1);
                EXPECT_NEAR(item->cpuPercent, 10, 1e-9);
            }
            EXPECT_LE(openFiles() - before, static_cast<long>(limit));
        }
    }
}

TEST(ProcessMonitor, StatusIsReadAgainOnActivityAndEveryTwoMinutes) {
    for (const std::size_t kept : {0, 64}) {
        SCOPED_TRACE(kept);
        ScanHarness h(HostCPU::other, kept);
        auto p = process(100, "idle");
        p.memory(1000);
        h.put(p);
        auto& m = h.monitor();
        m.scan();
        EXPECT_EQ(h.reader->opens(100, "status"), 1);  // the seed read it; nothing moved since

        p.minorFaults += 10;  // memory faulted in
        p.memory(2000);
        h.put(p);
        h.clock->advance(3);
        EXPECT_EQ(findProcess(m.scan(), 100)->memoryBytes, 2000u * 1024);

        p.memory(3000);  // swapped in or out without a tick: seen at the next refresh only
        h.put(p);
        h.clock->advance(3);
        EXPECT_EQ(findProcess(m.scan(), 100)->memoryBytes, 2000u * 1024);
        EXPECT_EQ(h.reader->opens(100, "status"), kept ? 1 : 2) << "a kept status file is opened once";
        h.clock->advance(30);  // the cadence while nothing is shown: an idle process is not read
        EXPECT_EQ(findProcess(m.scan(), 100)->memoryBytes, 2000u * 1024);
        h.clock->advance(ProcessMonitor::kDetailRefresh - 30);
        EXPECT_EQ(findProcess(m.scan(), 100)->memoryBytes, 3000u * 1024);
        EXPECT_EQ(h.reader->opens(100, "status"), kept ? 1 : 3);

        // The pid now names another process: its own status is read, never the old one's.
        auto n = process(100, "other");
        n.startTicks = 9000;
        n.memory(500);
        h.put(n);
        h.clock->advance(3);
        EXPECT_EQ(findProcess(m.scan(), 100)->memoryBytes, 500u * 1024);
        EXPECT_EQ(h.reader->opens(100, "status"), kept ? 2 : 4);
    }
}
