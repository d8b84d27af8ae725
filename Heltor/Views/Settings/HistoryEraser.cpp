#include "Heltor/Views/Settings/HistoryEraser.h"

#include <system_error>

#include "Heltor/State/AppState.h"

namespace heltor {

void eraseLocalHistory(AppState& state, std::function<void(std::optional<std::string> failure)> done) {
    // The hub hands back the errno of a history file that stays, where it reports one; where it
    // reports nothing, the erase counts as done.
    state.clearLocalHistory([done = std::move(done)](auto... result) {
        std::optional<std::string> failure;
        if constexpr (sizeof...(result) == 1) {
            const int error = static_cast<int>((result, ...));
            if (error != 0) failure = std::generic_category().message(error);
        }
        if (done) done(std::move(failure));
    });
}

}  // namespace heltor
