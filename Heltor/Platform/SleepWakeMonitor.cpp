/*
 * Turns logind's PrepareForSleep messages into two Qt signals. The constructor opens the bus,
 * subscribes through the name watcher, and only then creates the dispatcher that drives the
 * connection. If a step fails, or the dispatcher reports the end through its callback, the object
 * stays alive but silent.
 */
#include "Heltor/Platform/SleepWakeMonitor.h"

#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/SystemBus.h"
#include "Shared/HeltorLog.h"

namespace heltor {

SleepWakeMonitor::SleepWakeMonitor(std::optional<std::string> busAddress, QObject* parent) : QObject(parent) {
    if (openSystemBus(busAddress, &bus_) < 0) {
        HeltorLog::power().debug("no system bus: sleep and wake are not followed");
        return;
    }
    logind_ = std::make_unique<BusNameWatcher>(bus_, "org.freedesktop.login1", nullptr);
    int r = logind_->matchSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                 &SleepWakeMonitor::onPrepareForSleep, this);
    if (r >= 0) r = logind_->start();
    if (r < 0) {
        HeltorLog::power().debug("cannot subscribe to logind: sleep and wake are not followed");
        close();
        return;
    }
    dispatcher_ = new BusDispatcher(bus_, [this] { close(); }, this);
}

SleepWakeMonitor::~SleepWakeMonitor() { close(); }

bool SleepWakeMonitor::followsLogind() const { return logind_ && logind_->hasOwner(); }

std::string SleepWakeMonitor::uniqueName() const {
    const char* name = nullptr;
    if (!bus_ || sd_bus_get_unique_name(bus_, &name) < 0 || !name) return {};
    return name;
}

void SleepWakeMonitor::close() {
    // The dispatcher's own callback leads here, so it may still be on the stack and must not be
    // deleted at once. The watcher goes before the bus it was built on. Cleared pointers make a
    // second call harmless.
    if (dispatcher_) dispatcher_->deleteLater();
    dispatcher_ = nullptr;
    logind_.reset();
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
}

int SleepWakeMonitor::onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SleepWakeMonitor*>(userdata);
    // sd-bus stores a "b" value in an int, so a bool here would be overrun.
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0) return 0;
    if (start) {
        emit self->willSleep();
    } else {
        emit self->didWake();
    }
    return 0;
}

}  // namespace heltor
