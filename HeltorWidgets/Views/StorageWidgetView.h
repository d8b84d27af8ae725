#pragma once
#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

#include "HeltorWidgets/Providers/WidgetEntries.h"
#include "HeltorWidgets/Views/WidgetFigure.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"

class QPainter;

namespace heltor {
class WidgetPaintCache;
}

namespace heltor {

// The storage widget: how full the startup volume is, as a ring in the usage colours and, in the
// medium size, the used, free and total space. A pure function of the entry's disk figures.
namespace StorageWidgetView {

struct Figures {
    double ratio = 0;     // used ÷ total, 0 without a total
    std::optional<int64_t> percent = 0;  // ratio × 100 cut toward zero; none beyond 999 %
    QColor color;         // usageColor(ratio)
    QString used;         // sizes in steps of 1,024
    QString free;
    QString total;
};

Figures figuresOf(const DiskMetrics& disk);

void paint(QPainter& painter, const QRectF& content, const HeltorEntry& entry, WidgetFamily family,
           WidgetPaintCache* cache = nullptr);
WidgetFigures figures(const HeltorEntry& entry);

}  // namespace StorageWidgetView

}  // namespace heltor
