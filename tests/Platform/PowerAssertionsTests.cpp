/*
 * Checks how sleep and display inhibitors held by other programs become a list of PowerAssertion
 * rows. Two pure functions turn logind locks and session manager inhibitors into rows, and a sort
 * puts them in order; these are tested on plain data. InhibitorAssertionSource is then tested
 * against fake services on private buses: it asks both sides, merges the rows and answers later on
 * the main thread, so the tests pump that thread to receive anything. The remaining tests cover
 * services that hang, buses that are missing or break, and a source destroyed while a read is
 * under way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeInhibitors.h"
#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/PowerAssertions.h"
#include "support/FixtureTree.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSleep = PowerAssertion::kPreventsSleep;
constexpr const char* kDisplay = PowerAssertion::kKeepsDisplayOn;

// The parts of an assertion that the tests compare. The id is left out and checked separately
// where its form matters.
struct Row {
    std::string name;
    std::string kind;
    std::optional<int32_t> pid;
    std::string reason;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison print readable rows; a row without a pid prints "none".
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.name << ", " << r.kind << ", " << (r.pid ? std::to_string(*r.pid) : "none") << ", "
              << r.reason << "}";
}

// Keeps the order of the list, so comparing rows also checks the sorting.
std::vector<Row> rows(const std::vector<PowerAssertion>& list) {
    std::vector<Row> out;
    for (const auto& a : list) out.push_back({a.processName, a.kind, a.pid, a.reason});
    return out;
}

// A process table with a few names, one of them crafted.
std::unique_ptr<FixtureTree> processes() {
    auto tree = std::make_unique<FixtureTree>();
    tree->write("/proc/412/comm", "mpv\n");
    tree->write("/proc/500/comm", "rsync\n");
    // The name holds an escape character, the start of a terminal control sequence that would
    // clear the screen if printed raw.
    tree->write("/proc/777/comm", "evil\x1b[2J\n");
    // A comm file that exists but holds only a line end, which is a different case from a pid with
    // no file at all.
    tree->write("/proc/808/comm", "\n");
    return tree;
}

// Reads once and waits for the answer; nothing when none came.
std::optional<std::vector<PowerAssertion>> readOnce(InhibitorAssertionSource& source) {
    std::optional<std::vector<PowerAssertion>> got;
    source.current([&](std::vector<PowerAssertion> list) { got = std::move(list); });
    // The answer arrives as an event on this thread, so waiting without pumping would never see
    // it.
    if (!pumpMainThreadUntil([&] { return got.has_value(); })) return std::nullopt;
    return got;
}

// Only the first and third entries give rows: the second merely delays sleep and the last blocks
// neither sleep nor idle. The third gives two, one for sleep and one for the display.
const std::vector<LogindInhibitor> kLocks = {
    {"sleep", "Movie Player", "Playing video", "block", 1000, 412},
    {"sleep", "NetworkManager", "NetworkManager needs to turn off networks", "delay", 0, 300},
    {"shutdown:sleep:idle", "Backup", "Copying files", "block", 1000, 500},
    {"handle-lid-switch", "gsd-power", "Laptop lid", "block", 1000, 600},
};

}  // namespace

TEST(PowerAssertions, LogindLocksGiveOneRowPerBlockedKind) {
    auto tree = processes();
    // A lock names what it blocks as a list separated by colons. "idle:shutdown:sleep" gives a
    // sleep row and then a display row, whatever the order in the text, and shutdown gives none.
    // Parts must match whole and in small letters, so "sleepy:IDLE:" gives nothing.
    const std::vector<LogindInhibitor> locks = {
        {"sleep", "Player", "Playing audio", "block", 1000, 412},
        {"sleep:idle", "ignored", "delay locks only postpone sleep", "delay", 0, 412},
        {"idle:shutdown:sleep", "Backup", "Copying", "block", 1000, 500},
        {"shutdown:handle-power-key", "gsd", "Power key", "block", 1000, 500},
        {"sleepy:IDLE:", "odd", "no kind of ours", "block", 1000, 500},
        // No comm: the name the locker gave; nothing either: the pid.
        {"idle", "Presenter \x07tool", "Slides\nshown", "block", 1000, 4242},
        {"sleep", "", "", "block", 0, 4243},
        // A crafted comm is shown harmlessly; an empty one falls back to who.
        {"sleep", "x", "", "block", 1000, 777},
        {"sleep", "Archiver", "", "block", 1000, 808},
        {"sleep", "Daemon", "", "block", 0, 0},
    };
    const auto list = assertionsFromLogind(locks, *tree->root());
    // The bytes EF BF BD are the UTF-8 replacement character, one for each control character. In
    // the name of 777 only the escape is replaced and the harmless "[2J" stays. The lock with pid
    // 0 gets no pid and keeps the name its holder gave.
    const std::vector<Row> expected = {
        {"mpv", kSleep, 412, "Playing audio"},
        {"rsync", kSleep, 500, "Copying"},
        {"rsync", kDisplay, 500, "Copying"},
        {"Presenter \xEF\xBF\xBDtool", kDisplay, 4242, "Slides\xEF\xBF\xBDshown"},
        {"PID 4243", kSleep, 4243, ""},
        {"evil\xEF\xBF\xBD[2J", kSleep, 777, ""},
        {"Archiver", kSleep, 808, ""},
        {"Daemon", kSleep, std::nullopt, ""},
    };
    EXPECT_EQ(rows(list), expected);
    ASSERT_EQ(list.size(), expected.size());
    // An id is made of pid, kind and reason, so the two rows of one lock differ in the middle
    // part. An empty reason leaves the closing dash.
    EXPECT_EQ(list[0].id, "412-sleep-Playing audio");
    EXPECT_EQ(list[2].id, "500-idle-Copying");
    EXPECT_EQ(list[4].id, "4243-sleep-");
}

TEST(PowerAssertions, SessionInhibitorsGiveRowsByFlagWithoutPid) {
    // Only two flag bits matter here: 4 gives a sleep row and 8 a display row. The value 4 | 8
    // gives both, sleep first, and 1 | 2 | 16 gives none. The session manager reports no pid, so
    // the application id serves as the name.
    const std::vector<SessionInhibitor> inhibitors = {
        {"/org/gnome/SessionManager/Inhibitor1", "org.example.Video", "Playing", 8},
        {"/org/gnome/SessionManager/Inhibitor2", "firefox", "Download", 4 | 8},
        {"/org/gnome/SessionManager/Inhibitor3", "org.example.Editor", "Unsaved", 1 | 2 | 16},
        {"/org/gnome/SessionManager/Inhibitor4", "", "bad\x01name", 4},
    };
    const auto list = assertionsFromSessionManager(inhibitors);
    const std::vector<Row> expected = {
        {"org.example.Video", kDisplay, std::nullopt, "Playing"},
        {"firefox", kSleep, std::nullopt, "Download"},
        {"firefox", kDisplay, std::nullopt, "Download"},
        {"Unknown app", kSleep, std::nullopt, "bad\xEF\xBF\xBDname"},
    };
    EXPECT_EQ(rows(list), expected);
    ASSERT_EQ(list.size(), expected.size());
    // The object path tells inhibitors apart where a pid is not available, and the kind separates
    // the two rows of this one.
    EXPECT_EQ(list[1].id, "/org/gnome/SessionManager/Inhibitor2-suspend-Download");
    EXPECT_EQ(list[2].id, "/org/gnome/SessionManager/Inhibitor2-idle-Download");
}

TEST(PowerAssertions, SortsByCodePointKeepingTheOrderOfEqualNames) {
    auto make = [](std::string name, std::string reason) {
        PowerAssertion a;
        a.processName = std::move(name);
        a.reason = std::move(reason);
        return a;
    };
    // The reasons number the entries in their starting order, so the result shows whether equal
    // names were swapped.
    std::vector<PowerAssertion> list = {make("mpv", "1"),     make("Zoom", "2"), make("PID 12", "3"),
                                        make("mpv", "4"),     make("éclair", "5"), make("Mpv", "6"),
                                        make("zoom", "7"),    make("mpv", "8")};
    sortPowerAssertions(list);
    std::vector<std::string> order;
    for (const auto& a : list) order.push_back(a.processName + "/" + a.reason);
    // Capitals come before small letters and é after z, so "Mpv" leads and "éclair" ends. The
    // three "mpv" entries stay in the order 1, 4, 8, which needs a stable sort.
    EXPECT_EQ(order, (std::vector<std::string>{"Mpv/6", "PID 12/3", "Zoom/2", "mpv/1", "mpv/4", "mpv/8", "zoom/7",
                                               "éclair/5"}));
}

TEST(PowerAssertions, ReadsLogindAndTheSessionManagerTogether) {
    // Private buses stand in for the real ones, so inhibitors held on the machine running the test
    // cannot add rows.
    PrivateBus systemBus;
    PrivateBus sessionBus;
    ASSERT_FALSE(systemBus.address().empty());
    ASSERT_FALSE(sessionBus.address().empty());
    FakeLogindInhibitors logind(systemBus.address(), kLocks);
    // The third inhibitor has flag 1 only and must not appear in the result.
    FakeSessionManager manager(sessionBus.address(), {{"firefox", "Playing video", 8},
                                                      {"org.example.Backup", "Backing up", 4},
                                                      {"Movie Player", "Presenting", 1}});
    ASSERT_TRUE(logind.ok());
    ASSERT_TRUE(manager.ok());
    auto tree = processes();

    InhibitorAssertionSource source({tree->root(), systemBus.address(), sessionBus.address()});
    const auto list = readOnce(source);
    ASSERT_TRUE(list);
    // Rows of both services are sorted together by name, not listed one service after the other.
    // The two "rsync" rows have equal names and keep sleep before display.
    EXPECT_EQ(rows(*list), (std::vector<Row>{
                               {"firefox", kDisplay, std::nullopt, "Playing video"},
                               {"mpv", kSleep, 412, "Playing video"},
                               {"org.example.Backup", kSleep, std::nullopt, "Backing up"},
                               {"rsync", kSleep, 500, "Copying files"},
                               {"rsync", kDisplay, 500, "Copying files"},
                           }));
    ASSERT_EQ(list->size(), 5u);
    EXPECT_EQ((*list)[0].id, manager.path(0) + "-idle-Playing video");

    // Every read asks again.
    ASSERT_TRUE(readOnce(source));
    // One call for each of the two reads: nothing is answered from an earlier result.
    EXPECT_EQ(logind.calls(), 2);
}

TEST(PowerAssertions, AServiceThatNeverAnswersCostsOnlyItsOwnRows) {
    auto tree = processes();
    const std::vector<FakeSessionManager::Inhibitor> inhibitors = {{"firefox", "Playing video", 8}};
    const std::vector<LogindInhibitor> locks = {{"sleep", "Player", "Playing audio", "block", 1000, 412}};
    const Row logindRow{"mpv", kSleep, 412, "Playing audio"};
    const Row sessionRow{"firefox", kDisplay, std::nullopt, "Playing video"};
    const Row backupRow{"org.example.Backup", kSleep, std::nullopt, "Backing up"};

    struct Case {
        const char* what;
        bool logindAnswers;
        bool managerAnswers;
        bool inhibitorAnswers;
        // What is left when the silent party's rows are missing. With both silent, the read still
        // ends, with an empty list.
        std::vector<Row> expected;
    };
    const std::vector<Case> cases = {
        {"logind hangs", false, true, true, {sessionRow}},
        {"session manager hangs", true, false, true, {logindRow}},
        {"one inhibitor hangs", true, true, false, {logindRow, backupRow}},
        {"both hang", false, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus systemBus;
        PrivateBus sessionBus;
        ASSERT_FALSE(systemBus.address().empty());
        ASSERT_FALSE(sessionBus.address().empty());
        FakeLogindInhibitors logind(systemBus.address(), locks, c.logindAnswers);
        // Copied for each case, so that neither the silent flag nor the extra inhibitor below
        // reaches the next one.
        auto withAnswer = inhibitors;
        withAnswer[0].answers = c.inhibitorAnswers;
        // A second inhibitor that does answer: the hanging one does not hold it back.
        if (!c.inhibitorAnswers) withAnswer.push_back({"org.example.Backup", "Backing up", 4});
        FakeSessionManager manager(sessionBus.address(), withAnswer, c.managerAnswers);
        ASSERT_TRUE(logind.ok());
        ASSERT_TRUE(manager.ok());
        // The last field is the read's time-out. It is kept short because each case here has to
        // wait for it.
        InhibitorAssertionSource source({tree->root(), systemBus.address(), sessionBus.address(), 300ms});
        const auto list = readOnce(source);
        ASSERT_TRUE(list);
        EXPECT_EQ(rows(*list), c.expected);
    }
}

TEST(PowerAssertions, MissingBusesAndServicesGiveTheEmptyListLater) {
    // A working bus on which nobody offers the two services, as opposed to an address that cannot
    // be reached.
    PrivateBus emptyBus;
    ASSERT_FALSE(emptyBus.address().empty());
    struct Case {
        const char* what;
        std::optional<std::string> system;
        std::optional<std::string> session;
    };
    const std::vector<Case> cases = {
        {"no bus at all", std::string{}, std::string{}},
        {"a bus that cannot be reached", std::string("unix:path=/nonexistent/bus"), std::string{}},
        {"buses without the services", emptyBus.address(), emptyBus.address()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // None of these cases yields a lock whose process would need a name, so no process table
        // is given.
        InhibitorAssertionSource source({nullptr, c.system, c.session});
        bool called = false;
        std::optional<std::vector<PowerAssertion>> got;
        source.current([&](std::vector<PowerAssertion> list) {
            called = true;
            got = std::move(list);
        });
        // Checked before any pumping. A caller may count on its own code after current() running
        // before the answer, even when there is nothing to ask.
        EXPECT_FALSE(called) << "answered inside the call";
        ASSERT_TRUE(pumpMainThreadUntil([&] { return got.has_value(); }));
        EXPECT_TRUE(got->empty());
    }
}

TEST(PowerAssertions, AnswersStopWhenTheSourceIsGone) {
    PrivateBus systemBus;
    ASSERT_FALSE(systemBus.address().empty());
    FakeLogindInhibitors logind(systemBus.address(), kLocks, false);
    ASSERT_TRUE(logind.ok());
    auto tree = processes();

    // Declared outside the inner block so that a late answer, if one came, would still have a
    // valid flag to set.
    bool called = false;
    {
        InhibitorAssertionSource source({tree->root(), systemBus.address(), std::string{}, 100ms});
        source.current([&](std::vector<PowerAssertion>) { called = true; });
        // Waiting for the call to reach logind makes sure a read is really in flight when the
        // block ends and destroys the source.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return logind.calls() == 1; }));
    }
    // Three times the read's time-out: gone with its source, the read answers nothing, ever.
    pumpMainThreadFor(300ms);
    EXPECT_FALSE(called);

    // A caller may let the source go from inside its answer; a second read in flight is dropped.
    auto* source = new InhibitorAssertionSource({tree->root(), std::string{}, std::string{}});
    int answers = 0;
    source->current([&](std::vector<PowerAssertion>) {
        answers += 1;
        delete source;
    });
    // Started before the main thread is pumped, so both reads are pending when the first answer
    // deletes the source.
    source->current([&](std::vector<PowerAssertion>) { answers += 1; });
    // The counter belongs to the whole process and may already have grown in earlier tests, so
    // only its increase is compared.
    const std::uint64_t dropped = Background::droppedDeliveries();
    // Waiting for the dropped delivery itself proves that the second answer was due and discarded,
    // without relying on a pause.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return Background::droppedDeliveries() == dropped + 1; }));
    EXPECT_EQ(answers, 1);
}

TEST(PowerAssertions, ABrokenConnectionEndsItsReadAndIsNotKept) {
    // Held by pointer so the bus can be shut down in the middle of the test.
    auto systemBus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(systemBus->address().empty());
    // A copy, since the address is used again for a new connection after the bus object is gone.
    const std::string address = systemBus->address();
    FakeLogindInhibitors logind(address, kLocks, false);
    ASSERT_TRUE(logind.ok());
    auto tree = processes();

    InhibitorAssertionSource source({tree->root(), address, std::string{}});
    std::optional<std::vector<PowerAssertion>> got;
    source.current([&](std::vector<PowerAssertion> list) { got = std::move(list); });
    // The bus must not go down before the call has arrived, or the test would cover a failed
    // connection instead of a broken one.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return logind.calls() == 1; }));
    // Ends the bus under the waiting call. As logind never replies here, the read can finish only
    // through the lost connection or its time-out.
    systemBus.reset();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->empty());

    // The next read tries a new connection, which fails at once.
    const auto again = readOnce(source);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}
