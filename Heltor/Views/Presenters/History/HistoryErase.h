#pragma once
#include <optional>
#include <string>

#include "Heltor/State/AppState.h"

namespace heltor {

// What the History screen and the Privacy pane say after an erase that left a file behind (it
// comes back at the next start): which of the stored history and the learned baseline stays,
// and why. Nothing when both were erased.
std::optional<std::string> presentEraseFailure(const LocalHistoryErase& erase);

// What a screen reader is told after an erase that left nothing behind.
inline constexpr const char* historyErasedText = "History erased";

}  // namespace heltor
