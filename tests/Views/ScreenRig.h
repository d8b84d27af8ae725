#pragma once
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "State/HubFakes.h"
#include "support/MainThreadPump.h"

namespace heltor::testing {

// A hub on fakes with the services a screen is made with; scans and readings are handed to it
// as its loops would.
struct ScreenRig {
    HubFixture f;
    AppState state{f.services()};
    ScreenServices services;
    ScreenContext context{state, services};

    // One process scan with these groups, applied before it returns.
    void scan(std::vector<AppGroup> groups, int64_t unreadable = 0, bool network = false) {
        hub::FullSnapshot s;
        s.timestamp = Date::fromUnix(1'700'000'000.0 + static_cast<double>(++scans_) * 3);
        for (const AppGroup& g : groups) s.totalProcessCount += g.processCount;
        s.totalProcessCount += unreadable;
        s.unreadableProcessCount = unreadable;
        s.hasNetworkAttribution = network;
        s.appGroups = std::move(groups);
        f.processes->setSnapshot(std::move(s));
        bool done = false;
        state.refreshProcesses([&] { done = true; });
        pumpMainThreadUntil([&] { return done; });
    }

private:
    int scans_ = 0;
};

// A left click (or a double click) as a pointer gives it to a widget.
inline void click(QWidget* widget, const QPoint& at, bool twice = false) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (twice) {
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

}  // namespace heltor::testing
