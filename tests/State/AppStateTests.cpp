/*
 * Exercises the hub object AppState from outside: settings, tab selection, the monitoring loops,
 * intake of readings, process and port scans, notifications, and erasing. Nearly every test builds
 * a HubFixture, hands its fakes to an AppState as services, calls the hub, then compares what the
 * fakes recorded with what the hub exposes. The fixture is declared before the hub, so the fakes
 * outlive it. Work that passes through other threads is awaited with pumpMainThreadUntil, while
 * settle precedes checks that something did not happen. Time is moved by hand through the fake
 * clock and scheduler, so throttles and loops are checked without waiting in real time.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Platform/SleepWakeMonitor.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/PortScannerSource.h"
#include "Heltor/State/ProcessMonitorSource.h"
#include "Heltor/State/StoreSources.h"
#include "HubFakes.h"
#include "Services/Processes/ProcessScanSupport.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// Builds a complete reading whose stored forms can be worked out by hand: 250 of 1000 is a memory
// share of 0.25, 100 of 400 a disk share of 0.25, a pressure of 42 becomes 0.42 and a charge of 64
// becomes 0.64. Tests that need a gap take this reading and reset single fields. Two calls with
// the same date compare equal, which the histories test uses.
SystemMetrics readingAt(Date at) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = at;
    m.cpu.totalUsage = 0.5;
    m.cpu.userUsage = 0.25;
    m.cpu.totalCores = 8;
    m.memory.total = 1000;
    m.memory.used = 250;
    m.memory.swapUsed = 77;
    m.memory.pressurePercent = 42;
    m.disk.totalSpace = 400;
    m.disk.usedSpace = 100;
    m.disk.readSpeed = 11;
    m.disk.writeSpeed = 22;
    m.network.downloadSpeed = 21'474'836'480;  // twice the scale
    m.network.uploadSpeed = 5'368'709'120;     // half of it
    m.gpu.utilization = 0.3;
    m.thermal.cpuTemperature = 55.5;
    BatteryMetrics b = BatteryMetrics::empty();
    b.percentage = 64;
    b.powerWatts = 9.5;
    m.battery = b;
    return m;
}

// The CPU and memory figures sit on the group alone; its processes get just a pid and the name. An
// empty pid list is allowed and gives a group without a main process, which the top lists must
// cope with.
AppGroup processGroup(std::string id, double cpu, uint64_t memory, std::vector<int32_t> pids = {1}) {
    AppGroup g;
    g.id = id;
    g.name = id + " app";
    g.cpuPercent = cpu;
    g.memoryBytes = memory;
    for (int32_t pid : pids) {
        ProcessUsageItem p;
        p.id = pid;
        p.name = g.name;
        g.processes.push_back(p);
    }
    g.processCount = static_cast<int64_t>(pids.size());
    return g;
}

// The key serves as both subject and title, and firstSeen equals lastSeen, so two insights differ
// just in key, time and active flag. Sorting tests can then tell them apart by subjectID.
hub::Insight insight(std::string key, double lastSeen, bool active) {
    hub::Insight i;
    i.kind = InsightKind::appCPU;
    i.subjectID = key;
    i.title = key;
    i.lastSeen = Date::fromReference(lastSeen);
    i.firstSeen = i.lastSeen;
    i.isActive = active;
    return i;
}

// Drops the timestamps and keeps the history's own order, oldest first, so back() is the newest
// value.
std::vector<double> valuesOf(const MetricHistory& h) {
    std::vector<double> out;
    for (const auto& s : h.values()) out.push_back(s.value);
    return out;
}

// Another process holding a lock file (flock) until it is told to let go.
class LockHolder {
public:
    // Two pipes order the two processes. The child writes one byte on "ready" after it has the
    // lock, so the constructor returns with the lock held or with held() false. The path pointer
    // is taken before the fork, so the child need not allocate. If a pipe cannot be made the
    // constructor returns early, and the members keep values that release() ignores.
    explicit LockHolder(const std::string& path) {
        int ready[2], go[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(go) != 0) return;
        const char* file = path.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after a fork in a process with threads.
            ::close(ready[0]);
            ::close(go[1]);
            // O_CREAT lets the holder come first, before any store has made the lock file. A
            // failure exits without writing, which the parent sees as end of file on "ready".
            const int fd = ::open(file, O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            char c = 1;
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            // Blocks until the parent closes its end of "go", when read returns 0 and the loop
            // ends; an interrupted read is tried again. This works because the child closed its
            // own copy of the write end above: with that copy open, end of file would not come.
            // Exiting closes the descriptor and thereby drops the lock.
            while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        // From here on release() has something to close; the child lives as long as this
        // descriptor is open.
        go_ = go[1];
        char c = 0;
        // The parent has closed its copy of the write end by now. If the child fails, or the fork
        // itself did, no writer is left and read returns 0 instead of blocking, so held_ stays
        // false.
        held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    // Covers a test that leaves early through a failed ASSERT, so that no child stays behind with
    // the lock.
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    // Closing the pipe tells the child to exit, and waitpid returns once it has, so the lock is
    // free by the time this returns. Both members go back to -1, which makes a second call, such
    // as the destructor's after an explicit release, do nothing.
    void release() {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // The child's process id; -1 before the fork and after release().
    pid_t pid_ = -1;
    // The write end of the "go" pipe, owned here. Closing it is the signal to let go.
    int go_ = -1;
    // Set once in the constructor and left alone by release(): it records that the lock was
    // obtained, so test it before relying on the holder.
    bool held_ = false;
};

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

TEST(AppStateSettings, FirstLaunchFillsTheStoreAndReadsEverySettingBack) {
    // The fake store starts empty and has no "v4init" key, which makes this a first launch. The
    // constructor alone must write the defaults and then read them back through the setters.
    HubFixture f;
    AppState state(f.services());
    // These are the exact stored strings, so the number format counts too: a scale of one is saved
    // as "1", not "1.0". The two orders list every item, in the default order that also fills up a
    // partial list read from the store.
    const std::map<std::string, std::string> expected{
        {"v4init", "true"},
        {"glassVariant", "0"},
        {"textScale", "1"},
        {"textColorBrightness", "0.8"},
        {"glassOpacity", "0.2"},
        {"updateInterval", "2"},
        {"batterySavingInterval", "5"},
        {"openWindowAtLaunch", "true"},
        {"showInDock", "true"},
        {"appearance", "System"},
        {"menuBarOrder",
         R"(["cpuUsage","cpuTemp","fanRPM","gpu","power","memory","networkDown","networkUp","battery","batteryTime","disk","ip"])"},
        {"sectionOrder", R"(["cpu","gpu","memory","battery","system","disk","wifi","network","processes"])"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(f.settings->value(key), value) << key;
    // The insight settings are left out of the store on a first launch. Their defaults live in
    // memory, and the engine is still told explicitly that notifications are off.
    EXPECT_FALSE(f.settings->value("insightNotificationsEnabled"));
    EXPECT_FALSE(f.settings->value("insightThresholds"));
    EXPECT_FALSE(state.insightNotificationsEnabled());
    EXPECT_EQ(f.engine->notificationsEnabled, false);
    EXPECT_EQ(state.insightThresholds(), hub::InsightThresholds{});
    // The stored "0" stands for variant b, while variant a is saved as "11" in the setter test
    // below. The stored number is therefore not the position in the enum.
    EXPECT_EQ(state.settings().glassVariant(), GlassVariant::b);

    // The status item shows CPU usage and memory only.
    for (const MenuBarItem item : MenuBarItem::allCases()) {
        EXPECT_EQ(state.settings().isMenuBarItemEnabled(item), item == MenuBarItem::cpuUsage || item == MenuBarItem::memory)
            << item.rawValue();
    }
    // The quick panel: cpu, gpu, memory, system, processes, and battery once a reading has one.
    const auto shown = [&] {
        // Evaluated afresh at each call, so the same lambda shows the list before and after a
        // reading arrives.
        std::vector<std::string> out;
        for (const PopoverSection s : PopoverSection::allCases()) {
            if (state.isSectionVisible(s)) out.emplace_back(s.rawValue());
        }
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"cpu", "gpu", "memory", "system", "processes"}));
    // The battery section is switched on from the start but stays hidden until a reading carries a
    // battery. This first reading does, so the section turns up in its place between memory and
    // system.
    state.updateMetrics(readingAt(Date::fromReference(1000)));
    EXPECT_EQ(shown(), (std::vector<std::string>{"cpu", "gpu", "memory", "battery", "system", "processes"}));

    // The read-back ran every setter once: the desktop was told, the monitor got the lookup flag.
    EXPECT_EQ(f.desktop->calls, (std::vector<std::string>{"dock=true", "appearance=System"}));
    // Calls to the monitor arrive from another thread, so they have to be awaited, unlike the
    // desktop calls checked just before.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !f.monitor->calls().empty(); }));
    EXPECT_EQ(f.monitor->calls(), std::vector<std::string>{"publicIP=false"});
}

TEST(AppStateSettings, AStartUpReadsTheFileOnceAndNeverWaitsOnALockHeldElsewhere) {
    // Another program held the settings lock (`flock … sleep 60`): each of the launch's writes
    // waited its 500 ms for it, and the window came after 18 s. A settings file just inside the
    // cap was read again before every write. Now the launch writes what it can without waiting
    // (the file is read once), keeps the rest in memory and writes it once the lock is free.
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/Vexlor/Vexlor.ini";
    ASSERT_EQ(createDirectories(dir.path().toStdString() + "/Vexlor"), 0);
    {
        // A user's file of many keys, just inside the cap, from before the first-run values.
        std::ofstream file(path, std::ios::binary);
        file << "[General]\n";
        // Counts the bytes written so far; the "[General]" line with its newline is 10 bytes.
        std::size_t size = 10;
        // Stops within one line of 64 KiB below the cap, which leaves room for the keys the launch
        // adds. A file over the cap would test a different path.
        for (int i = 0; size < QSettingsStore::maximumFileBytes - 64 * 1024; ++i) {
            const std::string line = "kept" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
            file << line;
            size += line.size();
        }
    }
    // The lock file lies beside the settings file, with a leading dot and ".lock" appended. It has
    // to be taken before the store is created, or the launch could write before there is any
    // contention.
    LockHolder holder(dir.path().toStdString() + "/Vexlor/.Vexlor.ini.lock");
    ASSERT_TRUE(holder.held());

    // A real store replaces the fixture's fake one here, because the lock waits and file reads
    // being counted are its own.
    auto store = std::make_shared<QSettingsStore>(path);
    HubFixture f;
    AppStateServices services = f.services();
    services.settings = store;
    {
        AppState state(services);
        state.updateMetrics(readingAt(Date::fromReference(1000)));
        settle(state);
        // Construction, a reading and all background work are done by now with the lock still held
        // elsewhere. A wait for each key written would show as a count well above one.
        EXPECT_LE(store->lockWaits(), 1u);
        EXPECT_EQ(store->fileReads(), 1u);
        EXPECT_EQ(store->value("v4init"), "true");  // in memory meanwhile
        // A key from the user's own file is readable too: the single read brought in the whole
        // file, and the pending launch values were laid over it.
        EXPECT_EQ(store->value("kept7"), std::string(100, 'x'));

        // Freed, the lock lets the kept values in; the file's own keys stay.
        holder.release();
        // Looks at the file itself, since the store already answers from memory. An unreadable
        // file counts as empty and is tried again, and the read limit is twice the cap so that the
        // added keys cannot make it fail.
        ASSERT_TRUE(pumpMainThreadUntil(
            [&] { return readRegularFile(path, 2 * QSettingsStore::maximumFileBytes).value_or("").find("v4init=true") != std::string::npos; },
            30s));
        // A new store on the same path knows just what is on disk, so this proves that the value
        // was saved, which asking the first store would not.
        EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "2");
        EXPECT_EQ(QSettingsStore(path).value("kept7"), std::string(100, 'x'));
        // The launch's later writes go in at once and need no second read.
        state.settings().setUpdateInterval(3);
        // Forces the new interval out, so that the next line can read it from the file without
        // polling.
        store->flush();
        EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "3");
        EXPECT_EQ(store->fileReads(), 1u);
    }
    // Stricter than the check above, and made after the hub is destroyed: the whole run, its
    // teardown included, must not have waited for the lock.
    EXPECT_EQ(store->lockWaits(), 0u);
}

// With "v4init" present the hub takes the stored values instead of filling in defaults, so each
// bad value reaches the range checks. An interval of 1e-9 becomes 0.1, a battery interval of -4
// becomes 5, a scale of 1e308 becomes 1.3, and an opacity that is not a number becomes 0. The
// intervals are also checked in the store, since a corrected value must replace the bad one there.
TEST(AppStateSettings, ValuesOutOfRangeAreReadBackInRangeAndSavedSo) {
    HubFixture f;
    f.settings->setValue("v4init", "true");
    f.settings->setValue("updateInterval", "1e-9");
    f.settings->setValue("batterySavingInterval", "-4");
    f.settings->setValue("textScale", "1e308");
    f.settings->setValue("glassOpacity", "nan");
    f.settings->setValue("menuBarOrder", R"(["ip","ip"])");
    f.settings->setValue("memoryAlertsEnabled", "true");
    AppState state(f.services());
    EXPECT_EQ(state.settings().updateInterval(), 0.1);
    EXPECT_EQ(f.settings->value("updateInterval"), "0.1");
    EXPECT_EQ(state.settings().batterySavingInterval(), 5.0);
    EXPECT_EQ(f.settings->value("batterySavingInterval"), "5");
    EXPECT_EQ(state.settings().textScale(), 1.3);
    EXPECT_EQ(state.settings().glassOpacity(), 0.0);
    // The list ["ip","ip"] is read as ip once, followed by the eleven missing items in default
    // order, which gives 12 with cpuUsage second. A list that is too short or has repeats can
    // therefore not lose an item from the menu bar.
    EXPECT_EQ(state.settings().menuBarOrder().size(), 12u) << "a repeated item is read once";
    EXPECT_EQ(state.settings().menuBarOrder()[0], MenuBarItem::ip);
    EXPECT_EQ(state.settings().menuBarOrder()[1], MenuBarItem::cpuUsage);
    // Seeded from the older key, handed to the engine, and not written.
    EXPECT_TRUE(state.insightNotificationsEnabled());
    EXPECT_EQ(f.engine->notificationsEnabled, true);
    EXPECT_FALSE(f.settings->value("insightNotificationsEnabled"));
}

// Two promises are checked for each setter: it writes to the store even when the value is
// unchanged, and it signals just when the value differs. The key is removed before the unchanged
// write, so finding it again proves that the write took place.
TEST(AppStateSettings, EverySetterSavesOnEveryWriteAndSignalsOnlyOnChange) {
    HubFixture f;
    AppState state(f.services());
    QSignalSpy menuBar(&state.settings(), &Settings::menuBarSettingsChanged);
    for (const MenuBarItem item : MenuBarItem::allCases()) {
        SCOPED_TRACE(std::string(item.rawValue()));
        // The switch maps each item to its stored key by hand instead of asking the code under
        // test, so a renamed key, which would lose users' settings, fails here.
        const char* key = nullptr;
        switch (item) {
            case MenuBarItem::cpuUsage: key = "barCPUUsage"; break;
            case MenuBarItem::cpuTemp: key = "barCPUTemp"; break;
            case MenuBarItem::fanRPM: key = "barFanRPM"; break;
            case MenuBarItem::gpu: key = "barGPU"; break;
            case MenuBarItem::power: key = "barPower"; break;
            case MenuBarItem::memory: key = "barMemory"; break;
            case MenuBarItem::networkDown: key = "barNetworkDown"; break;
            case MenuBarItem::networkUp: key = "barNetworkUp"; break;
            case MenuBarItem::battery: key = "barBattery"; break;
            case MenuBarItem::batteryTime: key = "barBatteryTime"; break;
            case MenuBarItem::disk: key = "barDisk"; break;
            case MenuBarItem::ip: key = "barIP"; break;
        }
        const bool current = state.settings().isMenuBarItemEnabled(item);
        f.settings->remove(key);
        // Each pass starts from a count of zero: the unchanged write must leave it there and the
        // flipped one must make it exactly 1.
        menuBar.clear();
        state.settings().setMenuBarItemEnabled(item, current);
        EXPECT_EQ(f.settings->value(key), current ? "true" : "false");
        EXPECT_EQ(menuBar.count(), 0);
        state.settings().setMenuBarItemEnabled(item, !current);
        EXPECT_EQ(state.settings().isMenuBarItemEnabled(item), !current);
        EXPECT_EQ(f.settings->value(key), !current ? "true" : "false");
        EXPECT_EQ(menuBar.count(), 1);
    }

    // The other kinds of setting, each written with its current value and then a new one.
    struct Row {
        // One setter under test. writeSame reads the current value when it is called, newStored is
        // the exact text expected in the store, and the signal is kept as a string with its
        // sender, because the thresholds signal from the hub and the others from its settings
        // object.
        const char* key;
        std::function<void()> writeSame;
        std::function<void()> writeNew;
        std::string newStored;
        const char* signal;
        QObject* sender;
    };
    // The menuBarOrder row shows that a setter stores a repeated item as given, ["ip","ip"], while
    // the start-up read in the test above removes the repeat. The new values must differ from the
    // defaults, or the expected signal would not come.
    const Row rows[] = {
        {"sectionDisk", [&] { state.settings().setSectionOn(PopoverSection::disk, state.settings().isSectionOn(PopoverSection::disk)); },
         [&] { state.settings().setSectionOn(PopoverSection::disk, true); }, "true", SIGNAL(sectionSettingsChanged()), &state.settings()},
        {"sectionOrder", [&] { state.settings().setSectionOrder(state.settings().sectionOrder()); },
         [&] { state.settings().setSectionOrder({PopoverSection::processes}); }, R"(["processes"])", SIGNAL(sectionSettingsChanged()), &state.settings()},
        {"menuBarOrder", [&] { state.settings().setMenuBarOrder(state.settings().menuBarOrder()); },
         [&] { state.settings().setMenuBarOrder({MenuBarItem::ip, MenuBarItem::ip}); }, R"(["ip","ip"])",
         SIGNAL(menuBarSettingsChanged()), &state.settings()},
        {"glassOpacity", [&] { state.settings().setGlassOpacity(state.settings().glassOpacity()); }, [&] { state.settings().setGlassOpacity(0.45); },
         "0.45", SIGNAL(styleSettingsChanged()), &state.settings()},
        {"glassVariant", [&] { state.settings().setGlassVariant(state.settings().glassVariant()); },
         [&] { state.settings().setGlassVariant(GlassVariant::a); }, "11", SIGNAL(styleSettingsChanged()), &state.settings()},
        {"textScale", [&] { state.settings().setTextScale(state.settings().textScale()); }, [&] { state.settings().setTextScale(1.25); }, "1.25",
         SIGNAL(styleSettingsChanged()), &state.settings()},
        {"textColorBrightness", [&] { state.settings().setTextColorBrightness(state.settings().textColorBrightness()); },
         [&] { state.settings().setTextColorBrightness(0.5); }, "0.5", SIGNAL(styleSettingsChanged()), &state.settings()},
        {"openWindowAtLaunch", [&] { state.settings().setOpenWindowAtLaunch(state.settings().openWindowAtLaunch()); },
         [&] { state.settings().setOpenWindowAtLaunch(false); }, "false", SIGNAL(appSettingsChanged()), &state.settings()},
        {"appearance", [&] { state.settings().setAppearance(state.settings().appearance()); },
         [&] { state.settings().setAppearance(AppAppearance::dark); }, "Dark", SIGNAL(appSettingsChanged()), &state.settings()},
        {"showInDock", [&] { state.settings().setShowInDock(state.settings().showInDock()); }, [&] { state.settings().setShowInDock(false); }, "false",
         SIGNAL(appSettingsChanged()), &state.settings()},
        {"updateInterval", [&] { state.settings().setUpdateInterval(state.settings().updateInterval()); },
         [&] { state.settings().setUpdateInterval(3); }, "3", SIGNAL(monitoringSettingsChanged()), &state.settings()},
        {"insightThresholds", [&] { state.setInsightThresholds(state.insightThresholds()); },
         [&] { state.setInsightThresholds({70, 5, 1, 85, 2, 20}); },
         R"({"appCPUPercent":70,"appCPUMinutes":5,"appMemoryGrowthGB":1,"systemCPUPercent":85,"systemCPUMinutes":2,"lowDiskGB":20})",
         SIGNAL(insightSettingsChanged()), &state},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // The spy lives for one row, so its count starts at zero each time; rows that share a
        // signal do not disturb one another.
        QSignalSpy spy(row.sender, row.signal);
        f.settings->remove(row.key);
        row.writeSame();
        EXPECT_TRUE(f.settings->value(row.key).has_value());
        EXPECT_EQ(spy.count(), 0);
        row.writeNew();
        EXPECT_EQ(f.settings->value(row.key), row.newStored);
        EXPECT_EQ(spy.count(), 1);
    }
    // The desktop is told on every write, the same value included.
    EXPECT_EQ(f.desktop->calls, (std::vector<std::string>{"dock=true", "appearance=System", "appearance=System",
                                                          "appearance=Dark", "dock=true", "dock=false"}));
}

// Follows three settings to the monitor. While monitoring, a write of the interval in use restarts
// the loop; the lookup flag is passed on at any time; the battery-saving interval matters just
// while on battery. Restarts are recognised by their three calls: the battery-saving flag, the
// lookup flag and "start" with the interval.
TEST(AppStateSettings, IntervalAndLookupSettersActOnTheMonitor) {
    HubFixture f;
    AppState state(f.services());
    // Must be awaited before clear(), or this late call would land in the emptied list and spoil
    // the counts below.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 1; }));  // the read-back's lookup flag
    f.monitor->clear();

    // Not monitoring: the interval is only saved; the lookup flag goes to the monitor anyway.
    state.settings().setUpdateInterval(2);
    state.settings().setEnablePublicIPLookup(true);
    // Exactly one call: a restart caused by the interval setter would have added three more.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 1; }));
    EXPECT_EQ(f.monitor->calls(), std::vector<std::string>{"publicIP=true"});
    EXPECT_EQ(f.settings->value("enablePublicIPLookup"), "true");

    state.startMonitoring();
    // One call from the lookup setter plus the three of the start make four.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 4; }));
    f.monitor->clear();
    // The same interval again while monitoring: saved and restarted.
    state.settings().setUpdateInterval(2);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 3; }));
    EXPECT_EQ(f.monitor->calls(), (std::vector<std::string>{"batterySaving=false", "publicIP=true", "start 2"}));
    // The battery-saving interval on mains power is only saved; the next start on battery uses it.
    f.monitor->clear();
    state.settings().setBatterySavingInterval(7);
    state.settings().setEnablePublicIPLookup(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !f.monitor->calls().empty(); }));
    // Gives a wrongly started restart the time to show itself before the list is compared.
    settle(state);
    EXPECT_EQ(f.monitor->calls(), std::vector<std::string>{"publicIP=false"});
    EXPECT_EQ(state.effectiveInterval(), 2);

    // On battery a new update interval still restarts, and the battery-saving one stays in use.
    f.setOnBattery(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.powerMonitor().isOnBattery(); }));
    // The 7 saved while on mains power comes into use now, without having been set again.
    EXPECT_EQ(state.effectiveInterval(), 7);
    // Four again: the "publicIP=false" from before the power change is still in the list, followed
    // by the three calls of the restart.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 4; }));
    f.monitor->clear();
    state.settings().setUpdateInterval(4);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 3; }));
    // The restart happens although the new update interval of 4 is not the one in use, so "start
    // 7" is right here. The 4 is kept for the return to mains power.
    EXPECT_EQ(f.monitor->calls(), (std::vector<std::string>{"batterySaving=true", "publicIP=false", "start 7"}));
    f.monitor->clear();
    state.settings().setBatterySavingInterval(6);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 3; }));
    EXPECT_EQ(f.monitor->calls().back(), "start 6");
}

// ---- Selection -----------------------------------------------------------------------------------

TEST(AppStateSelection, ANewTabNeverSeesTheOldTabsInspection) {
    // The guarantee is about order: a listener that redraws on selectedTabChanged must not find
    // the previous tab's app still being inspected.
    HubFixture f;
    AppState state(f.services());
    state.selection().setInspectedAppID("com.example.app");
    // Starts as a text no app has, so an empty value afterwards proves that the handler ran.
    std::optional<std::string> seen = "unset";
    // Reads the inspected app inside the signal, at the moment a view would. Reading it after
    // setSelectedTab returns would also pass if the app were cleared too late.
    QObject::connect(&state.selection(), &Selection::selectedTabChanged, [&] { seen = state.selection().inspectedAppID(); });
    state.selection().setSelectedTab(HeltorTab::memory);
    EXPECT_EQ(seen, std::nullopt);
    // inspect() with a tab: the tab first, then the app it names.
    state.selection().inspect("com.example.other", HeltorTab::cpu);
    // inspect() changes the tab before it sets the app, so the handler sees no app during the
    // switch although one is set by the time the call returns. The other way round, the tab change
    // would wipe the app just chosen.
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(state.selection().inspectedAppID(), std::optional<std::string>("com.example.other"));
    settle(state);
}

TEST(AppStateSelection, TabAndWindowSettersActOnARealChangeOnly) {
    HubFixture f;
    AppState state(f.services());
    QSignalSpy inspected(&state.selection(), &Selection::inspectedAppIDChanged);
    state.selection().setSelectedTab(HeltorTab::cpu);
    settle(state);
    // The tab was set and settled first, because the switch to it would otherwise clear this app.
    state.selection().setInspectedAppID("com.example.app");
    inspected.clear();

    // One step of a walk through the tabs: where to go, whether that closes the inspector, and how
    // many immediate process scans it causes.
    struct Row {
        HeltorTab to;
        bool clears;
        size_t scans;
    };
    // The order matters, as each row starts on the tab where the last one ended. The walk runs
    // from cpu to cpu, then memory, network and overview.
    const Row rows[] = {
        {HeltorTab::cpu, false, 0},      // the tab already shown: nothing
        {HeltorTab::memory, true, 0},    // another tab: the inspector closes
        {HeltorTab::network, true, 1},   // into the Network tab: a scan with the new options
        {HeltorTab::overview, true, 1},  // out of it: another scan
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(HeltorTab(row.to).rawValue()));
        // Opens the inspector again for each row, then drops the signal this caused, so that the
        // count below belongs to the tab change alone.
        state.selection().setInspectedAppID("com.example.app");
        inspected.clear();
        const size_t before = f.processes->count();
        state.selection().setSelectedTab(row.to);
        // For a row expecting no scans this holds at once; settle and the exact comparison below
        // are what catch an unwanted scan.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == before + row.scans; }));
        settle(state);
        EXPECT_EQ(state.selection().inspectedAppID().has_value(), !row.clears);
        EXPECT_EQ(inspected.count(), row.clears ? 1 : 0);
        EXPECT_EQ(f.processes->count() - before, row.scans);
    }

    const size_t before = f.processes->count();
    state.selection().setMainWindowVisible(true);
    state.selection().setMainWindowVisible(true);
    // Showing a window that is already shown adds nothing: two calls, one scan.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == before + 1; }));
    settle(state);
    EXPECT_EQ(f.processes->count() - before, 1u);
    state.selection().setMainWindowVisible(false);
    state.selection().setMainWindowVisible(true);
    // Hiding does not scan and showing again does, so the pair adds one and the total since
    // "before" is 2.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == before + 2; }));
    settle(state);
    EXPECT_EQ(f.processes->count() - before, 2u);
}

// ---- Monitoring ----------------------------------------------------------------------------------

TEST(AppStateMonitoring, StartRunsOneReadingLoopAndOneProcessLoop) {
    // Runs a whole cycle of start, second start, reading and stop. The reading loop is followed
    // through the monitor's calls, the process loop through its scan count and the waits pending
    // in the fake scheduler.
    HubFixture f;
    LogCapture log;
    AppState state(f.services());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 1; }));  // the read-back's lookup flag
    f.monitor->clear();
    QSignalSpy monitoring(&state, &AppState::monitoringChanged);

    state.startMonitoring();
    EXPECT_TRUE(state.isMonitoring());
    // The first process scan comes at once, not after a full interval.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 3 && f.processes->count() == 1; }));
    EXPECT_EQ(f.monitor->calls(), (std::vector<std::string>{"batterySaving=false", "publicIP=false", "start 2"}));
    EXPECT_EQ(log.messages("app"), std::vector<std::string>{"startMonitoring: interval=2.000000s batterySaving=false"});
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.scheduler->pendingCount() == 1; }));

    // A second start restarts both loops: one more immediate scan, then still one loop.
    state.startMonitoring();
    // Two waits are pending because the replaced loop's wait is still in the scheduler beside the
    // new one. Both end in the advance below, yet the count goes from 2 to 3, not to 4: the
    // replaced loop must notice that it has been superseded and end without scanning.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == 2 && f.scheduler->pendingCount() == 2; }));
    // Still one signal: the second start did not change whether the hub is monitoring.
    EXPECT_EQ(monitoring.count(), 1);
    f.scheduler->advance(30);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == 3; }));
    settle(state);
    EXPECT_EQ(f.processes->count(), 3u);

    // Readings arrive through the loop's callback.
    ASSERT_TRUE(f.monitor->deliver(readingAt(Date::fromReference(5000))));
    EXPECT_EQ(state.readings().lastMetricsAt(), Date::fromReference(5000));
    // The baseline is not flushed as long as monitoring runs, so the flush awaited further down
    // must come from the stop.
    EXPECT_EQ(f.baseline->flushes, 0);

    state.stopMonitoring();
    EXPECT_FALSE(state.isMonitoring());
    EXPECT_EQ(monitoring.count(), 2);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().back() == "stop"; }));
    EXPECT_EQ(log.messages("app").back(), "stopMonitoring");
    // The baseline's samples held in memory are written before the machine sleeps.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.baseline->flushes == 1; }));
    // Covers four of the 30 s periods; a loop that outlived the stop would have scanned in this
    // time.
    f.scheduler->advance(120);
    settle(state);
    EXPECT_EQ(f.processes->count(), 3u);
    // A reading that was already being taken is still taken in.
    ASSERT_TRUE(f.monitor->deliver(readingAt(Date::fromReference(5002))));
    EXPECT_EQ(state.readings().lastMetricsAt(), Date::fromReference(5002));
    // Both readings count, the one delivered before the stop and the late one after it.
    EXPECT_EQ(state.readings().history(ShortHistory::cpu).count(), 2);
}

// The effective interval follows the power source at all times, but a change restarts the monitor
// just while monitoring. Otherwise a plug pulled or put back would start readings the user had
// stopped.
TEST(AppStateMonitoring, PowerChangesRestartOnlyWhileMonitoring) {
    HubFixture f;
    LogCapture log;
    AppState state(f.services());
    QSignalSpy interval(&state, &AppState::effectiveIntervalChanged);
    state.startMonitoring();
    // One call from the start-up read-back and three from the start.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 4; }));
    f.monitor->clear();

    f.setOnBattery(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 3; }));
    EXPECT_EQ(f.monitor->calls(), (std::vector<std::string>{"batterySaving=true", "publicIP=false", "start 5"}));
    EXPECT_EQ(log.messages("app").back(), "startMonitoring: interval=5.000000s batterySaving=true");
    EXPECT_EQ(interval.count(), 1);

    state.stopMonitoring();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().back() == "stop"; }));
    f.monitor->clear();
    f.setOnBattery(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !state.powerMonitor().isOnBattery(); }));
    // The value is back at 2 at once although nothing runs, so the next start needs no separate
    // update. The empty call list below shows that no restart was made.
    EXPECT_EQ(state.effectiveInterval(), 2);
    settle(state);
    EXPECT_TRUE(f.monitor->calls().empty());
    state.startMonitoring();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 3; }));
    EXPECT_EQ(f.monitor->calls().back(), "start 2");
}

// Sends the sleep and wake messages over a private D-Bus with a fake logind, so the real listening
// code runs without touching the machine's own bus.
TEST(AppStateMonitoring, SleepStopsAndWakeRestarts) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeLogind logind(bus.address(), true);
    ASSERT_TRUE(logind.ownsName());
    HubFixture f;
    LogCapture log;
    AppState state(f.services(bus.address()));
    // The subscription is made asynchronously. A sleep message sent before it is in place would be
    // lost, and the test would wait in vain.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.sleepWakeMonitor().followsLogind(); }));
    state.startMonitoring();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().size() == 4; }));
    // The first scan runs on a worker: let it start before sleeping, or it would count after.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() >= 1; }));

    logind.prepareForSleep(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !state.isMonitoring(); }));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().back() == "stop"; }));
    // Taken after the stop has reached the monitor, as the base for both later checks: no scan
    // during 60 s of sleep, which is two loop periods, and exactly one on waking.
    const size_t scans = f.processes->count();
    f.scheduler->advance(60);
    settle(state);
    EXPECT_EQ(f.processes->count(), scans);

    logind.prepareForSleep(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.isMonitoring(); }));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.monitor->calls().back() == "start 2"; }));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == scans + 1; }));
    EXPECT_EQ(log.messages("power"),
              (std::vector<std::string>{"system will sleep — pausing monitoring", "system did wake — resuming monitoring"}));
}

// ---- Reading intake ------------------------------------------------------------------------------

TEST(AppStateIntake, OneReadingFeedsTheSeventeenHistories) {
    // The first reading must put one value into each of the seventeen histories. A second with
    // gaps and a third without a battery then show which histories stand still.
    HubFixture f;
    AppState state(f.services());
    // The list is filled during evaluation, so the hub has to fetch the insights after it has
    // asked the engine, not before.
    f.engine->onEvaluate = [&] { f.engine->list = {insight("cpu", 10, true)}; };
    QSignalSpy metrics(&state.readings(), &Readings::metricsChanged);
    QSignalSpy histories(&state.readings(), &Readings::historiesChanged);
    QSignalSpy insights(&state, &AppState::insightsChanged);
    EXPECT_FALSE(state.readings().hasReceivedMetrics());

    const Date t = Date::fromReference(2000);
    state.updateMetrics(readingAt(t));
    EXPECT_TRUE(state.readings().hasReceivedMetrics());
    EXPECT_EQ(state.readings().lastMetricsAt(), t);
    EXPECT_EQ(state.readings().metrics(), readingAt(t));
    // Shares are stored as 0 to 1 and rates as they come. The download is twice the scale, so its
    // share is capped at 1.0 while networkDownRate keeps the full 21,474,836,480; the upload at
    // half the scale gives 0.5.
    const std::pair<const MetricHistory*, double> expected[] = {
        {&state.readings().history(ShortHistory::cpu), 0.5},
        {&state.readings().history(ShortHistory::cpuUser), 0.25},
        {&state.readings().history(ShortHistory::memory), 0.25},
        {&state.readings().history(ShortHistory::memoryUsed), 250},
        {&state.readings().history(ShortHistory::memoryPressure), 0.42},
        {&state.readings().history(ShortHistory::swap), 77},
        {&state.readings().history(ShortHistory::networkDown), 1.0},
        {&state.readings().history(ShortHistory::networkUp), 0.5},
        {&state.readings().history(ShortHistory::networkDownRate), 21'474'836'480.0},
        {&state.readings().history(ShortHistory::networkUpRate), 5'368'709'120.0},
        {&state.readings().history(ShortHistory::battery), 0.64},
        {&state.readings().history(ShortHistory::batteryPower), 9.5},
        {&state.readings().history(ShortHistory::disk), 0.25},
        {&state.readings().history(ShortHistory::diskRead), 11},
        {&state.readings().history(ShortHistory::diskWrite), 22},
        {&state.readings().history(ShortHistory::gpu), 0.3},
        {&state.readings().history(ShortHistory::cpuTemperature), 55.5},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto values = expected[i].first->values();
        // Exactly one value per history, so a reading stored twice would fail as well as one left
        // out.
        ASSERT_EQ(values.size(), 1u);
        EXPECT_DOUBLE_EQ(values[0].value, expected[i].second);
        EXPECT_EQ(values[0].timestamp, t);
        EXPECT_EQ(expected[i].first->capacity(), 300);
    }
    // Before any process scan, the engine judged the reading with no apps.
    ASSERT_EQ(f.engine->systemEvaluations.size(), 1u);
    EXPECT_EQ(f.engine->systemEvaluations[0].appCount, 0u);
    EXPECT_EQ(f.engine->systemEvaluations[0].at, t);
    EXPECT_EQ(state.insights().size(), 1u);

    // Absent values are skipped, not stored as 0; a battery without power feeds only its charge.
    SystemMetrics sparse = readingAt(t.addingSeconds(2));
    sparse.gpu.utilization.reset();
    sparse.thermal.cpuTemperature.reset();
    sparse.battery->powerWatts.reset();
    // A total of zero is different from an absent value: the share cannot be divided out, and 0.0
    // is stored, as the checks on the memory and disk histories show.
    sparse.memory.total = 0;
    sparse.disk.totalSpace = 0;
    state.updateMetrics(sparse);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::battery)).size(), 2u);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::batteryPower)).size(), 1u);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::gpu)).size(), 1u);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::cpuTemperature)).size(), 1u);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::memory)).back(), 0.0);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::disk)).back(), 0.0);
    // With no battery at all, both battery histories keep their length while cpu grows to three,
    // so histories of one hub may differ in length.
    SystemMetrics noBattery = readingAt(t.addingSeconds(4));
    noBattery.battery.reset();
    state.updateMetrics(noBattery);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::battery)).size(), 2u);
    EXPECT_EQ(valuesOf(state.readings().history(ShortHistory::cpu)).size(), 3u);

    EXPECT_EQ(metrics.count(), 3);
    EXPECT_EQ(histories.count(), 3);
    EXPECT_EQ(insights.count(), 1);  // the same list again signals nothing
}

// Readings 0 to 309 are 310 values for 300 places. The oldest ten fall out, which leaves 10 at the
// front and 309 at the back.
TEST(AppStateIntake, HistoriesKeepTheLastThreeHundredReadings) {
    HubFixture f;
    AppState state(f.services());
    for (int i = 0; i < 310; ++i) {
        SystemMetrics m = readingAt(Date::fromReference(i));
        m.cpu.totalUsage = i;
        state.updateMetrics(m);
    }
    const auto values = valuesOf(state.readings().history(ShortHistory::cpu));
    ASSERT_EQ(values.size(), 300u);
    EXPECT_EQ(values.front(), 10);
    EXPECT_EQ(values.back(), 309);
}

// Follows the year-long history through its three ways of changing: loaded at start, loaded whole
// again when a day has passed since the last reload, and otherwise extended by one sample. Old
// samples are trimmed in memory when one is appended, not in the store.
TEST(AppStateIntake, MinuteHistoryIsAppendedAndReloadedOncePerDay) {
    HubFixture f;
    const double day = 86'400;
    // Day 400 lies far enough from the reference date that a sample 366 days older still has a
    // positive time.
    const Date t = Date::fromReference(400 * day);
    const hub::HistoricalMetricSample ancient{t.addingSeconds(-366 * day), 0.1, 0.2};
    f.history->setStored({ancient});
    AppState state(f.services());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
    EXPECT_EQ(f.history->loads, 1);

    // Rejected: nothing changes.
    state.updateMetrics(readingAt(t.addingSeconds(-30)));
    // The reading did reach the store, which declined it. Waiting for the record first makes sure
    // that the unchanged size below is the result of the refusal and not of a call still on its
    // way.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->records().size() == 1; }));
    settle(state);
    EXPECT_EQ(state.readings().historicalSamples().size(), 1u);
    EXPECT_EQ(f.history->records()[0].appCount, 0u);

    // The first taken sample after launch reloads the whole history (the start-up load does not
    // count as one); the reload keeps even what is older than a year.
    f.history->setAccept(true);
    state.updateMetrics(readingAt(t));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->loads == 2 && state.readings().historicalSamples().size() == 2; }));

    // The next one a minute later is appended, and samples older than 365 days go.
    state.updateMetrics(readingAt(t.addingSeconds(60)));
    // Three samples would now be held: the ancient one, t, and t + 60 s. The ancient one is 366
    // days and 60 s older than the newest, past the limit of 365 days, so two remain.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().back().timestamp == t.addingSeconds(60); }));
    EXPECT_EQ(state.readings().historicalSamples().size(), 2u);
    EXPECT_EQ(state.readings().historicalSamples().front().timestamp, t);
    EXPECT_EQ(f.history->loads, 2);

    // A day after the last reload: whole again.
    state.updateMetrics(readingAt(t.addingSeconds(day)));
    // The last whole load belonged to the sample at t, so a reading exactly 86,400 s later is due
    // for another. It brings back the trimmed sample, as the store still has it: ancient, t, t +
    // 60 s and t + 1 day make four.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->loads == 3; }));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 4; }));  // the store's whole file
}

// The hub keeps the time of the last taken sample and filters by it before handing a reading over,
// which spares the store's thread a call for each reading that would be refused.
TEST(AppStateIntake, TheHistoryStoreIsHandedOnlyReadingsItMayTake) {
    HubFixture f;
    f.history->setAccept(true);
    AppState state(f.services());
    const Date t = Date::fromReference(20'000);
    state.updateMetrics(readingAt(t));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));

    // Within the minute after a taken sample nothing goes to the store's thread, a reading set
    // back before it included; from a minute on the readings go again.
    for (double offset : {2.0, 30.0, 59.9, -300.0}) state.updateMetrics(readingAt(t.addingSeconds(offset)));
    // Exactly 60 s after the last taken sample is late enough; 59.9 s was not.
    state.updateMetrics(readingAt(t.addingSeconds(60)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->records().back().at == t.addingSeconds(60); }));
    settle(state);
    // Just t and t + 60 s are on record. None of the four readings between them got through, the
    // one 300 s earlier included.
    EXPECT_EQ(f.history->records().size(), 2u);

    // Cleared: the store is empty, so the next reading goes to it whatever its time.
    std::optional<LocalHistoryErase> done;
    state.clearLocalHistory([&](LocalHistoryErase erase) { done = erase; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done.has_value(); }));
    // Two seconds after the last taken sample, so it would be held back had the erase not cleared
    // the remembered time.
    state.updateMetrics(readingAt(t.addingSeconds(62)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->records().size() == 3; }));
}

// A CPU load is measured between two points in time, and a first reading has one. Its 0 would be
// stored as an idle minute and would also use up that minute, so both long-term stores must skip
// the reading while the short histories take it.
TEST(AppStateIntake, AReadingWithoutACPUIntervalFeedsNeitherTheHistoryNorTheBaseline) {
    HubFixture f;
    f.history->setAccept(true);
    AppState state(f.services());
    const Date t = Date::fromReference(30'000);
    SystemMetrics first = readingAt(t);
    first.cpu.totalUsage = 0;  // what a first reading says, whatever the machine does
    first.cpu.hasInterval = false;
    state.updateMetrics(first);
    settle(state);
    EXPECT_TRUE(f.history->records().empty());
    EXPECT_TRUE(f.baseline->observed().empty());
    EXPECT_EQ(state.readings().history(ShortHistory::cpu).count(), 1) << "the screens still show it";

    // The next reading, 2 s on, is the first either takes.
    state.updateMetrics(readingAt(t.addingSeconds(2)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
    EXPECT_EQ(state.readings().historicalSamples()[0].timestamp, t.addingSeconds(2));
    // The stored load is the 0.5 of the second reading. A 0 here would mean that the first one had
    // slipped in.
    EXPECT_EQ(state.readings().historicalSamples()[0].cpuUsage, 0.5);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.olvaneBaseline().sampleCount == 1; }));
    EXPECT_EQ(f.baseline->observed(), std::vector<Date>{t.addingSeconds(2)});
}

// A minute sample records the apps as well, and before the first scan there are none to record.
// Once monitoring has started, a due sample is kept back until the scan delivers, instead of being
// stored with an empty app list. The intake tests that do not start monitoring hand their readings
// over at once, with no apps.
TEST(AppStateIntake, AMinuteSampleDueBeforeTheFirstScanWaitsForIt) {
    HubFixture f;
    f.history->setAccept(true);
    hub::FullSnapshot snap;
    snap.appGroups = {processGroup("a", 5, 10), processGroup("b", 3, 20)};
    f.processes->setSnapshot(snap);
    // Must come before startMonitoring, whose immediate scan then stays stuck in its worker until
    // release().
    f.processes->hold();
    AppState state(f.services());
    state.startMonitoring();
    const Date t = Date::fromReference(40'000);
    state.updateMetrics(readingAt(t));
    state.updateMetrics(readingAt(t.addingSeconds(2)));
    // The held scan keeps its worker busy, so the hub cannot settle here. A reading handed to the
    // store now would be its first record: the checks after the scan see it.
    EXPECT_TRUE(f.history->records().empty()) << "no sample without the apps";

    f.processes->release();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
    ASSERT_EQ(f.history->records().size(), 1u);
    // Both groups of the scan are in the sample that waited for it.
    EXPECT_EQ(f.history->records()[0].appCount, 2u);
    EXPECT_EQ(f.history->records()[0].at, t.addingSeconds(2)) << "the newest reading due, at its own time";

    // Once a scan is in, readings go to the store as they come.
    state.updateMetrics(readingAt(t.addingSeconds(62)));
    // The stored sample has the time t + 2 s, so t + 62 s is the first reading a full minute
    // later.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->records().size() == 2; }));
    state.stopMonitoring();
}

// The spacing goes by the readings' own times. 0 is taken; 4 and 9.9 are less than 10 s later; 10
// is taken; 5 lies before it; 19 is 9 s after it; 25 is 15 s after it and is taken. The 5 must not
// move the mark either, or 19 would follow it by 14 s and be taken too.
TEST(AppStateIntake, BaselineIsFedEveryTenSecondsOfReadingTime) {
    HubFixture f;
    AppState state(f.services());
    const Date t = Date::fromReference(10'000);
    for (double offset : {0.0, 4.0, 9.9, 10.0, 5.0, 19.0, 25.0}) state.updateMetrics(readingAt(t.addingSeconds(offset)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.olvaneBaseline().sampleCount == 3; }));
    EXPECT_EQ(f.baseline->observed(), (std::vector<Date>{t, t.addingSeconds(10), t.addingSeconds(25)}));
}

TEST(AppStateIntake, FileAndWidgetThrottlesRunOnTheMonotonicClockAndSurviveAClockSetBack) {
    HubFixture f;
    AppState state(f.services());
    // Each reading carries the wall clock's time, and the clock moves on afterwards. Thirteen
    // calls cover 0 to 60 s and leave the clock at 65 s, where the second batch begins.
    const auto readingEvery5s = [&](int count) {
        for (int i = 0; i < count; ++i) {
            state.updateMetrics(readingAt(f.clock->now()));
            f.clock->advance(5);
        }
    };
    readingEvery5s(13);  // 0 … 60 s
    // The counts fit one shared write every 15 s, at 0, 15, 30, 45 and 60 s, and one widget
    // refresh every 30 s, at 0, 30 and 60 s.
    EXPECT_EQ(f.sharedWrites.size(), 5u);
    EXPECT_EQ(f.widgetRefreshes, 3);

    // The wall clock set back an hour: the writes go on at their pace.
    f.clock->setNow(f.clock->now().addingSeconds(-3600));
    readingEvery5s(12);  // 65 … 120 s
    // Four more writes, at 75, 90, 105 and 120 s, and two more refreshes, at 90 and 120 s.
    // Measured on the wall clock, the hour set back would have silenced both until it had caught
    // up.
    EXPECT_EQ(f.sharedWrites.size(), 9u);
    EXPECT_EQ(f.widgetRefreshes, 5);
}

// ---- Processes -----------------------------------------------------------------------------------

TEST(AppStateProcesses, TheLoopScansEvery3sWithTheWindowAnd30sWithout) {
    // Checks two things together: how long the loop waits between scans, and which costly extras
    // (traffic first, GPU time second) each scan is asked for, according to what is on screen.
    HubFixture f;
    AppState state(f.services());
    state.startMonitoring();
    // A pending wait means that the first scan is over and the loop has gone to sleep, so
    // advancing the scheduler now reaches it.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.scheduler->pendingCount() == 1; }));
    EXPECT_EQ(f.scheduler->waits, std::vector<double>{30});
    EXPECT_EQ(f.processes->scans().back(), (hub::ProcessScanOptions{false, false}));
    f.scheduler->advance(29);
    settle(state);
    EXPECT_EQ(f.processes->count(), 1u);

    // The quick panel asks for GPU time, not traffic; the cadence stays 30 s.
    state.selection().setPopoverVisible(true);
    // The thirtieth second. Opening the panel did not scan by itself; its wish for GPU time is
    // picked up by the next scheduled scan.
    f.scheduler->advance(1);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.scheduler->pendingCount() == 1 && f.processes->count() == 2; }));
    EXPECT_EQ(f.processes->scans().back(), (hub::ProcessScanOptions{false, true}));
    EXPECT_EQ(f.scheduler->waits.back(), 30);

    // The window shown on the Network tab: both, every 3 s from the next wait on.
    state.selection().setSelectedTab(HeltorTab::network);
    state.selection().setMainWindowVisible(true);
    // Two scans beyond the loop's two: one for entering the Network tab and one for showing the
    // window.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == 4; }));
    EXPECT_EQ(f.processes->scans().back(), (hub::ProcessScanOptions{true, true}));
    // The wait already running was begun as a 30 s one and is not cut short. The 3 s pace starts
    // with the wait that follows it.
    f.scheduler->advance(30);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.scheduler->waits.back() == 3; }));
    const size_t before = f.processes->count();
    f.scheduler->advance(3);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == before + 1; }));
}

TEST(AppStateProcesses, PortsAreRescannedBy5sOr120sOnTheMonotonicClock) {
    HubFixture f;
    hub::ListeningPortInfo node;
    node.pid = 123;
    node.command = "node";
    node.port = 3000;
    node.address = "*";
    node.projectName = "web";
    node.isDevServer = true;
    f.ports->setPorts({node});
    AppState state(f.services());
    // Moves the clock, runs one full process refresh to its end and returns the total number of
    // port scans so far. A result equal to the last one means that the ports were not yet due.
    const auto refreshAfter = [&](double seconds) {
        f.clock->advance(seconds);
        bool done = false;
        state.refreshProcesses([&] { done = true; });
        EXPECT_TRUE(pumpMainThreadUntil([&] { return done; }));
        return f.ports->count();
    };
    // Hidden window: the first refresh scans, then only 120 s after the last.
    EXPECT_EQ(refreshAfter(0), 1u);
    EXPECT_EQ(state.processes().listeningPorts().size(), 1u);
    EXPECT_EQ(state.processes().lastPortScanAt(), f.clock->now());
    // 119 s after the first scan is too early, and one second more makes 120 and is enough. The
    // refused refresh must not restart the count.
    EXPECT_EQ(refreshAfter(119), 1u);
    EXPECT_EQ(refreshAfter(1), 2u);

    // Window shown on Overview, Developer or Diagnosis: 5 s; on Network: 120 s.
    // Showing the window scans at once; its ports are not due yet.
    size_t scans = f.processes->count();
    state.selection().setMainWindowVisible(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == scans + 1; }));
    // Taken after the scan that showing the window caused has ended, so the steps below count from
    // a settled number.
    const size_t afterShow = f.ports->count();
    EXPECT_EQ(refreshAfter(3), afterShow);
    // The two calls add up to 6 s, past the 5 s limit, whereas the first 3 s were not.
    EXPECT_EQ(refreshAfter(3), afterShow + 1);
    state.selection().setSelectedTab(HeltorTab::developer);
    EXPECT_EQ(refreshAfter(5), afterShow + 2);
    state.selection().setSelectedTab(HeltorTab::diagnosis);
    EXPECT_EQ(refreshAfter(5), afterShow + 3);
    scans = f.processes->count();
    state.selection().setSelectedTab(HeltorTab::network);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.processes->count() == scans + 1; }));
    const size_t onNetwork = f.ports->count();
    // 60 s would be plenty on the tabs above, but the Network tab uses the long interval of 120 s.
    EXPECT_EQ(refreshAfter(60), onNetwork);

    // The wall clock set back a day does not hold the scans back. (Leaving the Network tab
    // scans at once, and its ports are due.)
    state.selection().setSelectedTab(HeltorTab::overview);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.processes().lastPortScanAt() == f.clock->now(); }));
    EXPECT_EQ(f.ports->count(), onNetwork + 1);
    f.clock->setNow(f.clock->now().addingSeconds(-86'400));
    const size_t beforeSetBack = f.ports->count();
    // The wall clock now stands almost a day before the last scan, yet the scan comes after 5 s as
    // usual. The time shown to the user, checked next, still comes from the wall clock.
    EXPECT_EQ(refreshAfter(5), beforeSetBack + 1);
    EXPECT_EQ(state.processes().lastPortScanAt(), f.clock->now());

    // A forced scan bypasses the port service's cache.
    bool done = false;
    state.refreshPortsNow([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    // The recorded flag tells whether the scan was forced: true for refreshPortsNow, false for the
    // ordinary refresh that made the first scan.
    EXPECT_EQ(f.ports->scans().back(), true);
    EXPECT_EQ(f.ports->scans().front(), false);
}

// The hub takes the port manager's records as they are.
TEST(AppStateProcesses, PortsComeFromThePortManager) {
    // Runs the real PortManager behind its adapter, fed by a small script in place of lsof, to
    // show that its records reach the hub unchanged.
    QTemporaryDir dir;
    const std::string lsof = dir.path().toStdString() + "/lsof";
    // Prints lsof's field output, one field per line with its letter in front: p for the pid, c
    // for the command, u for the user id, n for the address. The temporary stream closes at the
    // end of the statement, so the script is complete, and not open for writing, when it is run.
    std::ofstream(lsof) << "#!/bin/sh\nprintf 'p42\\ncnode\\nu1000\\nn127.0.0.1:3000\\n'\n";
    ::chmod(lsof.c_str(), 0755);
    PortManager::Environment env;
    // Netlink refused, so the stand-in lsof gives the list rather than this machine's kernel.
    env.listeningSockets = [](int* error) -> std::optional<std::vector<TCPListeningSocket>> {
        *error = EPERM;
        return std::nullopt;
    };
    env.lsofCandidates = {lsof};
    // File lookups go to the temporary directory, so nothing about the machine's own processes can
    // leak into the record.
    env.root = std::make_shared<SysRoot>(dir.path().toStdString());
    auto manager = std::make_shared<PortManager>(env);

    HubFixture f;
    auto services = f.services();
    services.ports = std::make_shared<PortScannerSource>(manager);
    AppState state(services);
    bool done = false;
    state.refreshPortsNow([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    ASSERT_EQ(state.processes().listeningPorts().size(), 1u);
    // The id joins pid, port and address, so the same port on two addresses gives two entries.
    EXPECT_EQ(state.processes().listeningPorts()[0].id(), "42:3000:127.0.0.1");
    EXPECT_TRUE(state.processes().listeningPorts()[0].isDevServer);
}

// One finished scan has to reach four places: the process lists, the trends, the app insight
// rules, and later the system insights and the minute sample. The trends are handed out as shared,
// unchanging snapshots, so a view may keep one while the next scan is taken in.
TEST(AppStateProcesses, ScanResultsFeedTrendsAndAppInsights) {
    HubFixture f;
    hub::FullSnapshot snap;
    snap.timestamp = Date::fromReference(777);
    snap.appGroups = {processGroup("a", 5, 10), processGroup("b", 3, 20)};
    f.processes->setSnapshot(snap);
    f.engine->list = {insight("x", 1, false)};
    AppState state(f.services());
    QSignalSpy snapshots(&state.processes(), &Processes::snapshotChanged);
    state.setInsightThresholds({60, 5, 1, 85, 2, 20});
    bool done = false;
    state.refreshProcesses([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    EXPECT_EQ(state.processes().appGroups().size(), 2u);
    EXPECT_EQ(snapshots.count(), 1);
    ASSERT_EQ(f.trends->recorded.size(), 1u);
    // Recorded under the snapshot's own time of 777, not the time at which the hub took it in.
    EXPECT_EQ(f.trends->recorded[0], std::make_pair(Date::fromReference(777), size_t{2}));
    ASSERT_EQ(f.engine->appEvaluations.size(), 1u);
    // The threshold set before the scan is the one the engine was given, so a change works from
    // the next evaluation on.
    EXPECT_EQ(f.engine->appEvaluations[0].thresholds.appCPUPercent, 60);
    // One snapshot of the trends per scan: the insight rules read the one the hub hands out.
    EXPECT_EQ(f.engine->lastTrends, state.processes().sharedAppTrends().get());
    EXPECT_EQ(&state.processes().appTrends(), state.processes().sharedAppTrends().get());
    EXPECT_EQ(state.processes().appTrends().trend("a").size(), 1u);
    EXPECT_EQ(state.processes().sharedAppGroups()->size(), 2u);
    // The next scan replaces it; a reader that kept the old one still sees the old scan.
    const auto kept = state.processes().sharedAppTrends();
    snap.timestamp = Date::fromReference(787);
    f.processes->setSnapshot(snap);
    done = false;
    state.refreshProcesses([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    // A new object, not the old one updated in place: the new trends hold two points for "a" while
    // the kept ones still hold one.
    EXPECT_NE(state.processes().sharedAppTrends(), kept);
    EXPECT_EQ(state.processes().appTrends().trend("a").size(), 2u);
    EXPECT_EQ(kept->trend("a").size(), 1u);
    // The next reading's system insights and minute sample see the apps.
    state.updateMetrics(readingAt(Date::fromReference(800)));
    EXPECT_EQ(f.engine->systemEvaluations.back().appCount, 2u);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return f.history->records().size() == 1; }));
    EXPECT_EQ(f.history->records()[0].appCount, 2u);
}

// The window shown at launch and the Network tab chosen 10 ms after the first scan each ask for a
// scan at once, with other options than the last: measured over those 10 ms, an app's CPU would
// be 0 or 100 % (a tick or none). The first stored minute holds the seed pause's figures.
TEST(AppStateProcesses, NoAppRateIsMeasuredOverLessThanTheSeedPause) {
    // Uses the real process monitor over a fixture /proc, because the rate calculation itself is
    // under test here and a fake would skip it.
    HubFixture f;
    f.history->setAccept(true);
    ScanHarness scan;  // a fixture /proc on a clock of its own, moved by the seed pause
    // Two builds at 30 % of a core each; the indexer's ticks fall just before the 10 ms are up.
    struct Busy {
        int32_t pid;
        const char* name;
        double phase;  // ticks already under way at 0 s
    };
    // The phase puts the indexer's next tick inside the short gap. From 0.40 s to 0.41 s its count
    // goes from 12 to 13, as 12.9 grows to 13.2, while the builder stays at 12. Measured over
    // those 10 ms they would read 100 % and 0 %.
    const Busy busy[] = {{100, "builder", 0.0}, {101, "indexer", 0.9}};
    const auto writeProcesses = [&] {
        for (const Busy& b : busy) {
            FakeProcess p;
            p.pid = b.pid;
            p.comm = b.name;
            p.exe = std::string("/opt/tools/bin/") + b.name;
            p.memory(1000);
            // The CPU ticks used up to the scan clock's present time, rounded down as a kernel
            // counter would be: 0.4 s at 30 ticks a second gives 12.
            p.utime = static_cast<uint64_t>(std::floor(30 * scan.clock->monotonicSeconds() + b.phase));
            scan.put(p);
        }
    };
    writeProcesses();
    // The monitor reads twice with the seed pause between. The files must be rewritten during that
    // pause, or both readings would be equal and the rates 0.
    scan.duringSeedPause = writeProcesses;
    AppStateServices services = f.services();
    services.processes = std::make_shared<ProcessMonitorSource>(std::make_shared<ProcessMonitor>(scan.environment));
    AppState state(std::move(services));
    state.selection().setMainWindowVisible(true);
    state.startMonitoring();
    settle(state);
    // Showing the window and starting to monitor each ask for a scan, but one pause has to serve
    // them both.
    ASSERT_EQ(scan.seedPauses, 1);

    scan.clock->advance(0.01);
    writeProcesses();
    state.selection().setSelectedTab(HeltorTab::network);
    settle(state);
    ASSERT_EQ(state.processes().snapshot().timestamp, scan.clock->now()) << "the Network tab collected anew";

    state.updateMetrics(readingAt(Date::fromReference(50'000)));
    settle(state);
    const auto records = f.history->records();  // a copy: records() answers by value
    ASSERT_EQ(records.size(), 1u);
    const auto& apps = records[0].apps;
    ASSERT_EQ(apps.size(), 2u);
    // 12 ticks over 0.4 s make 30 %. One tick more or less shifts that by 2.5 points, which is the
    // tolerance.
    for (const AppGroup& app : apps) EXPECT_NEAR(app.cpuPercent, 30, 2.5) << app.name;  // a tick over 0.4 s
    state.stopMonitoring();
}

// The lists hold at most five rows, sort downwards and leave equal values in the order of the
// scan, so rows do not swap places from one refresh to the next. The input has ties, a CPU value
// that is not a number, and a group without processes.
TEST(AppStateProcesses, TopListsAreStableAndUseTheMainProcess) {
    HubFixture f;
    hub::FullSnapshot snap;
    snap.appGroups = {processGroup("a", 10, 5, {11}), processGroup("b", 10, 50, {22}),   processGroup("c", 30, 1, {33}),
                      processGroup("d", std::numeric_limits<double>::quiet_NaN(), 7, {44}),
                      processGroup("e", 10, 50, {}),   processGroup("f", 10, 2, {66}),     processGroup("g", 1, 3, {77})};
    f.processes->setSnapshot(snap);
    AppState state(f.services());
    bool done = false;
    state.refreshTopProcesses([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    const auto ids = [](const std::vector<ProcessUsage>& rows) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& r : rows) out.emplace_back(r.name, r.pid);
        return out;
    };
    using V = std::vector<std::pair<std::string, int32_t>>;
    // c leads with 30, then a, b, e and f tie at 10 and keep their order; g with 1 and d with no
    // usable number miss the cut. e has no process, so its pid is reported as 0.
    EXPECT_EQ(ids(state.processes().topProcessesByCPU()), (V{{"c app", 33}, {"a app", 11}, {"b app", 22}, {"e app", 0}, {"f app", 66}}));
    // b and e tie at 50 and stay in order, then come d with 7, a with 5 and g with 3. d belongs
    // here, as its bad CPU value has no bearing on its memory rank.
    EXPECT_EQ(ids(state.processes().topProcessesByMemory()), (V{{"b app", 22}, {"e app", 0}, {"d app", 44}, {"a app", 11}, {"g app", 77}}));

    // Fewer groups than five must give a shorter list, with neither padding nor rows left over
    // from the last one.
    snap.appGroups.resize(2);
    f.processes->setSnapshot(snap);
    done = false;
    state.refreshTopProcesses([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    EXPECT_EQ(state.processes().topProcessesByCPU().size(), 2u);
}

TEST(AppStateProcesses, LookupAndInspection) {
    HubFixture f;
    hub::FullSnapshot snap;
    snap.appGroups = {processGroup("a", 1, 1), processGroup("b", 2, 2)};
    f.processes->setSnapshot(snap);
    AppState state(f.services());
    bool done = false;
    state.refreshProcesses([&] { done = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    // No id and an unknown id both give an empty result, so callers can pass on an inspected app
    // that has since quit.
    EXPECT_FALSE(state.processes().app(std::nullopt));
    EXPECT_FALSE(state.processes().app("zzz"));
    ASSERT_TRUE(state.processes().app("b"));
    EXPECT_EQ(state.processes().app("b")->name, "b app");

    state.selection().setSelectedTab(HeltorTab::cpu);
    state.selection().inspect("a", std::nullopt);
    EXPECT_EQ(state.selection().selectedTab(), HeltorTab::cpu);
    EXPECT_EQ(state.selection().inspectedAppID(), "a");
    state.selection().inspect("b", HeltorTab::cpu);
    EXPECT_EQ(state.selection().inspectedAppID(), "b");
    // Moving to another tab closes the inspector, so "a" being set afterwards shows again that the
    // app is applied after the tab.
    state.selection().inspect("a", HeltorTab::memory);
    EXPECT_EQ(state.selection().selectedTab(), HeltorTab::memory);
    EXPECT_EQ(state.selection().inspectedAppID(), "a");
    // Without an app or a tab, inspect() closes the inspector and leaves the tab as it is.
    state.selection().inspect(std::nullopt, std::nullopt);
    EXPECT_FALSE(state.selection().inspectedAppID());
}

// ---- Notifications and clearing ------------------------------------------------------------------

TEST(AppStateNotifications, TurningOnNeedsPermissionAndTurningOffNeverAsks) {
    using A = hub::NotificationAuthorization;
    // One starting point: the permission the system reports, the answer the user would give if
    // asked, whether the setting ends up on, and how often the user may be asked.
    struct Row {
        A status;
        bool grants;
        bool enabled;
        int requests;
    };
    // Just the undecided status leads to a request. Denied stays off although the fake would grant
    // it, and the three allowing statuses turn on although it would refuse, which proves that
    // neither case asked.
    const Row rows[] = {
        {A::notDetermined, true, true, 1}, {A::notDetermined, false, false, 1}, {A::denied, true, false, 0},
        {A::authorized, false, true, 0},   {A::provisional, false, true, 0},    {A::ephemeral, false, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status));
        HubFixture f;
        f.permission->current.set(row.status);
        f.permission->grants.set(row.grants);
        AppState state(f.services());
        QSignalSpy changed(&state, &AppState::insightSettingsChanged);
        bool done = false;
        state.setInsightNotifications(true, [&] { done = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
        EXPECT_EQ(state.insightNotificationsEnabled(), row.enabled);
        EXPECT_EQ(f.permission->requests, row.requests);
        // A refused switch leaves no trace: no signal, no stored key, and the engine keeps the
        // "off" it was given at start.
        EXPECT_EQ(changed.count(), row.enabled ? 1 : 0);
        if (row.enabled) {
            EXPECT_EQ(f.engine->notificationsEnabled, true);
            EXPECT_EQ(f.settings->value("insightNotificationsEnabled"), "true");
        } else {
            EXPECT_EQ(f.engine->notificationsEnabled, false);  // as handed over at start
            EXPECT_FALSE(f.settings->value("insightNotificationsEnabled"));
        }

        // Remembered so that the check after settle can show that switching off did not even query
        // the permission.
        const int queries = f.permission->statusQueries;
        state.setInsightNotifications(false);
        EXPECT_FALSE(state.insightNotificationsEnabled());
        EXPECT_EQ(f.engine->notificationsEnabled, false);
        EXPECT_EQ(f.settings->value("insightNotificationsEnabled"), "false");
        settle(state);
        EXPECT_EQ(f.permission->statusQueries, queries);
    }

    HubFixture f;
    f.permission->current.set(A::provisional);
    AppState state(f.services());
    std::optional<A> status;
    state.notificationAuthorizationStatus([&](A s) { status = s; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, A::provisional);
}

// Two erasures in a row, one that succeeds and one where the history file cannot be removed,
// followed by clearing the insights. The failed one must not make the screen look empty while the
// file still has the data.
TEST(AppStateClearing, LocalHistoryAndInsights) {
    HubFixture f;
    const Date t = Date::fromReference(50'000);
    f.clock->setNow(t);
    f.history->setAccept(true);
    f.engine->list = {insight("old", 5, false)};
    AppState state(f.services());
    state.updateMetrics(readingAt(t));
    // Both stores must have taken the reading before the erase; otherwise there would be nothing
    // to clear and a late sample could arrive after it.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1 && state.olvaneBaseline().sampleCount == 1; }));

    std::optional<LocalHistoryErase> done;
    state.clearLocalHistory([&](LocalHistoryErase erase) { done = erase; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done.has_value(); }));
    EXPECT_EQ(done, (LocalHistoryErase{0, 0}));
    EXPECT_EQ(f.history->clears, 1);
    EXPECT_EQ(f.baseline->resets, 1);
    EXPECT_TRUE(state.readings().historicalSamples().empty());
    EXPECT_EQ(state.olvaneBaseline(), hub::OlvaneBaselineState::learning());
    // The next taken sample is appended: the store is not read back for a day.
    const int loads = f.history->loads;
    state.updateMetrics(readingAt(t.addingSeconds(60)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
    // The sample was appended without reading the store, unlike the first one after a launch, so a
    // successful erase counts as a fresh whole load.
    EXPECT_EQ(f.history->loads, loads);
    EXPECT_EQ(state.readings().history(ShortHistory::cpu).count(), 2);  // the short histories stay

    // A history file that stays is reported to the caller, and the readings it holds stay on
    // screen (they come back at the next start); the baseline goes all the same. The erase does
    // not let the next reading in before its minute.
    f.history->clearError = EAGAIN;
    QSignalSpy samplesChanged(&state.readings(), &Readings::historicalSamplesChanged);
    // Emptied so that the wait below cannot be satisfied by the first erase's result.
    done.reset();
    state.clearLocalHistory([&](LocalHistoryErase erase) { done = erase; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return done.has_value(); }));
    EXPECT_EQ(done, (LocalHistoryErase{EAGAIN, 0}));
    EXPECT_EQ(f.baseline->resets, 2);
    EXPECT_EQ(state.readings().historicalSamples().size(), 1u);
    EXPECT_EQ(samplesChanged.count(), 0);
    const auto appended = f.history->records().size();
    // 30 s after the last taken sample at t + 60 s. After a successful erase this reading would go
    // through; after a failed one the minute rule still holds.
    state.updateMetrics(readingAt(t.addingSeconds(90)));
    settle(state);
    EXPECT_EQ(f.history->records().size(), appended);
    EXPECT_EQ(state.readings().historicalSamples().size(), 1u);

    QSignalSpy insights(&state, &AppState::insightsChanged);
    state.clearInsights();
    EXPECT_TRUE(state.insights().empty());
    EXPECT_EQ(f.engine->clears, 1);
    EXPECT_EQ(insights.count(), 1);
    // Clearing an empty list changes nothing and therefore adds no signal.
    state.clearInsights();
    EXPECT_EQ(insights.count(), 1);
}

// The erase has two parts that can fail on their own, and the result carries an error number for
// each, 0 meaning done. The cases are a baseline failure alone and two where both parts fail with
// the same or different errors, so one error cannot hide or replace the other.
TEST(AppStateClearing, ABaselineThatStaysOnDiskIsReportedWithTheHistorysOutcome) {
    // An emptied baseline that could not be saved once went unreported: the erase looked done,
    // and the baseline was back at the next start.
    struct Case {
        // The error each store will return, and whether the minute samples should leave the
        // screen. That last one follows the history's result alone: they go when it is 0, whatever
        // the baseline says.
        int history;
        int baseline;
        bool readingsGo;
    } cases[] = {{0, EACCES, true}, {EACCES, EACCES, false}, {EAGAIN, EISDIR, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.history) + " " + std::to_string(c.baseline));
        HubFixture f;
        const Date t = Date::fromReference(60'000);
        f.clock->setNow(t);
        f.history->setAccept(true);
        AppState state(f.services());
        state.updateMetrics(readingAt(t));
        ASSERT_TRUE(pumpMainThreadUntil(
            [&] { return state.readings().historicalSamples().size() == 1 && state.olvaneBaseline().sampleCount == 1; }));
        // Set after the first sample is in, so that the failures concern just the erase.
        f.history->clearError = c.history;
        f.baseline->resetError = c.baseline;
        std::optional<LocalHistoryErase> done;
        state.clearLocalHistory([&](LocalHistoryErase erase) { done = erase; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done.has_value(); }));
        EXPECT_EQ(done, (LocalHistoryErase{c.history, c.baseline}));
        EXPECT_FALSE(done->complete());
        // Both stores were asked; memory learns afresh either way.
        EXPECT_EQ(f.history->clears, 1);
        EXPECT_EQ(f.baseline->resets, 1);
        EXPECT_EQ(state.olvaneBaseline(), hub::OlvaneBaselineState::learning());
        EXPECT_EQ(state.readings().historicalSamples().empty(), c.readingsGo);
    }
}

// Active insights are filtered out of the full list and sorted by lastSeen, newest first. The
// inactive one stays in insights() but does not appear here.
TEST(AppStateDerived, ActiveInsightsNewestFirstWithTiesInListOrder) {
    HubFixture f;
    f.engine->list = {insight("stored", 1, false)};
    AppState state(f.services());
    // Present before any reading was evaluated, so the hub took over the engine's stored list when
    // it was built.
    EXPECT_EQ(state.insights().size(), 1u);
    EXPECT_TRUE(state.activeInsights().empty());

    f.engine->onEvaluate = [&] {
        f.engine->list = {insight("a", 10, true), insight("b", 20, true), insight("c", 10, true),
                          insight("d", 30, false)};
    };
    state.updateMetrics(readingAt(Date::fromReference(1)));
    std::vector<std::string> keys;
    for (const auto& i : state.activeInsights()) keys.push_back(*i.subjectID);
    // d is the newest at 30 but inactive, so b with 20 leads. a and c tie at 10 and keep their
    // places in the list, which takes a stable sort.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
}
