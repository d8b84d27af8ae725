#include "Heltor/Views/Presenters/History/HistoryErase.h"

#include <system_error>

#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kHistory = "the stored history";
constexpr const char* kBaseline = "the learned baseline";

// Why a file stays: its error, or the Vexlor that keeps it.
std::string reason(int error, bool heldElsewhere) {
    if (heldElsewhere) return "another Vexlor keeps it";
    return sanitizeForDisplay(std::generic_category().message(error));
}

}  // namespace

std::optional<std::string> presentEraseFailure(const LocalHistoryErase& erase) {
    const std::string prefix = "Could not erase ";
    if (erase.complete()) return std::nullopt;
    if (erase.historyHeldElsewhere && erase.baselineHeldElsewhere) return historyKeptElsewhereText;
    const std::string history = reason(erase.history, erase.historyHeldElsewhere);
    const std::string baseline = reason(erase.baseline, erase.baselineHeldElsewhere);
    const bool historyStays = erase.history != 0 || erase.historyHeldElsewhere;
    const bool baselineStays = erase.baseline != 0 || erase.baselineHeldElsewhere;
    if (!baselineStays) return prefix + kHistory + ": " + history;
    if (!historyStays) return prefix + kBaseline + ": " + baseline;
    if (history == baseline) return prefix + kHistory + " or " + kBaseline + ": " + history;
    return prefix + kHistory + " (" + history + ") or " + kBaseline + " (" + baseline + ")";
}

}  // namespace heltor
