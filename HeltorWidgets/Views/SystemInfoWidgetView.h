#pragma once
#include <QRectF>
#include <QString>

#include "HeltorWidgets/Providers/WidgetEntries.h"
#include "HeltorWidgets/Views/WidgetFigure.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"

class QPainter;

namespace heltor {

// The system-info widget: the time since the last boot, kept current while it is shown, with the
// system's name and version and the machine's model.
namespace SystemInfoWidgetView {

// The time from the boot to `now` ("3h 7m", "3d 4h"): the view computes it at every paint, so it
// advances without new entries.
QString uptimeText(const SystemInfoEntry& entry, Date now);
// The boot's month, day and time in the user's locale ("Dec 14, 1:56 PM").
QString bootedText(const SystemInfoEntry& entry);

void paint(QPainter& painter, const QRectF& content, const SystemInfoEntry& entry, WidgetFamily family, Date now);
WidgetFigures figures(const SystemInfoEntry& entry, Date now);

}  // namespace SystemInfoWidgetView

}  // namespace heltor
