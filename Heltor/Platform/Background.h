#pragma once
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "Heltor/Platform/MainThread.h"

namespace heltor {

class SerialExecutor;

// Work that must not block the main thread (a port scan, a container listing, measuring or
// moving caches, a health report, an app action, a model's availability) runs on a worker, and
// its result comes back to the main thread only while whoever asked still lives: a screen is
// destroyed on every tab change, and a late result must not reach it.
namespace Background {

// Names the calling thread for `top -H` and debuggers; the kernel keeps the first 15 bytes.
void nameCurrentThread(const std::string& name);

// Runs `job` on a new thread named `name` and returns at once; nothing ever waits for the
// thread. An exception that escapes `job` is logged and dropped.
void start(std::string name, std::function<void()> job);

// The worker named `name` that `owner` keeps: made, its thread named, at the first call for that
// name and the same one at every later call; destroyed with `owner`, which finishes the jobs
// still queued and joins the thread. Call on `owner`'s thread.
SerialExecutor& worker(QObject& owner, const std::string& name);

// The application's worker named `name`, for work that must stay in order across every window
// and screen (the sound server, the login item): owned by the application object, so it is joined
// when the application ends. Call on the main thread while the application object lives.
SerialExecutor& applicationWorker(const std::string& name);

namespace detail {

// Counts one call that `whileAlive` dropped.
void noteDropped();

}  // namespace detail

// How many calls `whileAlive` (and so `run`) has dropped in this process because their receiver
// was gone: a late result that went nowhere counts here, so a test can see it was not delivered.
std::uint64_t droppedDeliveries();

// `fn` wrapped so that calling it on the main thread does nothing once `receiver` is gone. For
// callbacks that an API already delivers on the main thread (AppActions::perform). Make it on
// the main thread.
template <class Fn>
auto whileAlive(const QObject* receiver, Fn fn) {
    return [guard = QPointer<const QObject>(receiver), fn = std::move(fn)](auto&&... args) mutable {
        if (guard) {
            fn(std::forward<decltype(args)>(args)...);
        } else {
            detail::noteDropped();
        }
    };
}

// Runs `fn()` on the main thread at its next turn while `receiver` lives: for a step that must
// not run inside the signal or callback asking for it. Call on the main thread.
template <class Fn>
void later(const QObject* receiver, Fn fn) {
    MainThread::post(whileAlive(receiver, std::move(fn)));
}

namespace detail {

// Posts to `worker` (kept out of line, so this header stays light for the screens).
void post(SerialExecutor& worker, std::function<void()> job);

// The worker's side of `run`: the work, then its result posted to `onMain`.
template <class Work, class OnMain>
auto workThenPost(Work work, OnMain onMain) {
    return [work = std::move(work), onMain = std::move(onMain)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            MainThread::post(std::move(onMain));
        } else {
            MainThread::post([onMain = std::move(onMain), result = work()]() mutable { onMain(std::move(result)); });
        }
    };
}

}  // namespace detail

// Runs `work()` on a new thread named `name`, then `deliver(result)` (or `deliver()` for work
// that returns nothing) on the main thread while `receiver` lives; a result that arrives after
// `receiver` was destroyed is dropped. Call on the main thread; returns at once. Work that can
// fail says so in its result: an exception thrown by `work` is logged and nothing is delivered.
template <class Work, class Deliver>
void run(const QObject* receiver, std::string name, Work work, Deliver deliver) {
    // The guard is made here, on the main thread, and read only there.
    start(std::move(name), detail::workThenPost(std::move(work), whileAlive(receiver, std::move(deliver))));
}

// The same without a receiver: `deliver` always runs, on the main thread, for a delivery that
// guards itself (a callback made with whileAlive, one that checks a state of its own) or that
// must run whoever is left to see it.
template <class Work, class Deliver>
void run(std::string name, Work work, Deliver deliver) {
    start(std::move(name), detail::workThenPost(std::move(work), std::move(deliver)));
}

// The same on `worker`: `work()` runs after every job posted to it before, one at a time.
template <class Work, class Deliver>
void run(const QObject* receiver, SerialExecutor& worker, Work work, Deliver deliver) {
    detail::post(worker, detail::workThenPost(std::move(work), whileAlive(receiver, std::move(deliver))));
}

}  // namespace Background
}  // namespace heltor
