#pragma once
#include <algorithm>
#include <memory>
#include <string_view>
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

    // The same order for names held elsewhere (no key is kept for them).
    int compareText(std::string_view a, std::string_view b) const;
    // Stable sort of any list by the name `name(item)` gives.
    template <class Item, class Name>
    void sortBy(std::vector<Item>& items, Name name) const {
        std::stable_sort(items.begin(), items.end(),
                         [&](const Item& a, const Item& b) { return compareText(name(a), name(b)) < 0; });
    }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace heltor
