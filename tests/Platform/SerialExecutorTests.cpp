/*
 * Checks that posted jobs run singly and in order on another thread, and what becomes of queued
 * work on idling, dropping and destruction. Locals that jobs capture by reference are declared
 * before the executor, because its destructor may still run jobs that touch them. Where a job must
 * be held midway, it waits on a future that the test releases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Heltor/Platform/SerialExecutor.h"
#include "support/ThreadNames.h"

using namespace heltor;

TEST(SerialExecutor, RunsJobsOneAtATimeInOrderOnOneThread) {
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    bool overlapped = false;
    SerialExecutor executor("vexlor-test-ser");
    for (int i = 0; i < 50; ++i) {
        executor.post([&, i] {
            // A count above 1 on entry means an earlier job has not left yet; the sleep below
            // widens the window for catching that.
            if (++inside > 1) overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            }
            --inside;
        });
    }
    EXPECT_EQ(executor.waitUntilIdle(), 50u) << "the jobs run in all";
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(SerialExecutor, DestructionRunsWhatIsStillQueued) {
    std::atomic<int> ran{0};
    {
        SerialExecutor executor("vexlor-test-ser");
        executor.post([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); ++ran; });
        // Posted from a job: runs after it, before the executor is gone.
        executor.post([&] { ++ran; executor.post([&] { ++ran; }); });
    }
    EXPECT_EQ(ran, 3);
}

TEST(SerialExecutor, DroppingTheQueueLetsTheRunningJobFinishAndForgetsTheRest) {
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        SerialExecutor executor("vexlor-test-drp");
        executor.post([&, released] { started.set_value(); released.wait(); ++ran; });
        // Once the first job has started it is no longer queued, so dropQueued counts just the
        // three posted next.
        started.get_future().wait();
        // Each group adds a different amount, so the sum shows which jobs ran: 1 + 100 = 101,
        // while one dropped job running would make it 111.
        for (int i = 0; i < 3; ++i) executor.post([&] { ran += 10; });
        EXPECT_EQ(executor.dropQueued(), 3u);
        release.set_value();
        executor.waitUntilIdle();
        EXPECT_EQ(ran, 1);
        // Still takes work afterwards.
        executor.post([&] { ran += 100; });
    }
    EXPECT_EQ(ran, 101);
}

TEST(SerialExecutor, ItsThreadCarriesItsNameFromTheStart) {
    SerialExecutor executor("vexlor-test-nam");
    EXPECT_EQ(heltor::testing::threadsNamed("vexlor-test-nam"), 0);  // no thread before the first job
    std::promise<void> release;
    executor.post([released = release.get_future().share()] { released.wait(); });
    // Named when post returns, before the job has been taken: never seen under another name.
    EXPECT_EQ(heltor::testing::threadsNamed("vexlor-test-nam"), 1);
    // Must come before the executor is destroyed: destruction finishes the running job, which
    // would otherwise wait forever.
    release.set_value();
}
