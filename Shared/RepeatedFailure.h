#pragma once
#include <optional>
#include <string>
#include <utility>

namespace heltor {

// A failure that may come back at every attempt (a file written at each reading): worth a log
// line when it first happens, when it changes, and once when an attempt succeeds again, not at
// every attempt. Not thread-safe: its owner's lock guards it.
class RepeatedFailure {
public:
    // Records a failure; true when it is news (the first, or another than the last one).
    bool failed(std::string why) {
        if (last_ == why) return false;
        last_ = std::move(why);
        return true;
    }
    // Records a success; true when it ends a failure.
    bool succeeded() { return std::exchange(last_, std::nullopt).has_value(); }

private:
    std::optional<std::string> last_;
};

}  // namespace heltor
