#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <xcb/xcb.h>

#include <QKeyEvent>

#include <cstring>

#include "Heltor/Platform/ScreenReaderStatus.h"
#include "HeltorWidgets/ReloadPlan.h"
#include "HeltorWidgets/WidgetCommandLine.h"
#include "HeltorWidgets/WidgetHost.h"
#include "HeltorWidgets/WidgetWindow.h"
#include "support/ExecutableRunner.h"
#include "support/FakeA11yStatus.h"
#include "support/FixtureTree.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/ScreenReaderListening.h"
#include "support/ThreadNames.h"
#include "support/VirtualDisplay.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

const Date kStart = Date::fromUnix(1'800'000'000);

SystemMetrics sharedReading(Date at, uint64_t used) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = at;
    m.disk.totalSpace = 1000;
    m.disk.usedSpace = used;
    m.disk.freeSpace = 1000 - used;
    return m;
}

void press(QWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QGuiApplication::sendEvent(&window, &event);
}

// The share of pixels two pictures of one size differ in, and the lowest contrast of a changed
// pixel against what it was.
struct Change {
    int pixels = 0;
    double lowestContrast = 0;
};
double luminance(QRgb c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}
// Both pictures laid over `ground`, as they show over a desktop of that colour.
Change changeBetween(const QImage& before, const QImage& after, QColor ground) {
    Change change;
    change.lowestContrast = 100;
    const auto flat = [&](const QImage& image) {
        QImage out(image.size(), QImage::Format_RGB32);
        out.fill(ground);
        QPainter p(&out);
        p.drawImage(0, 0, image);
        return out;
    };
    const QImage a = flat(before), b = flat(after);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            ++change.pixels;
            // The ring's solid line, not its smoothed edges: pixels it changed outright.
            if (qGray(b.pixel(x, y)) < 250) continue;
            const double l1 = luminance(a.pixel(x, y)), l2 = luminance(b.pixel(x, y));
            change.lowestContrast = std::min(change.lowestContrast, (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05));
        }
    }
    return change;
}

}  // namespace

