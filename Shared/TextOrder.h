#pragma once
#include <algorithm>
#include <string_view>

namespace heltor {

// Compares two UTF-8 texts as a list shown to the user orders them: by the user's locale,
// ignoring case. Negative, zero or positive, like strcmp.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Sorts `items` by the text `name(item)` with the comparison above; items whose names compare
// equal keep their order.
template <class Range, class Name>
void sortByLocalizedName(Range& items, Name name) {
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        return localizedCaseInsensitiveCompare(name(a), name(b)) < 0;
    });
}

}  // namespace heltor
