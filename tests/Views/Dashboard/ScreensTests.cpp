#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTabBar>

#include "App/State/HubFakes.h"
#include "Heltor/App/State/AppState.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

struct Hub {
    HubFixture f;
    AppState state{f.services()};
    ScreenServices services;
    ScreenContext context{state, services};
};

QString titleOf(HeltorTab tab) { return QString::fromUtf8(tab.rawValue().data(), static_cast<qsizetype>(tab.rawValue().size())); }

}  // namespace

TEST(Screens, ATabWithoutItsScreenShowsAStandInNamingIt) {
    Hub hub;
    for (const HeltorTab tab : HeltorTab::allCases()) {
        if (screenFactory(tab)) continue;  // built already
        std::unique_ptr<QWidget> screen(makeScreen(tab, hub.context));
        auto* standIn = qobject_cast<TabStandIn*>(screen.get());
        ASSERT_NE(standIn, nullptr) << tab.rawValue();
        EXPECT_EQ(standIn->tab(), tab);
        EXPECT_EQ(standIn->accessibleName(), titleOf(tab));
        auto* state = standIn->findChild<EmptyState*>();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->titleLabel()->text(), titleOf(tab));
    }
}

TEST(Screens, TheMainWindowShowsTheSelectedTabAndMakesItAnewOnEveryChange) {
    Hub hub;
    MainWindowStandIn content(hub.context);
    // The Overview first, made by its own factory.
    ASSERT_NE(content.screen(), nullptr);
    EXPECT_EQ(content.screen()->objectName(), QStringLiteral("OverviewScreen"));
    EXPECT_EQ(content.tabBar()->count(), 12);

    // The hub's tab changes (a screen's own button, a shortcut, a notification): a new screen.
    QPointer<QWidget> old = content.screen();
    hub.state.setSelectedTab(HeltorTab::memory);
    auto* memory = qobject_cast<TabStandIn*>(content.screen());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->tab(), HeltorTab::memory);
    EXPECT_EQ(content.tabBar()->currentIndex(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the old screen is destroyed";

    // The tab bar selects in the hub.
    content.tabBar()->setCurrentIndex(10);
    EXPECT_EQ(hub.state.selectedTab(), HeltorTab::sound);
    EXPECT_EQ(qobject_cast<TabStandIn*>(content.screen())->tab(), HeltorTab::sound);
}

TEST(Screens, WritesLightAndDarkScreenshotsOfTheStandIns) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Hub hub;
        hub.state.setSelectedTab(HeltorTab::developer);
        MainWindowStandIn content(hub.context);
        content.setPalette(Theme::palette(appearance));
        content.resize(1120, 780);
        content.show();
        QCoreApplication::processEvents();
        QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
        const QString path = QStringLiteral(VEXLOR_SCREENSHOTS) +
                             (appearance == Appearance::dark ? QStringLiteral("/main-window-standin-dark.png")
                                                              : QStringLiteral("/main-window-standin-light.png"));
        ASSERT_TRUE(content.grab().save(path)) << path.toStdString();
    }
}
