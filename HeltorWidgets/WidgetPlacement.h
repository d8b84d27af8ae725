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
// the whole window lies within one screen, and takes no room from the others. The others go down
// columns within the available area, the first a margin in from its top and right edges, each
// next one to the left of the widest window of the last; a window may reach the area's bottom and
// left edges. A window takes the first place in those columns where it overlaps no window placed
// before it (a narrower one may still fit where a wider one did not). Only when there is none
// does it overlap: the columns are laid out again over the first ones, so the windows that do
// not fit spread over the area instead of piling up in one place, and none is placed outside it.
std::vector<QPoint> placeWidgets(const std::vector<QSize>& sizes, const std::vector<std::optional<QPoint>>& kept,
                                 const WidgetScreens& screens);

}  // namespace heltor
