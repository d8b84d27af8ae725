#pragma once
#include <QString>

#include <optional>
#include <vector>

#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/State/HubServices.h"

namespace heltor {

// What the footer and the tray item's tooltip say while another Vexlor holds the data folder.
inline constexpr const char* kHistoryElsewhereText = "History kept by another Vexlor";
// What they say while nobody can hold it, and why: "History not kept: app.lock is a symbolic
// link", the whole path with `wholePath` (the tooltip), else its last part (the footer).
QString historyNotKeptText(const LockObstacle& obstacle, bool wholePath);
// What stands in the way of the lock, as the footer's help and the erases' texts say it: the whole
// path and what is wrong with it ("/home/al/.local/share/Vexlor/app.lock is a symbolic link"),
// cleaned for display.
QString lockObstacleText(const LockObstacle& obstacle);

// What the main window's footer says, from the latest process scan, the active insights (newest
// first), the reading cadence, and whether this application keeps the history (and why nobody
// does, when the data folder's lock cannot be made).
struct StatusFooterContent {
    // "Reading processes…" before the first scan, then "<apps> apps · <processes> processes".
    QString processes;
    // "<n> system processes not measurable", after a scan that could not read some, with why.
    std::optional<QString> unmeasurable;
    QString unmeasurableHelp;
    // "History kept by another Vexlor", with why, while another holds the data folder; "History
    // not kept: …", with what stands in the way, while its lock cannot be made.
    std::optional<QString> history;
    QString historyHelp;
    // The newest active insight's title.
    std::optional<QString> insight;
    // "Every <n> s", with " · battery saving" on battery.
    QString cadence;

    bool operator==(const StatusFooterContent&) const = default;
};

StatusFooterContent presentStatusFooter(const hub::FullSnapshot& snapshot, const std::vector<hub::Insight>& active,
                                        bool onBattery, double interval, bool keepsHistory = true,
                                        const std::optional<LockObstacle>& historyObstacle = std::nullopt);

}  // namespace heltor
