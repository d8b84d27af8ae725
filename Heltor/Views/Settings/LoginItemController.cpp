#include "Heltor/Views/Settings/LoginItemController.h"

#include <pthread.h>

#include <QPointer>

#include "Heltor/Platform/MainThread.h"
#include "Heltor/Platform/SerialExecutor.h"

namespace heltor {

namespace {

// One worker for the process, so reads and changes from any pane run in the order they were made.
SerialExecutor& loginItemQueue() {
    static SerialExecutor queue;
    static const bool named = [] {
        queue.post([] { pthread_setname_np(pthread_self(), "vexlor-login"); });
        return true;
    }();
    (void)named;
    return queue;
}

}  // namespace

LoginItemController::LoginItemController(LoginItem item, QObject* parent) : QObject(parent), item_(std::move(item)) {}

void LoginItemController::refresh() {
    ++pending_;
    QPointer<LoginItemController> self(this);
    loginItemQueue().post([self, item = item_] {
        const LoginItemStatus status = item.status();
        MainThread::post([self, status] {
            if (!self) return;
            --self->pending_;
            self->status_ = status;
            emit self->changed();
        });
    });
    emit changed();
}

void LoginItemController::setRegistered(bool on) {
    ++pending_;
    QPointer<LoginItemController> self(this);
    loginItemQueue().post([self, item = item_, on] {
        const auto error = on ? item.registerItem() : item.unregisterItem();
        const LoginItemStatus status = item.status();
        MainThread::post([self, error, status] {
            if (!self) return;
            --self->pending_;
            self->error_ = error;
            self->status_ = status;
            emit self->changed();
        });
    });
    emit changed();
}

}  // namespace heltor
