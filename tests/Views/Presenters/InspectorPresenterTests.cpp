/*
 * Checks what the app inspector shows for one app by building its inputs by hand and comparing the
 * finished texts, meters and flags. The tests start from a group made by `group`, wrap it with
 * `inputs` in a machine of 16 GiB and 10 cores, change the fields under test and call
 * `presentAppInspector`. The present moment is itself an input, so ages and trend spans do not
 * depend on when the tests run. Texts are compared whole, or by their start or end where only that
 * part matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Heltor/Views/Presenters/InspectorPresenter.h"
#include "Views/Presenters/InspectedApps.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Someone else: root, or nobody when the tests run as root.
const uint32_t kOther = kMe == 0 ? 65534 : 0;

// Without a group these are the inputs for an app that has exited. Tests overwrite single fields
// of the result before presenting it.
InspectorInputs inputs(std::optional<AppGroup> g) {
    InspectorInputs in;
    // The id must be copied before the group is moved on the next line; afterwards it would be
    // read from a moved-from string.
    in.appID = g ? g->id : "gone";
    in.group = std::move(g);
    in.memoryTotal = 16ull << 30;
    in.totalCores = 10;
    in.now = Date::fromUnix(kInspectorNow);
    in.loginName = "alice";
    return in;
}

// The first number of each pair is an offset in seconds from the fixed present, so -60 is a minute
// ago. One CPU figure serves the whole list.
std::vector<AppTrendSample> samples(std::initializer_list<std::pair<double, uint64_t>> atAndMemory, double cpu = 10) {
    std::vector<AppTrendSample> out;
    for (const auto& [at, memory] : atAndMemory) out.push_back({Date::fromUnix(kInspectorNow + at), cpu, memory});
    return out;
}

}  // namespace

// A present group supplies the title. The last known name takes over once the group is gone, and
// plain "App" when there is no such name either. The subtitle is the bundle id if the group has
// one, and otherwise a phrase chosen by its kind.
TEST(AppInspectorContent, TheHeaderNamesTheAppByItsKindAndAfterItHasGone) {
    AppGroup withBundle = group("org.gnome.Maps", "Maps");
    withBundle.bundleId = "org.gnome.Maps";
    struct Case {
        std::optional<AppGroup> group;
        std::optional<std::string> lastKnown;
        QString title, subtitle, goneTitle;
    };
    const std::vector<Case> cases = {
        {withBundle, std::nullopt, "Maps", "org.gnome.Maps", "This app is no longer running"},
        {group("maps", "Maps"), std::nullopt, "Maps", "App", "This app is no longer running"},
        {group("macOS", "System", AppGroupKind::system), std::nullopt, "System", "System processes Vexlor can read", ""},
        {group("process:make", "make", AppGroupKind::process), std::nullopt, "make", "Process without an owning app", ""},
        {std::nullopt, "Maps", "Maps", "Not running", "Maps is no longer running"},
        {std::nullopt, std::nullopt, "App", "Not running", "This app is no longer running"},
    };
    for (const Case& c : cases) {
        InspectorInputs in = inputs(c.group);
        in.lastKnownName = c.lastKnown;
        const InspectorContent shown = presentAppInspector(in);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.subtitle, c.subtitle) << c.title.toStdString();
        EXPECT_EQ(shown.isRunning, c.group.has_value());
        // Only the two cases without a group get here.
        if (!c.group) {
            EXPECT_EQ(shown.goneTitle, c.goneTitle);
            EXPECT_EQ(shown.goneMessage, QStringLiteral("It exited after it was selected. Its last readings stay in "
                                                        "History for the minutes it was recorded."));
        }
    }
}

// Traced for the CPU: 153.4 % reads "153", counts as 1.534 cores and so reads "1.5 of 10 cores",
// and fills 153.4 / (10 × 100) = 0.1534 of the meter.
TEST(AppInspectorContent, FiguresAreCutNotRoundedAndAbsentOnesReadADash) {
    AppGroup g = group("a", "A");
    g.cpuPercent = 153.4;
    // This is 9.9 % of the total, so cutting gives the "9%" expected below where rounding would
    // give 10.
    g.memoryBytes = static_cast<uint64_t>(0.099 * (16ull << 30));
    g.readBytesPerSec = 1500;
    g.writeBytesPerSec = 500;
    InspectorContent c = presentAppInspector(inputs(g));
    EXPECT_EQ(c.cpu.value, QStringLiteral("153"));
    EXPECT_EQ(c.cpu.unit, QStringLiteral("%"));
    EXPECT_EQ(c.cpu.caption, QStringLiteral("1.5 of 10 cores"));
    // An absent meter becomes -1 and fails the comparison, instead of an empty optional being
    // dereferenced.
    EXPECT_DOUBLE_EQ(c.cpu.meter.value_or(-1), 0.1534);
    EXPECT_TRUE(c.memory.caption.startsWith(QStringLiteral("9% of 16 GB"))) << c.memory.caption.toStdString();
    // The small tiles are addressed by position: energy, GPU, disk, network. Reordering them in
    // the presenter means changing these indexes too.
    EXPECT_EQ(c.minis[0].value, QStringLiteral("—")) << "no energy figure";
    EXPECT_EQ(c.minis[1].value, QStringLiteral("—")) << "no GPU figure";
    // Reads and writes are added: 1500 + 500 = 2000 bytes per second, shown in decimal units.
    EXPECT_EQ(c.minis[2].value, QStringLiteral("2.0 kB/s"));
    EXPECT_EQ(c.minis[3].value, QStringLiteral("—")) << "traffic not measured";

    // A download without an upload shows the download alone; measured figures show.
    g.networkDownloadBytesPerSec = 2'000'000;
    // Energy comes in as milliwatts and is shown in watts, so 1500 reads "1.5 W".
    g.powerMilliwatts = 1500;
    g.gpuPercent = 12.5;
    c = presentAppInspector(inputs(g));
    EXPECT_EQ(c.minis[0].value, QStringLiteral("1.5 W"));
    EXPECT_EQ(c.minis[1].value, QStringLiteral("12.5%"));
    EXPECT_EQ(c.minis[3].value, QStringLiteral("2.0 MB/s"));

    // Before the first reading both totals count as one: no division by zero.
    InspectorInputs early = inputs(g);
    early.memoryTotal = 0;
    early.totalCores = 0;
    c = presentAppInspector(early);
    EXPECT_EQ(c.cpu.caption, QStringLiteral("1.5 of 1 cores"));
    // The meter is tested for presence before it is dereferenced. Its value is left open; it only
    // has to be finite.
    EXPECT_TRUE(c.memory.meter && std::isfinite(*c.memory.meter));

    // Figures that are no finite number read "—" and fill no meter.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        g.cpuPercent = bad;
        g.gpuPercent = bad;
        // The sign is turned so that the infinite round also covers minus infinity.
        g.powerMilliwatts = -bad;
        g.processes[0].cpuPercent = bad;
        g.processes[0].startTime = Date::fromReference(bad);
        InspectorInputs in = inputs(g);
        // `group` numbers its processes from 5000, so this selects the first one and opens the
        // card whose start time was just spoiled.
        in.selectedPID = 5000;
        c = presentAppInspector(in);
        EXPECT_EQ(c.cpu.value, QStringLiteral("—"));
        EXPECT_EQ(c.cpu.unit, std::nullopt);
        // Comparing with 0.0 also demands that the meter exists, as an empty optional is not equal
        // to 0.0.
        EXPECT_EQ(c.cpu.meter, 0.0);
        EXPECT_EQ(c.minis[0].value, QStringLiteral("—"));
        EXPECT_EQ(c.minis[1].value, QStringLiteral("—"));
        EXPECT_EQ(c.processRows[0].cpu, QStringLiteral("—"));
        ASSERT_TRUE(c.detail);
        EXPECT_EQ(c.detail->rows[3], std::make_pair(QStringLiteral("Running for"), QStringLiteral("—")));
    }
}

TEST(AppInspectorContent, TheTrendShowsItsRangeGrowthAndHowLongItReaches) {
    InspectorInputs in = inputs(group("a", "A"));
    InspectorContent c = presentAppInspector(in);
    EXPECT_EQ(c.trendFooter, QStringLiteral("No samples yet."));
    EXPECT_TRUE(c.memoryRange.isEmpty());
    EXPECT_TRUE(c.cpuRange.isEmpty());
    // With nothing sampled the memory axis still reaches 1 GiB rather than collapsing to zero.
    EXPECT_EQ(c.memoryCeiling, 1024.0 * 1024 * 1024);
    EXPECT_FALSE(c.growth);

    // A lone sample gives no range to show, yet it already replaces the "No samples yet." footer.
    const auto one = samples({{-60, 100 << 20}});
    in.trend = one;
    c = presentAppInspector(in);
    EXPECT_TRUE(c.memoryRange.isEmpty());
    EXPECT_TRUE(c.trendFooter.startsWith(QStringLiteral("Sampled every few seconds since ")));
    EXPECT_TRUE(c.trendFooter.endsWith(QStringLiteral("; kept for two hours.")));

    // Growth counts from the lowest sample of the last hour; exactly 50 MiB is not enough.
    constexpr uint64_t MiB = 1 << 20;
    // From 100 to 150 MiB is exactly the limit. Four samples over 600 s meet the other two
    // conditions, so the amount alone decides here.
    const auto exactly = samples({{-600, 100 * MiB}, {-400, 120 * MiB}, {-200, 140 * MiB}, {0, 150 * MiB}});
    in.trend = exactly;
    c = presentAppInspector(in);
    EXPECT_FALSE(c.growth);
    EXPECT_EQ(c.memoryRange, QStringLiteral("Lowest 100 MB · Peak 150 MB"));
    EXPECT_EQ(c.cpuRange, QStringLiteral("Average 10.0% · Peak 10.0%"));
    // One MiB more than before: 151 - 100 = 51, which passes the limit and is the amount named in
    // the line.
    const auto more = samples({{-600, 100 * MiB}, {-400, 120 * MiB}, {-200, 140 * MiB}, {0, 151 * MiB}});
    in.trend = more;
    c = presentAppInspector(in);
    ASSERT_TRUE(c.growth);
    EXPECT_TRUE(c.growth->startsWith(QStringLiteral("Up 51 MB since "))) << c.growth->toStdString();
    // Three samples in the hour, or a span under 360 s: no line.
    const auto three = samples({{-600, 100 * MiB}, {-200, 140 * MiB}, {0, 300 * MiB}});
    in.trend = three;
    EXPECT_FALSE(presentAppInspector(in).growth);
    // Four samples and 200 MiB of growth would do, but they span only 300 s.
    const auto short_ = samples({{-300, 100 * MiB}, {-200, 120 * MiB}, {-100, 140 * MiB}, {0, 300 * MiB}});
    in.trend = short_;
    EXPECT_FALSE(presentAppInspector(in).growth);
}

TEST(AppInspectorContent, ProcessesListFortyAndTheCardFollowsItsProcess) {
    // Forty is the last count without a remainder line; with 45 the list stops at 40 rows and the
    // line counts 45 - 40 = 5.
    for (const auto& [count, heading, more] : std::vector<std::tuple<int, QString, std::optional<QString>>>{
             {1, "1 Process", std::nullopt},
             {2, "2 Processes", std::nullopt},
             {40, "40 Processes", std::nullopt},
             {45, "45 Processes", QStringLiteral("and 5 more, shown in the table")},
         }) {
        const InspectorContent c = presentAppInspector(inputs(group("a", "A", AppGroupKind::app, count)));
        EXPECT_EQ(c.processHeading, heading);
        EXPECT_EQ(c.processRows.size(), static_cast<size_t>(std::min(count, 40)));
        EXPECT_EQ(c.moreProcesses, more);
    }
    AppGroup g = group("a", "A", AppGroupKind::app, 45);
    // Index 44 is the 45th process, past the forty rows listed. It has no start time, hence the
    // dash expected for its age.
    g.processes[44] = sampleProcess(9044, "root helper", 0, 4096, kOther);
    g.processes[44].architecture = ProcessArchitecture::x86_64;
    g.processes[0].path = "/usr/lib/a/a";
    g.processes[0].nativeExecutable = true;  // its executable read as built for this processor
    // 3725 s is 1 h 2 min 5 s; the seconds are dropped and the card reads "1h 2m".
    g.processes[0].startTime = Date::fromUnix(kInspectorNow - 3725);
    InspectorInputs in = inputs(g);
    in.selectedPID = 9044;  // below the rows shown: the card still follows it
    InspectorContent c = presentAppInspector(in);
    ASSERT_TRUE(c.detail);
    EXPECT_EQ(c.detail->name, QStringLiteral("root helper"));
    // Rows of the card are checked by index: 2 is the user, 3 the age, 4 the architecture. Another
    // user is named by number, while the tests' own uid reads as the login name.
    EXPECT_EQ(c.detail->rows[2], std::make_pair(QStringLiteral("User"), QStringLiteral("uid %1").arg(kOther)));
    EXPECT_EQ(c.detail->rows[3], std::make_pair(QStringLiteral("Running for"), QStringLiteral("—")));
    EXPECT_EQ(c.detail->rows[4].second, QStringLiteral("x86_64 (emulated)"));
    EXPECT_FALSE(c.detail->path);
    EXPECT_FALSE(c.detail->offersStop) << "another user's process";
    in.selectedPID = 5000;
    c = presentAppInspector(in);
    ASSERT_TRUE(c.detail);
    EXPECT_TRUE(c.processRows[0].selected);
    // U+2068 and U+2069 isolate the name's writing direction, so a right-to-left name cannot
    // reorder the text around it.
    EXPECT_EQ(c.processRows[0].accessibleName, QStringLiteral("\u2068worker\u2069, process ID 5000, CPU 100%, memory 1 MB"));
    EXPECT_EQ(c.detail->rows[2].second, QStringLiteral("alice"));
    EXPECT_EQ(c.detail->rows[3].second, QStringLiteral("1h 2m"));
    EXPECT_EQ(c.detail->path, QStringLiteral("/usr/lib/a/a"));
    EXPECT_EQ(c.detail->rows[4].second, QStringLiteral("Native"));
    EXPECT_TRUE(c.detail->offersStop);
    in.selectedPID = 1;  // gone from the group: no card
    EXPECT_FALSE(presentAppInspector(in).detail);
}

TEST(AppInspectorContent, ActionsFollowTheKindOfGroup) {
    // The ampersand and tags must come through in the quit label unchanged, neither escaped nor
    // stripped.
    AppGroup app = group("org.example.Notes", "AT&T <b>Notes</b>");
    app.bundlePath = "/usr/share/applications/org.example.Notes.desktop";
    // 90 s is cut to whole minutes and reads "1m".
    app.processes[0].startTime = Date::fromUnix(kInspectorNow - 90);
    InspectorInputs in = inputs(app);
    // Whether the app can be quit is decided outside the presenter and handed in; the same group
    // gives a different offer below once this is false.
    in.canQuit = true;
    InspectorContent c = presentAppInspector(in);
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::quit);
    EXPECT_EQ(c.quitLabel, QStringLiteral("Quit \u2068AT&T <b>Notes</b>\u2069…"));
    EXPECT_EQ(c.bundlePath, QStringLiteral("/usr/share/applications/org.example.Notes.desktop"));
    EXPECT_EQ(c.runningFor, QStringLiteral("Running for 1m"));

    in.canQuit = false;  // this program's own group, or an app that no longer resolves
    c = presentAppInspector(in);
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::none);

    c = presentAppInspector(inputs(group("macOS", "System", AppGroupKind::system)));
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::systemNote);
    EXPECT_EQ(c.systemNote, QStringLiteral("System processes are shown for context. Vexlor does not offer to stop them."));
    EXPECT_FALSE(c.bundlePath);
    EXPECT_FALSE(c.runningFor) << "no start time";
    // A process without an owning app gets no quit offer, and not the system note either.
    c = presentAppInspector(inputs(group("process:make", "make", AppGroupKind::process)));
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::none);
}
