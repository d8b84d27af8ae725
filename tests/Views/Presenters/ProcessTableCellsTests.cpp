/*
 * Pins what the process table shows and offers for a row: cell texts, bars, tints, spoken names,
 * the file to reveal, menu entries and the note for unmeasured figures. Groups from the support
 * helpers become rows first, and who may read disk counters is settled at that step. Tab, bar
 * scales and attribution flags come in later, with the context for each cell, so one row can serve
 * many cases. Menus take the row together with a pointer to the live group, because the two can
 * disagree once a process or app has gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Heltor/Views/Presenters/ProcessTableCells.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Read at run time, so the cases hold for whichever account runs them. The flag is the one the
// last test sets to true, which makes the disk note go away.
const DiskReadability kMine{static_cast<uint32_t>(::getuid()), false};

// The braces fill the context by position. Network and gpu are neighbouring bools, so swapping
// them would still compile and would test the wrong attribution.
ProcessCellContext contextFor(HeltorTab mode, BarScales scales = {}, bool network = false, bool gpu = false) {
    return {mode, scales, network, gpu};
}

// Reduces a menu to one list, so that a single comparison covers texts, order and separators. A
// separator shows as a dash whatever its own text is.
std::vector<QString> menuTexts(const std::vector<ProcessMenuEntry>& entries) {
    std::vector<QString> texts;
    for (const auto& e : entries) texts.push_back(e.kind == ProcessMenuEntry::Kind::separator ? QStringLiteral("—") : e.text);
    return texts;
}

}  // namespace

TEST(ProcessTableCells, FiguresBarsAndWhatIsNotMeasured) {
    // Memory is given in binary units, 3 × 1024 × 1024 for "3 MB", while the write rate below is
    // decimal, 1500 for "1.5 kB/s".
    AppGroup g = appOf("code.desktop", "Code", {process(10, "code", 150.4, 3 * 1024 * 1024)});
    g.idleWakeupsPerSec = 12.2;
    g.writeBytesPerSec = 1500;
    const ProcessRow appRow = makeAppRow(g, kMine);
    ProcessRow child = makeProcessRow(g.processes[0], g.id, kMine);
    // Set on the finished row, so the cell has to take its figure from there. 3.14 keeps one
    // decimal as "3.1%", where 150.4 shows as "150%".
    child.cpu = 3.14;
    // Chosen for easy fractions: 3 MiB of 6 MiB and 1500 of 3000 both fill half a bar, and CPU
    // fills 150.4 / 300.
    const BarScales scales{300, 6.0 * 1024 * 1024, 3000, 1};

    struct Case {
        const char* what;
        // A reference, so the rows must outlive the case list; both are locals declared before it.
        const ProcessRow& row;
        HeltorTab mode;
        ProcessField column;
        bool network;
        QString text;
        // No value means that no bar is drawn, while 0.0 is an empty bar. A figure that was not
        // measured gets the dash with an empty bar in its tab's bar column.
        std::optional<double> fraction;
        TableCell::Kind kind;
    };
    const std::vector<Case> cases = {
        {"CPU with its bar on the CPU tab", appRow, HeltorTab::cpu, ProcessField::cpu, false, "150%", 150.4 / 300, TableCell::Kind::bar},
        {"a process row keeps the bar's place without a bar", child, HeltorTab::cpu, ProcessField::cpu, false, "3.1%", std::nullopt, TableCell::Kind::bar},
        {"CPU is plain text on the Memory tab", appRow, HeltorTab::memory, ProcessField::cpu, false, "150%", std::nullopt, TableCell::Kind::figure},
        {"memory with its bar on the Memory tab", appRow, HeltorTab::memory, ProcessField::memory, false, "3 MB", 0.5, TableCell::Kind::bar},
        {"idle wake-ups", appRow, HeltorTab::battery, ProcessField::wakeups, false, "12/s", std::nullopt, TableCell::Kind::figure},
        {"no energy reading", appRow, HeltorTab::battery, ProcessField::power, false, "—", 0.0, TableCell::Kind::bar},
        {"no network attribution: a dash and an empty bar", appRow, HeltorTab::network, ProcessField::download, false, "—", 0.0, TableCell::Kind::bar},
        {"with attribution", appRow, HeltorTab::network, ProcessField::upload, true, "0 B/s", std::nullopt, TableCell::Kind::figure},
        {"no GPU attribution", appRow, HeltorTab::gpu, ProcessField::gpu, false, "—", 0.0, TableCell::Kind::bar},
        {"the write rate against the rate scale", appRow, HeltorTab::disk, ProcessField::write, false, "1.5 kB/s", 0.5, TableCell::Kind::bar},
        {"an app's process count", appRow, HeltorTab::cpu, ProcessField::processCount, false, "1", std::nullopt, TableCell::Kind::figure},
        {"a process row's count is empty", child, HeltorTab::cpu, ProcessField::processCount, false, "", std::nullopt, TableCell::Kind::figure},
    };
    for (const Case& c : cases) {
        // The gpu flag stays at its default of false here, which is why the GPU case expects a
        // dash.
        const TableCell cell = processCell(c.row, c.column, contextFor(c.mode, scales, c.network));
        EXPECT_EQ(cell.text, c.text) << c.what;
        EXPECT_EQ(cell.kind, c.kind) << c.what;
        // Stops the test on a mismatch, since the comparison below reads the cell's fraction and
        // must not do so when there is none.
        ASSERT_EQ(cell.fraction.has_value(), c.fraction.has_value()) << c.what;
        if (c.fraction) {
            EXPECT_DOUBLE_EQ(*cell.fraction, *c.fraction) << c.what;
        }
        EXPECT_EQ(cell.child, c.row.isChild) << c.what;
    }
    EXPECT_TRUE(processCell(appRow, ProcessField::processCount, contextFor(HeltorTab::cpu)).secondary);
    EXPECT_EQ(processCell(appRow, ProcessField::cpu, contextFor(HeltorTab::cpu)).tint, Tints::tint(HeltorTab::cpu));

    // Others' disk counters are not read: a dash, not a 0 that looks measured.
    ProcessUsageItem others = process(20, "sshd", 0, 0, 5, 0);
    // Has to come before makeProcessRow, where kMine is applied. One above the tester's own uid is
    // another user even when the tests run as root, for whom the helper's 0 would be their own.
    others.uid = ::getuid() + 1;
    const ProcessRow theirs = makeProcessRow(others, "macOS", kMine);
    EXPECT_EQ(processCell(theirs, ProcessField::read, contextFor(HeltorTab::disk)).text, "—");
}

TEST(ProcessTableCells, NameCellsAndWhatIsRead) {
    const AppGroup single = appOf("a", "Single", {process(1, "single", 1)});
    const AppGroup many = appOf("b", "Many", {process(2, "many", 1), process(3, "many-helper", 1)});
    ProcessRow one = makeAppRow(single, kMine);
    ProcessRow folded = makeAppRow(many, kMine);
    ProcessRow unfolded = folded;
    unfolded.isUserExpanded = true;
    // Copied from the folded row, so the search flag alone must open it, without the user's flag.
    ProcessRow found = folded;
    found.isExpandedBySearch = true;
    const ProcessRow child = makeProcessRow(many.processes[1], many.id, kMine);
    const auto ctx = contextFor(HeltorTab::cpu);

    // An app with a single process has nothing to unfold, so it gets no arrow.
    EXPECT_EQ(processCell(one, ProcessField::name, ctx).disclosure, Disclosure::none);
    EXPECT_EQ(processCell(folded, ProcessField::name, ctx).disclosure, Disclosure::collapsed);
    EXPECT_EQ(processCell(unfolded, ProcessField::name, ctx).disclosure, Disclosure::expanded);
    EXPECT_EQ(processCell(found, ProcessField::name, ctx).disclosure, Disclosure::expanded);
    const TableCell childName = processCell(child, ProcessField::name, ctx);
    EXPECT_TRUE(childName.child);
    EXPECT_EQ(childName.pid, 3);
    EXPECT_EQ(childName.text, "many-helper");
    // The invisible isolates around the name keep right-to-left text in it from reordering the PID
    // that follows.
    EXPECT_EQ(accessibleCellText(child, ProcessField::name, ctx), "\u2068many-helper\u2069, PID 3");
    EXPECT_EQ(accessibleCellText(folded, ProcessField::name, ctx), "Many");

    // A name is outside text: a control character shows as U+FFFD instead of acting.
    ProcessRow odd = folded;
    // The escape character and the final newline each become one U+FFFD. The printable "[2J"
    // stays, and the newline is replaced, not trimmed.
    odd.name = "evil\x1b[2Jname\n";
    EXPECT_EQ(processCell(odd, ProcessField::name, ctx).text, QStringLiteral("evil\uFFFD[2Jname\uFFFD"));
}

// Follows the choice step by step: no path gives nothing, a desktop entry is used when it is all
// there is, the program's own path beats the desktop entry, and an AppImage beats that path.
TEST(ProcessTableCells, TheFileShownInTheFileManager) {
    AppGroup app = appOf("code.desktop", "Code", {process(10, "code", 1)});
    EXPECT_EQ(revealedFile(app), std::nullopt);
    app.bundlePath = "/usr/share/applications/code.desktop";
    EXPECT_EQ(revealedFile(app), "/usr/share/applications/code.desktop");
    app.processes[0].path = "/usr/share/code/code";
    EXPECT_EQ(revealedFile(app), "/usr/share/code/code");
    app.bundlePath = "/opt/Tool.AppImage";
    EXPECT_EQ(revealedFile(app), "/opt/Tool.AppImage");
}

TEST(ProcessTableCells, MenuEntriesFollowWhatTheRowIsAndWhatIsRunning) {
    const uint32_t other = ::getuid() + 1;
    AppGroup code = appOf("code.desktop", "Code & Co", {process(4242, "code", 40, 0, 11), process(4250, "renderer", 20, 0, 12, other)});
    code.bundlePath = "/usr/share/applications/code.desktop";
    const AppGroup system = appOf("macOS", "System", {process(1, "systemd", 1, 0, 1, 0)}, AppGroupKind::system);
    const AppGroup empty = app("process:gone", "gone", 0, 0, 0, AppGroupKind::process);
    // The caller decides which groups can be quit. The system group and the lone process group
    // fail this test, so their menus end without a Quit entry.
    const auto quitsApps = [](const AppGroup& g) { return g.kind == AppGroupKind::app; };

    const ProcessRow codeRow = makeAppRow(code, kMine);
    EXPECT_EQ(menuTexts(processMenuEntries(codeRow, &code, false, quitsApps)),
              (std::vector<QString>{"Inspect", "Show Processes", "—", "Show in Files", "Copy PID 4242", "Copy Name", "—",
                                    "Quit \u2068Code & Co\u2069…"}));
    // The third argument says that the row is unfolded, which turns the second entry from showing
    // the processes into hiding them.
    EXPECT_EQ(processMenuEntries(codeRow, &code, true, quitsApps)[1].text, "Collapse");
    // The app has gone since the row was drawn.
    EXPECT_EQ(menuTexts(processMenuEntries(codeRow, nullptr, false, quitsApps)),
              (std::vector<QString>{"Inspect", "—", "Copy PID 4242", "Copy Name"}));
    // The system group is never quit; a group without processes has no pid to copy.
    EXPECT_EQ(menuTexts(processMenuEntries(makeAppRow(system, kMine), &system, false, quitsApps)),
              (std::vector<QString>{"Inspect", "—", "Copy PID 1", "Copy Name"}));
    EXPECT_EQ(menuTexts(processMenuEntries(makeAppRow(empty, kMine), &empty, false, quitsApps)),
              (std::vector<QString>{"Inspect", "—", "Copy Name"}));

    // One's own process can be stopped: the action carries the very process, with its start, and
    // its entry names the process as the inspector's button does.
    const ProcessRow mine = makeProcessRow(code.processes[0], code.id, kMine);
    const auto entries = processMenuEntries(mine, &code, false, quitsApps);
    EXPECT_EQ(menuTexts(entries), (std::vector<QString>{"Inspect", "—", "Copy PID 4242", "Copy Name", "—",
                                                        "Stop Process \u2068code\u2069 (PID 4242)…"}));
    // get_if gives null when the action is of another kind, so the check below must stop the test
    // before the process is read.
    const auto* stop = std::get_if<AppAction::StopProcess>(&entries.back().action->kind);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->process.id, 4242);
    // A pid can be reused, so the start ticks travel with it to tell this process from a later one
    // with the same number.
    EXPECT_EQ(stop->process.startTicks, 11u);
    // Another user's process, and a process that took over the pid since: no stop.
    EXPECT_EQ(processMenuEntries(makeProcessRow(code.processes[1], code.id, kMine), &code, false, quitsApps).size(), 4u);
    // The row now says 99 while the group still lists pid 4242 with 11. The separator and the stop
    // entry drop out, leaving four of the six entries.
    ProcessRow reused = mine;
    reused.startTicks = 99;
    EXPECT_EQ(processMenuEntries(reused, &code, false, quitsApps).size(), 4u);

    // What the copy and reveal entries carry.
    const auto appEntries = processMenuEntries(codeRow, &code, false, quitsApps);
    // The indexes follow the full app menu above, where the separator at 2 counts too: reveal is
    // 3, the PID 4 and the name 5.
    EXPECT_EQ(appEntries[3].value, "/usr/share/applications/code.desktop");
    EXPECT_EQ(appEntries[4].value, "4242");
    EXPECT_EQ(appEntries[5].value, "Code & Co");
    // The clipboard gets a name as the command line prints it: cleaned, without the screen's marks.
    AppGroup turned = code;
    // U+202E would turn the text after it right to left. It is replaced both in the copied value
    // and in the Quit entry, but only the entry adds isolates.
    turned.name = "rlo\u202Exyz";
    const auto turnedEntries = processMenuEntries(makeAppRow(turned, kMine), &turned, false, quitsApps);
    EXPECT_EQ(turnedEntries[5].value, "rlo\uFFFDxyz");
    EXPECT_EQ(turnedEntries.back().text, QStringLiteral("Quit \u2068rlo\uFFFDxyz\u2069…"));
}

TEST(ProcessTableCells, ANoteForFiguresNotMeasuredHere) {
    const auto groups = sampleAppGroups();  // the system group is the superuser's
    AppGroup metered = groups[0];
    // One energy reading is enough to show that energy is measured, so the battery note goes away.
    metered.powerMilliwatts = 120;
    const DiskReadability everyone{static_cast<uint32_t>(::getuid()), true};
    EXPECT_TRUE(unmeasuredFiguresNote(HeltorTab::battery, groups, kMine)->startsWith("Linux does not bill energy"));
    EXPECT_EQ(unmeasuredFiguresNote(HeltorTab::battery, {metered}, kMine), std::nullopt);
    // For root the system group's processes are its own, so the disk note is not expected and the
    // check is skipped.
    if (::getuid() != 0) {
        EXPECT_TRUE(unmeasuredFiguresNote(HeltorTab::disk, groups, kMine)->startsWith("Disk rates of other users"));
    }
    EXPECT_EQ(unmeasuredFiguresNote(HeltorTab::disk, groups, everyone), std::nullopt);
    EXPECT_EQ(unmeasuredFiguresNote(HeltorTab::cpu, groups, kMine), std::nullopt);
    EXPECT_EQ(unmeasuredFiguresNote(HeltorTab::network, groups, kMine), std::nullopt);
}
