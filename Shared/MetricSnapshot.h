#pragma once
#include <QList>
#include <QUuid>

#include <cstdint>
#include <vector>

#include "Shared/Date.h"

namespace heltor {

// One sample of one number over time, identified by `id`.
struct MetricSnapshot {
    QUuid id;
    Date timestamp;
    double value = 0;
};

// The most recent values of one number, for charts and sparklines: a fixed-capacity ring
// buffer. Appending never grows it; once full, each new value replaces the oldest.
// A plain value, used on one thread. The slots live in an implicitly shared list, so copying a
// history is cheap and an append copies the slots only while another copy still shares them.
class MetricHistory {
public:
    // A capacity below 1 would leave no slot to write, so it is taken as 1.
    explicit MetricHistory(int64_t capacity);

    // Stores `value` as a new sample with a fresh identity, taken at `at` (the reading's time).
    void append(double value, Date at);

    // The stored samples, oldest first. Placeholder slots are never returned.
    std::vector<MetricSnapshot> values() const;

    int64_t capacity() const { return capacity_; }
    // The slot the next append writes.
    int64_t head() const { return head_; }
    // How many slots hold real samples.
    int64_t count() const { return count_; }

private:
    QList<MetricSnapshot> buffer_;
    int64_t head_ = 0;
    int64_t count_ = 0;
    int64_t capacity_ = 1;
};

}  // namespace heltor
