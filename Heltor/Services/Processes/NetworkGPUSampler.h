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

// Per-process traffic and GPU time for the process scan, turned into rates between two samples.
// Each keeps its previous reading; an interval of more than 120 s gives no rates.
//
// On Linux the traffic is TCP only, and only of the user's own processes (whose descriptors can
// be read): byte counters of each connected socket from the kernel's socket diagnostics, summed
// per process. GPU time comes from the DRM usage figures of the user's own processes.
class NetworkGPUSampler final : public ProcessExtrasSampler {
public:
    struct Environment {
        // pid → cumulative counters; empty when the source failed or had nothing.
        std::function<std::unordered_map<int32_t, NetworkCounters>()> readNetworkCounters;
        // pid → accumulated GPU time in nanoseconds.
        std::function<std::unordered_map<int32_t, uint64_t>()> readGPUTimes;
        std::shared_ptr<Clock> clock;
    };

    static constexpr double kStaleInterval = 120;  // seconds

    explicit NetworkGPUSampler(Environment environment);
    // The live machine: socket diagnostics and /proc.
    static std::shared_ptr<NetworkGPUSampler> live();

    std::unordered_map<int32_t, ProcessNetworkRate> sampleNetwork() override;
    std::unordered_map<int32_t, double> sampleGPU() override;
    bool holdsNetworkReading() const override;
    bool holdsGPUReading() const override;

private:
    Environment env_;
    mutable std::mutex mutex_;
    std::unordered_map<int32_t, NetworkCounters> previousNetworkCounters_;
    std::optional<double> previousNetworkSampleTime_;  // monotonic seconds
    std::unordered_map<int32_t, uint64_t> previousGPUTime_;
    std::optional<double> previousGPUSampleTime_;
};

}  // namespace heltor
