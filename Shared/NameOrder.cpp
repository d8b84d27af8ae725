/*
 * Puts names in the order of a locale's collator, either as whole texts or split into digit and
 * text runs that are compared one by one. Calls on held names go through a cache in Impl that maps
 * a string's address to its sort key, so such a string must neither move nor change while the
 * object lives. The other calls build their keys or runs afresh and leave nothing behind. Both
 * sorting paths sort positions rather than names, and the header's templates then move the items
 * into that order.
 */
#include "Shared/NameOrder.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace heltor {

namespace {

QLocale collationLocale(QLocale locale) {
    // The C locale's collation keys are case-sensitive code points.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The length is passed along because a string_view need not end in a zero byte.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// One run of a name: decimal digits (any script's) read as a number, or other text. The
// collator's numeric mode is not used: Qt ignores it under some locales (C.UTF-8 among them).
struct Run {
    bool isNumber = false;
    QString text;            // text runs
    std::u16string digits;   // number runs: the digit values, leading zeros dropped
    std::size_t zeros = 0;   // number runs: the leading zeros dropped
    // Optional because a sort key has no default constructor; it stays empty for number runs and
    // when the caller passes no collator.
    std::optional<QCollatorSortKey> key;
};

// Runs alternate between number and text, so "a02b" gives text "a", digits {2} with one zero, and
// text "b". An empty name gives no runs. Pass a collator when the runs will be compared many
// times, and null for a single comparison.
std::vector<Run> runsOf(const QString& name, const QCollator* keys) {
    std::vector<Run> runs;
    qsizetype i = 0;
    while (i < name.size()) {
        Run run;
        run.isNumber = name[i].isDigit();
        const qsizetype start = i;
        while (i < name.size() && name[i].isDigit() == run.isNumber) ++i;
        if (run.isNumber) {
            for (qsizetype k = start; k < i; ++k) {
                const auto value = static_cast<char16_t>(name[k].digitValue());
                // Only zeros before the first other digit are dropped, so "100" keeps all three
                // digits, while "00" ends with no digits and two zeros.
                if (value == 0 && run.digits.empty()) {
                    ++run.zeros;
                } else {
                    run.digits.push_back(value);
                }
            }
        } else {
            run.text = name.mid(start, i - start);
            if (keys) run.key = keys->sortKey(run.text);
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

int sign(auto difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

// Run by run: numbers by value, text by the collator, a number before text. Equal runs all
// along: fewer leading zeros first ("a2" before "a02").
int compareRuns(const std::vector<Run>& a, const std::vector<Run>& b, const QCollator& collator) {
    int zeros = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Run& x = a[i];
        const Run& y = b[i];
        if (x.isNumber != y.isNumber) return x.isNumber ? -1 : 1;
        if (x.isNumber) {
            // Without leading zeros the longer number is the larger: 2 has one digit and 10 has
            // two, so "file2" comes first. No number is ever built, so a long run of digits cannot
            // overflow.
            if (x.digits.size() != y.digits.size()) return x.digits.size() < y.digits.size() ? -1 : 1;
            if (const int c = x.digits.compare(y.digits)) return sign(c);
            // The first number run whose zeros differ settles the tie, and later ones leave it
            // alone. The counts are made signed first, since an unsigned difference would wrap
            // instead of going negative.
            if (zeros == 0) zeros = sign(static_cast<long>(x.zeros) - static_cast<long>(y.zeros));
            continue;
        }
        const int c = x.key && y.key ? x.key->compare(*y.key) : collator.compare(x.text, y.text);
        if (c != 0) return sign(c);
    }
    // A name that runs out first sorts first, and this outranks the zeros: "a02" comes before
    // "a2b" although its number has the extra zero.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return zeros;
}

}  // namespace

struct NameOrder::Impl {
    QCollator collator;
    std::unordered_map<const std::string*, QCollatorSortKey> keys;  // by held name

    explicit Impl(const QLocale& locale) : collator(collationLocale(locale)) {
        // Must be set before the first key is made, since a sort key carries the collator's
        // settings at that moment.
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

    const QCollatorSortKey& key(const std::string& held) {
        auto it = keys.find(&held);
        if (it == keys.end()) it = keys.emplace(&held, collator.sortKey(qstring(held))).first;
        return it->second;
    }
};

NameOrder::NameOrder(Digits digits) : NameOrder(digits, QLocale::system()) {}
NameOrder::NameOrder(Digits digits, const QLocale& locale) : digits_(digits), impl_(std::make_unique<Impl>(locale)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
NameOrder::~NameOrder() = default;

int NameOrder::compareHeld(const std::string& a, const std::string& b) {
    if (&a == &b) return 0;
    if (digits_ == Digits::byValue) return compareText(a, b);
    // The first reference stays valid if the second lookup inserts: growth of an unordered_map
    // moves no elements.
    return impl_->key(a).compare(impl_->key(b));
}

int NameOrder::compareText(std::string_view a, std::string_view b) const {
    if (digits_ == Digits::byValue) {
        return compareRuns(runsOf(qstring(a), nullptr), runsOf(qstring(b), nullptr), impl_->collator);
    }
    return impl_->collator.compare(qstring(a), qstring(b));
}

// Compares by value whatever digits_ says; sortBy calls it only in that mode.
std::vector<std::size_t> NameOrder::sortedOrder(const std::vector<std::string>& names) const {
    std::vector<std::vector<Run>> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) keys.push_back(runsOf(qstring(name), &impl_->collator));
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compareRuns(keys[a], keys[b], impl_->collator) < 0;
    });
    return order;
}

std::vector<std::size_t> NameOrder::ranks(const std::vector<std::string>& names) const {
    std::vector<std::size_t> rank(names.size(), 0);
    if (names.empty()) return rank;
    const bool byValue = digits_ == Digits::byValue;
    std::vector<std::vector<Run>> runs;
    std::vector<QCollatorSortKey> keys;
    if (byValue) {
        runs.reserve(names.size());
        for (const std::string& name : names) runs.push_back(runsOf(qstring(name), &impl_->collator));
    } else {
        keys.reserve(names.size());
        for (const std::string& name : names) keys.push_back(impl_->collator.sortKey(qstring(name)));
    }
    // Both the sort and the tie check below use this one comparison, so names share a place
    // exactly when the sort treats them as equal.
    const auto compare = [&](std::size_t a, std::size_t b) {
        return byValue ? compareRuns(runs[a], runs[b], impl_->collator) : keys[a].compare(keys[b]);
    };
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    std::size_t place = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A tie keeps the place of the first of its group and the next group skips ahead: "b",
        // "A", "a" sort as positions 1, 2, 0 and get ranks 2, 0, 0.
        if (i > 0 && compare(order[i - 1], order[i]) != 0) place = i;
        rank[order[i]] = place;
    }
    return rank;
}

std::vector<std::size_t> NameOrder::heldOrder(const std::vector<const std::string*>& names) {
    // One key lookup per name rather than two per comparison (the map's values stay in place).
    const std::size_t n = names.size();
    std::vector<const QCollatorSortKey*> keys;
    keys.reserve(n);
    for (const std::string* name : names) keys.push_back(&impl_->key(*name));
    // Equal addresses mean the same name, which spares the key comparison.
    auto less = [&](std::size_t i, std::size_t j) { return names[i] != names[j] && keys[i]->compare(*keys[j]) < 0; };
    bool sorted = true;
    // Neighbours that compare equal count as in order, so the early return leaves the list just as
    // a stable sort would. Lists of zero or one name also end here.
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = !less(i, i - 1);
    if (sorted) return {};
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

}  // namespace heltor
