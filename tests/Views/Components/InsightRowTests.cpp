/*
 * Checks how an insight becomes a row on screen and what a click on that row does. The first test
 * calls insightRowModel() as a plain function with a fixed time, so each text can be compared
 * exactly. The second fills an AppState through a fake hub scan, puts an insight in a real row
 * widget and reads the shared selection after each click. The scan has to finish before the row is
 * used, because the row looks up running apps in the scanned processes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <string>
#include <vector>

#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Design/Theme.h"
#include "State/HubFakes.h"
#include "support/AppGroups.h"
#include "support/Clicks.h"
#include "support/MainThreadPump.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

Insight finding(InsightKind kind, std::optional<std::string> subject, Date lastSeen) {
    Insight i;
    i.id = "6F1C2A7E-0000-4000-8000-000000000001";
    i.kind = kind;
    i.subjectID = std::move(subject);
    i.title = "Render is keeping the CPU busy";
    i.detail = "150% of a core on average for 5 minutes.";
    // Puts the first sighting five minutes before the last, in step with the detail text.
    i.firstSeen = lastSeen.addingSeconds(-300);
    i.lastSeen = lastSeen;
    return i;
}

// Pins locale and time zone for each test, since the expected texts hold English words and a
// formatted clock time.
class InsightRows : public ::testing::Test {
private:
    ScopedLocale english_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace

TEST_F(InsightRows, TheRowReadsTheInsightAsOfNow) {
    const Date now = Date::fromUnix(1'678'276'800);  // 2023-03-08 12:00 UTC
    AppGroup render = app("org.example.render", "Render", 150);

    // Seen 30 seconds ago with the app at hand, so the row carries the app's icon and ID as well
    // as the tab.
    InsightRowModel m = insightRowModel(finding(InsightKind::appCPU, render.id, now.addingSeconds(-30)), &render, now);
    EXPECT_EQ(m.app, AppIconQuery::of(render));
    EXPECT_EQ(m.appID, render.id);
    EXPECT_EQ(m.tab, HeltorTab::cpu);
    EXPECT_EQ(m.repeats, std::nullopt) << "seen once";
    EXPECT_TRUE(m.ongoing);
    EXPECT_EQ(m.status, QStringLiteral("Ongoing"));
    EXPECT_EQ(m.time, QStringLiteral("just now"));
    EXPECT_EQ(m.accessibleName, QStringLiteral("Render is keeping the CPU busy, 150% of a core on average for 5 minutes. "
                                               "Ongoing, just now"));
    EXPECT_EQ(m.accessibleHint, QStringLiteral("Opens the related app or metric details."));

    struct Case {
        InsightKind kind;
        // Seconds between the last sighting and now: 300 reads "5 min ago", 59 is still "just
        // now", and two days gives a full date.
        double age;
        std::string symbol;
        HeltorTab tab;
        QString time;
    };
    // Without a running app: the tab's symbol in its tint, and only the tab to open.
    for (const Case& c : std::vector<Case>{
             {InsightKind::appCPU, 300, "cpu", HeltorTab::cpu, QStringLiteral("5 min ago")},
             {InsightKind::appMemoryGrowth, 3 * 3600, "memorychip", HeltorTab::memory, QStringLiteral("3 h ago")},
             {InsightKind::lowDisk, 59, "internaldrive", HeltorTab::disk, QStringLiteral("just now")},
             {InsightKind::thermal, 2 * 86'400, "cpu", HeltorTab::cpu, QStringLiteral("Mar 6, 2023, 12:00 PM")},
         }) {
        Insight i = finding(c.kind, std::nullopt, now.addingSeconds(-c.age));
        i.occurrences = 2;
        i.isActive = false;
        m = insightRowModel(i, nullptr, now);
        EXPECT_EQ(m.app, std::nullopt);
        EXPECT_EQ(m.appID, std::nullopt);
        EXPECT_EQ(m.symbol, c.symbol);
        EXPECT_EQ(m.symbolTint, Theme::tint(c.tab));
        EXPECT_EQ(m.tab, c.tab);
        EXPECT_EQ(m.repeats, QStringLiteral("2\u00D7"));
        EXPECT_EQ(m.status, QStringLiteral("Resolved"));
        // Newer locale data puts a narrow no-break space (U+202F) before "PM"; turning it into a
        // plain space lets one expected text fit either form.
        EXPECT_EQ(QString(m.time).replace(QChar(0x202F), u' '), c.time);
    }
}

TEST_F(InsightRows, AClickAnywhereOnTheRowOpensTheTabAndARunningAppsInspector) {
    HubFixture hub;
    AppState state(hub.services());
    hub.processes->setSnapshot([] {
        hub::FullSnapshot s;
        s.timestamp = Date::fromUnix(1'700'000'000);
        s.appGroups = {app("org.example.render", "Render", 150)};
        return s;
    }());
    bool scanned = false;
    state.refreshProcesses([&] { scanned = true; });
    // The refresh reports back through the event loop, so the row must not be built until the
    // callback has run.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return scanned; }));

    InsightRow row(state.processes(), state.selection());
    row.resize(640, 48);
    row.show();
    const Date now = state.now();
    row.setInsight(finding(InsightKind::appCPU, std::string("org.example.render"), now), now);
    EXPECT_EQ(row.accessibleName(), row.model().accessibleName);
    EXPECT_EQ(row.accessibleDescription(), QStringLiteral("Opens the related app or metric details."));

    // On the title, and on the padding at the far corner: the row takes both.
    clickChildAt(&row, QPoint(60, 14));
    EXPECT_EQ(state.selection().selectedTab(), HeltorTab::cpu);
    EXPECT_EQ(state.selection().inspectedAppID(), std::optional<std::string>("org.example.render"));
    state.selection().setSelectedTab(HeltorTab::overview);
    // At 640 by 48 this is the point (638, 46), well away from any text.
    clickChildAt(&row, QPoint(row.width() - 2, row.height() - 2));
    EXPECT_EQ(state.selection().inspectedAppID(), std::optional<std::string>("org.example.render"));

    // The app is gone from the latest scan: the tab alone.
    row.setInsight(finding(InsightKind::appMemoryGrowth, std::string("org.example.gone"), now), now);
    // Leaves the tab the next click should open, so that reaching memory can only be the click's
    // doing.
    state.selection().setSelectedTab(HeltorTab::overview);
    clickChildAt(&row, QPoint(60, 14));
    EXPECT_EQ(state.selection().selectedTab(), HeltorTab::memory);
    EXPECT_EQ(state.selection().inspectedAppID(), std::nullopt);
}
