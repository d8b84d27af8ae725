#pragma once
#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

#include "HeltorWidgets/Components/WidgetComponents.h"
#include "HeltorWidgets/Providers/WidgetEntries.h"
#include "HeltorWidgets/Views/WidgetFigure.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"

class QPainter;

namespace heltor {
class WidgetPaintCache;
}

namespace heltor {

// The battery widget: level as a ring and a large percentage, charging state and, as room
// allows, health, cycle count and time left or to full; a quiet state without a battery. A
// pure function of the entry's battery.
namespace BatteryWidgetView {

using Battery = std::optional<BatteryMetrics>;

// Gray without a battery; green while charging; else red below 10 %, orange below 20 %, yellow
// below 50 %, green from 50 %.
QColor color(const Battery& battery);
std::string_view headerIcon(const Battery& battery);
// "Charging", else "Plugged" on power, else "Battery".
QString statusLabel(const Battery& battery);
// The small size's last line: time left or to full, "∞" on power, health, cycles, or the level.
QString smallBottomLine(const Battery& battery);
// The medium size's rows, each present only when it has something to say.
std::vector<WidgetStatRow> mediumRows(const BatteryMetrics& battery);
double ringRatio(const Battery& battery);

void paint(QPainter& painter, const QRectF& content, const HeltorEntry& entry, WidgetFamily family,
           WidgetPaintCache* cache = nullptr);
WidgetFigures figures(const HeltorEntry& entry);

}  // namespace BatteryWidgetView

}  // namespace heltor
