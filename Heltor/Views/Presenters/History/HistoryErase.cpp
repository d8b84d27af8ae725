#include "Heltor/Views/Presenters/History/HistoryErase.h"

#include <system_error>

#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kHistory = "the stored history";
constexpr const char* kBaseline = "the learned baseline";

std::string reason(int error) { return sanitizeForDisplay(std::generic_category().message(error)); }

}  // namespace

std::optional<std::string> presentEraseFailure(const LocalHistoryErase& erase) {
    const std::string prefix = "Could not erase ";
    if (erase.complete()) return std::nullopt;
    if (erase.baseline == 0) return prefix + kHistory + ": " + reason(erase.history);
    if (erase.history == 0) return prefix + kBaseline + ": " + reason(erase.baseline);
    if (erase.history == erase.baseline) return prefix + kHistory + " or " + kBaseline + ": " + reason(erase.history);
    return prefix + kHistory + " (" + reason(erase.history) + ") or " + kBaseline + " (" + reason(erase.baseline) + ")";
}

}  // namespace heltor
