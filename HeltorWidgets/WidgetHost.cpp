/*
 * Runs the widget windows on the desktop: it creates and places them, has their contents built on
 * a worker and hands the results to the windows. A timer and a folder watcher drive it. Each tick
 * starts the builds that are due and sets the next tick, and a finished build sets it again from
 * its new reload time. The two reload plans decide when to build, one for the shared reading and
 * one for the system information. windows_ and placeKeys_ run in parallel, so an index means the
 * same window in both.
 */
#include "HeltorWidgets/WidgetHost.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/ScreenReaderStatus.h"
#include "Heltor/Platform/X11/X11Desktop.h"
#include "HeltorWidgets/WidgetPlacement.h"

namespace heltor {

namespace {

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

}  // namespace

std::string WidgetHost::placeKey(const WidgetChoice& choice, int occurrence) {
    std::string key = std::string(describe(choice.kind).kindName) + "." + std::string(familyName(choice.family));
    if (occurrence > 1) key += "." + std::to_string(occurrence);
    return key;
}

WidgetHost::WidgetHost(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (!options_.local) options_.local = std::make_shared<LocalMetrics>();
    if (!options_.settings) options_.settings = std::make_shared<InMemorySettingsStore>();
    if (!options_.clock) options_.clock = SystemClock::shared();
    const bool composited = options_.composited.value_or(x11::desktopComposites());
    const WidgetStyle style{options_.appearance, composited};
    const Date now = options_.clock->now();
    std::map<std::string, int> seen;
    for (const WidgetChoice& choice : options_.widgets) {
        // The function holds its own share of the clock, so it does not depend on the host's
        // options.
        auto* window = new WidgetWindow(choice.kind, choice.family, style, [clock = options_.clock] { return clock->now(); });
        // Until the first timeline arrives: the placeholder, which reads nothing.
        if (showsSharedReading(choice.kind)) window->setContent(LocalMetricsProvider::placeholder(now));
        else window->setContent(SystemInfoProvider::placeholder(now));
        // Windows of one kind and family are counted under their unnumbered key. Two
        // storage:medium windows count 1 and 2, so the second key ends in ".2". A kept place
        // therefore belongs to a window's rank among its equals, not to the window itself.
        const std::string key = placeKey(choice, ++seen[placeKey(choice, 1)]);
        // The key is captured by copy, because the loop's variable is gone when the user drags the
        // window.
        connect(window, &WidgetWindow::placeChosen, this, [this, key](QPoint p) {
            TypedSettings settings(*options_.settings);
            settings.setInteger(key + ".x", p.x());
            settings.setInteger(key + ".y", p.y());
        });
        windows_.push_back(window);
        placeKeys_.push_back(key);
    }
    // Single shot, because the wait differs each time: scheduleTick() starts it anew after each
    // tick and each finished build.
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::VeryCoarseTimer);
    connect(&tick_, &QTimer::timeout, this, &WidgetHost::tick);
    fileDelay_.setSingleShot(true);
    fileDelay_.setTimerType(Qt::VeryCoarseTimer);
    connect(&fileDelay_, &QTimer::timeout, this, &WidgetHost::sharedFolderChanged);
    if (ScreenReaderStatus* screenReader = options_.screenReader) {
        // The signal reports only later changes, so the present state is applied first. The
        // windows must already exist here.
        setReachable(screenReader->runs());
        connect(screenReader, &ScreenReaderStatus::changed, this, &WidgetHost::setReachable);
    }
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        const QString folder = options_.sharedFile ? folderOf(QString::fromStdString(*options_.sharedFile)) : QString();
        if (path != folder) {
            // The parent is watched only until the folder appears (Vexlor's first write).
            if (!QFileInfo(folder).isDir()) return;
            // Moves the watch from the parent to the folder. The call after it still runs, since
            // the file may have been written before the new watch began.
            watchSharedFolder();
        }
        sharedFolderChanged();
    });
}

WidgetHost::~WidgetHost() {
    // The windows are created without a parent, so the host owns them and must delete them.
    for (WidgetWindow* window : windows_) delete window;
}

bool WidgetHost::shows(bool sharedReading) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [sharedReading](const WidgetWindow* w) { return showsSharedReading(w->kind()) == sharedReading; });
}

void WidgetHost::show() {
    // Places are set before a window is shown, so that it does not appear elsewhere first. The
    // taskbar state is requested between create() and show(), when the window exists but is not
    // yet shown.
    placeWindows();
    for (WidgetWindow* window : windows_) {
        window->create();
        window->requestTaskbarState();
        window->show();
    }
    // The watch starts before the first build, so a change made while that build reads the file is
    // still noticed.
    watchSharedFolder();
    tick();
}

void WidgetHost::setReachable(bool reachable) {
    for (WidgetWindow* window : windows_) window->setReachable(reachable);
}

