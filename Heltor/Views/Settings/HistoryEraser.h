#pragma once
#include <functional>
#include <optional>
#include <string>

namespace heltor {

class AppState;

// Erases the stored minute history and the learned baseline through the hub. `done` runs on the
// main thread with the reason when the stored history could not be removed (it would come back
// at the next launch); memory and the baseline are emptied either way.
void eraseLocalHistory(AppState& state, std::function<void(std::optional<std::string> failure)> done);

}  // namespace heltor
