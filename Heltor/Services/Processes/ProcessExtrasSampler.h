#pragma once
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace heltor {

// The shortest window a per-process rate (CPU, disk, traffic, GPU) is measured over, in seconds:
// the process scan's seed pause. A few ticks or bytes over a few milliseconds say nothing.
inline constexpr double kMinimumProcessRateInterval = 0.4;

// Whether a sample at `now` comes too soon after the one at `before` (monotonic seconds) to be
// measured against it. A microsecond's slack: the seed pause itself always counts as long enough,
// whatever the rounding of a large clock reading.
inline bool tooSoonForRates(std::optional<double> before, double now) {
    return before && now >= *before && now - *before < kMinimumProcessRateInterval - 1e-6;
}

struct ProcessNetworkRate {
    uint64_t download = 0;  // bytes per second
    uint64_t upload = 0;
};

// Per-process network traffic and GPU time, turned into rates between two samples. The process
// monitor calls it at the start of each collection that asks for them, network first, without
// holding its own lock (a sampler may wait for a tool).
class ProcessExtrasSampler {
public:
    virtual ~ProcessExtrasSampler() = default;
    // pid → rates since the previous sample; empty when there are none (yet).
    virtual std::unordered_map<int32_t, ProcessNetworkRate> sampleNetwork() = 0;
    // pid → percent of GPU time since the previous sample, 0…100.
    virtual std::unordered_map<int32_t, double> sampleGPU() = 0;
    // Whether a traffic / GPU reading is held: the snapshot's attribution flags.
    virtual bool holdsNetworkReading() const = 0;
    virtual bool holdsGPUReading() const = 0;
};

}  // namespace heltor