TEST(ReloadPlan, FollowsTheWallClockAndThrottlesFileChanges) {
    ReloadPlan plan;
    EXPECT_TRUE(plan.due(kStart));  // nothing built yet
    plan.started();
    EXPECT_FALSE(plan.due(kStart.addingSeconds(10'000)));  // one build at a time
    plan.built(kStart, kStart.addingSeconds(900));
    EXPECT_FALSE(plan.due(kStart.addingSeconds(899)));
    EXPECT_TRUE(plan.due(kStart.addingSeconds(900)));
    // Two hours asleep: the monotonic clock barely moved, the wall clock says it is time.
    EXPECT_TRUE(plan.due(kStart.addingSeconds(7200)));
    // The clock set back a day: the reload a day away is not waited for.
    EXPECT_TRUE(plan.due(kStart.addingSeconds(-86'400)));

    EXPECT_EQ(plan.fileChanged(100), 0);       // the first change builds at once
    EXPECT_EQ(plan.fileChanged(110), 20);      // the next waits for 30 s after it
    EXPECT_EQ(plan.fileChanged(129.5), 0.5);
    EXPECT_EQ(plan.fileChanged(130), 0);
}

TEST(WidgetCommandLine, ShowAndRenderArguments) {
    const auto show = parseWidgetCommand({"--show", "battery:small", "storage:medium", "system", "SystemInfoWidget:medium"});
    ASSERT_TRUE(std::holds_alternative<WidgetCommand>(show));
    const auto& command = std::get<WidgetCommand>(show);
    EXPECT_EQ(command.mode, WidgetCommand::Mode::show);
    EXPECT_EQ(command.show, (std::vector<WidgetChoice>{{WidgetKind::battery, WidgetFamily::small},
                                                     {WidgetKind::storage, WidgetFamily::medium},
                                                     {WidgetKind::systemInfo, WidgetFamily::small},
                                                     {WidgetKind::systemInfo, WidgetFamily::medium}}));

    const auto render = parseWidgetCommand({"--render", "system", "--family", "medium", "--out", "/tmp/w.png", "--now",
                                            "2026-12-14T13:56:14.5+01:00", "--appearance", "light"});
    ASSERT_TRUE(std::holds_alternative<WidgetCommand>(render));
    const RenderRequest& r = std::get<WidgetCommand>(render).render;
    EXPECT_EQ(r.kind, WidgetKind::systemInfo);
    EXPECT_EQ(r.family, WidgetFamily::medium);
    EXPECT_EQ(r.out, "/tmp/w.png");
    EXPECT_EQ(r.now, Date::fromUnix(1'797'252'974.5));
    EXPECT_EQ(r.appearance, WidgetAppearance::light);
    EXPECT_FALSE(r.entryFile);

    EXPECT_EQ(std::get<WidgetCommand>(parseWidgetCommand({})).mode, WidgetCommand::Mode::help);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--render", "storage", "--out"}, {"--render", "storage", "--out", "x", "--now", "2026-12-14"},
             {"--render", "storage", "--out", "x", "--appearance", "sepia"}, {"--list"}}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parseWidgetCommand(bad))) << bad.back();
    }
}

TEST(WidgetWindow, IsNamedByItsKindAndExposesItsFiguresAsText) {
    WidgetWindow window(WidgetKind::storage, WidgetFamily::medium, WidgetStyle{}, [] { return kStart; });
    window.setContent(HeltorEntry{kStart, sharedReading(kStart, 570)});
    EXPECT_EQ(window.size(), widgetSize(WidgetFamily::medium));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnBottomHint));
    EXPECT_TRUE(window.flags().testFlag(Qt::FramelessWindowHint));

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->role(), QAccessible::Window);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Storage"));
    EXPECT_EQ(root->text(QAccessible::Value),
              QStringLiteral("Percent used: 56%, Used: 570 bytes, Free: 430 bytes, Total: 1,000 bytes"));
    ASSERT_EQ(root->childCount(), 4);
    QAccessibleInterface* used = root->child(1);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->role(), QAccessible::StaticText);
    // A review and a braille display read names: the figure is in it.
    EXPECT_EQ(used->text(QAccessible::Name), QStringLiteral("Used, 570 bytes"));
    EXPECT_EQ(used->text(QAccessible::Value), QStringLiteral("570 bytes"));
    EXPECT_EQ(root->indexOfChild(used), 1);
    EXPECT_EQ(used->parent(), root);

    // The figures follow the content.
    window.setContent(HeltorEntry{kStart, sharedReading(kStart, 900)});
    EXPECT_EQ(root->child(0)->text(QAccessible::Name), QStringLiteral("Percent used, 90%"));
}

// A screen reader finds the widgets from the application's root, as AT-SPI hands it the
// application: each window there by its kind, each figure in it an element named by its label and
// its value. A plain Qt window offers the root no element, so the application had no children.
TEST(WidgetHost, AScreenReaderFindsEachWindowAndEveryFigureFromTheApplication) {
    auto clock = std::make_shared<FakeClock>(kStart);
    FixtureTree tree;
    tree.write("/proc/stat", "btime 1799990000\n");
    WidgetHost::Options options;
    options.widgets = {{WidgetKind::storage, WidgetFamily::medium},
                       {WidgetKind::battery, WidgetFamily::small},
                       {WidgetKind::systemInfo, WidgetFamily::small}};
    options.local = std::make_shared<LocalMetrics>(tree.root(), clock,
                                                   [](const std::string&) { return VolumeStats{100, 50, 50, 4096, 4096}; });
    options.shared = [clock]() -> std::optional<SystemMetrics> { return sharedReading(clock->now(), 570); };
    options.clock = clock;
    options.composited = false;
    WidgetHost host(std::move(options));
    int shown = 0;
    QObject::connect(&host, &WidgetHost::timelineShown, [&shown] { ++shown; });
    host.show();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return shown == 2; }));

    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qGuiApp);
    ASSERT_TRUE(application);
    for (WidgetWindow* window : host.windows()) {
        const WidgetDescription& kind = describe(window->kind());
        SCOPED_TRACE(std::string(kind.displayName));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(window);
        ASSERT_TRUE(element);
        EXPECT_GE(application->indexOfChild(element), 0) << "among the application's children";
        EXPECT_EQ(element->parent(), application);
        EXPECT_EQ(element->text(QAccessible::Name), QString::fromUtf8(kind.displayName.data(), static_cast<qsizetype>(kind.displayName.size())));
        const WidgetFigures figures = window->figures();
        ASSERT_FALSE(figures.empty());
        ASSERT_EQ(element->childCount(), static_cast<int>(figures.size()));
        for (int i = 0; i < element->childCount(); ++i) {
            const WidgetFigure& figure = figures[static_cast<std::size_t>(i)];
            EXPECT_EQ(element->child(i)->text(QAccessible::Name).toStdString(),
                      (figure.label + QStringLiteral(", ") + figure.value).toStdString());
        }
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(host.windows()[0])->child(1)->text(QAccessible::Name),
              QStringLiteral("Used, 570 bytes"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(host.windows()[1])->child(0)->text(QAccessible::Name),
              QStringLiteral("Battery, No Battery"));
}

