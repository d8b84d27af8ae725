/*
 * Puts the footer's facts into words: process counts, what could not be measured, who keeps the
 * history, the newest insight and the reading cadence. It works from its arguments alone and keeps
 * nothing between calls, so each call builds the whole content anew and a part with nothing to say
 * stays unset. The two lock texts are built apart from it, and the footer uses both: the short one
 * as its label, the one with the whole path in its help.
 */
#include "Heltor/Views/Presenters/StatusFooterPresenter.h"

#include <algorithm>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/InsightRowModel.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

QString historyNotKeptText(const LockObstacle& obstacle, bool wholePath) {
    const std::string& path = obstacle.path;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is kept whole. For
    // "/data/app.lock" the slash is at 5 and the text from 6 on is "app.lock".
    const std::string shown = wholePath ? path : path.substr(path.rfind('/') + 1);
    // Both texts go into a single arg call, so a "%2" that happens to be in a path is not taken
    // for a placeholder, as it would be with chained calls.
    return QStringLiteral("History not kept: %1 %2")
        .arg(QString::fromStdString(sanitizeForDisplay(shown)), QString::fromStdString(sanitizeForDisplay(obstacle.what)));
}

QString lockObstacleText(const LockObstacle& obstacle) {
    return QStringLiteral("%1 %2").arg(QString::fromStdString(sanitizeForDisplay(obstacle.path)),
                                       QString::fromStdString(sanitizeForDisplay(obstacle.what)));
}

StatusFooterContent presentStatusFooter(const hub::FullSnapshot& snapshot, const std::vector<hub::Insight>& active,
                                        bool onBattery, double interval, bool keepsHistory,
                                        const std::optional<LockObstacle>& historyObstacle) {
    StatusFooterContent c;
    // A timestamp of distantPast means no scan has been made yet; the counts would be meaningless
    // then, so neither they nor the unmeasurable note are given.
    if (snapshot.timestamp == Date::distantPast()) {
        c.processes = QStringLiteral("Reading processes…");
    } else {
        // Groups of another kind than app are not counted as apps.
        const auto apps = std::count_if(snapshot.appGroups.begin(), snapshot.appGroups.end(),
                                        [](const AppGroup& g) { return g.kind == AppGroupKind::app; });
        c.processes = QStringLiteral("%1 apps · %2 processes")
                          .arg(static_cast<qlonglong>(apps))
                          .arg(static_cast<qlonglong>(snapshot.totalProcessCount));
        if (snapshot.unreadableProcessCount >= 1) {
            c.unmeasurable = QStringLiteral("%1 system processes not measurable")
                                 .arg(static_cast<qlonglong>(snapshot.unreadableProcessCount));
            c.unmeasurableHelp = platformText(QStringLiteral(
                "macOS only reports CPU and memory for processes owned by other users (mostly root daemons) to "
                "privileged tools. Vexlor runs without a privileged helper, so the macOS group covers only the "
                "system processes it can read."));
        }
    }
    // The obstacle matters only while the history is not kept; one passed along with keepsHistory
    // true is ignored. It is tested first, since the text for another holder would give the wrong
    // reason.
    if (!keepsHistory && historyObstacle) {
        c.history = historyNotKeptText(*historyObstacle, false);
        c.historyHelp =
            QStringLiteral("%1. Vexlor keeps the history only while it holds the lock file app.lock in the data "
                           "folder, and leaves what stands in its way as it is. This one shows live readings but "
                           "stores no history, baseline or insights until the lock can be made; then it keeps them.")
                .arg(lockObstacleText(*historyObstacle));
    } else if (!keepsHistory) {
        c.history = QString::fromUtf8(kHistoryElsewhereText);
        c.historyHelp = QStringLiteral(
            "Another Vexlor, in another session or on another computer sharing this home folder, holds the data "
            "folder. This one shows live readings but stores no history, baseline or insights until that one lets "
            "go of the folder; then it keeps them.");
    }
    // Relies on the caller's order, newest first; the list is not sorted here.
    if (!active.empty()) c.insight = insightTitle(active.front());
    // The interval is made a whole number before printing, so the text has no decimals.
    c.cadence = QStringLiteral("Every %1 s").arg(static_cast<qlonglong>(truncateOrZero<int64_t>(interval)));
    if (onBattery) c.cadence += QStringLiteral(" · battery saving");
    return c;
}

}  // namespace heltor
