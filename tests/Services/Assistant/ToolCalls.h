#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace heltor::testing {

// One tool call as a model server's chat reply lists it: its id, the tool's name, and its
// arguments as the JSON text the model wrote (not always valid).
inline nlohmann::json toolCall(const std::string& id, const std::string& name, const std::string& arguments) {
    return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

}  // namespace heltor::testing
