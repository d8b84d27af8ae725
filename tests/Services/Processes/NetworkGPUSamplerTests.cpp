#include <gtest/gtest.h>

#include "Heltor/Services/Processes/NetworkGPUSampler.h"
#include "ProcessScanSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

struct SamplerHarness {
    SamplerHarness() {
        NetworkGPUSampler::Environment env;
        env.clock = clock;
        env.readNetworkCounters = [this] { return network; };
        env.readGPUTimes = [this] { return gpu; };
        sampler = std::make_shared<NetworkGPUSampler>(env);
    }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unordered_map<int32_t, NetworkCounters> network;
    std::unordered_map<int32_t, uint64_t> gpu;
    std::shared_ptr<NetworkGPUSampler> sampler;
};

constexpr uint64_t kSecond = 1'000'000'000;

}  // namespace

TEST(NetworkGPUSampler, TrafficRatesBetweenTwoSamples) {
    SamplerHarness h;
    h.network = {{412, {1000, 300}}, {413, {5000, 5000}}};
    EXPECT_TRUE(h.sampler->sampleNetwork().empty());  // the first only stores
    EXPECT_TRUE(h.sampler->holdsNetworkReading());

    h.clock->advance(2);
    h.network = {{412, {5000, 301}}, {413, {4000, 5000}}, {414, {9000, 9000}}};
    const auto rates = h.sampler->sampleNetwork();
    ASSERT_EQ(rates.size(), 2u);  // 414 is new: no rate yet
    EXPECT_EQ(rates.at(412).download, 2000u);
    EXPECT_EQ(rates.at(412).upload, 0u);  // 0.5 B/s truncated
    EXPECT_EQ(rates.at(413).download, 0u);  // a counter that fell

    // A failing source gives no rates and keeps the last reading: the scan still reports
    // attribution, with 0 for everyone.
    h.clock->advance(2);
    h.network.clear();
    EXPECT_TRUE(h.sampler->sampleNetwork().empty());
    EXPECT_TRUE(h.sampler->holdsNetworkReading());
    h.clock->advance(2);
    h.network = {{412, {13000, 301}}};
    EXPECT_EQ(h.sampler->sampleNetwork().at(412).download, 2000u);  // over the 4 s since the last reading

    h.clock->advance(121);
    h.network = {{412, {99000, 301}}};
    EXPECT_TRUE(h.sampler->sampleNetwork().empty());  // too old: a new starting point
    h.clock->advance(1);
    h.network = {{412, {99100, 301}}};
    EXPECT_EQ(h.sampler->sampleNetwork().at(412).download, 100u);
}

TEST(NetworkGPUSampler, GPUSharesBetweenTwoSamples) {
    SamplerHarness h;
    EXPECT_FALSE(h.sampler->holdsGPUReading());
    h.gpu = {{10, 1 * kSecond}, {11, 5 * kSecond}, {12, 0}};
    EXPECT_TRUE(h.sampler->sampleGPU().empty());

    h.clock->advance(2);
    h.gpu = {{10, 4 * kSecond}, {11, 4 * kSecond}, {12, kSecond / 2}, {13, kSecond}};
    const auto shares = h.sampler->sampleGPU();
    EXPECT_EQ(shares.size(), 2u);             // 11 went down, 13 is new
    EXPECT_DOUBLE_EQ(shares.at(10), 100.0);   // 3 s over 2 s, capped
    EXPECT_DOUBLE_EQ(shares.at(12), 25.0);

    h.clock->advance(121);
    h.gpu = {{10, 100 * kSecond}};
    EXPECT_TRUE(h.sampler->sampleGPU().empty());  // no shares, but the new starting point
    h.clock->advance(1);
    h.gpu = {{10, 100 * kSecond + kSecond / 10}};
    EXPECT_DOUBLE_EQ(h.sampler->sampleGPU().at(10), 10.0);

    h.clock->advance(1);
    h.gpu.clear();  // an empty reading replaces the last one all the same
    h.sampler->sampleGPU();
    EXPECT_FALSE(h.sampler->holdsGPUReading());
}

// The scan with the sampler: rates over the seed pause, and zeros once the source fails.
TEST(NetworkGPUSampler, ScanReportsAttributionWithZerosAfterTheSourceFails) {
    ScanHarness h;
    FakeProcess p;
    p.pid = 100;
    p.comm = "curl";
    p.exe = "/usr/bin/curl";
    h.put(p);
    std::unordered_map<int32_t, NetworkCounters> counters{{100, {1000, 0}}};
    NetworkGPUSampler::Environment env;
    env.clock = h.clock;
    env.readNetworkCounters = [&counters] { return counters; };
    h.environment.extras = std::make_shared<NetworkGPUSampler>(env);
    h.duringSeedPause = [&] { counters = {{100, {1400, 40}}}; };

    ProcessMonitor::Options network;
    network.includeNetwork = true;
    const auto first = h.monitor().scan(network);
    EXPECT_TRUE(first.hasNetworkAttribution);
    EXPECT_EQ(findProcess(first, 100)->networkDownloadBytesPerSec, 1000u);  // 400 B over the 0.4 s pause
    EXPECT_EQ(findProcess(first, 100)->networkUploadBytesPerSec, 100u);

    h.clock->advance(3);
    counters.clear();
    const auto failed = h.monitor().scan(network);
    EXPECT_TRUE(failed.hasNetworkAttribution);
    EXPECT_FALSE(findProcess(failed, 100)->networkDownloadBytesPerSec);
    EXPECT_EQ(failed.appGroups.at(0).networkDownloadBytesPerSec, 0u);
}
