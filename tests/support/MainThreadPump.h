#pragma once
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <thread>

namespace heltor::testing {

// Runs the main thread's queued events until `done` holds. False when `limit` passes first;
// the limit only guards against a hang, it is not a speed requirement.
inline bool pumpMainThreadUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the main thread's queued events until every event posted before the call has run (they
// run in the order they were posted, so a marker posted now runs after them), then until none is
// ready: what those events posted in turn (a layout asking for another pass), zero-time timers.
// A timer set for later is not waited for. False if the main thread never gets that far.
inline bool drainMainThread() {
    bool reached = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    if (!pumpMainThreadUntil([&] { return reached; })) return false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 10'000; ++pass) {
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return true;
    }
    return false;
}

// Runs the main thread's queued events for a while: only for a test that shows that nothing
// happens within a span. Anything else waits for its event with pumpMainThreadUntil.
inline void pumpMainThreadFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace heltor::testing
