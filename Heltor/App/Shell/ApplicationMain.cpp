// The application mode's process. `Vexlor` hands that mode over to this executable with the same
// arguments, so the GUI library is loaded here and never by the command line or the MCP server.
#include <QApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/ApplicationIcon.h"
#include "Heltor/App/Shell/SingleInstance.h"
#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/QuitSignals.h"
#include "Heltor/State/ApplicationServices.h"
#include "Heltor/Views/Design/AssistiveBridge.h"
#include "Heltor/Views/Design/FocusRing.h"

int main(int argc, char** argv) {
    using namespace heltor;
    // A write past the file-size limit fails with EFBIG and is logged; it never ends the process.
    ignoreFileSizeLimitSignal();
    // A Wayland window cannot place itself: the quick panel, placed at the tray item, runs on
    // XWayland when it is there, unless the user chose a platform.
    const auto given = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // Without a display Qt would abort: say what is missing and leave plainly.
    if (!given("QT_QPA_PLATFORM") && !given("DISPLAY") && !given("WAYLAND_DISPLAY")) {
        std::fputs("The menu-bar application needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n",
                   stderr);
        return 1;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland && *wayland && x11 && *x11 && !given("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    bool loginLaunch = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kLoginLaunchArgument) == 0) loginLaunch = true;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlor"));
    QApplication::setDesktopFileName(QStringLiteral("vexlor"));
    QApplication::setWindowIcon(applicationIcon());
    // The application lives in the tray: closing the window is not quitting (without a tray the
    // window's controller asks to quit).
    QApplication::setQuitOnLastWindowClosed(false);
    // Fusion, with the design's focus ring on Qt's own controls.
    QApplication::setStyle(new DesignStyle);
    // A Qt whose bridge to screen readers nobody tried here is named in the log.
    noteUntriedBridge();
    // Told to end (logout, systemd, Ctrl+C), the application quits as from its menu, so what it
    // still has to write is written.
    QuitSignals quitSignals;

    SingleInstance instance(QDBusConnection::sessionBus());
    // Both locks before the services below open the stores or write a setting: a launch that
    // would share this user's runtime folder or the data folder with a running Vexlor samples,
    // learns and writes nothing there.
    if (instance.acquire() && instance.acquireDataFolder()) {
        // At once, so that a launch on this bus finds it while it starts; calls wait for the
        // event loop.
        instance.serve();
    } else {
        switch (instance.askToReopen()) {
            // The Vexlor of this session shows its window, and this launch leaves; when it could
            // not be asked, nothing was shown: a failed launch.
            case SingleInstance::Answer::reopened: return 0;
            case SingleInstance::Answer::unanswered: return 1;
            // The folder's holder runs in another session: this one runs beside it, live, and
            // answers on its own bus.
            case SingleInstance::Answer::elsewhere: break;
        }
    }

    // The delegate runs the quit steps (the insight log, today's byte counts, the baseline and
    // the settings) as the event loop ends; each asks the hold on the data folder as it writes,
    // which is checked at each reading. The hold outlives them all: the folder is let go with
    // this process, after its last write.
    AppDelegate delegate(makeApplicationServices(instance.dataFolder()));
    QObject::connect(&quitSignals, &QuitSignals::received, &delegate, &AppDelegate::quit, Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::applicationShouldHandleReopen);
    // Asked over the bus, or the session's bus gone (its tray and window out of reach, later
    // launches unable to find it): quit as at logout.
    QObject::connect(&instance, &SingleInstance::quitRequested, &delegate, &AppDelegate::quit, Qt::QueuedConnection);

    LaunchOptions options;
    options.loginLaunch = loginLaunch;
    delegate.applicationDidFinishLaunching(options);
    return app.exec();
}
