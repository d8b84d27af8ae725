#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/ChartSeries.h"
#include "Shared/Date.h"

namespace heltor {

// The keyboard's cursor on a chart stands on one of its drawn times and moves among them.

// Every time a series has a point drawn at (a value that is a number, or infinite), ascending,
// each once.
std::vector<Date> chartCursorTimes(const std::vector<ChartSeries>& series);

enum class ChartCursorMove { earlier, later, first, last, pageEarlier, pageLater };

// The move a key makes (Left, Right, Home, End, Page Up, Page Down), if any. Page Up goes back in
// time, as it goes back through a list.
std::optional<ChartCursorMove> chartCursorMove(int key);

// Where a move takes the cursor from `at`, an index into `times` (not empty): to the next drawn
// time either way, the first or the last, or the drawn time nearest to `pageSeconds` away (at
// least one step). At the bound it goes toward, it stays.
std::size_t moveChartCursor(const std::vector<Date>& times, std::size_t at, ChartCursorMove move, double pageSeconds);

}  // namespace heltor
