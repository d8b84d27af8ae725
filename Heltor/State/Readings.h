#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>

#include "Heltor/State/HubServices.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class AppState;

// The short histories the hub keeps of every reading, one per figure.
enum class ShortHistory : uint8_t {
    cpu, cpuUser,
    memory, memoryUsed, memoryPressure, swap,
    networkDown, networkUp, networkDownRate, networkUpRate,
    battery, batteryPower,
    disk, diskRead, diskWrite,
    gpu, cpuTemperature,
    count  // not a history: how many there are
};
inline constexpr std::size_t kShortHistoryCount = static_cast<std::size_t>(ShortHistory::count);

// The latest reading, its short histories and the minute history, on the main thread. Written by
// the hub alone; screens read it and follow its signals.
class Readings final : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kHistoryCapacity = 300;
    // The network histories scale rates against 10 GiB/s.
    static constexpr double kNetworkScaleBytesPerSecond = 10'737'418'240.0;

    explicit Readings(QObject* parent = nullptr);

    const SystemMetrics& metrics() const { return metrics_; }
    bool hasReceivedMetrics() const { return hasReceivedMetrics_; }
    std::optional<Date> lastMetricsAt() const { return lastMetricsAt_; }

    // The last 300 readings of one figure.
    const MetricHistory& history(ShortHistory m) const { return histories_[static_cast<std::size_t>(m)]; }

    const std::vector<hub::HistoricalMetricSample>& historicalSamples() const { return historicalSamples_; }

signals:
    void metricsChanged();  // metrics, hasReceivedMetrics, lastMetricsAt
    void historiesChanged();  // every history, once per reading
    void historicalSamplesChanged();

private:
    friend class AppState;

    void setLatest(const SystemMetrics& reading);
    void appendHistories(const SystemMetrics& reading);
    MetricHistory& history(ShortHistory m) { return histories_[static_cast<std::size_t>(m)]; }

    SystemMetrics metrics_;
    bool hasReceivedMetrics_ = false;
    std::optional<Date> lastMetricsAt_;
    std::array<MetricHistory, kShortHistoryCount> histories_;
    std::vector<hub::HistoricalMetricSample> historicalSamples_;
};

}  // namespace heltor
