#include "Heltor/Platform/ScreenReaderStatus.h"

#include <cstring>

#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/SystemBus.h"

namespace heltor {

namespace {

constexpr const char* kService = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kScreenReader = "ScreenReaderEnabled";
constexpr const char* kEnabled = "IsEnabled";

// The two properties in a dictionary of them (a{sv}), each left as it was when absent or not a
// boolean. The message is read past the dictionary; false when it holds none.
bool readFlags(sd_bus_message* m, bool& screenReader, bool& enabled) {
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) return false;
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0 || !name) return false;
        bool* flag = std::strcmp(name, kScreenReader) == 0 ? &screenReader
                     : std::strcmp(name, kEnabled) == 0    ? &enabled
                                                           : nullptr;
        char type = 0;
        const char* contents = nullptr;
        int value = 0;
        if (flag && sd_bus_message_peek_type(m, &type, &contents) > 0 && type == SD_BUS_TYPE_VARIANT && contents &&
            std::strcmp(contents, "b") == 0 && sd_bus_message_read(m, "v", "b", &value) >= 0) {
            *flag = value != 0;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return false;
        }
        if (sd_bus_message_exit_container(m) < 0) return false;
    }
    return sd_bus_message_exit_container(m) >= 0;
}

}  // namespace

ScreenReaderStatus::ScreenReaderStatus(std::optional<std::string> busAddress, QObject* parent) : QObject(parent) {
    int r = openSessionBus(busAddress, &bus_);
    if (r >= 0) {
        watcher_ = std::make_unique<BusNameWatcher>(bus_, kService, [this](const std::string& owner) { ownerChanged(owner); });
        r = watcher_->matchSignal(kPath, kProperties, "PropertiesChanged", &ScreenReaderStatus::onPropertiesChanged, this);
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
    const int r = sd_bus_call_method_async(bus_, &ask_, owner.c_str(), kPath, kProperties, "GetAll",
                                           &ScreenReaderStatus::onProperties, this, "s", kStatus);
    if (r < 0) set(false, false);
}

int ScreenReaderStatus::onProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<ScreenReaderStatus*>(userdata);
    self->ask_ = sd_bus_slot_unref(self->ask_);
    bool screenReader = false;
    bool enabled = false;
    // A service that refuses (an AT-SPI without the status) says no screen reader.
    if (!sd_bus_message_is_method_error(m, nullptr)) readFlags(m, screenReader, enabled);
    self->set(screenReader, enabled);
    return 0;
}

int ScreenReaderStatus::onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<ScreenReaderStatus*>(userdata);
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || !interface || std::strcmp(interface, kStatus) != 0) return 0;
    bool screenReader = self->screenReader_;
    bool enabled = self->enabled_;
    if (!readFlags(m, screenReader, enabled)) return 0;
    // Properties said to have changed without their values are asked for.
    bool invalidated = false;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") > 0) {
        const char* name = nullptr;
        while (sd_bus_message_read(m, "s", &name) > 0) {
            if (name && (std::strcmp(name, kScreenReader) == 0 || std::strcmp(name, kEnabled) == 0)) invalidated = true;
        }
        sd_bus_message_exit_container(m);
    }
    // An answer still on its way was asked before this change and would undo it: asked again,
    // after it.
    if (invalidated || self->ask_) {
        self->askProperties();
        return 0;
    }
    self->set(screenReader, enabled);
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
