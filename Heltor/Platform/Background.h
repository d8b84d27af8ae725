#pragma once
#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "Heltor/Platform/MainThread.h"

namespace heltor {

// Work that must not block the main thread (a port scan, a container listing, measuring or
// moving caches, a health report, an app action, a model's availability) runs on a worker of
// its own, and its result comes back to the main thread only while whoever asked still lives:
// a screen is destroyed on every tab change, and a late result must not reach it.
namespace Background {

// Names the calling thread for `top -H` and debuggers; the kernel keeps the first 15 bytes.
void nameCurrentThread(const std::string& name);

// Runs `job` on a new thread named `name` and returns at once; nothing ever waits for the
// thread. An exception that escapes `job` is logged and dropped.
void start(std::string name, std::function<void()> job);

// `fn` wrapped so that calling it on the main thread does nothing once `receiver` is gone. For
// callbacks that an API already delivers on the main thread (AppActions::perform).
template <class Fn>
auto whileAlive(const QObject* receiver, Fn fn) {
    return [guard = QPointer<const QObject>(receiver), fn = std::move(fn)](auto&&... args) mutable {
        if (guard) fn(std::forward<decltype(args)>(args)...);
    };
}

// Runs `work()` on a new thread named `name`, then `deliver(result)` (or `deliver()` for work
// that returns nothing) on the main thread while `receiver` lives; a result that arrives after
// `receiver` was destroyed is dropped. Call on the main thread; returns at once. Work that can
// fail says so in its result: an exception thrown by `work` is logged and nothing is delivered.
template <class Work, class Deliver>
void run(const QObject* receiver, std::string name, Work work, Deliver deliver) {
    using Result = std::invoke_result_t<Work&>;
    // The guard is made here, on the main thread, and read only there.
    auto onMain = whileAlive(receiver, std::move(deliver));
    start(std::move(name), [work = std::move(work), onMain = std::move(onMain)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            MainThread::post(std::move(onMain));
        } else {
            MainThread::post([onMain = std::move(onMain), result = work()]() mutable { onMain(std::move(result)); });
        }
    });
}

}  // namespace Background
}  // namespace heltor
