#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLocale;

namespace heltor {

// Orders app names the way a person expects in the user's language: case-insensitive and
// locale-aware (under the C locale, English rules). Each distinct name's collation key is made
// once per object, so sorting many small lists that repeat the same names stays cheap.
class NameOrder {
public:
    // How runs of digits compare. As text is the plain order ("file10" before "file2"); by value
    // compares each run of decimal digits as a number ("file2" before "file10", "a2" before
    // "a02"), under every locale, and puts a number before text at the same place.
    enum class Digits { asText, byValue };

    explicit NameOrder(Digits digits = Digits::asText);
    // The order of another locale than the system's (tests, a chosen language).
    NameOrder(Digits digits, const QLocale& locale);
    ~NameOrder();
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;

    // Negative, zero or positive as a sorts before, with or after b. For names held at one
    // address for the whole process (the history's shared texts): each address's key is made
    // once and kept, and one address is one name.
    int compareHeld(const std::string& a, const std::string& b);
    // Stable sort by the held name `held(item)` gives (a const std::string& as above); names
    // that compare equal keep their order.
    template <class Item, class Held>
    void sortHeld(std::vector<Item>& items, Held held) {
        std::vector<const std::string*> names;
        names.reserve(items.size());
        for (const Item& item : items) names.push_back(&static_cast<const std::string&>(held(item)));
        const std::vector<std::size_t> order = heldOrder(names);
        if (order.empty()) return;
        std::vector<Item> sorted;
        sorted.reserve(items.size());
        for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
        items = std::move(sorted);
    }

    // The same order for names held elsewhere (no key is kept for them).
    int compareText(std::string_view a, std::string_view b) const;
    // Stable sort of any list by the name `name(item)` gives; each name's key is made once.
    template <class Item, class Name>
    void sortBy(std::vector<Item>& items, Name name) const {
        if (digits_ == Digits::asText) {
            std::stable_sort(items.begin(), items.end(),
                             [&](const Item& a, const Item& b) { return compareText(name(a), name(b)) < 0; });
            return;
        }
        std::vector<std::string> names;
        names.reserve(items.size());
        for (const Item& item : items) names.emplace_back(name(item));
        std::vector<Item> sorted;
        sorted.reserve(items.size());
        for (const std::size_t i : sortedOrder(names)) sorted.push_back(std::move(items[i]));
        items = std::move(sorted);
    }
    // Each name's place in this order, 0 first; names that compare equal share a place, so a sort
    // by several keys can go on to the next key for them.
    std::vector<std::size_t> ranks(const std::vector<std::string>& names) const;

private:
    struct Impl;
    // The positions of `names` in this order, ties in their given order.
    std::vector<std::size_t> sortedOrder(const std::vector<std::string>& names) const;
    // The same for held names; empty when they are in order already.
    std::vector<std::size_t> heldOrder(const std::vector<const std::string*>& names);

    Digits digits_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace heltor
