#pragma once
#include <QString>

#include <optional>
#include <string>

#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/State/AppState.h"

namespace heltor {

// What the History screen and the Privacy pane say after an erase that left a file behind (it
// comes back at the next start): which of the stored history and the learned baseline stays,
// and why; that nothing was erased, and why, when neither was this Vexlor's to erase. Nothing
// when both were erased.
std::optional<std::string> presentEraseFailure(const LocalHistoryErase& erase);

// What an erase empties: the stored history with the learned baseline (History, Privacy), or the
// insight log (Diagnosis).
enum class ErasedData { historyAndBaseline, insightLog };

// What the confirmation of an erase says while this Vexlor does not keep the data folder
// (`keeps` false), as the hub has it when the question is asked: beside, or lost to, another
// that keeps it; or what stands in the way of its lock (`obstacle`), as the footer's help says
// it. Nothing while it keeps the folder. As shown (the platform's words).
std::optional<QString> presentEraseWarning(ErasedData erased, bool keeps, const std::optional<LockObstacle>& obstacle);
// What an erase that a store refused says after it: that nothing was erased, and why, as the
// store's hold said when it refused.
std::string presentNothingErased(ErasedData erased, const NotKept& why);

// What Diagnosis says after a clear of the insight log that left its file as it was: that nothing
// was erased, and why, when it was not this Vexlor's to erase; or that it could not be erased, and
// why. Nothing once the log was erased.
std::optional<std::string> presentInsightLogClearFailure(const StoredFileErase& clear);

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
