#pragma once
#include <memory>
#include <vector>

#include "Heltor/Services/Stores/HistoryRecords.h"

namespace heltor {

// Orders app names the way a person expects in the user's language: case-insensitive and
// locale-aware (under the C locale, English rules). Each distinct name's collation key is made
// once per object, so sorting many small lists that repeat the same names stays cheap.
class NameOrder {
public:
    NameOrder();
    ~NameOrder();
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;

    // Negative, zero or positive as a sorts before, with or after b.
    int compare(const SharedText& a, const SharedText& b);
    // Stable sort by name; names that compare equal keep their order.
    void sort(std::vector<HistoricalAppMetric>& apps);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace heltor