// Reachable by the keyboard (while a screen reader runs), a widget is a window that takes the
// focus, ringed while it has it; its figures take the focus in turn, the first as the window
// becomes active, the others by the arrows, Tab and Shift+Tab (round), Home and End, and a screen
// reader is told each, named by its label and value. Otherwise it takes no focus and no key.
TEST(WidgetWindow, ReachableItTakesTheFocusAndItsFiguresOneByOne) {
    WidgetWindow window(WidgetKind::storage, WidgetFamily::medium, WidgetStyle{WidgetAppearance::dark, true},
                        [] { return kStart; });
    window.setContent(HeltorEntry{kStart, sharedReading(kStart, 570)});
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnBottomHint));
    window.setReachable(true);
    // A normal window, as window switchers list: below the others still, and taking the focus.
    EXPECT_EQ(window.type(), Qt::Window);
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnBottomHint));

    const QImage unfocused = window.picture();
    ScreenReaderListening reader;
    window.show();
    window.requestActivate();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return window.isActive(); }));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&window);
    const auto told = [&] {
        std::vector<HeardEvent> focus = reader.focusEvents();
        reader.forget();
        return focus.size() == 1 ? focus.front().name.toStdString() : describe(focus);
    };
    EXPECT_EQ(told(), "Percent used, 56%");
    ASSERT_NE(element->focusChild(), nullptr);
    EXPECT_TRUE(element->focusChild()->state().focused);
    EXPECT_EQ(element->focusChild()->text(QAccessible::Name), "Percent used, 56%");

    // The ring: white along the widget's edge, standing out from what lies under it over a white
    // desktop and a black one.
    const QImage focused = window.picture();
    for (const QColor ground : {QColor(Qt::white), QColor(Qt::black)}) {
        const Change ring = changeBetween(unfocused, focused, ground);
        EXPECT_GE(ring.pixels, 2 * (window.width() + window.height())) << ground.name().toStdString();
        EXPECT_GE(ring.lowestContrast, 3.0) << ground.name().toStdString();
    }

    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* said;  // nothing: the focus stays, nothing is told
    };
    for (const Step& step : {Step{Qt::Key_Down, {}, "Used, 570 bytes"}, Step{Qt::Key_Right, {}, "Free, 430 bytes"},
                             Step{Qt::Key_End, {}, "Total, 1,000 bytes"}, Step{Qt::Key_Down, {}, nullptr},
                             Step{Qt::Key_Tab, {}, "Percent used, 56%"}, Step{Qt::Key_Up, {}, nullptr},
                             Step{Qt::Key_Backtab, Qt::ShiftModifier, "Total, 1,000 bytes"},
                             Step{Qt::Key_Home, {}, "Percent used, 56%"}}) {
        press(window, step.key, step.modifiers);
        EXPECT_EQ(told(), step.said ? std::string(step.said) : describe(std::vector<HeardEvent>{})) << step.key;
    }

    // Back to a desktop widget: no key moves anything.
    window.setReachable(false);
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    press(window, Qt::Key_Down);
    EXPECT_EQ(window.focusedFigure(), 0);
    EXPECT_TRUE(reader.focusEvents().empty());
    window.hide();

    // The focused widget as it looks, on its own surface in either appearance.
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (const auto& [appearance, name] : {std::pair{WidgetAppearance::light, "light"}, std::pair{WidgetAppearance::dark, "dark"}}) {
        WidgetWindow shown(WidgetKind::storage, WidgetFamily::medium, WidgetStyle{appearance, false}, [] { return kStart; });
        shown.setContent(HeltorEntry{kStart, sharedReading(kStart, 570)});
        shown.setReachable(true);
        shown.show();
        shown.requestActivate();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return shown.isActive(); }));
        const QString out = QStringLiteral(VEXLOR_SCREENSHOTS "/widgets-storage-medium-focused-%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(shown.picture().save(out)) << out.toStdString();
    }
}

