// HeltorWidgets: the desktop widgets. Shows battery, storage and system-info widgets from the
// reading Vexlor shares, or from readings of their own, or paints one to a PNG file.
#include <QGuiApplication>
#include <QPalette>

#include <cstdio>
#include <string>
#include <vector>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataSharingManager.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Platform/QuitSignals.h"
#include "Heltor/Platform/ScreenReaderStatus.h"
#include "HeltorWidgets/WidgetCommandLine.h"
#include "HeltorWidgets/WidgetHost.h"
#include "HeltorWidgets/WidgetRender.h"

using namespace heltor;

namespace {

// Dark unless the desktop's palette is light.
WidgetAppearance desktopAppearance() {
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? WidgetAppearance::dark
                                                                                 : WidgetAppearance::light;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit (the places, a rendered picture) fails with EFBIG and is
    // reported; it never ends the process.
    ignoreFileSizeLimitSignal();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseWidgetCommand(arguments);
    if (const auto* mistake = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "HeltorWidgets: %s\n\n%s", mistake->c_str(), widgetUsage().c_str());
        return 2;
    }
    const WidgetCommand& command = std::get<WidgetCommand>(parsed);
    if (command.mode == WidgetCommand::Mode::help) {
        std::fputs(widgetUsage().c_str(), stdout);
        return 0;
    }

    const SharedReading shared = [] { return DataSharingManager::readMetrics(); };
    if (command.mode == WidgetCommand::Mode::render) {
        // No display needed: the picture is painted off screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        std::string error;
        const int status = runRender(command.render, shared, LocalMetrics(), &error);
        if (status != 0) std::fprintf(stderr, "HeltorWidgets: %s\n", error.c_str());
        return status;
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("HeltorWidgets"));
    // Told to end, the widgets write their places first and leave no private copy of them behind;
    // the process still ends as the signal ends it.
    QuitSignals quitSignals;
    quitSignals.endProcessAfter(QSettingsStore::finishAll);
    WidgetHost::Options options;
    options.widgets = command.show;
    options.local = std::make_shared<LocalMetrics>();
    options.shared = shared;
    options.sharedFile = DataSharingManager::sharedFileLocation();
    options.settings = std::make_shared<QSettingsStore>(QSettingsStore::userFile("HeltorWidgets"));
    options.appearance = desktopAppearance();
    // A screen reader's user reaches the widgets by Alt+Tab while one runs.
    ScreenReaderStatus screenReader;
    options.screenReader = &screenReader;
    WidgetHost host(std::move(options));
    host.show();
    return app.exec();
}
