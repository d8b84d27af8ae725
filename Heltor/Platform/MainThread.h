#pragma once
#include <functional>
#include <stop_token>

namespace heltor {

// The one way results reach the main thread: through Qt's event loop (QCoreApplication in
// the headless modes and tests, QApplication in the app).
namespace MainThread {

// True on the thread that runs the Qt application object.
bool isMainThread();

// Runs `fn` on the main thread later; returns at once.
void post(std::function<void()> fn);

// Runs `fn` on the main thread and waits until it has returned. On the main thread itself it
// runs `fn` directly. Returns false without waiting any longer when `stop` is requested before
// `fn` has started (the main thread may be the one stopping the caller and waiting for it);
// `fn` then never runs. Returns true once `fn` has run.
bool invokeAndWait(std::function<void()> fn, std::stop_token stop = {});

}  // namespace MainThread
}  // namespace heltor
