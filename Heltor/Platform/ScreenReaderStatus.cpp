#include "Heltor/Platform/ScreenReaderStatus.h"

#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/BusProperties.h"
#include "Heltor/Platform/SystemBus.h"

namespace heltor {

namespace {

constexpr const char* kA11yBusService = "org.a11y.Bus";
constexpr const char* kA11yBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kScreenReader = "ScreenReaderEnabled";
constexpr const char* kEnabled = "IsEnabled";

}  // namespace

ScreenReaderStatus::ScreenReaderStatus(std::optional<std::string> busAddress, QObject* parent) : QObject(parent) {
    int r = openSessionBus(busAddress, &bus_);
    if (r >= 0) {
        watcher_ = std::make_unique<BusNameWatcher>(bus_, kA11yBusService,
                                                    [this](const std::string& owner) { ownerChanged(owner); });
        r = watcher_->matchSignal(kA11yBusPath, kProperties, "PropertiesChanged",
                                  &ScreenReaderStatus::onPropertiesChanged, this);
        if (r >= 0) r = watcher_->start();
    }
    if (r < 0) {
        // No bus to ask: nobody says a screen reader runs.
        disconnectBus();
        answered_ = true;
        return;
    }
    dispatcher_ = new BusDispatcher(bus_, [this] { disconnectBus(); }, this);
    dispatcher_->schedule();
}

ScreenReaderStatus::~ScreenReaderStatus() { disconnectBus(); }

void ScreenReaderStatus::disconnectBus() {
    delete dispatcher_;
    dispatcher_ = nullptr;
    ask_ = sd_bus_slot_unref(ask_);
    watcher_.reset();
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
}

void ScreenReaderStatus::ownerChanged(const std::string& owner) {
    ask_ = sd_bus_slot_unref(ask_);
    if (owner.empty()) {
        set(false, false);
        return;
    }
    askProperties();
}

void ScreenReaderStatus::askProperties() {
    ask_ = sd_bus_slot_unref(ask_);
    // Of the owner itself: the answer comes from the one the signals are believed from, and a
    // service gone meanwhile is not started again by the question.
    const std::string& owner = watcher_->owner();
    if (owner.empty()) return;
    const int r = sd_bus_call_method_async(bus_, &ask_, owner.c_str(), kA11yBusPath, kProperties, "GetAll",
                                           &ScreenReaderStatus::onProperties, this, "s", kStatus);
    if (r < 0) set(false, false);
}

int ScreenReaderStatus::onProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<ScreenReaderStatus*>(userdata);
    self->ask_ = sd_bus_slot_unref(self->ask_);
    // A service that refuses (an AT-SPI without the status) says no screen reader.
    std::map<std::string, bool> values;
    if (!sd_bus_message_is_method_error(m, nullptr)) {
        values = readBooleanProperties(m, {kScreenReader, kEnabled}).value_or(std::map<std::string, bool>{});
    }
    self->set(values[kScreenReader], values[kEnabled]);
    return 0;
}

int ScreenReaderStatus::onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<ScreenReaderStatus*>(userdata);
    const auto change = readBooleanPropertiesChanged(m, kStatus, {kScreenReader, kEnabled});
    if (!change || (change->values.empty() && change->invalidated.empty())) return 0;
    // Properties said to have changed without their values are asked for; so are all when an
    // answer still on its way was asked before this change and would undo it.
    if (!change->invalidated.empty() || self->ask_) {
        self->askProperties();
        return 0;
    }
    const auto value = [&](const char* name, bool now) {
        const auto it = change->values.find(name);
        return it == change->values.end() ? now : it->second;
    };
    self->set(value(kScreenReader, self->screenReader_), value(kEnabled, self->enabled_));
    return 0;
}

void ScreenReaderStatus::set(bool screenReader, bool enabled) {
    screenReader_ = screenReader;
    enabled_ = enabled;
    answer(screenReader || enabled);
}

void ScreenReaderStatus::answer(bool runs) {
    answered_ = true;
    if (runs == runs_) return;
    runs_ = runs;
    emit changed(runs);
}

}  // namespace heltor
