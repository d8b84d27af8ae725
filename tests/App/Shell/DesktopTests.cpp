#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "App/State/HubFakes.h"
#include "Heltor/App/Shell/DesktopAppearance.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/SingleInstance.h"
#include "Heltor/App/Shell/StatusLine.h"
#include "Heltor/App/State/AppState.h"
#include "Heltor/Views/Design/Motion.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/VirtualDisplay.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QDBusConnection connect(const std::string& address, const QString& name) {
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

}  // namespace

// ---- One application per user ----------------------------------------------------------------

TEST(SingleInstance, TheFirstHoldsTheLockUntilItEnds) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/run/Vexlor/app.lock";
    {
        SingleInstance first{QDBusConnection(QString())};
        ASSERT_TRUE(first.acquire(path));
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(modeOf(dir.path().toStdString() + "/run/Vexlor"), 0700u);
        SingleInstance second{QDBusConnection(QString())};
        EXPECT_FALSE(second.acquire(path));
    }
    SingleInstance again{QDBusConnection(QString())};
    EXPECT_TRUE(again.acquire(path));
}

TEST(SingleInstance, ALaterLaunchReachesTheFirstOnTheSessionBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection primaryBus = connect(bus.address(), "primary");
    QDBusConnection otherBus = connect(bus.address(), "other");
    QDBusConnection clientBus = connect(bus.address(), "client");
    {
        SingleInstance primary(primaryBus);
        ASSERT_TRUE(primary.serve());
        int reopens = 0, quits = 0;
        QObject::connect(&primary, &SingleInstance::reopenRequested, [&] { ++reopens; });
        QObject::connect(&primary, &SingleInstance::quitRequested, [&] { ++quits; });
        // The name is the first one's: another cannot take it.
        SingleInstance other(otherBus);
        EXPECT_FALSE(other.serve());

        for (const char* method : {"Reopen", "Quit"}) {
            clientBus.asyncCall(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                                               SingleInstance::kInterface, method));
        }
        EXPECT_TRUE(pumpMainThreadUntil([&] { return reopens == 1 && quits == 1; }, 10s));
    }
    for (const char* name : {"primary", "other", "client"}) QDBusConnection::disconnectFromBus(name);
}

// ---- The desktop's colour scheme --------------------------------------------------------------

namespace {

// The desktop portal's settings, as far as the colour scheme and animations go.
class FakePortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    std::optional<bool> animations;  // none: the desktop has no such key
public slots:
    // The answer is a variant inside a variant, as the portal gives it.
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key) {
        if (group == "org.gnome.desktop.interface" && key == "enable-animations") {
            if (animations) return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(*animations))));
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    }
};

}  // namespace

TEST(Appearance, SystemFollowsThePortalAndItsChanges) {
    EXPECT_EQ(ColorSchemePortal::schemeFromValue(1), Appearance::dark);
    EXPECT_EQ(ColorSchemePortal::schemeFromValue(2), Appearance::light);
    EXPECT_EQ(ColorSchemePortal::schemeFromValue(0), std::nullopt);

    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection portalBus = connect(bus.address(), "portal");
    FakePortal fake;
    ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &fake, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
    {
        HubFixture hub;
        AppState state(hub.services());
        MainWindowController window(hub.settings);
        ColorSchemePortal portal(connect(bus.address(), "app"));
        ShellDesktopHooks hooks(window, &portal);
        hooks.applyAppearance(AppAppearance::system);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return portal.hasAnswered(); }, 10s));
        EXPECT_EQ(hooks.appliedAppearance(), Appearance::dark);
        EXPECT_EQ(Theme::appearanceOf(QApplication::palette()), Appearance::dark);

        // The desktop turns light.
        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.Settings", "SettingChanged");
        changed << QString("org.freedesktop.appearance") << QString("color-scheme")
                << QVariant::fromValue(QDBusVariant(QVariant(uint(2))));
        portalBus.send(changed);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return hooks.appliedAppearance() == Appearance::light; }, 10s));
        // A fixed choice ignores the desktop.
        hooks.applyAppearance(AppAppearance::dark);
        changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                             "SettingChanged");
        changed << QString("org.freedesktop.appearance") << QString("color-scheme")
                << QVariant::fromValue(QDBusVariant(QVariant(uint(2))));
        portalBus.send(changed);
        pumpMainThreadFor(100ms);
        EXPECT_EQ(hooks.appliedAppearance(), Appearance::dark);
    }
    QApplication::setPalette(QPalette());
    QDBusConnection::disconnectFromBus("app");
    QDBusConnection::disconnectFromBus("portal");
}

