#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Dashboard/HistoryScreen.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "State/HubFakes.h"
#include "Views/ScreenRig.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

TEST(Screens, EveryTabHasItsScreenAndTheInspectorWhereItShowsIt) {
    ScreenRig hub;
    for (const HeltorTab tab : HeltorTab::allCases()) {
        ASSERT_NE(screenFactory(tab), nullptr) << tab.rawValue();
        std::unique_ptr<QWidget> screen(makeScreen(tab, hub.context));
        ASSERT_NE(screen, nullptr) << tab.rawValue();
        // The Overview, the metric tabs and Diagnosis show the inspector over their screen.
        const bool expected = tab == HeltorTab::overview || tab == HeltorTab::diagnosis || tab.hasAppTable();
        EXPECT_EQ(showsInspector(tab), expected) << tab.rawValue();
        const bool hosted = qobject_cast<InspectorHost*>(screen.get()) != nullptr || screen->findChild<InspectorHost*>() != nullptr;
        EXPECT_EQ(hosted, expected) << tab.rawValue();
    }
}

TEST(Screens, TheMainWindowShowsTheSelectedTabAndMakesItAnewOnEveryChange) {
    ScreenRig hub;
    MainWindowView content(hub.context);
    // The Overview first, made by its own factory, inside the inspector's host.
    ASSERT_NE(content.screen(), nullptr);
    EXPECT_NE(content.screen()->findChild<QWidget*>(QStringLiteral("OverviewScreen")), nullptr);
    EXPECT_EQ(content.tabStrip()->buttons().size(), 10u);

    // The hub's tab changes (a screen's own button, a shortcut, a notification): a new screen.
    QPointer<QWidget> old = content.screen();
    hub.state.selection().setSelectedTab(HeltorTab::memory);
    ASSERT_NE(content.screen(), nullptr);
    EXPECT_NE(content.screen()->findChild<QWidget*>(QStringLiteral("MemoryScreen")), nullptr);
    EXPECT_TRUE(content.tabStrip()->button(HeltorTab::memory)->isSelected());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Hidden and out of the screen area until the next change, for a screen reader still asking
    // about the control the focus left; destroyed then.
    ASSERT_FALSE(old.isNull());
    EXPECT_FALSE(old->isVisibleTo(&content));
    EXPECT_FALSE(content.findChild<QWidget*>(QStringLiteral("ScreenArea"))->isAncestorOf(old.data()));

    // A tab button selects in the hub.
    content.tabStrip()->button(HeltorTab::history)->click();
    EXPECT_EQ(hub.state.selection().selectedTab(), HeltorTab::history);
    EXPECT_NE(qobject_cast<HistoryScreen*>(content.screen()), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the old screen is destroyed";

    // The tab already shown: nothing is made again.
    QWidget* shown = content.screen();
    content.tabStrip()->button(HeltorTab::history)->click();
    EXPECT_EQ(content.screen(), shown);
}
