#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "HeltorWidgets/ReloadPlan.h"
#include "HeltorWidgets/WidgetCommandLine.h"
#include "HeltorWidgets/WidgetHost.h"
#include "HeltorWidgets/WidgetWindow.h"
#include "support/ExecutableRunner.h"
#include "support/FixtureTree.h"
#include "support/MainThreadPump.h"
#include "support/ThreadNames.h"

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
