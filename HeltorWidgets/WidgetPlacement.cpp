#include "HeltorWidgets/WidgetPlacement.h"

#include <algorithm>

namespace heltor {

namespace {

constexpr int kScreenMargin = 24;
constexpr int kWidgetGap = 16;

bool liesWithinAScreen(const QRect& window, const std::vector<QRect>& screens) {
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.contains(window); });
}

// The columns from the right edge to the left; a window wider than the others widens only the
// leftmost column, the next one starts left of it.
struct Column {
    int right = 0;  // one past the column's last pixel
    int width = 0;  // of its widest window
    int top = 0;    // where its next window goes
};

class Flow {
public:
    explicit Flow(const QRect& area)
        : area_(area),
          firstRight_(area.left() + area.width() - kScreenMargin),
          firstTop_(area.top() + kScreenMargin),
          bottom_(area.top() + area.height()) {}

    struct Slot {
        QPoint place;
        std::size_t column;  // columns_.size() for a new one
    };

    // Where a window of `size` goes in this flow: in a column with room below its last window,
    // else in a new column left of the last. None when neither fits within the area.
    std::optional<Slot> slot(const QSize& size) const {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            if (c.top + size.height() > bottom_) continue;
            const bool last = i + 1 == columns_.size();
            // A wider window would reach into the next column; the last may widen while it fits.
            if (last ? c.right - size.width() < area_.left() : size.width() > c.width) continue;
            return Slot{QPoint(c.right - size.width(), c.top), i};
        }
        if (columns_.empty()) {
            // The first window stays whatever its size; a wider one keeps its left edge on the area.
            return Slot{QPoint(std::max(area_.left(), firstRight_ - size.width()), firstTop_), 0};
        }
        const int right = columns_.back().right - columns_.back().width - kWidgetGap;
        if (right - size.width() < area_.left()) return std::nullopt;
        // A column's first window stays in it whatever its height: a taller one fits nowhere else.
        return Slot{QPoint(right - size.width(), firstTop_), columns_.size()};
    }

    void take(const Slot& slot, const QSize& size) {
        if (slot.column == columns_.size()) {
            columns_.push_back({slot.place.x() + size.width(), size.width(), firstTop_});
        }
        Column& c = columns_[slot.column];
        c.width = std::max(c.width, size.width());
        c.top = slot.place.y() + size.height() + kWidgetGap;
    }

private:
    QRect area_;
    int firstRight_;
    int firstTop_;
    int bottom_;
    std::vector<Column> columns_;
};

}  // namespace

std::vector<QPoint> placeWidgets(const std::vector<QSize>& sizes, const std::vector<std::optional<QPoint>>& kept,
                                 const WidgetScreens& screens) {
    std::vector<QPoint> places;
    places.reserve(sizes.size());
    // The first flow holds the windows that overlap none; each further one is laid over it.
    std::vector<Flow> flows{Flow(screens.available)};
    std::vector<QRect> placed;  // the windows placed by the flows
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSize size = sizes[i];
        if (i < kept.size() && kept[i] && liesWithinAScreen(QRect(*kept[i], size), screens.screens)) {
            places.push_back(*kept[i]);
            continue;
        }
        const auto overlapsNone = [&](const Flow::Slot& s) {
            const QRect window(s.place, size);
            return std::none_of(placed.begin(), placed.end(), [&](const QRect& r) { return r.intersects(window); });
        };
        std::size_t chosen = flows.size();
        std::optional<Flow::Slot> slot;
        // A place that overlaps no window, in any flow; else the first flow with room, which
        // overlaps; else a new flow over the others.
        for (std::size_t f = 0; f < flows.size() && !slot; ++f) {
            if (auto s = flows[f].slot(size); s && overlapsNone(*s)) {
                chosen = f;
                slot = s;
            }
        }
        for (std::size_t f = 0; f < flows.size() && !slot; ++f) {
            if (auto s = flows[f].slot(size)) {
                chosen = f;
                slot = s;
            }
        }
        if (!slot) {
            flows.emplace_back(screens.available);
            slot = flows.back().slot(size);
        }
        flows[chosen].take(*slot, size);
        places.push_back(slot->place);
        placed.emplace_back(slot->place, size);
    }
    return places;
}

}  // namespace heltor
