/*
 * Pins down the fixed-size history of timestamped samples: appending past the capacity drops the
 * oldest sample, and reading gives the rest oldest first. The tests watch head() and count()
 * beside the values, so they fix the ring position as well as the visible result. They also cover
 * capacities below one, the identity of samples and the independence of copies.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Shared/MetricSnapshot.h"

using namespace heltor;

namespace {

std::vector<double> valuesOf(const MetricHistory& h) {
    std::vector<double> out;
    for (const auto& s : h.values()) out.push_back(s.value);
    return out;
}

}  // namespace

TEST(MetricHistory, KeepsTheLatestValuesOldestFirst) {
    MetricHistory h(3);
    EXPECT_TRUE(h.values().empty());
    h.append(1, Date::fromReference(10));
    h.append(2, Date::fromReference(20));
    EXPECT_EQ(valuesOf(h), (std::vector<double>{1, 2}));
    h.append(3, Date::fromReference(30));
    EXPECT_EQ(valuesOf(h), (std::vector<double>{1, 2, 3}));
    // At three of three samples head is 0. The fourth append displaces the value 1 and moves head
    // to 1, while the count stays at 3.
    EXPECT_EQ(h.head(), 0);
    h.append(4, Date::fromReference(40));
    EXPECT_EQ(valuesOf(h), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(h.head(), 1);
    EXPECT_EQ(h.count(), 3);
    const auto v = h.values();
    EXPECT_EQ(v.front().timestamp, Date::fromReference(20));
    EXPECT_EQ(v.back().timestamp, Date::fromReference(40));
}

TEST(MetricHistory, OverflowingALargeBuffer) {
    MetricHistory h(300);
    for (int i = 1; i <= 301; ++i) h.append(i, Date::fromReference(i));
    EXPECT_EQ(h.count(), 300);
    EXPECT_EQ(h.head(), 1);
    const auto v = valuesOf(h);
    ASSERT_EQ(v.size(), 300u);
    // 301 appends into 300 places lose only the value 1, so position i holds i + 2: v[0] is 2 and
    // v[299] is 301.
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], static_cast<double>(i + 2));
}

TEST(MetricHistory, CapacityOneAndBelow) {
    // Zero and negative capacities are raised to 1. With a single place each append replaces the
    // sample before it, and head can only come back to 0.
    for (int64_t capacity : {1, 0, -5}) {
        MetricHistory h(capacity);
        EXPECT_EQ(h.capacity(), 1);
        EXPECT_TRUE(h.values().empty());
        for (double x : {7.0, 8.0, 9.0}) {
            h.append(x, Date::fromReference(x));
            EXPECT_EQ(valuesOf(h), std::vector<double>{x});
            EXPECT_EQ(h.head(), 0);
        }
    }
}

TEST(MetricHistory, EverySampleHasItsOwnIdentity) {
    MetricHistory h(4);
    // Value and timestamp are the same in all four samples, so only the id can tell them apart; a
    // repeated id would shrink the set below 4.
    for (int i = 0; i < 4; ++i) h.append(5, Date::fromReference(100));
    std::set<QUuid> ids;
    for (const auto& s : h.values()) {
        EXPECT_FALSE(s.id.isNull());
        ids.insert(s.id);
    }
    EXPECT_EQ(ids.size(), 4u);
}

TEST(MetricHistory, CopiesAreIndependentValues) {
    MetricHistory a(2);
    a.append(1, Date::fromReference(1));
    // Both histories change after the copy. If they shared storage, the 2 appended to b or the 9
    // appended to a would show up in the other.
    MetricHistory b = a;
    b.append(2, Date::fromReference(2));
    a.append(9, Date::fromReference(9));
    EXPECT_EQ(valuesOf(a), (std::vector<double>{1, 9}));
    EXPECT_EQ(valuesOf(b), (std::vector<double>{1, 2}));
}
