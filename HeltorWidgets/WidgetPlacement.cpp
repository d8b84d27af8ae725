#include "HeltorWidgets/WidgetPlacement.h"

#include <algorithm>

namespace heltor {

namespace {

constexpr int kScreenMargin = 24;
constexpr int kWidgetGap = 16;

bool liesWithinAScreen(const QRect& window, const std::vector<QRect>& screens) {
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.contains(window); });
}

}  // namespace

std::vector<QPoint> placeWidgets(const std::vector<QSize>& sizes, const std::vector<std::optional<QPoint>>& kept,
                                 const WidgetScreens& screens) {
    const QRect& area = screens.available;
    const int firstRight = area.left() + area.width() - kScreenMargin;  // one past the column's last pixel
    const int firstTop = area.top() + kScreenMargin;
    const int bottom = area.top() + area.height() - kScreenMargin;
    const int left = area.left() + kScreenMargin;

    std::vector<QPoint> places;
    places.reserve(sizes.size());
    int columnRight = firstRight;
    int columnWidth = 0;
    int top = firstTop;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSize size = sizes[i];
        if (i < kept.size() && kept[i] && liesWithinAScreen(QRect(*kept[i], size), screens.screens)) {
            places.push_back(*kept[i]);
            continue;
        }
        // A column's first window stays in it whatever its height: a taller one fits nowhere else.
        if (columnWidth > 0 && top + size.height() > bottom) {
            columnRight -= columnWidth + kWidgetGap;
            if (columnRight - size.width() < left) columnRight = firstRight;
            columnWidth = 0;
            top = firstTop;
        }
        // A window wider than the area keeps its left edge on it.
        places.emplace_back(std::max(area.left(), columnRight - size.width()), top);
        top += size.height() + kWidgetGap;
        columnWidth = std::max(columnWidth, size.width());
    }
    return places;
}

}  // namespace heltor
