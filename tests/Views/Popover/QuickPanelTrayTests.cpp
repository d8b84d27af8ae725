/*
 * Checks that a click on the tray item, sent over D-Bus, opens the quick panel with the saved
 * cards. Two processes take part: the parent test plays the desktop's tray on a private bus and a
 * virtual display, and starts this same binary again to run the disabled test as the application.
 * The child registers its item, the parent reads the item's bus name from TrayWatcher and sends
 * Activate, and the child checks the panel that opens. The verdict comes back through the exit
 * code and a line of output.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/Taskbar.h"
#include "Heltor/Views/Popover/QuickPanelCards.h"
#include "Heltor/Views/Popover/QuickPanelView.h"
#include "MonitorFixture.h"
#include "PanelFixtures.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/VirtualDisplay.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

// The desktop's tray, as far as an item sees it: the StatusNotifierWatcher with a host registered.
class TrayWatcher : public QObject {
    Q_OBJECT
public:
    // Bus names to which a click can be sent, in the order of registration.
    QStringList items;
};

class TrayWatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
public:
    // The watcher is the QObject parent as well as the data source, so it deletes the adaptor, and
    // the raw pointer stays valid as long as the adaptor is used.
    explicit TrayWatcherAdaptor(TrayWatcher* watcher) : QDBusAbstractAdaptor(watcher), watcher_(watcher) {}
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registered() const { return watcher_->items; }

public slots:
    // An item may register with a bus name or with an object path. For a path the sender's name is
    // stored instead: "/StatusNotifierItem" sent by ":1.5" is kept as ":1.5". Qt fills in the
    // message parameter itself; D-Bus callers pass just the string.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        watcher_->items << (service.startsWith(QLatin1Char('/')) ? message.service() : service);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    TrayWatcher* watcher_;
};

namespace {

const std::vector<PopoverSection> kSavedOrder = {PopoverSection::wifi, PopoverSection::processes, PopoverSection::cpu,
                                                 PopoverSection::memory, PopoverSection::gpu, PopoverSection::battery,
                                                 PopoverSection::system, PopoverSection::disk, PopoverSection::network};

}  // namespace

// The application's side, run by the test below in a process of its own on a real X display
// (the tray item over D-Bus needs a desktop platform): the tray item as the application makes it,
// on fakes, waiting for the host's click.
TEST(QuickPanelFromTray, DISABLED_TheApplicationInTheTray) {
    // Asking for disabled tests by hand on another platform ends here instead of waiting for a
    // click that does not come.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "run by QuickPanelFromTray.ActivateOverDBus";
    PanelHarness h;
    h.state->settings().setSectionOrder(kSavedOrder);
    h.state->settings().setSectionOn(PopoverSection::gpu, false);
    h.state->settings().setSectionOn(PopoverSection::wifi, true);
    h.state->updateMetrics(laptopReading());
    MonitorFixture apps(false);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    MainWindowController window(h.hub.settings);
    window.configure(h.state.get());
    StatusBarController tray(*h.state, window);
    // Set before the item is attached, so that an early click finds something to show. The lambda
    // refers to h and locator, which are declared before the tray and so outlive it.
    tray.setPanelContentFactory([&] { return new QuickPanelView(h.context, locator); });
    tray.attachToTray();  // the test's host is there from the start
    std::puts("tray item made");
    std::fflush(stdout);

    // Shorter than the 60 seconds the parent waits for the exit, so a click that opens nothing is
    // reported here with its own message.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return tray.panel().isOpen(); }, 40s)) << "the host's Activate opened nothing";
    EXPECT_TRUE(h.state->selection().isPopoverVisible());
    // A transient tool window (not an override-redirect popup) that asks to stay out of the taskbar.
    EXPECT_EQ(tray.panel().windowHandle()->type(), Qt::Tool);
    EXPECT_TRUE(skipsTaskbar(&tray.panel()));
    auto* view = qobject_cast<QuickPanelView*>(tray.panel().content());
    ASSERT_NE(view, nullptr);
    // kSavedOrder without three sections: gpu was switched off above, and disk and network were
    // not switched on.
    EXPECT_EQ(view->shownSections(), (std::vector<PopoverSection>{PopoverSection::wifi, PopoverSection::processes,
                                                                  PopoverSection::cpu, PopoverSection::memory,
                                                                  PopoverSection::battery, PopoverSection::system}));
    EXPECT_EQ(view->card(PopoverSection::cpu)->headline(), "45%");
    EXPECT_EQ(view->card(PopoverSection::battery)->headline(), "87%");
    EXPECT_EQ(view->card(PopoverSection::wifi)->headline(), "Café Lumière 5G");
    // The panel follows the next reading while open.
    h.state->updateMetrics(laptopReading(7.0e8 + 2, 0.734));
    EXPECT_EQ(view->card(PopoverSection::cpu)->headline(), "73%");
    // Reached even when an EXPECT above has failed, since only an ASSERT returns early; it marks
    // that the checks ran, and the exit code says how they went. The flush matters because stdout
    // is a pipe here and is buffered in blocks.
    std::puts("panel checked");
    std::fflush(stdout);
}

TEST(QuickPanelFromTray, ActivateOverDBusOpensThePanelWithTheSavedCards) {
    VirtualDisplay x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection host = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("tray-host"));
    ASSERT_TRUE(host.isConnected());
    TrayWatcher watcher;
    new TrayWatcherAdaptor(&watcher);
    // The object is registered before the service name, so a client that sees the name finds the
    // object behind it. By default registerObject() exports the adaptors, which is why the adaptor
    // is created first.
    ASSERT_TRUE(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the child from picking up the surrounding desktop's Wayland display or platform theme.
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) env.remove(name);
    useX11(env, x.display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
    env.insert("XDG_RUNTIME_DIR", home.path());
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=QuickPanelFromTray.DISABLED_TheApplicationInTheTray"});
    ASSERT_TRUE(app.waitForStarted(10000));

    // The item registers with the tray; the host then clicks it as a desktop's tray does.
    const bool registered = pumpMainThreadUntil([&] { return !watcher.items.isEmpty() || app.state() != QProcess::Running; }, 40s);
    QByteArray output = app.readAll();
    // The wait also ends when the child exits early, so a true result alone does not mean that an
    // item registered.
    ASSERT_TRUE(registered && !watcher.items.isEmpty()) << output.toStdString();
    QDBusMessage click = QDBusMessage::createMethodCall(watcher.items.front(), QStringLiteral("/StatusNotifierItem"),
                                                        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    // Two plain ints, the x and y of the click, as the method's signature expects.
    click << 640 << 12;
    host.asyncCall(click);

    // Pumps events instead of blocking in waitForFinished(), because this thread also answers the
    // child's calls to the watcher.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return app.state() != QProcess::Running; }, 60s));
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when the child skips its test or the filter matches none, so the
    // printed line has to be there too.
    EXPECT_TRUE(output.contains("panel checked")) << output.toStdString();
    // Qt keeps a named connection open after the local object goes out of scope, until it is
    // disconnected by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
}

#include "QuickPanelTrayTests.moc"
