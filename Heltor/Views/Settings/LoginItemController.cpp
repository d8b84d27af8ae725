/*
 * Runs reads and changes of the login item on a worker and takes their results back on the main
 * thread. Each call raises pending_ and its result lowers it, with changed emitted at both ends so
 * that listeners can follow isBusy(). The status and the error are written only in the result
 * callbacks.
 */
#include "Heltor/Views/Settings/LoginItemController.h"

#include <utility>

#include "Heltor/Platform/Background.h"

namespace heltor {

namespace {

// One worker for the application, so reads and changes from any pane run in the order they were made.
SerialExecutor& loginItemWorker() { return Background::applicationWorker("vexlor-login"); }

}  // namespace

LoginItemController::LoginItemController(LoginItem item, QObject* parent) : QObject(parent), item_(std::move(item)) {}

void LoginItemController::refresh() {
    ++pending_;
    // The job captures a copy of the item rather than this object, which may be gone by the time
    // the job runs.
    Background::run(this, loginItemWorker(), [item = item_] { return item.status(); },
                    [this](LoginItemStatus status) {
                        --pending_;
                        status_ = status;
                        emit changed();
                    });
    emit changed();
}

void LoginItemController::setRegistered(bool on) {
    ++pending_;
    Background::run(
        this, loginItemWorker(),
        [item = item_, on] {
            const auto error = on ? item.registerItem() : item.unregisterItem();
            return std::pair(error, item.status());
        },
        [this](const auto& done) {
            --pending_;
            error_ = done.first;
            status_ = done.second;
            emit changed();
        });
    emit changed();
}

}  // namespace heltor