TEST(Appearance, ReducedMotionFollowsTheDesktopsAnimationSetting) {
    struct RestoreTestDefault {
        ~RestoreTestDefault() { Motion::setReduced(true); }
    } restore;
    Motion::setReduced(false);
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection portalBus = connect(bus.address(), "motion-portal");
    FakePortal fake;
    fake.animations = false;
    ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &fake, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
    {
        ColorSchemePortal portal(connect(bus.address(), "motion-app"));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return portal.animationsEnabled().has_value(); }, 10s));
        EXPECT_TRUE(Motion::reduced());

        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.Settings", "SettingChanged");
        changed << QString("org.gnome.desktop.interface") << QString("enable-animations")
                << QVariant::fromValue(QDBusVariant(QVariant(true)));
        portalBus.send(changed);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !Motion::reduced(); }, 10s));
    }
    // A desktop without the setting leaves motion as it is.
    fake.animations.reset();
    Motion::setReduced(false);
    {
        ColorSchemePortal portal(connect(bus.address(), "motion-app-2"));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return portal.hasAnswered(); }, 10s));
        pumpMainThreadFor(100ms);
        EXPECT_EQ(portal.animationsEnabled(), std::nullopt);
        EXPECT_FALSE(Motion::reduced());
    }
    for (const char* name : {"motion-portal", "motion-app", "motion-app-2"}) QDBusConnection::disconnectFromBus(name);
}

// ---- Pictures ------------------------------------------------------------------------------------

TEST(Screenshots, TrayIconsAndTheEmptyWindowLightAndDark) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    SystemMetrics m;
    m.cpu.totalUsage = 0.62;
    m.memory.used = 9'000'000'000;
    m.memory.total = 16'000'000'000;
    m.thermal.cpuTemperature = 58;
    m.network.downloadSpeed = 1'200'000;
    std::vector<std::vector<MenuBarItem>> firsts = {
        {}, {MenuBarItem::cpuUsage}, {MenuBarItem::memory}, {MenuBarItem::cpuTemp}, {MenuBarItem::networkDown}};
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = Theme::palette(appearance);
        const QColor ink = palette.color(QPalette::WindowText);
        const std::vector<int> sides = {16, 22, 32};
        QImage sheet(16 + static_cast<int>(firsts.size()) * 48, 16 + static_cast<int>(sides.size()) * 40,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.fill(palette.color(QPalette::Window));
        {
            QPainter p(&sheet);
            for (size_t col = 0; col < firsts.size(); ++col) {
                const auto line = statusLine(m, firsts[col], [](MenuBarItem) { return true; });
                for (size_t row = 0; row < sides.size(); ++row) {
                    p.drawImage(QPoint(16 + static_cast<int>(col) * 48, 16 + static_cast<int>(row) * 40),
                                paintTrayIcon(line.empty() ? nullptr : &line.front(), sides[row], ink));
                }
            }
        }
        const QString suffix = appearance == Appearance::dark ? "dark" : "light";
        const QString trayPath = QStringLiteral(VEXLOR_SCREENSHOTS "/tray-icons-") + suffix + ".png";
        ASSERT_TRUE(sheet.save(trayPath));

        HubFixture hub;
        AppState state(hub.services());
        MainWindowController controller(hub.settings);
        controller.configure(&state);
        controller.showWindow(std::nullopt);
        controller.window()->setPalette(palette);
        QApplication::processEvents();
        const QImage window = controller.window()->grab().toImage();
        const QString windowPath = QStringLiteral(VEXLOR_SCREENSHOTS "/main-window-empty-") + suffix + ".png";
        ASSERT_TRUE(window.save(windowPath));
        EXPECT_EQ(window.size(), QSize(1120, 780));
        // The tab bar's place on top, the window colour below.
        const QColor below = window.pixelColor(500, 400);
        EXPECT_NEAR(below.redF(), Theme::color(Theme::Role::window, appearance).redF(), 0.01);
        EXPECT_NE(window.pixelColor(500, 10), below);
    }
}

