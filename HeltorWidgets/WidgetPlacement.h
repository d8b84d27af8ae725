#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace heltor {

// What the widgets are placed on.
struct WidgetScreens {
    QRect available;             // the primary screen's area free of panels, where new places go
    std::vector<QRect> screens;  // every screen's whole area, where a kept place may lie
};

// Where each window goes (top-left corners, in the order of `sizes`). A kept place stands while
// the whole window lies within one screen. The others go down a column at the available area's
// right edge, a margin in; a window that would reach below the area starts the next column, to
// the left of the widest window of the last one. When no column is left the windows start again
// at the first, so none is placed outside the available area.
std::vector<QPoint> placeWidgets(const std::vector<QSize>& sizes, const std::vector<std::optional<QPoint>>& kept,
                                 const WidgetScreens& screens);

}  // namespace heltor
