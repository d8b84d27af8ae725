/*
 * Packs items from the left and starts a further line when the next one does not fit. One routine
 * both measures and places: heightForWidth runs it without moving anything and setGeometry runs it
 * for real, so the height promised and the lines laid out agree. Items that report themselves
 * empty take neither room nor spacing.
 */
#include "Heltor/Views/Popover/FittingRow.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace heltor {

FittingRow::FittingRow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

FittingRow::~FittingRow() {
    while (QLayoutItem* item = FittingRow::takeAt(0)) delete item;
}

void FittingRow::setLastAtTrailingEdge(bool trailing) {
    if (trailing == lastAtTrailingEdge_) return;
    lastAtTrailingEdge_ = trailing;
    invalidate();
}

QLayoutItem* FittingRow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[index];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

QSize FittingRow::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    // Gaps lie only between shown items: three items have two, and the floor keeps an empty row
    // from counting −1.
    return {width + std::max(0, shown - 1) * spacing(), height};
}

QSize FittingRow::minimumSize() const {
    int height = 0;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) height = std::max(height, item->minimumSize().height());
    }
    // Zero width lets a parent narrow the row freely; the items then wrap instead of holding the
    // window wide.
    return {0, height};
}

void FittingRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FittingRow::arrange(const QRect& rect, bool place) const {
    const int room = std::max(0, rect.width());
    QLayoutItem* trailing = nullptr;
    if (lastAtTrailingEdge_) {
        // Searched from the end, because the last item in the list may be empty while an earlier
        // one is shown.
        const auto last = std::find_if(items_.rbegin(), items_.rend(), [](QLayoutItem* item) { return !item->isEmpty(); });
        if (last != items_.rend()) trailing = *last;
    }
    int y = rect.top();
    std::vector<std::pair<QLayoutItem*, int>> line;  // item and width
    int lineWidth = 0;
    const auto finishLine = [&] {
        if (line.empty()) return;
        int height = 0;
        for (const auto& [item, w] : line) height = std::max(height, item->sizeHint().height());
        if (place) {
            int x = rect.left();
            for (const auto& [item, w] : line) {
                const int h = item->sizeHint().height();
                const int at = item == trailing ? rect.left() + room - w : x;
                item->setGeometry(QRect(at, y + (height - h) / 2, w, h));
                x += w + spacing();
            }
        }
        y += height + kLineSpacing;
        line.clear();
        lineWidth = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const int w = std::min(item->sizeHint().width(), room);
        // With room 100, spacing 8 and widths 40, 40 and 30, the first two take 88; the third
        // would reach 126, so it opens a new line.
        if (!line.empty() && lineWidth + spacing() + w > room) finishLine();
        lineWidth += (line.empty() ? 0 : spacing()) + w;
        line.emplace_back(item, w);
    }
    finishLine();
    // Each finished line adds a gap below itself, so the last one is taken off; with no lines this
    // gives −4, raised to 0.
    return std::max(0, y - rect.top() - kLineSpacing);
}

}  // namespace heltor
