#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <QLocale>

#include "Shared/NameOrder.h"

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
    for (auto c : cases) {
        order.sortBy(c.in, [](const Item& i) -> const std::string& { return i.first; });
        EXPECT_EQ(c.in, c.out);
    }
    EXPECT_EQ(order.compareText("Äpfel", "äpfel"), 0);
    EXPECT_LT(order.compareText("", "a"), 0);
}

TEST(NameOrder, NumbersByValueUnderEveryLocale) {
    // Each list is in the expected order; it is sorted from its reverse under each locale.
    const std::vector<std::vector<std::string>> orders = {
        {"File1", "file2", "file10", "FILE11"},
        {"v1.9", "v1.10", "v2.0"},
        // Equal values: fewer leading zeros first.
        {"a1", "a2", "a02", "a002", "a10"},
        // Longer than any integer type.
        {"x99999999999999999999", "x100000000000000000000"},
        // A number before text at the same place; then by the text.
        {"7zip", "app", "app 2", "app 10", "app x"},
        // Digits of other scripts count by their value: Arabic-Indic three before ten.
        {"t\u0663", "t10"},
        {"Ärger 3", "Ärger 20", "Ärger 100"},
    };
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Swedish)}) {
        const NameOrder order(NameOrder::Digits::byValue, locale);
        for (const auto& expected : orders) {
            std::vector<std::string> list(expected.rbegin(), expected.rend());
            order.sortBy(list, [](const std::string& s) -> const std::string& { return s; });
            EXPECT_EQ(list, expected) << locale.name().toStdString();
            for (std::size_t i = 1; i < expected.size(); ++i) {
                EXPECT_LT(order.compareText(expected[i - 1], expected[i]), 0)
                    << locale.name().toStdString() << ": " << expected[i - 1] << " < " << expected[i];
                EXPECT_GT(order.compareText(expected[i], expected[i - 1]), 0);
            }
        }
        // Case alone still ties, and ties keep their order.
        EXPECT_EQ(order.compareText("Disk 2", "disk 2"), 0);
        std::vector<std::string> ties = {"b10", "B10", "b9"};
        order.sortBy(ties, [](const std::string& s) -> const std::string& { return s; });
        EXPECT_EQ(ties, (std::vector<std::string>{"b9", "b10", "B10"}));
    }
}

TEST(NameOrder, ThePlainOrderKeepsDigitsAsText) {
    const NameOrder plain;
    std::vector<std::string> list = {"file2", "file10"};
    plain.sortBy(list, [](const std::string& s) -> const std::string& { return s; });
    EXPECT_EQ(list, (std::vector<std::string>{"file10", "file2"}));
}

TEST(NameOrder, RanksShareAPlaceForEqualNames) {
    const std::vector<std::string> names = {"app 10", "App 2", "zsh", "app 2", "7zip"};
    const NameOrder byValue(NameOrder::Digits::byValue, QLocale::c());
    EXPECT_EQ(byValue.ranks(names), (std::vector<std::size_t>{3, 1, 4, 1, 0}));
    const NameOrder plain(NameOrder::Digits::asText, QLocale::c());
    EXPECT_EQ(plain.ranks(names), (std::vector<std::size_t>{1, 2, 4, 2, 0}));
    EXPECT_TRUE(byValue.ranks({}).empty());
}
