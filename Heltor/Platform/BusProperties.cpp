/*
 * Reads boolean properties out of a message by walking its containers in order.
 * readBooleanProperties goes through the dictionary entry by entry, and
 * readBooleanPropertiesChanged checks the interface name first, hands the dictionary to it, then
 * collects the invalidated names that follow. Both move the message's own read position, so each
 * value must be consumed before the next step.
 */
#include "Heltor/Platform/BusProperties.h"

#include <algorithm>

namespace heltor {

namespace {

bool named(std::initializer_list<std::string_view> names, const char* name) {
    return name && std::find(names.begin(), names.end(), std::string_view(name)) != names.end();
}

}  // namespace

std::optional<std::map<std::string, bool>> readBooleanProperties(sd_bus_message* m,
                                                                std::initializer_list<std::string_view> names) {
    std::map<std::string, bool> values;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return std::nullopt;
    int r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0) return std::nullopt;
        char type = 0;
        const char* contents = nullptr;
        // sd-bus stores a boolean as an int, so a bool here would be overrun.
        int value = 0;
        // The type is peeked before reading, because a read with the wrong signature fails and
        // would lose the whole dictionary.
        if (named(names, name) && sd_bus_message_peek_type(m, &type, &contents) > 0 && type == SD_BUS_TYPE_VARIANT &&
            contents && std::string_view(contents) == "b") {
            if (sd_bus_message_read(m, "v", "b", &value) < 0) return std::nullopt;
            values[name] = value != 0;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return std::nullopt;
        }
        // The entry can be exited only once its value is read or skipped.
        if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    if (r < 0 || sd_bus_message_exit_container(m) < 0) return std::nullopt;
    return values;
}

std::optional<BooleanPropertiesChange> readBooleanPropertiesChanged(sd_bus_message* m, std::string_view interface,
                                                                    std::initializer_list<std::string_view> names) {
    const char* of = nullptr;
    if (sd_bus_message_read(m, "s", &of) < 0 || !of) return std::nullopt;
    if (std::string_view(of) != interface) return BooleanPropertiesChange{};
    BooleanPropertiesChange change;
    auto values = readBooleanProperties(m, names);
    if (!values) return std::nullopt;
    change.values = std::move(*values);
    // From here a failure costs only invalidated names; the values already read are returned.
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") < 0) return change;
    const char* name = nullptr;
    while (sd_bus_message_read(m, "s", &name) > 0) {
        if (named(names, name)) change.invalidated.insert(name);
    }
    sd_bus_message_exit_container(m);
    return change;
}

}  // namespace heltor
