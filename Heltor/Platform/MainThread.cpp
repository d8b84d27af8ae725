#include "Heltor/Platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace heltor::MainThread {

namespace {

// One call handed to the main thread by invokeAndWait, shared by the waiter and the queued event.
struct PendingCall {
    enum class Phase { queued, running, finished, abandoned };
    std::mutex mutex;
    std::condition_variable_any changed;
    Phase phase = Phase::queued;

    void moveTo(Phase next) {
        {
            std::lock_guard lock(mutex);
            phase = next;
        }
        changed.notify_all();
    }
};

// Owned by the queued event only. When the event is dropped without running (the application
// object went away, or there never was one), its destruction releases the waiter.
struct QueuedTicket {
    std::shared_ptr<PendingCall> call;
    std::function<void()> fn;

    ~QueuedTicket() {
        {
            std::lock_guard lock(call->mutex);
            if (call->phase != PendingCall::Phase::queued) return;
            call->phase = PendingCall::Phase::abandoned;
        }
        call->changed.notify_all();
    }

    void run() {
        {
            std::lock_guard lock(call->mutex);
            if (call->phase != PendingCall::Phase::queued) return;  // the waiter gave up
            call->phase = PendingCall::Phase::running;
        }
        // Marks the call finished even if fn throws, so the waiter is never left behind.
        struct Finish {
            PendingCall& call;
            ~Finish() { call.moveTo(PendingCall::Phase::finished); }
        } finish{*call};
        fn();
    }
};

}  // namespace

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    if (!fn) return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no main thread to run it on.
    if (app == nullptr) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool invokeAndWait(std::function<void()> fn, std::stop_token stop) {
    if (!fn) return true;
    if (isMainThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    auto ticket = std::make_shared<QueuedTicket>();
    ticket->call = call;
    ticket->fn = std::move(fn);
    post([ticket = std::move(ticket)] { ticket->run(); });

    std::unique_lock lock(call->mutex);
    const auto settled = [&] {
        return call->phase == PendingCall::Phase::finished || call->phase == PendingCall::Phase::abandoned;
    };
    call->changed.wait(lock, stop, settled);
    if (call->phase == PendingCall::Phase::finished) return true;
    if (call->phase == PendingCall::Phase::queued || call->phase == PendingCall::Phase::abandoned) {
        // Stopped (or dropped) before fn started: it must never run now.
        call->phase = PendingCall::Phase::abandoned;
        return false;
    }
    // fn is running on the main thread: wait for it to return, stop or not.
    call->changed.wait(lock, [&] { return call->phase == PendingCall::Phase::finished; });
    return true;
}

}  // namespace heltor::MainThread
