/*
 * Holds the latest reading and spreads its figures over the short histories. setLatest replaces
 * the current values and appendHistories adds one point per available figure; each sends its own
 * signal after its writes are done. Neither calls the other, so the caller has to run both for a
 * reading to appear in both places.
 */
#include "Heltor/State/Readings.h"

#include <algorithm>
#include <utility>

namespace heltor {

namespace {

// Expands to one history per index, each with the same capacity; the comma operator discards the
// index, which serves only to repeat the expression.
template <std::size_t... I>
std::array<MetricHistory, kShortHistoryCount> emptyHistories(std::index_sequence<I...>) {
    return {((void)I, MetricHistory(Readings::kHistoryCapacity))...};
}

}  // namespace

Readings::Readings(QObject* parent)
    : QObject(parent),
      metrics_(SystemMetrics::empty()),
      histories_(emptyHistories(std::make_index_sequence<kShortHistoryCount>())) {}

void Readings::setLatest(const SystemMetrics& reading) {
    metrics_ = reading;
    hasReceivedMetrics_ = true;
    lastMetricsAt_ = reading.timestamp;
    emit metricsChanged();
}

void Readings::appendHistories(const SystemMetrics& m) {
    using H = ShortHistory;
    // All points carry the reading's own time, not the time of appending.
    const Date at = m.timestamp;
    history(H::cpu).append(m.cpu.totalUsage, at);
    history(H::cpuUser).append(m.cpu.userUsage, at);
    history(H::memory).append(m.memory.usageRatio(), at);
    history(H::memoryUsed).append(static_cast<double>(m.memory.used), at);
    // Percent becomes a ratio: 45 is stored as 0.45.
    history(H::memoryPressure).append(static_cast<double>(m.memory.pressurePercent) / 100.0, at);
    history(H::swap).append(static_cast<double>(m.memory.swapUsed), at);
    history(H::disk).append(m.disk.usageRatio(), at);
    history(H::diskRead).append(static_cast<double>(m.disk.readSpeed), at);
    history(H::diskWrite).append(static_cast<double>(m.disk.writeSpeed), at);
    // A missing figure adds no point rather than a zero, so histories can differ in length and
    // must not be paired by index.
    if (m.gpu.utilization) history(H::gpu).append(*m.gpu.utilization, at);
    if (m.thermal.cpuTemperature) history(H::cpuTemperature).append(*m.thermal.cpuTemperature, at);
    const double down = static_cast<double>(m.network.downloadSpeed);
    const double up = static_cast<double>(m.network.uploadSpeed);
    // Scaled to at most 1: 5 GiB/s gives 0.5, and 20 GiB/s is capped at 1.0. The rate histories
    // below keep the uncapped bytes per second.
    history(H::networkDown).append(std::min(down / kNetworkScaleBytesPerSecond, 1.0), at);
    history(H::networkUp).append(std::min(up / kNetworkScaleBytesPerSecond, 1.0), at);
    history(H::networkDownRate).append(down, at);
    history(H::networkUpRate).append(up, at);
    if (m.battery) {
        history(H::battery).append(static_cast<double>(m.battery->percentage) / 100.0, at);
        if (m.battery->powerWatts) history(H::batteryPower).append(*m.battery->powerWatts, at);
    }
    emit historiesChanged();
}

}  // namespace heltor