void WidgetHost::placeWindows() {
    const TypedSettings settings(*options_.settings);
    WidgetScreens screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    screens.available = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
    for (const QScreen* screen : QGuiApplication::screens()) screens.screens.push_back(screen->geometry());
    std::vector<QSize> sizes;
    std::vector<std::optional<QPoint>> kept;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        sizes.push_back(windows_[i]->size());
        const auto x = settings.integer(placeKeys_[i] + ".x");
        const auto y = settings.integer(placeKeys_[i] + ".y");
        // Half of int's range, 1073741823: a larger stored number would not survive the cast, or
        // could overflow once the window's size is added. Such a place, or one with only x or y,
        // counts as not kept.
        constexpr int64_t limit = std::numeric_limits<int>::max() / 2;
        if (x && y && std::abs(*x) < limit && std::abs(*y) < limit) {
            kept.emplace_back(QPoint(static_cast<int>(*x), static_cast<int>(*y)));
        } else {
            kept.emplace_back();
        }
    }
    const std::vector<QPoint> places = placeWidgets(sizes, kept, screens);
    for (std::size_t i = 0; i < windows_.size(); ++i) windows_[i]->setPosition(places[i]);
}

void WidgetHost::tick() {
    const Date now = options_.clock->now();
    if (shows(true) && metricsPlan_.due(now)) buildMetrics();
    if (shows(false) && systemPlan_.due(now)) buildSystemInfo();
    // The uptime is counted to the moment of each paint.
    for (WidgetWindow* window : windows_) {
        if (window->kind() == WidgetKind::systemInfo) window->update();
    }
    scheduleTick();
}

void WidgetHost::scheduleTick() {
    const Date now = options_.clock->now();
    double wait = 60;
    if (systemEntry_) {
        // Next change of the uptime text: every second in the first minute, then every minute.
        const double elapsed = now.timeIntervalSince(systemEntry_->bootDate);
        // At 125 s of uptime the wait is 60 - 5 + 0.25 = 55.25 s. The quarter second puts the tick
        // just after the change instead of just before it. A boot date in the future leaves the
        // wait at 60 s.
        if (std::isfinite(elapsed) && elapsed >= 0) wait = elapsed < 60 ? 1 : 60 - std::fmod(elapsed, 60) + 0.25;
    }
    for (const ReloadPlan* plan : {&metricsPlan_, &systemPlan_}) {
        if (plan->reloadAt()) wait = std::min(wait, plan->reloadAt()->timeIntervalSince(now) + 0.25);
    }
    // A reload time already past gives a negative wait, which becomes 1 s, so ticks cannot follow
    // each other without pause. The upper bound lets a changed wall clock be noticed within about
    // a minute.
    wait = std::isfinite(wait) ? std::clamp(wait, 1.0, 60.0) : 60.0;
    tick_.start(static_cast<int>(std::ceil(wait * 1000)));
}

void WidgetHost::buildMetrics() {
    metricsPlan_.started();
    Background::run(
        this, worker_,
        [local = options_.local, shared = options_.shared, clock = options_.clock] {
            const Date now = clock->now();
            return std::pair(now, LocalMetricsProvider::timeline(shared, *local, now));
        },
        [this](const auto& built) {
            const auto& [now, timeline] = built;
            metricsPlan_.built(now, timeline.reloadAt);
            for (WidgetWindow* window : windows_) {
                if (showsSharedReading(window->kind())) window->setContent(timeline.entry);
            }
            // The new reload time may come before the end of the wait now running, so the timer is
            // set again.
            scheduleTick();
            emit timelineShown();
        });
}

void WidgetHost::buildSystemInfo() {
    systemPlan_.started();
    Background::run(
        this, worker_,
        [local = options_.local, clock = options_.clock] {
            const Date now = clock->now();
            return std::pair(now, SystemInfoProvider::timeline(*local, now));
        },
        [this](const auto& built) {
            const auto& [now, timeline] = built;
            systemPlan_.built(now, timeline.reloadAt);
            // Kept for scheduleTick(), which needs the boot date to find the next change of the
            // uptime text.
            systemEntry_ = timeline.entry;
            for (WidgetWindow* window : windows_) {
                if (!showsSharedReading(window->kind())) window->setContent(timeline.entry);
            }
            scheduleTick();
            emit timelineShown();
        });
}

void WidgetHost::watchSharedFolder() {
    if (!options_.sharedFile || !shows(true)) return;
    const QString folder = folderOf(QString::fromStdString(*options_.sharedFile));
    const QString parent = folderOf(folder);
    // For "/a/b/c.json" this is "/a/b" if it exists, else "/a", else nothing. A folder that does
    // not exist cannot be watched, hence the step up to its parent.
    const QString target = QFileInfo(folder).isDir() ? folder : (QFileInfo(parent).isDir() ? parent : QString());
    if (watcher_.directories() == QStringList{target}) return;
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    if (!target.isEmpty()) watcher_.addPath(target);
}

void WidgetHost::sharedFolderChanged() {
    if (!shows(true)) return;
    // Measured on the monotonic clock, so setting the wall clock does not stretch or cut the pause
    // between builds.
    const double wait = metricsPlan_.fileChanged(options_.clock->monotonicSeconds());
    if (wait > 0 || metricsPlan_.pending()) {
        // A build already on its way may have read the file before this change: one more later.
        if (!fileDelay_.isActive()) fileDelay_.start(static_cast<int>(std::ceil(std::max(wait, 1.0) * 1000)));
        return;
    }
    buildMetrics();
}

}  // namespace heltor
