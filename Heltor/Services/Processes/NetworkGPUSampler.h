#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Processes/ProcessExtrasSampler.h"

namespace heltor {

// Cumulative traffic of one process: bytes received and sent.
struct NetworkCounters {
    uint64_t received = 0;
    uint64_t sent = 0;
    bool operator==(const NetworkCounters&) const = default;
};

// Cumulative traffic of every process, and when it was read.
struct NetworkReading {
    std::unordered_map<int32_t, NetworkCounters> counters;  // empty when the source failed or had nothing
    // Monotonic seconds at which the counters were read; nothing: just before the read began.
    std::optional<double> takenAt;
};

class ProcessTrafficCounters;

// Per-process traffic and GPU time for the process scan, turned into rates between two samples.
// Each keeps its previous reading; an interval of more than 120 s gives no rates. A sample asked
// for sooner than kMinimumProcessRateInterval after the previous one reads nothing: it repeats the
// rates measured last and keeps the older reading as the base, so no rate is ever measured over a
// few milliseconds (a tab asking for traffic just after a scan).
//
// On Linux the traffic is TCP only, and only of the user's own processes (whose descriptors can
// be read): byte counters of each connected socket from the kernel's socket diagnostics, summed
// per process. GPU time comes from the DRM usage figures of the user's own processes.
class NetworkGPUSampler final : public ProcessExtrasSampler {
public:
    struct Environment {
        // pid → cumulative counters, stamped when the kernel's counters were read.
        std::function<NetworkReading()> readNetworkCounters;
        // pid → accumulated GPU time in nanoseconds.
        std::function<std::unordered_map<int32_t, uint64_t>()> readGPUTimes;
        std::shared_ptr<Clock> clock;
    };

    static constexpr double kStaleInterval = 120;  // seconds

    explicit NetworkGPUSampler(Environment environment);
    // The live machine: socket diagnostics and /proc.
    static std::shared_ptr<NetworkGPUSampler> live();
    // Reads the traffic from `counters`, stamped when its sockets were listed (its descriptor walk
    // comes after and may be long: the first one, or one after a new socket, reads every process).
    // Failures are logged once per failing stretch. One scan at a time calls it.
    static std::function<NetworkReading()> trafficReader(std::shared_ptr<ProcessTrafficCounters> counters);

    std::unordered_map<int32_t, ProcessNetworkRate> sampleNetwork() override;
    std::unordered_map<int32_t, double> sampleGPU() override;
    bool holdsNetworkReading() const override;
    bool holdsGPUReading() const override;

private:
    Environment env_;
    mutable std::mutex mutex_;
    std::unordered_map<int32_t, NetworkCounters> previousNetworkCounters_;
    std::optional<double> previousNetworkSampleTime_;  // monotonic seconds
    std::unordered_map<int32_t, ProcessNetworkRate> lastNetworkRates_;
    std::unordered_map<int32_t, uint64_t> previousGPUTime_;
    std::optional<double> previousGPUSampleTime_;
    std::unordered_map<int32_t, double> lastGPUShares_;
};

}  // namespace heltor