// The widgets follow the screen reader: while one runs each window takes the focus and asks to be
// in the taskbar, so a window switcher lists it (Alt+Tab); else it refuses the focus and asks to be
// left out, as before. Both as the window carries them to the X server, below other windows always.
TEST(WidgetHost, WhileAScreenReaderRunsEachWidgetTakesTheFocusAndIsInTheTaskbar) {
    if (QGuiApplication::platformName() != "xcb") {
        VirtualDisplay x;
        if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        runAgainOnX11(x.display, "WidgetHost.WhileAScreenReaderRunsEachWidgetTakesTheFocusAndIsInTheTaskbar");
        return;
    }
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    FakeA11yStatus service(bus.address(), false);
    ASSERT_TRUE(service.ok());
    ScreenReaderStatus screenReader(bus.address());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return screenReader.answered(); }));

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t netWmState = atom("_NET_WM_STATE"), skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR"),
                     below = atom("_NET_WM_STATE_BELOW");
    const auto property = [c](xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    };
    // WM_HINTS: flags, then input; InputHint is the first flag.
    const auto takesFocus = [&](const WidgetWindow* w) {
        const std::vector<uint32_t> hints = property(static_cast<xcb_window_t>(w->winId()), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
        return hints.size() >= 2 && (hints[0] & 1) && hints[1] != 0;
    };
    const auto states = [&](const WidgetWindow* w) {
        return property(static_cast<xcb_window_t>(w->winId()), netWmState, XCB_ATOM_ATOM);
    };
    // The requests a window manager gets for a shown window: heard on the root, as it hears them.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(c);
    std::vector<std::pair<xcb_window_t, uint32_t>> taskbarRequests;  // window, 1 leave out / 0 list
    const auto hearRequests = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == netWmState &&
                (m->data.data32[1] == skipTaskbar || m->data.data32[2] == skipTaskbar)) {
                taskbarRequests.emplace_back(m->window, m->data.data32[0]);
            }
            std::free(event);
        }
    };

    WidgetHost::Options options;
    options.widgets = {{WidgetKind::storage, WidgetFamily::small}, {WidgetKind::systemInfo, WidgetFamily::small}};
    options.local = std::make_shared<LocalMetrics>(std::make_shared<SysRoot>(QTemporaryDir().path().toStdString()),
                                                   std::make_shared<FakeClock>());
    options.composited = false;
    options.screenReader = &screenReader;
    WidgetHost host(std::move(options));
    host.show();
    for (WidgetWindow* w : host.windows()) {
        ASSERT_TRUE(pumpMainThreadUntil([&] { return w->isExposed(); }));
        EXPECT_FALSE(takesFocus(w));
        const std::vector<uint32_t> shownWith = states(w);
        EXPECT_NE(std::find(shownWith.begin(), shownWith.end(), skipTaskbar), shownWith.end());
        EXPECT_NE(std::find(shownWith.begin(), shownWith.end(), below), shownWith.end());
    }

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "a screen reader runs" : "it stopped");
        taskbarRequests.clear();
        service.setScreenReader(on);
        for (WidgetWindow* w : host.windows()) {
            EXPECT_TRUE(pumpMainThreadUntil([&] { return takesFocus(w) == on; }, std::chrono::seconds(5)))
                << w->title().toStdString();
            const auto wanted = std::make_pair(static_cast<xcb_window_t>(w->winId()), on ? 0u : 1u);
            EXPECT_TRUE(pumpMainThreadUntil([&] {
                hearRequests();
                return std::find(taskbarRequests.begin(), taskbarRequests.end(), wanted) != taskbarRequests.end();
            }, std::chrono::seconds(5))) << w->title().toStdString();
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->flags().testFlag(Qt::WindowStaysOnBottomHint));
        }
    }
    xcb_disconnect(c);
}

