#pragma once
#include <optional>
#include <string>

#include "Heltor/State/AppState.h"

namespace heltor {

// What the History screen and the Privacy pane say after an erase that left a file behind (it
// comes back at the next start): which of the stored history and the learned baseline stays,
// and why; that nothing was erased, when another Vexlor keeps both. Nothing when both were erased.
std::optional<std::string> presentEraseFailure(const LocalHistoryErase& erase);

// What a screen reader is told after an erase that left nothing behind.
inline constexpr const char* historyErasedText = "History erased";

// Beside another Vexlor that keeps the data folder, an erase clears only what this one shows:
// said in the confirmation (as written; shown through platformText), and after it.
inline constexpr const char* historyKeptElsewhereWarning =
    "Another Vexlor keeps the stored history and the learned baseline, so nothing stored on this Mac is erased: "
    "this Vexlor clears only what it shows.";
inline constexpr const char* historyKeptElsewhereText =
    "Nothing was erased: another Vexlor keeps the stored history and the learned baseline. This Vexlor cleared "
    "only what it showed.";
// The same for the insight log (Diagnosis).
inline constexpr const char* insightLogKeptElsewhereWarning =
    "Another Vexlor keeps the insight log, so nothing stored on this Mac is erased: this Vexlor clears only what it "
    "shows.";
inline constexpr const char* insightLogKeptElsewhereText =
    "Nothing was erased: another Vexlor keeps the insight log. This Vexlor cleared only what it showed.";

}  // namespace heltor
