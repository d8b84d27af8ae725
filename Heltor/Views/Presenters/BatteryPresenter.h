#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Heltor/Platform/PowerAssertions.h"
#include "Heltor/Views/Presenters/MetricContent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Everything the Battery tab shows above its table, from the latest reading, scan and history.
struct BatteryScreenContent {
    std::optional<HeroContent> hero;  // none without a battery: `noBattery` instead
    PlaceholderContent noBattery;
    std::vector<TileContent> tiles;
    QString tableNote;
};

BatteryScreenContent presentBatteryScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                          const MetricHistory& chargeHistory);

// The side panel's texts and rows, from the assertions last read.
struct AssertionRowContent {
    QString name;
    QString kind;
    QString reason;  // the row's tooltip
    bool operator==(const AssertionRowContent&) const = default;
};

struct AssertionsContent {
    QString title;                          // "Keeping This Computer Awake"
    std::vector<AssertionRowContent> rows;  // the first five; none: `empty` is shown
    QString empty;
    QString source;  // what the list is read from

    static constexpr std::size_t kShownRows = 5;
};

AssertionsContent presentAssertions(const std::vector<PowerAssertion>& assertions);

}  // namespace heltor
