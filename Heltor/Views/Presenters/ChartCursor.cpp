/*
 * Gives the keyboard a cursor over a chart's drawn times. chartCursorTimes merges the times of all
 * series into one sorted list, chartCursorMove translates a key, and moveChartCursor turns an
 * index into that list into the next index. The caller holds the index between key presses.
 */
#include "Heltor/Views/Presenters/ChartCursor.h"

#include <Qt>

#include <algorithm>
#include <cmath>
#include <limits>

namespace heltor {

std::vector<Date> chartCursorTimes(const std::vector<ChartSeries>& series) {
    std::vector<Date> times;
    for (const ChartSeries& s : series) {
        for (const ChartPoint& p : s.points) {
            // What the chart cannot place, it does not draw.
            if (std::isnan(p.value) || p.value == -std::numeric_limits<double>::infinity()) continue;
            times.push_back(p.date);
        }
    }
    std::sort(times.begin(), times.end());
    // std::unique removes only equal neighbours, so the sort has to come first.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::optional<ChartCursorMove> chartCursorMove(int key) {
    switch (key) {
        case Qt::Key_Left: return ChartCursorMove::earlier;
        case Qt::Key_Right: return ChartCursorMove::later;
        case Qt::Key_Home: return ChartCursorMove::first;
        case Qt::Key_End: return ChartCursorMove::last;
        case Qt::Key_PageUp: return ChartCursorMove::pageEarlier;
        case Qt::Key_PageDown: return ChartCursorMove::pageLater;
        default: return std::nullopt;
    }
}

std::size_t moveChartCursor(const std::vector<Date>& times, std::size_t at, ChartCursorMove move, double pageSeconds) {
    if (times.empty()) return 0;
    const std::size_t last = times.size() - 1;
    // The list may have become shorter since the index was taken, so an index past the end is
    // pulled back to the last time.
    at = std::min(at, last);
    switch (move) {
        case ChartCursorMove::earlier: return at > 0 ? at - 1 : at;
        case ChartCursorMove::later: return at < last ? at + 1 : at;
        case ChartCursorMove::first: return 0;
        case ChartCursorMove::last: return last;
        case ChartCursorMove::pageEarlier:
        case ChartCursorMove::pageLater: break;
    }
    const bool later = move == ChartCursorMove::pageLater;
    // Returning at the bound keeps the first candidate, one step away, inside the list.
    if (later ? at == last : at == 0) return at;
    const Date target = times[at].addingSeconds(later ? pageSeconds : -pageSeconds);
    // The drawn time nearest the target, among those past the cursor that way; on a tie the
    // nearer to the cursor.
    std::size_t best = later ? at + 1 : at - 1;
    // With times 0, 10, 20, 30 and a page of 25 s from 0, the target is 25: 20 and 30 are equally
    // near, and 20 stays. The bound is tested before the index moves, since an unsigned index
    // would wrap below 0.
    for (std::size_t i = best;; later ? ++i : --i) {
        if (std::abs(times[i].timeIntervalSince(target)) < std::abs(times[best].timeIntervalSince(target))) best = i;
        if (later ? i == last : i == 0) break;
        // Past the target the distance only grows.
        if (later ? times[i] >= target : times[i] <= target) break;
    }
    return best;
}

}  // namespace heltor
