/*
 * Turns running totals of network traffic and GPU time per process into rates, by comparing each
 * reading with the one before. The readers and the clock come in through the environment; live()
 * supplies the real ones. sampleNetwork() and sampleGPU() each keep their own previous reading,
 * its time and the last result, all under one mutex. The first call can only set the baseline, so
 * it returns no rates, and a call that comes too soon gets the last result again.
 */
#include "Heltor/Services/Processes/NetworkGPUSampler.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Heltor/Platform/ProcessTraffic.h"
#include "Heltor/Services/Collectors/GPUMonitor.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"

namespace heltor {

NetworkGPUSampler::NetworkGPUSampler(Environment environment) : env_(std::move(environment)) {
    if (!env_.clock) env_.clock = SystemClock::shared();
    if (!env_.readNetworkCounters) env_.readNetworkCounters = [] { return NetworkReading{}; };
    if (!env_.readGPUTimes) env_.readGPUTimes = [] { return std::unordered_map<int32_t, uint64_t>{}; };
}

std::function<NetworkReading()> NetworkGPUSampler::trafficReader(std::shared_ptr<ProcessTrafficCounters> counters) {
    // Held through a shared pointer because the lambda's own captures are const, and so that
    // copies of the reader share one flag.
    auto failing = std::make_shared<bool>(false);
    return [counters = std::move(counters), failing] {
        NetworkReading reading;
        int error = 0;
        const auto sample = counters->sample(&error);
        if (!sample) {
            // Once per failing stretch: the scan asks every few seconds.
            if (!*failing) HeltorLog::processes().error("sock_diag unavailable: %{public}s", std::strerror(error));
            *failing = true;
            // Empty counters tell sampleNetwork() that the read failed, and it then keeps its
            // baseline.
            return reading;
        }
        *failing = false;
        reading.counters.reserve(sample->size());
        for (const auto& [pid, c] : *sample) reading.counters.emplace(pid, NetworkCounters{c.received, c.sent});
        reading.takenAt = counters->listedAt();
        return reading;
    };
}

std::shared_ptr<NetworkGPUSampler> NetworkGPUSampler::live() {
    // Root reads every process's descriptors; anyone else only their own, so other users'
    // sockets are not even looked at.
    const std::optional<uint32_t> onlyUID =
        ::geteuid() == 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(::getuid()));
    // Sampler and counters share one clock, because sampleNetwork() subtracts times that either
    // may have supplied.
    auto clock = SystemClock::shared();
    Environment env;
    env.clock = clock;
    env.readNetworkCounters = trafficReader(std::make_shared<ProcessTrafficCounters>(
        std::make_shared<SockDiagTCPSource>(), std::make_shared<ProcessReader>(), onlyUID, clock));
    env.readGPUTimes = [] { return GPUMonitor::accumulatedGPUTimeByPID(); };
    return std::make_shared<NetworkGPUSampler>(std::move(env));
}

std::unordered_map<int32_t, ProcessNetworkRate> NetworkGPUSampler::sampleNetwork() {
    std::lock_guard lock(mutex_);
    const double asked = env_.clock->monotonicSeconds();
    if (tooSoonForRates(previousNetworkSampleTime_, asked)) return lastNetworkRates_;
    NetworkReading reading = env_.readNetworkCounters();
    // The counters stand for the moment the sockets were listed, not for the end of the walk
    // over every process's descriptors that may follow it.
    const double now = reading.takenAt.value_or(asked);
    std::unordered_map<int32_t, ProcessNetworkRate> rates;
    if (previousNetworkSampleTime_) {
        const double since = now - *previousNetworkSampleTime_;
        // A gap of zero or less cannot be divided by, and one over kStaleInterval gives no rates;
        // the reading still becomes the new baseline.
        if (since > 0 && since <= kStaleInterval) {
            rates.reserve(reading.counters.size());
            for (const auto& [pid, c] : reading.counters) {
                const auto prev = previousNetworkCounters_.find(pid);
                // A process seen for the first time is left out rather than given a rate of 0.
                if (prev == previousNetworkCounters_.end()) continue;
                const auto rate = [since](uint64_t value, uint64_t before) {
                    // A total that fell would wrap around in unsigned subtraction, so it gives 0.
                    // From 1000 to 3000 in 2 seconds gives 1000 per second.
                    return value < before ? uint64_t{0} : truncateOrZero<uint64_t>(static_cast<double>(value - before) / since);
                };
                rates.emplace(pid, ProcessNetworkRate{rate(c.received, prev->second.received), rate(c.sent, prev->second.sent)});
            }
        }
    }
    // A failed or silent source leaves the last reading in place.
    if (!reading.counters.empty()) {
        // Counters and time must change together, or the next difference would be divided by the
        // wrong interval.
        previousNetworkCounters_ = std::move(reading.counters);
        previousNetworkSampleTime_ = now;
        lastNetworkRates_ = rates;
    }
    return rates;
}

std::unordered_map<int32_t, double> NetworkGPUSampler::sampleGPU() {
    std::lock_guard lock(mutex_);
    // Stamped as the walk over the processes begins, as the scan stamps its own.
    const double now = env_.clock->monotonicSeconds();
    if (tooSoonForRates(previousGPUSampleTime_, now)) return lastGPUShares_;
    auto times = env_.readGPUTimes();
    std::unordered_map<int32_t, double> shares;
    if (previousGPUSampleTime_) {
        const double since = now - *previousGPUSampleTime_;
        if (since > 0 && since <= kStaleInterval) {
            for (const auto& [pid, t] : times) {
                const auto prev = previousGPUTime_.find(pid);
                // Unlike the network rates, a total that fell drops the process from the result.
                if (prev == previousGPUTime_.end() || t < prev->second) continue;
                // The totals are in nanoseconds: 500,000,000 more over 2 seconds is 0.25 of the
                // time, so 25 percent. The next line caps the share at 100.
                const double percent = static_cast<double>(t - prev->second) / (since * 1e9) * 100;
                shares.emplace(pid, std::min(100.0, percent));
            }
        }
    }
    // Replaced even by an empty reading, in contrast to the network side; the call after that then
    // finds no earlier totals to compare.
    previousGPUTime_ = std::move(times);
    previousGPUSampleTime_ = now;
    lastGPUShares_ = shares;
    return shares;
}

// Once true it stays true, since sampleNetwork() does not replace its counters with empty ones.
bool NetworkGPUSampler::holdsNetworkReading() const {
    std::lock_guard lock(mutex_);
    return !previousNetworkCounters_.empty();
}

// Reflects the latest reading alone, so it can turn false again after an empty one.
bool NetworkGPUSampler::holdsGPUReading() const {
    std::lock_guard lock(mutex_);
    return !previousGPUTime_.empty();
}

}  // namespace heltor
