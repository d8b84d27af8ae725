/*
 * Finds the value that fills a bar: 0.2 and 0.5 give 1, 3 and 12 give 12.
 */
#include "Heltor/Views/Presenters/TableCell.h"

#include <algorithm>
#include <cmath>

namespace heltor::TableCells {

double barScale(std::span<const double> values) {
    double largest = 1;
    for (double v : values) {
        if (std::isfinite(v)) largest = std::max(largest, v);
    }
    return largest;
}

}  // namespace heltor::TableCells
