#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Heltor/Platform/SettingsStore.h"
#include "HeltorWidgets/Providers/TimelineProviders.h"
#include "HeltorWidgets/ReloadPlan.h"
#include "HeltorWidgets/WidgetCommandLine.h"
#include "HeltorWidgets/WidgetWindow.h"

namespace heltor {

class ScreenReaderStatus;

// Shows the widgets asked for and keeps them current: each provider's timeline is built on a
// worker of its own (files are read there, never on the main thread) and shown when it comes
// back; it is built again when its reload time comes on the wall clock (checked on a tick) and,
// for the battery and storage widgets, when the shared file's folder changes (at most every
// 30 s). Each window's place is kept in `settings` when the user has dragged it. While a screen
// reader runs, the windows are reachable by the keyboard.
class WidgetHost : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::vector<WidgetChoice> widgets;
        std::shared_ptr<LocalMetrics> local;
        SharedReading shared;                         // the shared reading, read on the worker
        std::optional<std::string> sharedFile;        // whose folder is watched; none: no watch
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<Clock> clock = SystemClock::shared();
        WidgetAppearance appearance = WidgetAppearance::dark;
        std::optional<bool> composited;               // whether the desktop composites; asked when absent
        // Followed, when given: while it says a screen reader runs, the windows are reachable by
        // the keyboard (setReachable).
        ScreenReaderStatus* screenReader = nullptr;
    };

    explicit WidgetHost(Options options, QObject* parent = nullptr);
    ~WidgetHost() override;

    // Places and shows every window, and starts the first builds.
    void show();
    const std::vector<WidgetWindow*>& windows() const { return windows_; }
    // Whether the windows are reachable by the keyboard (WidgetWindow::setReachable), as they are
    // while a screen reader runs; they are not until it says so.
    void setReachable(bool reachable);

    // The settings key of a window's place (without ".x"/".y"): "StorageWidget.medium", then
    // "StorageWidget.medium.2" for a second one of the same kind and size.
    static std::string placeKey(const WidgetChoice& choice, int occurrence);

    // For tests: the plans, and a tick now.
    const ReloadPlan& metricsPlan() const { return metricsPlan_; }
    const ReloadPlan& systemPlan() const { return systemPlan_; }
    void tickNow() { tick(); }
    void sharedFileChangedNow() { sharedFolderChanged(); }

signals:
    // A timeline has been shown (for tests).
    void timelineShown();

private:
    void tick();
    void scheduleTick();
    void buildMetrics();
    void buildSystemInfo();
    void watchSharedFolder();
    void sharedFolderChanged();
    void placeWindows();
    bool shows(bool sharedReading) const;

    Options options_;
    std::vector<WidgetWindow*> windows_;
    std::vector<std::string> placeKeys_;
    ReloadPlan metricsPlan_;
    ReloadPlan systemPlan_;
    std::optional<SystemInfoEntry> systemEntry_;
    QTimer tick_;
    QTimer fileDelay_;
    QFileSystemWatcher watcher_;
    // Last, so it goes first: its queued builds finish before the rest is torn down.
    SerialExecutor worker_{"widget-readings"};
};

}  // namespace heltor
