/*
 * Checks that launching the delegate connects the shell's parts to real content, and that the
 * quick panel paints its glass correctly. The wiring test walks one running application through
 * its windows and openers, from the tray's menu to the desktop's browser, with fakes standing in
 * at the edges. The glass tests need no application state: they render a bare panel into an image
 * and judge it by its pixels. Both of them set a process-wide compositor override and must clear
 * it before they end.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QPointer>
#include <QDesktopServices>
#include <QDir>
#include <QLinearGradient>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QUrl>

#include <atomic>
#include <map>

#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/Platform/MainThread.h"
#include "Heltor/Services/Assistant/ModelBackend.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Settings/IntegrationsPane.h"
#include "Heltor/Views/Settings/SettingsWindow.h"
#include "QuietDesktop.h"
#include "State/HubFakes.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

// Takes the URLs the desktop is asked to open, in place of the browser.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by its name as a string through Qt's meta-object system, so it has to stay a slot,
    // and a rename must be matched in the setUrlHandler call.
    void open(const QUrl& url) { urls << url; }
};

namespace {

// Reports itself unavailable and answers nothing, so the only thing it contributes is a record of
// how often, and on which thread, its availability was refreshed.
class CountingModel final : public ModelBackend {
public:
    AssistantAvailability availability() const override { return AssistantAvailability::makeUnavailable("x"); }
    void refreshAvailability() override {
        // The thread is recorded before the count goes up. The test waits for the count and then
        // reads onMain, so with the reverse order it could read the flag too early.
        onMain = MainThread::isMainThread();
        ++refreshes;
    }
    bool canAsk() const override { return false; }
    std::string respond(const ModelRequest&, std::stop_token) override { return {}; }
    // Atomic because the refresh runs on another thread while the test polls from the main one.
    std::atomic<int> refreshes{0};
    // Starts as true, the failing value, so the check passes only if a refresh really ran off the
    // main thread.
    std::atomic<bool> onMain{true};
};

QImage painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it makes the alpha read later come from the
    // widget's painting alone.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps render from filling in the palette's
    // background first, which would hide whether the panel itself is translucent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(ScreenWiring, LaunchInstallsEveryContentAndOpener) {
    HubFixture hub;
    ApplicationServices services;
    services.hub = hub.services();
    // The test keeps its own share of the model so that it can read the counters after the
    // services take theirs.
    auto model = std::make_shared<CountingModel>();
    ScreenServices::Parts parts;
    parts.model = model;
    services.screens = std::make_shared<ScreenServices>(std::move(parts));
    AppDelegate delegate(services, std::make_shared<QuietDesktop>());
    // No tray answers here; the tray item and its panel exist all the same.
    TrayHostWatcher noTray{QDBusConnection(QString())};
    // An hour of grace cannot run out during the test, so nothing that waits for its end can
    // interfere.
    delegate.applicationDidFinishLaunching({.loginLaunch = false, .trayHost = &noTray, .trayGrace = std::chrono::hours(1)});

    // The model's availability is asked for once, off the main thread.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return model->refreshes == 1; }));
    EXPECT_FALSE(model->onMain);

    // The main window: the selected tab's screen.
    delegate.windowController().showWindow(HeltorTab::cpu);
    MainWindow* window = delegate.windowController().window();
    ASSERT_NE(window, nullptr);
    auto* content = window->findChild<MainWindowView*>();
    ASSERT_NE(content, nullptr);
    EXPECT_NE(content->screen()->findChild<QWidget*>(QStringLiteral("CPUScreen")), nullptr);

    // The quick panel: its header, cards and footer.
    StatusBarController* tray = delegate.statusBarController();
    ASSERT_NE(tray, nullptr);
    tray->togglePanel();
    ASSERT_NE(tray->panel().content(), nullptr);
    EXPECT_EQ(tray->panel().content()->objectName(), QStringLiteral("QuickPanelContent"));
    tray->togglePanel();

    // Settings, from the tray's menu and from a screen: one window, made at its first opening.
    QAction* settingsItem = nullptr;
    for (QAction* a : tray->menu().actions()) {
        // Matches only the start of the text, so whatever follows the word in the menu does not
        // matter.
        if (a->text().startsWith(QStringLiteral("Settings"))) settingsItem = a;
    }
    ASSERT_NE(settingsItem, nullptr);
    EXPECT_TRUE(settingsItem->isEnabled());
    settingsItem->trigger();
    // A QPointer turns null when the window is destroyed, which is how the close further down is
    // observed; a raw pointer would be left dangling.
    QPointer<SettingsWindow> settings = SettingsWindow::current();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(&settings->state(), &delegate.appState());
    // The shell hands it this installation's launcher for the commands it shows.
    const std::vector<CommandRow> commands = settings->integrations()->rows();
    ASSERT_FALSE(commands.empty());
    // Only the ending is compared, because the path in front of it depends on where the program is
    // installed.
    EXPECT_TRUE(commands.front().command.ends_with("Vexlor --mcp")) << commands.front().command;
    // The application's commands reach it as they reach the main window.
    QStringList shortcuts;
    for (QAction* a : settings->actions()) shortcuts << a->shortcut().toString();
    EXPECT_TRUE(shortcuts.contains(QStringLiteral("Ctrl+N")) && shortcuts.contains(QStringLiteral("Ctrl+Q"))) << shortcuts.join(u' ').toStdString();
    delegate.screenContext().services.openSettings();
    EXPECT_EQ(SettingsWindow::current(), settings.data()) << "brought to the front, not made again";
    settings->close();
    // The window outlives close() until the event loop has run, so its end is waited for rather
    // than checked at once.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return settings.isNull(); })) << "closing drops the window";
    delegate.screenContext().services.openSettings();
    // The earlier pointer is null by now, so the newly made window has to be asked for again.
    ASSERT_NE(SettingsWindow::current(), nullptr);
    EXPECT_TRUE(SettingsWindow::current()->isVisible());

    // A screen opens the main window on a tab.
    delegate.windowController().hideWindow();
    delegate.screenContext().services.showMainWindow(HeltorTab::developer);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.appState().selection().selectedTab(), HeltorTab::developer);

    // "Open" beside a port goes to the desktop's browser, as a localhost URL.
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    delegate.screenContext().services.ports().openInBrowser(5173);
    // An EXPECT rather than an ASSERT: returning here would skip the line that removes the
    // handler, leaving Qt with a pointer to a destroyed local object.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return !browser.urls.isEmpty(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("http://localhost:5173"))});
}

TEST(QuickPanelGlass, TranslucentWhereACompositorRunsElseOpaque) {
    for (const bool compositor : {true, false}) {
        // Set before the panel is constructed, so the panel is built under the chosen mode.
        Glass::setCompositorOverride(compositor);
        QuickPanelHost panel;
        panel.setFixedSize(QuickPanelHost::kWidth, 480);
        EXPECT_EQ(panel.testAttribute(Qt::WA_TranslucentBackground), compositor);
        const QImage image = painted(panel);
        // Pixel (0, 0) lies outside a rounded corner, so its alpha is 0 with a compositor and 255
        // when the panel fills its whole rectangle.
        const int corner = qAlpha(image.pixel(0, 0));
        const int middle = qAlpha(image.pixel(image.width() / 2, image.height() / 2));
        if (compositor) {
            EXPECT_EQ(corner, 0) << "rounded: the desktop shows through the corner";
            EXPECT_GT(middle, 0);
            EXPECT_LT(middle, 255) << "the glass is translucent";
        } else {
            EXPECT_EQ(corner, 255);
            EXPECT_EQ(middle, 255);
        }
    }
    // The override is static and would otherwise carry over into later tests in the same process.
    Glass::setCompositorOverride(std::nullopt);
}

TEST(QuickPanelGlass, WritesLightAndDarkScreenshots) {
    Glass::setCompositorOverride(true);
    // The glass's middle over the same desktop, by appearance: the dark glass lets less light through.
    std::map<Appearance, double> middle;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QuickPanelHost panel;
        panel.setPalette(Theme::palette(appearance));
        panel.setFixedSize(QuickPanelHost::kWidth, 480);
        // A desktop behind the panel, so the glass shows what it lets through.
        QImage shot(QSize(QuickPanelHost::kWidth + 80, 560), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&shot);
        QLinearGradient desktop(0, 0, shot.width(), shot.height());
        desktop.setColorAt(0, QColor(40, 110, 200));
        desktop.setColorAt(1, QColor(230, 120, 60));
        p.fillRect(shot.rect(), desktop);
        p.drawImage(40, 40, painted(panel));
        // Painting has to end before the image is saved and sampled.
        p.end();
        QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
        const QString path = QStringLiteral(VEXLOR_SCREENSHOTS) +
                             (appearance == Appearance::dark ? QStringLiteral("/quick-panel-glass-dark.png")
                                                              : QStringLiteral("/quick-panel-glass-light.png"));
        ASSERT_TRUE(shot.save(path)) << path.toStdString();
        // Samples the panel's centre, at y = 40 + 240 = 280. Both appearances have the same
        // backdrop at that point, so any difference in lightness comes from the glass.
        middle[appearance] = shot.pixelColor(40 + QuickPanelHost::kWidth / 2, 40 + 240).lightnessF();
    }
    Glass::setCompositorOverride(std::nullopt);
    // Lightness runs from 0 to 1 and the gap must exceed 0.2: a dark middle of 0.35 needs a light
    // one above 0.55.
    EXPECT_LT(middle[Appearance::dark] + 0.2, middle[Appearance::light]);
}

#include "ScreenWiringTests.moc"
