/*
 * Keeps the latest samples in a fixed ring of slots. append() overwrites the slot at head_ and
 * moves on, and values() unrolls the ring into time order of insertion.
 */
#include "Shared/MetricSnapshot.h"

#include <algorithm>

namespace heltor {

MetricHistory::MetricHistory(int64_t capacity) : capacity_(std::max<int64_t>(1, capacity)) {
    // Unwritten slots hold one shared placeholder: value 0 at the most distant past.
    const MetricSnapshot placeholder{QUuid::createUuid(), Date::distantPast(), 0};
    buffer_ = QList<MetricSnapshot>(static_cast<qsizetype>(capacity_), placeholder);
}

void MetricHistory::append(double value, Date at) {
    buffer_[static_cast<qsizetype>(head_)] = MetricSnapshot{QUuid::createUuid(), at, value};
    // Wraps at the end: with capacity 3, slot 2 is followed by slot 0.
    head_ = (head_ + 1) % capacity_;
    if (count_ < capacity_) ++count_;
}

std::vector<MetricSnapshot> MetricHistory::values() const {
    std::vector<MetricSnapshot> out;
    if (count_ == 0) return out;
    out.reserve(static_cast<std::size_t>(count_));
    const auto copy = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) out.push_back(buffer_[static_cast<qsizetype>(i)]);
    };
    if (count_ < capacity_) {
        // Until the ring is full, head_ equals count_: three samples in five slots give (3 - 3 +
        // 5) % 5 = 0.
        const int64_t start = (head_ - count_ + capacity_) % capacity_;
        if (start < head_) {
            copy(start, head_);
        } else {
            copy(start, capacity_);
            copy(0, head_);
        }
    } else {
        // In a full ring head_ is the oldest slot, so head_ 2 of 5 reads 2, 3, 4, 0, 1.
        copy(head_, capacity_);
        copy(0, head_);
    }
    return out;
}

}  // namespace heltor
