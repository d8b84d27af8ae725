/*
 * Helpers for tests that compare info rows: a short way to write expected lists, and a printer
 * that GoogleTest finds by argument-dependent lookup, which is why it sits in InfoRow's own
 * namespace.
 */
#pragma once
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"

namespace heltor {
// Failures print rows as "label: value".
inline void PrintTo(const InfoRow& row, std::ostream* os) { *os << row.label.toStdString() << ": " << row.value.toStdString(); }
}  // namespace heltor

namespace heltor::testing {

inline std::vector<InfoRow> infoRows(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<InfoRow> out;
    for (const auto& [label, value] : list) out.push_back({QString::fromUtf8(label), QString::fromUtf8(value)});
    return out;
}

}  // namespace heltor::testing