TEST(WidgetHost, ShowsTimelinesAndRebuildsThemOnTheWallClockAndFileChanges) {
    auto clock = std::make_shared<FakeClock>(kStart);
    FixtureTree tree;
    tree.write("/proc/stat", "btime 1799990000\n");
    QTemporaryDir dir;
    std::atomic<int> sharedReads{0};
    std::atomic<uint64_t> used{250};

    WidgetHost::Options options;
    options.widgets = {{WidgetKind::storage, WidgetFamily::medium}, {WidgetKind::systemInfo, WidgetFamily::small}};
    options.local = std::make_shared<LocalMetrics>(tree.root(), clock,
                                                   [](const std::string&) { return VolumeStats{100, 50, 50, 4096, 4096}; });
    options.shared = [&, clock]() -> std::optional<SystemMetrics> {
        ++sharedReads;
        return sharedReading(clock->now(), used);
    };
    options.clock = clock;
    options.composited = false;
    WidgetHost host(std::move(options));
    int shown = 0;
    QObject::connect(&host, &WidgetHost::timelineShown, [&shown] { ++shown; });
    host.show();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return shown == 2; }));

    const auto storageEntry = [&] { return std::get<HeltorEntry>(*host.windows()[0]->content()); };
    EXPECT_EQ(storageEntry().metrics.disk.usedSpace, 250u);
    EXPECT_EQ(std::get<SystemInfoEntry>(*host.windows()[1]->content()).bootDate, Date::fromUnix(1'799'990'000));
    EXPECT_EQ(host.metricsPlan().reloadAt(), kStart.addingSeconds(900));
    EXPECT_EQ(host.systemPlan().reloadAt(), kStart.addingSeconds(3600));

    // Nothing is due before its time.
    used = 300;
    clock->advance(899);
    host.tickNow();
    EXPECT_FALSE(host.metricsPlan().pending()) << "no build started, so none can read";
    EXPECT_EQ(sharedReads, 1);

    // The wall clock reaches the reload time: the battery and storage timeline is built again,
    // the system-info one waits for its hour.
    clock->setNow(kStart.addingSeconds(900));
    host.tickNow();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return shown == 3; }));
    EXPECT_EQ(storageEntry().metrics.disk.usedSpace, 300u);
    EXPECT_EQ(host.metricsPlan().reloadAt(), kStart.addingSeconds(1800));

    // A change of the shared file rebuilds at once, then at most every 30 s.
    used = 400;
    host.sharedFileChangedNow();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return shown == 4; }));
    EXPECT_EQ(storageEntry().metrics.disk.usedSpace, 400u);
    host.sharedFileChangedNow();
    EXPECT_FALSE(host.metricsPlan().pending()) << "put off, not started";
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(sharedReads, 3);
}