// ---- The real executable under Xvfb -----------------------------------------------------------------

namespace {

// Top-level windows named "Vexlor" that are mapped, on a display.
int viewableVexlorWindows(xcb_connection_t* c, std::vector<xcb_window_t>* found = nullptr) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return 0;
    int count = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* name =
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
        const bool named = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                               xcb_get_property_value_length(name)) == "Vexlor";
        std::free(name);
        if (!named) continue;
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
            ++count;
            if (found) found->push_back(children[i]);
        }
        std::free(attrs);
    }
    std::free(tree);
    return count;
}

// Asks a window to close, as a window manager's close button does.
void requestClose(xcb_connection_t* c, xcb_window_t window) {
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

}  // namespace

TEST(EndToEnd, TheApplicationStartsShowsItsWindowOnASecondLaunchAndQuitsOverTheBus) {
    VirtualDisplay x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QTemporaryDir home;
    for (const char* sub : {"config", "data", "cache", "run"}) QDir(home.path()).mkpath(sub);
    ::chmod((home.path() + "/run").toLocal8Bit().constData(), 0700);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", x.display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    // libxkbcommon-x11 hands strndup atom names that end at the length, not at a NUL (which strndup
    // allows); AddressSanitizer's strict string checks read on to a NUL and report the X11 library.
    if (env.contains("ASAN_OPTIONS")) env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(10000));

    xcb_connection_t* c = xcb_connect(x.display.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    // No tray on this display: the window opens at launch.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return viewableVexlorWindows(c) == 1; }, 20s));
    std::vector<xcb_window_t> windows;
    viewableVexlorWindows(c, &windows);
    ASSERT_FALSE(windows.empty());

    // Closing only hides it.
    requestClose(c, windows.front());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return viewableVexlorWindows(c) == 0; }, 10s));
    EXPECT_EQ(app.state(), QProcess::Running);

    // A second launch leaves at once and the first shows its window again.
    QDBusConnection test = connect(bus.address(), "e2e");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return viewableVexlorWindows(c) == 1; }, 10s));

    // Quit through the same channel.
    test.call(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                             SingleInstance::kInterface, "Quit"));
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    xcb_disconnect(c);
    QDBusConnection::disconnectFromBus("e2e");
}

TEST(EndToEnd, SigtermAndSigintQuitThroughTheApplicationsOwnSteps) {
    // Told to end (a logout, systemd, Ctrl+C in a terminal), the application leaves as from its
    // Quit command, with status 0, instead of dying on the signal with its writes still queued.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir home;
        for (const char* sub : {"config", "data", "cache", "run"}) QDir(home.path()).mkpath(sub);
        ::chmod((home.path() + "/run").toLocal8Bit().constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(VEXLOR_BINARY, {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // Running once it answers on the bus, with its window open (no tray here).
        QDBusConnection test = connect(bus.address(), "signals");
        ASSERT_TRUE(pumpMainThreadUntil(
            [&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s));
        ::kill(static_cast<pid_t>(app.processId()), signalNumber);
        ASSERT_TRUE(app.waitForFinished(20000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        QDBusConnection::disconnectFromBus("signals");
    }
}

#include "DesktopTests.moc"
