/*
 * Checks that NameOrder sorts a list by the name a caller's function picks from each item,
 * ignoring case and keeping ties stable; the number beside each name marks its starting place, so
 * swapped ties show up.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Heltor/Services/Stores/NameOrder.h"

using namespace heltor;

TEST(NameOrder, SortsAnyListByNameIgnoringCaseAndKeepsTiesInOrder) {
    using Item = std::pair<std::string, int>;
    struct Case {
        std::vector<Item> in;
        std::vector<Item> out;
    };
    const std::vector<Case> cases = {
        {{{"zoom.us", 1}, {"Music", 2}, {"Safari", 3}}, {{"Music", 2}, {"Safari", 3}, {"zoom.us", 1}}},
        {{{"b", 1}, {"A", 2}}, {{"A", 2}, {"b", 1}}},
        // Names equal but for case are ties: the list order stays.
        {{{"mouse", 1}, {"Keyboard", 2}, {"MOUSE", 3}, {"Mouse", 4}},
         {{"Keyboard", 2}, {"mouse", 1}, {"MOUSE", 3}, {"Mouse", 4}}},
        {{}, {}},
    };
    const NameOrder order;
    // Taken by value because sortBy reorders the list in place and the cases are const.
    for (auto c : cases) {
        order.sortBy(c.in, [](const Item& i) -> const std::string& { return i.first; });
        EXPECT_EQ(c.in, c.out);
    }
    // Ignoring case reaches beyond ASCII letters.
    EXPECT_EQ(order.compareText("Äpfel", "äpfel"), 0);
    EXPECT_LT(order.compareText("", "a"), 0);
}