TEST(WidgetHost, KeepsEachWindowsPlaceInItsSettings) {
    auto settings = std::make_shared<InMemorySettingsStore>();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    TypedSettings(*settings).setInteger("StorageWidget.small.x", screen.left() + 40);
    TypedSettings(*settings).setInteger("StorageWidget.small.y", screen.top() + 50);
    // A place on a screen that is gone is not used.
    TypedSettings(*settings).setInteger("StorageWidget.small.2.x", -100'000);
    TypedSettings(*settings).setInteger("StorageWidget.small.2.y", -100'000);

    WidgetHost::Options options;
    options.widgets = {{WidgetKind::storage, WidgetFamily::small}, {WidgetKind::storage, WidgetFamily::small}};
    options.local = std::make_shared<LocalMetrics>(std::make_shared<SysRoot>(QTemporaryDir().path().toStdString()),
                                                   std::make_shared<FakeClock>());
    options.settings = settings;
    options.composited = false;
    WidgetHost host(std::move(options));
    EXPECT_EQ(WidgetHost::placeKey({WidgetKind::storage, WidgetFamily::small}, 2), "StorageWidget.small.2");
    host.show();
    EXPECT_EQ(host.windows()[0]->position(), QPoint(screen.left() + 40, screen.top() + 50));
    EXPECT_TRUE(screen.contains(host.windows()[1]->geometry()));

    emit host.windows()[1]->placeChosen(QPoint(screen.left() + 300, screen.top() + 200));
    EXPECT_EQ(TypedSettings(*settings).integer("StorageWidget.small.2.x"), screen.left() + 300);
    EXPECT_EQ(TypedSettings(*settings).integer("StorageWidget.small.2.y"), screen.top() + 200);
}

TEST(WidgetHost, EveryWindowStartsWithinTheScreenApartFromTheOthers) {
    WidgetHost::Options options;
    options.widgets.assign(6, {WidgetKind::storage, WidgetFamily::small});
    options.local = std::make_shared<LocalMetrics>(std::make_shared<SysRoot>(QTemporaryDir().path().toStdString()),
                                                   std::make_shared<FakeClock>());
    options.composited = false;
    WidgetHost host(std::move(options));
    host.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Six small widgets take more than one column on this screen.
    ASSERT_LT(screen.height(), 6 * 186);
    for (std::size_t i = 0; i < host.windows().size(); ++i) {
        const QRect window = host.windows()[i]->geometry();
        EXPECT_TRUE(screen.contains(window)) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(window.intersects(host.windows()[j]->geometry())) << i << " " << j;
    }
}

TEST(WidgetHost, TheExecutableLeavesASettingsFileThatIsAFifoOrHugeAlone) {
    // Either once held the widgets before they could show. Their reading worker's thread starts,
    // named, with the first build once the host is shown, which is after the settings are read.
    const auto hasReadingThread = [](qint64 pid) {
        return heltor::testing::threadsNamed("widget-readings", static_cast<pid_t>(pid)) > 0;
    };
    for (const auto kind : {HostileSettings::fifo, HostileSettings::huge}) {
        SCOPED_TRACE(describe(kind));
        QTemporaryDir home;
        const std::string ini = home.path().toStdString() + "/config/HeltorWidgets/HeltorWidgets.ini";
        ASSERT_TRUE(makeHostileSettings(ini, kind));
        QDir(home.path()).mkpath("run");
        ::chmod((home.path() + "/run").toLocal8Bit().constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        QProcess widgets;
        widgets.setProcessEnvironment(env);
        widgets.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        widgets.start(HELTOR_WIDGETS_BINARY, {"--show", "system:small"});
        ASSERT_TRUE(widgets.waitForStarted(10000));
        EXPECT_TRUE(pumpMainThreadUntil([&] { return hasReadingThread(widgets.processId()); }, std::chrono::seconds(20)));
        widgets.kill();
        widgets.waitForFinished(5000);
        EXPECT_TRUE(isUntouched(ini, kind));
    }
}

TEST(WidgetHost, TheExecutableEndedByASignalLeavesNoCopyOfItsSettings) {
    // Ended the default way, it left its settings' private copy in the runtime folder (and the
    // places not yet written) until logout.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir runtime;
        const auto copies = [&] {
            return QDir(runtime.path()).entryList({".vexlor-settings-*"}, QDir::Dirs | QDir::Hidden).size();
        };
        RunningExecutable widgets(HELTOR_WIDGETS_BINARY, {"--show", "system:small"},
                                  {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.path().toStdString()}});
        ASSERT_TRUE(widgets.started());
        ASSERT_TRUE(pumpMainThreadUntil([&] { return copies() == 1; }, std::chrono::seconds(20)));
        widgets.signal(signal);
        const ExecutableResult result = widgets.waitForEnd();
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(copies(), 0);
    }
}
