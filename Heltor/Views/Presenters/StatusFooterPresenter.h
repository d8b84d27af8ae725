#pragma once
#include <QString>

#include <optional>
#include <vector>

#include "Heltor/State/HubServices.h"

namespace heltor {

// What the main window's footer says, from the latest process scan, the active insights (newest
// first) and the reading cadence.
struct StatusFooterContent {
    // "Reading processes…" before the first scan, then "<apps> apps · <processes> processes".
    QString processes;
    // "<n> system processes not measurable", after a scan that could not read some, with why.
    std::optional<QString> unmeasurable;
    QString unmeasurableHelp;
    // The newest active insight's title.
    std::optional<QString> insight;
    // "Every <n> s", with " · battery saving" on battery.
    QString cadence;

    bool operator==(const StatusFooterContent&) const = default;
};

StatusFooterContent presentStatusFooter(const hub::FullSnapshot& snapshot, const std::vector<hub::Insight>& active,
                                        bool onBattery, double interval);

}  // namespace heltor
