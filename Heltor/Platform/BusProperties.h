#pragma once
#include <systemd/sd-bus.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace heltor {

// The boolean properties a service tells of, read from its messages: a dictionary of properties
// (a{sv}), as Properties.GetAll answers, or a PropertiesChanged signal.

// The properties named in `names` that the dictionary gives as booleans; others, and values of
// another type, are passed over. The message is read past the dictionary. Nothing when it cannot
// be read.
std::optional<std::map<std::string, bool>> readBooleanProperties(sd_bus_message* m,
                                                                std::initializer_list<std::string_view> names);

// What a PropertiesChanged signal says of the properties named: those changed with their value,
// and those said changed without it (to be asked for). An empty change when the signal is of
// another interface; nothing when it cannot be read.
struct BooleanPropertiesChange {
    std::map<std::string, bool> values;
    std::set<std::string> invalidated;
};
std::optional<BooleanPropertiesChange> readBooleanPropertiesChanged(sd_bus_message* m, std::string_view interface,
                                                                    std::initializer_list<std::string_view> names);

}  // namespace heltor
