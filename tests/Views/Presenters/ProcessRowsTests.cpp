/*
 * Checks how scanned app groups become the rows of the process table, along with its columns,
 * unfolding by keyboard and bar lengths. Most tests go through rowsFor(), which builds the rows
 * for a search text, a list of sort keys and a set of unfolded apps, and then compare row ids in
 * display order. An app row's id starts with "app:" and a process row's with "pid:". Order matters
 * in the input as well, because rows that tie on every key stay in the order of the scan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <QLocale>

#include "Heltor/Views/Presenters/ProcessRows.h"
#include "Heltor/Views/Presenters/ProcessTableCells.h"
#include "Shared/NameOrder.h"
#include "support/AppGroups.h"
#include "support/ByteUnits.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The user id of the superuser, needed in the last test because disk rates depend on who runs it.
constexpr uint32_t kRoot = 0;

std::vector<AppGroup> sampleScan() { return sampleAppGroups(); }

// Keeps the display order, so one comparison checks both which rows are there and how they are
// sorted.
std::vector<std::string> idsOf(const std::vector<ProcessRow>& rows) {
    std::vector<std::string> ids;
    for (const ProcessRow& r : rows) ids.push_back(r.id);
    return ids;
}

// Sorts by CPU with the busiest first unless told otherwise; the flag in a sort key means
// ascending. Names are compared under the C locale, so the order does not change with the
// machine's language. The readability pair holds the current user and false, the ordinary case
// without rights over other users' processes.
std::vector<ProcessRow> rowsFor(const std::vector<AppGroup>& groups, const std::string& search,
                                std::vector<SortKey> sortOrder = {{ProcessField::cpu, false}},
                                std::set<std::string> expanded = {}) {
    const NameOrder names(NameOrder::Digits::byValue, QLocale::c());
    return buildProcessRows({groups, search, sortOrder, expanded, names, DiskReadability{static_cast<uint32_t>(::getuid()), false}});
}

}  // namespace

// What matched decides how an app is shown. A match on its name leaves it folded unless the user
// unfolded it; a match on a process or the bundle id unfolds it, with only matching processes
// beneath.
TEST(ProcessRows, SearchUnfoldingAndSorting) {
    const auto groups = sampleScan();
    using Ids = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string search;
        std::set<std::string> expanded;
        std::vector<SortKey> order;
        Ids ids;
    };
    const std::vector<SortKey> byCPU{{ProcessField::cpu, false}};
    // The unfolded set holds bare app ids, while the expected rows carry the "app:" prefix.
    // Compare "code" with "renderer", both with the app unfolded by the user: the first matches
    // the app's own name and keeps all three processes, the second matches one process and keeps
    // just pid 4250. A pid has to match whole, so "424" finds nothing although 4242 exists.
    const std::vector<Case> cases = {
        {"no search: every app, folded, busiest first", "", {}, byCPU,
         {"app:code.desktop", "app:process:python3", "app:macOS", "app:org.gnome.Terminal"}},
        {"white space and line breaks alone are no search", " \t\n ", {}, byCPU,
         {"app:code.desktop", "app:process:python3", "app:macOS", "app:org.gnome.Terminal"}},
        {"a pid shows its app unfolded with just that process", "4242", {}, byCPU, {"app:code.desktop", "pid:4242"}},
        {"part of a pid finds nothing", "424", {}, byCPU, {}},
        {"the bundle id alone: the app, unfolded, nothing under it", "VisualStudio", {}, byCPU, {"app:code.desktop"}},
        {"the app's name: folded", "code", {}, byCPU, {"app:code.desktop"}},
        {"the app's name, unfolded by the user: all its processes", "code", {"code.desktop"}, byCPU,
         {"app:code.desktop", "pid:4242", "pid:4250", "pid:4301"}},
        {"a process name, unfolded by the user too: only the matching ones", "renderer", {"code.desktop"}, byCPU,
         {"app:code.desktop", "pid:4250"}},
        {"a process name of another app", "BASH", {}, byCPU, {"app:org.gnome.Terminal", "pid:910"}},
        {"by processes ascending: ties keep the scan's order, process rows the group's", "", {"code.desktop"},
         {{ProcessField::processCount, true}},
         {"app:process:python3", "app:macOS", "app:org.gnome.Terminal", "app:code.desktop", "pid:4242", "pid:4250", "pid:4301"}},
        {"process rows sort by the same keys", "", {"code.desktop"}, {{ProcessField::memory, true}},
         {"app:process:python3", "app:org.gnome.Terminal", "app:macOS", "app:code.desktop", "pid:4301", "pid:4250", "pid:4242"}},
        {"a later key breaks ties of the first", "", {}, {{ProcessField::processCount, false}, {ProcessField::memory, false}},
         {"app:code.desktop", "app:macOS", "app:org.gnome.Terminal", "app:process:python3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(rowsFor(groups, c.search, c.order, c.expanded)), c.ids) << c.what;
    }

    // The chevron turns for an app found through something other than its name.
    const auto byBundle = rowsFor(groups, "visualstudio");
    // Guards the index below. The single row also shows that a bundle id match brings no process
    // rows with it.
    ASSERT_EQ(byBundle.size(), 1u);
    EXPECT_TRUE(byBundle[0].isExpandedBySearch);
    // The user's set is empty here, so the row counts as unfolded through the search alone.
    EXPECT_TRUE(byBundle[0].isUnfolded());
    EXPECT_FALSE(rowsFor(groups, "code")[0].isExpandedBySearch);
}

TEST(ProcessRows, NamesSortCaseInsensitivelyWithNumbersByValue) {
    // "App 2" and "app 2" differ only in case and count as equal, and their CPU figures of 4 and 2
    // let a second key decide between them.
    const auto groups = inScanOrder({app("a", "app 10", 5), app("b", "App 2", 4), app("c", "zsh", 3), app("d", "app 2", 2),
                                     app("e", "Äpfel", 1)});
    // Digits compare by value, so 2 comes before 10. "Äpfel" sorts as if written with a plain A
    // and precedes "app" at the third letter, f before p. In the descending check further down,
    // the tied pair is settled by ascending CPU: "app:d" with 2 comes before "app:b" with 4.
    EXPECT_EQ(idsOf(rowsFor(groups, "", {{ProcessField::name, true}})),
              (std::vector<std::string>{"app:e", "app:b", "app:d", "app:a", "app:c"}));
    // Equal names (but for case) fall to the next key.
    EXPECT_EQ(idsOf(rowsFor(groups, "", {{ProcessField::name, false}, {ProcessField::cpu, true}})),
              (std::vector<std::string>{"app:c", "app:a", "app:d", "app:b", "app:e"}));
}

// A comparison with a value that is not a number is false both ways, which breaks the strict
// ordering that sorting relies on. Such a value therefore sorts as zero, as a missing one does.
TEST(ProcessRows, MissingFiguresSortAsZeroAndNotANumberKeepsTheOrderStrict) {
    AppGroup measured = app("m", "measured", 1);
    measured.powerMilliwatts = 5;
    AppGroup unmeasured = app("u", "unmeasured", 2);
    AppGroup odd = app("n", "odd", std::numeric_limits<double>::quiet_NaN());
    // Written in this order on purpose: by power, "unmeasured" and "odd" both count as zero, so
    // they must come out as they went in, after the app with 5.
    const auto groups = std::vector<AppGroup>{unmeasured, measured, odd};
    EXPECT_EQ(idsOf(rowsFor(groups, "", {{ProcessField::power, false}})), (std::vector<std::string>{"app:m", "app:u", "app:n"}));
    EXPECT_EQ(idsOf(rowsFor(groups, "", {{ProcessField::cpu, true}})), (std::vector<std::string>{"app:n", "app:m", "app:u"}));
    const auto rows = rowsFor(groups, "");
    // By descending CPU the first row is "unmeasured". Its power is stored as 0 for sorting, and
    // hasPower is what tells that apart from a measured zero.
    EXPECT_FALSE(rows[0].hasPower);
    EXPECT_EQ(rows[0].power, 0);
}

// Each tab puts its own figures right after the name and starts sorted by one of them, largest
// first. The overview has no figures of its own and uses the columns and key of the CPU tab.
TEST(ProcessRows, ColumnsAndFirstKeysOfEachTab) {
    struct Case {
        HeltorTab tab;
        std::vector<std::string> titles;
        ProcessField first;
    };
    const std::vector<Case> cases = {
        {HeltorTab::cpu, {"Name", "CPU", "Memory", "Processes"}, ProcessField::cpu},
        {HeltorTab::memory, {"Name", "CPU", "Memory", "Processes"}, ProcessField::memory},
        {HeltorTab::disk, {"Name", "Write", "Read", "CPU", "Memory", "Processes"}, ProcessField::write},
        {HeltorTab::network, {"Name", "Download", "Upload", "CPU", "Memory", "Processes"}, ProcessField::download},
        {HeltorTab::gpu, {"Name", "GPU", "CPU", "Memory", "Processes"}, ProcessField::gpu},
        {HeltorTab::battery, {"Name", "Energy", "Idle Wakeups", "CPU", "Memory", "Processes"}, ProcessField::power},
        {HeltorTab::overview, {"Name", "CPU", "Memory", "Processes"}, ProcessField::cpu},
    };
    for (const Case& c : cases) {
        std::vector<std::string> titles;
        for (const ProcessColumn& col : processColumns(c.tab)) titles.push_back(col.title);
        EXPECT_EQ(titles, c.titles) << c.tab.rawValue();
        EXPECT_EQ(defaultSortKey(c.tab), (SortKey{c.first, false})) << c.tab.rawValue();
    }
    // The index differs because the CPU column is second in both tabs and memory third; each check
    // reads the column its tab is about.
    EXPECT_EQ(processColumns(HeltorTab::cpu)[1].idealWidth, 140);
    EXPECT_EQ(processColumns(HeltorTab::memory)[2].idealWidth, 150);
}

// setExpanded() returns the new set of unfolded apps, or nothing when the key press has no app row
// to act on. The caller can thus tell "all folded", an empty set, from "no change".
TEST(ProcessRows, ArrowKeysUnfoldOnlyAppRowsThatAreShown) {
    const auto groups = sampleScan();
    const auto rows = rowsFor(groups, "", {{ProcessField::cpu, false}}, {"code.desktop"});
    const std::string codeRow = "app:code.desktop";
    const std::string processRow = rows[1].key();
    // A row's key says more than its id: "pid:4242@11" against "pid:4242". The part after the @ is
    // what separates two processes that had the same pid one after the other.
    EXPECT_EQ(processRow, "pid:4242@11");
    EXPECT_EQ(setExpanded(rows, codeRow, {"code.desktop"}, false), std::set<std::string>{});
    EXPECT_EQ(setExpanded(rows, "app:process:python3", {}, true), std::set<std::string>{"process:python3"});
    EXPECT_EQ(setExpanded(rows, processRow, {"code.desktop"}, false), std::nullopt);
    EXPECT_EQ(setExpanded(rows, std::nullopt, {}, true), std::nullopt);
    EXPECT_EQ(setExpanded(rows, "app:gone", {}, true), std::nullopt);
    // The same pid started again is another process: not the selected row.
    EXPECT_EQ(setExpanded(rows, "pid:4242@99", {}, true), std::nullopt);
    // A single-process app unfolds into its one row.
    const auto one = rowsFor(groups, "", {{ProcessField::cpu, false}}, {"process:python3"});
    // Rows 0 and 1 are the folded code.desktop and python3 itself, so its only process comes at
    // index 2.
    EXPECT_EQ(idsOf(one)[2], "pid:7000");
}

// A scale is the largest value among the apps but at least 1, so there is always something valid
// to divide by, even with no apps.
TEST(ProcessRows, BarScalesNeverLeaveANumberBehind) {
    EXPECT_EQ(barScales({}), (BarScales{1, 1, 1, 1}));
    // Every app under 1 % CPU: the scale is 1, so 0.5 % is half a bar.
    const BarScales quiet = barScales({app("a", "a", 0.5), app("b", "b", 0.2)});
    EXPECT_EQ(quiet.cpu, 1);
    EXPECT_DOUBLE_EQ(barFraction(0.5, quiet.cpu), 0.5);
    EXPECT_EQ(quiet.memory, 1);
    EXPECT_EQ(quiet.energy, 1);
    AppGroup writer = app("w", "w", 150, 4 * MiB);
    writer.writeBytesPerSec = 2000;
    AppGroup downloader = app("d", "d", 10);
    downloader.networkDownloadBytesPerSec = 5000;
    downloader.powerMilliwatts = 800;
    // Each scale comes from whichever app is largest in it: 150 and 4 MiB from the writer, 5000
    // and 800 from the downloader.
    const BarScales busy = barScales({writer, downloader});
    EXPECT_EQ(busy, (BarScales{150, 4.0 * MiB, 5000, 800}));
    // A scale that is zero, negative or not a number gives an empty bar instead of a division. The
    // value is guarded in the same way below: not a number gives 0, 300 of 150 stops at 1, and -3
    // stops at 0.
    for (const double scale : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(barFraction(10, scale), 0) << scale;
    }
    EXPECT_EQ(barFraction(std::nan(""), 1), 0);
    EXPECT_EQ(barFraction(300, 150), 1);
    EXPECT_EQ(barFraction(-3, 150), 0);
}

// Builds the same rows twice, the only difference being the flag that says whether other users'
// disk figures can be read.
TEST(ProcessRows, DiskRatesOfOthersAreNotMeasured) {
    const auto groups = sampleScan();
    const NameOrder names(NameOrder::Digits::byValue, QLocale::c());
    // Both apps are unfolded so that their process rows are checked along with the app rows; a
    // process row carries the appID of its app.
    const std::set<std::string> all{"macOS", "org.gnome.Terminal"};
    const std::vector<SortKey> order{{ProcessField::cpu, false}};
    const auto asUser = buildProcessRows({groups, "", order, all, names, DiskReadability{static_cast<uint32_t>(::getuid()), false}});
    const auto asRoot = buildProcessRows({groups, "", order, all, names, DiskReadability{static_cast<uint32_t>(::getuid()), true}});
    // One index serves both lists because the flag affects neither which rows exist nor their
    // order by CPU.
    for (std::size_t i = 0; i < asUser.size(); ++i) {
        // When the tests themselves run as root, the macOS rows belong to the current user and do
        // have rates, so the expectation has to depend on who runs them.
        const bool others = asUser[i].appID == "macOS" && ::getuid() != kRoot;
        EXPECT_EQ(asUser[i].hasDiskRates, !others) << asUser[i].id;
        EXPECT_TRUE(asRoot[i].hasDiskRates) << asRoot[i].id;
    }
}
