#pragma once
#include <cstdint>
#include <unordered_map>

namespace heltor {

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
