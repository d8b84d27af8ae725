#include "Heltor/Views/Presenters/History/HistoryErase.h"

#include <system_error>

#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/StatusFooterPresenter.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kHistory = "the stored history";
constexpr const char* kBaseline = "the learned baseline";

// While the data folder's lock cannot be made, nobody keeps it: the texts name what stands in
// the way (%1), never a keeper that is not there, and what is not kept there (%2). As written;
// the path goes in after the platform's words are applied, so they never touch it.
constexpr const char* kNotKeptWarning =
    "%1, so this Vexlor keeps no %2 there and nothing stored on this Mac is erased: this Vexlor clears only what it "
    "shows.";

const char* notKeptThere(ErasedData erased) {
    return erased == ErasedData::historyAndBaseline ? "history" : "insight log";
}

std::string obstacleSentence(const LockObstacle& obstacle) { return lockObstacleText(obstacle).toStdString(); }

// Why a file stays: its error, or why it was not this Vexlor's to erase.
std::string reason(int error, const std::optional<NotKept>& notKept) {
    if (notKept) return notKept->obstacle ? obstacleSentence(*notKept->obstacle) : "another Vexlor keeps it";
    return sanitizeForDisplay(std::generic_category().message(error));
}

}  // namespace

std::optional<std::string> presentEraseFailure(const LocalHistoryErase& erase) {
    const std::string prefix = "Could not erase ";
    if (erase.complete()) return std::nullopt;
    if (erase.historyNotKept && erase.historyNotKept == erase.baselineNotKept) {
        return presentNothingErased(ErasedData::historyAndBaseline, *erase.historyNotKept);
    }
    const std::string history = reason(erase.history, erase.historyNotKept);
    const std::string baseline = reason(erase.baseline, erase.baselineNotKept);
    const bool historyStays = erase.history != 0 || erase.historyNotKept;
    const bool baselineStays = erase.baseline != 0 || erase.baselineNotKept;
    if (!baselineStays) return prefix + kHistory + ": " + history;
    if (!historyStays) return prefix + kBaseline + ": " + baseline;
    if (history == baseline) return prefix + kHistory + " or " + kBaseline + ": " + history;
    return prefix + kHistory + " (" + history + ") or " + kBaseline + " (" + baseline + ")";
}

std::optional<QString> presentEraseWarning(ErasedData erased, bool keeps, const std::optional<LockObstacle>& obstacle) {
    if (keeps) return std::nullopt;
    // One pass over both: a path holding "%2" stays as it is.
    if (obstacle) return written(kNotKeptWarning).arg(lockObstacleText(*obstacle), QString(notKeptThere(erased)));
    return written(erased == ErasedData::historyAndBaseline ? historyKeptElsewhereWarning
                                                            : insightLogKeptElsewhereWarning);
}

std::optional<std::string> presentInsightLogClearFailure(const StoredFileErase& clear) {
    if (clear.notKept) return presentNothingErased(ErasedData::insightLog, *clear.notKept);
    if (clear.error != 0) return "Could not erase the insight log: " + reason(clear.error, std::nullopt);
    return std::nullopt;
}

std::string presentNothingErased(ErasedData erased, const NotKept& why) {
    if (!why.obstacle) {
        return erased == ErasedData::historyAndBaseline ? historyKeptElsewhereText : insightLogKeptElsewhereText;
    }
    return "Nothing was erased: " + obstacleSentence(*why.obstacle) + ", so this Vexlor keeps no " +
           notKeptThere(erased) + " there. This Vexlor cleared only what it showed.";
}

}  // namespace heltor
