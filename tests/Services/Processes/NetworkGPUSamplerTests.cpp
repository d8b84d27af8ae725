#include <gtest/gtest.h>

#include "Heltor/Platform/ProcessTraffic.h"
#include "Heltor/Services/Processes/NetworkGPUSampler.h"
#include "ProcessScanSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

struct SamplerHarness {
    SamplerHarness() {
        NetworkGPUSampler::Environment env;
        env.clock = clock;
        env.readNetworkCounters = [this] {
            ++networkReads;
            return NetworkReading{network, std::nullopt};
        };
        env.readGPUTimes = [this] {
            ++gpuReads;
            return gpu;
        };
        sampler = std::make_shared<NetworkGPUSampler>(env);
    }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unordered_map<int32_t, NetworkCounters> network;
    std::unordered_map<int32_t, uint64_t> gpu;
    int networkReads = 0;
    int gpuReads = 0;
    std::shared_ptr<NetworkGPUSampler> sampler;
};

constexpr uint64_t kSecond = 1'000'000'000;

// The counters as they stand when asked for; the answer may take `answering` seconds more.
class FakeSockets final : public TCPSocketSource {
public:
    explicit FakeSockets(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
    std::optional<std::vector<TCPSocketCounters>> dump(int*) override {
        auto listed = sockets;
        clock_->advance(answering);
        return listed;
    }
    void set(uint64_t inode, uint64_t received) {
        std::erase_if(sockets, [&](const TCPSocketCounters& s) { return s.inode == inode; });
        sockets.push_back({inode, 1, 1000, received, 0});
    }
    std::vector<TCPSocketCounters> sockets;
    double answering = 0;

private:
    std::shared_ptr<FakeClock> clock_;
};

// A walk over the processes' descriptors that takes half a second per process.
class SlowWalkReader final : public ProcessReader {
public:
    SlowWalkReader(std::shared_ptr<const SysRoot> root, std::shared_ptr<FakeClock> clock)
        : ProcessReader(std::move(root), HostCPU::other, 100), clock_(std::move(clock)) {}
    int openProcessDir(int32_t pid) const override {
        clock_->advance(0.5);
        return ProcessReader::openProcessDir(pid);
    }

private:
    std::shared_ptr<FakeClock> clock_;
};

}  // namespace

// The first sample walks every process's descriptors after listing the sockets, and so does one
// that meets a new socket: the counters stand for the moment they were asked for, and the rate is
// the bytes over the time between two requests, however long either answer or walk took.
TEST(NetworkGPUSampler, TrafficIsMeasuredBetweenTheSocketListings) {
    FixtureTree tree;
    for (const int pid : {100, 200}) tree.write("/proc/" + std::to_string(pid) + "/stat", "x");
    tree.link("/proc/100/fd/3", "socket:[1]");
    tree.link("/proc/200/fd/3", "socket:[2]");
    auto clock = std::make_shared<FakeClock>();
    auto sockets = std::make_shared<FakeSockets>(clock);
    sockets->set(1, 0);
    sockets->set(2, 0);
    auto traffic = std::make_shared<ProcessTrafficCounters>(
        sockets, std::make_shared<SlowWalkReader>(tree.root(), clock), 1000, clock);
    NetworkGPUSampler::Environment env;
    env.clock = clock;
    env.readNetworkCounters = NetworkGPUSampler::trafficReader(traffic);
    NetworkGPUSampler sampler(env);

    EXPECT_TRUE(sampler.sampleNetwork().empty());  // asked at 0 s, walked until 1 s
    clock->advance(2);
    sockets->set(1, 6000);
    sockets->answering = 0.25;  // a busy machine keeps the dump waiting
    auto rates = sampler.sampleNetwork();  // asked at 3 s; no new socket, no walk
    EXPECT_EQ(traffic->ownerReads(), 1u);
    EXPECT_EQ(rates.at(100).download, 2000u);  // 6,000 B over the 3 s between the requests

    clock->advance(2.75);  // 3 s after the last request
    sockets->answering = 0;
    sockets->set(1, 9000);
    sockets->set(3, 900);  // new: its holder is looked for in a walk after the listing
    tree.link("/proc/200/fd/4", "socket:[3]");
    rates = sampler.sampleNetwork();  // asked at 6 s, walked until 7 s
    EXPECT_EQ(traffic->ownerReads(), 2u);
    EXPECT_EQ(rates.at(100).download, 1000u);
    EXPECT_EQ(rates.at(200).download, 300u);
}

// A tab that asks for traffic a few milliseconds after the last sample reads nothing: the rates
// of the last full window come back, and the next sample measures from the older reading.
TEST(NetworkGPUSampler, ASampleTooSoonRepeatsTheLastRatesAndKeepsItsBase) {
    SamplerHarness h;
    h.network = {{412, {0, 0}}};
    h.gpu = {{10, 0}};
    h.sampler->sampleNetwork();
    h.sampler->sampleGPU();
    h.clock->advance(1);
    h.network = {{412, {1000, 0}}};
    h.gpu = {{10, kSecond / 2}};
    EXPECT_EQ(h.sampler->sampleNetwork().at(412).download, 1000u);
    EXPECT_DOUBLE_EQ(h.sampler->sampleGPU().at(10), 50.0);

    h.clock->advance(0.01);  // one packet or a GPU burst here would read as a rate 100 times its size
    h.network = {{412, {1500, 0}}};
    h.gpu = {{10, kSecond / 2 + kSecond / 100}};
    EXPECT_EQ(h.sampler->sampleNetwork().at(412).download, 1000u);
    EXPECT_DOUBLE_EQ(h.sampler->sampleGPU().at(10), 50.0);
    EXPECT_EQ(h.networkReads, 2);
    EXPECT_EQ(h.gpuReads, 2);

    h.clock->advance(0.99);
    h.network = {{412, {2000, 0}}};
    h.gpu = {{10, kSecond}};
    EXPECT_EQ(h.sampler->sampleNetwork().at(412).download, 1000u);  // over the second since the last read
    EXPECT_DOUBLE_EQ(h.sampler->sampleGPU().at(10), 50.0);
}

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
    env.readNetworkCounters = [&counters] { return NetworkReading{counters, std::nullopt}; };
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
