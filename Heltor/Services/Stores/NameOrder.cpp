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
    auto less = [this](const HistoricalAppMetric& a, const HistoricalAppMetric& b) { return compare(a.name, b.name) < 0; };
    if (std::is_sorted(apps.begin(), apps.end(), less)) return;
    std::stable_sort(apps.begin(), apps.end(), less);
}

}  // namespace heltor
