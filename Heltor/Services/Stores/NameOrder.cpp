/*
 * Orders names by collation keys built from their UTF-8 text and cached by the text's address for
 * the life of the object. The shared-text comparison and the list sort both draw on that cache.
 * Plain-text comparison goes straight to the same collator and leaves the cache alone.
 */
#include "Heltor/Services/Stores/NameOrder.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <unordered_map>

namespace heltor {

namespace {
QLocale collationLocale() {
    QLocale locale = QLocale::system();
    // The C locale's collation keys are case-sensitive code points.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
}  // namespace

struct NameOrder::Impl {
    QCollator collator{collationLocale()};
    std::unordered_map<const std::string*, QCollatorSortKey> keys;

    // Set before any key exists: cached keys are not rebuilt, so a later change would mix two
    // orders.
    Impl() { collator.setCaseSensitivity(Qt::CaseInsensitive); }

    const QCollatorSortKey& key(const SharedText& t) {
        auto it = keys.find(t.address());
        if (it == keys.end()) {
            it = keys.emplace(t.address(), collator.sortKey(QString::fromUtf8(t.view().data(), static_cast<qsizetype>(t.size())))).first;
        }
        return it->second;
    }
};

NameOrder::NameOrder() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
NameOrder::~NameOrder() = default;

int NameOrder::compare(const SharedText& a, const SharedText& b) {
    if (a == b) return 0;
    return impl_->key(a).compare(impl_->key(b));
}

int NameOrder::compareText(std::string_view a, std::string_view b) const {
    return impl_->collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                   QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

void NameOrder::sort(std::vector<HistoricalAppMetric>& apps) {
    // One key lookup per name rather than two per comparison (the map's values stay in place).
    const std::size_t n = apps.size();
    std::vector<const QCollatorSortKey*> keys;
    keys.reserve(n);
    for (const auto& a : apps) keys.push_back(&impl_->key(a.name));
    // Takes positions, not items: keys[i] belongs to apps[i] only while apps is unmoved.
    auto less = [&](std::size_t i, std::size_t j) { return apps[i].name != apps[j].name && keys[i]->compare(*keys[j]) < 0; };
    bool sorted = true;
    // Lists of zero or one item count as sorted.
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = !less(i, i - 1);
    if (sorted) return;
    // Sorting positions leaves apps and keys aligned: names b, a, C give order 1, 0, 2.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<HistoricalAppMetric> out;
    out.reserve(n);
    // Each position occurs once in order, so no item is moved from twice.
    for (const std::size_t i : order) out.push_back(std::move(apps[i]));
    apps = std::move(out);
}

}  // namespace heltor
