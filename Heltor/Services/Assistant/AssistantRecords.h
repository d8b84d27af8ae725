#pragma once
// What a question to the assistant comes to, for the screens that show it.
#include <string>
#include <utility>
#include <vector>

namespace heltor {

// Whether a question can be asked now, and if not the text the ask panel shows instead.
struct AssistantAvailability {
    enum class Kind { available, unavailable };
    Kind kind = Kind::unavailable;
    std::string text;  // empty when available

    static AssistantAvailability makeAvailable() { return {Kind::available, {}}; }
    static AssistantAvailability makeUnavailable(std::string text) {
        return {Kind::unavailable, std::move(text)};
    }
    bool isAvailable() const { return kind == Kind::available; }
    bool operator==(const AssistantAvailability&) const = default;
};

// The model's reply and the labels of the tool calls it rests on, in the order first made.
struct AssistantAnswer {
    std::string text;
    std::vector<std::string> toolsUsed;
    bool operator==(const AssistantAnswer&) const = default;
};

}  // namespace heltor
