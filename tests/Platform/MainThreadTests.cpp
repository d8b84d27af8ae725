#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "Heltor/Platform/MainThread.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using heltor::testing::drainMainThread;
using heltor::testing::pumpMainThreadUntil;

TEST(MainThread, KnowsWhichThreadIsMain) {
    EXPECT_TRUE(MainThread::isMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = MainThread::isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MainThread, PostRunsLaterOnTheMainThread) {
    std::atomic<int> ran{0};
    std::atomic<bool> wasMain{false};
    std::thread([&] {
        MainThread::post([&] {
            wasMain = MainThread::isMainThread();
            ++ran;
        });
    }).join();
    EXPECT_EQ(ran, 0) << "runs only when the main thread handles its events";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return ran == 1; }));
    EXPECT_TRUE(wasMain);
}

TEST(MainThread, InvokeAndWaitRunsOnMainAndReturnsAfterIt) {
    int value = 0;  // written on the main thread, read by the worker after the call
    std::atomic<bool> wasMain{false};
    std::atomic<bool> returned{false};
    bool result = false;
    int seen = -1;
    std::thread worker([&] {
        result = MainThread::invokeAndWait([&] {
            wasMain = MainThread::isMainThread();
            value = 42;
        });
        seen = value;
        returned = true;
    });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(wasMain);
    EXPECT_EQ(seen, 42);
}

TEST(MainThread, InvokeAndWaitOnTheMainThreadRunsAtOnce) {
    int ran = 0;
    EXPECT_TRUE(MainThread::invokeAndWait([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

TEST(MainThread, StopBeforeTheCallStartsReturnsFalseAndItNeverRuns) {
    std::stop_source stop;
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    bool result = true;
    std::thread worker([&] {
        result = MainThread::invokeAndWait([&] { ran = true; }, stop.get_token());
        returned = true;
    });
    // The main thread does not handle events here: the call stays queued while we stop it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
    worker.join();  // would hang if the stop did not wake the waiter
    EXPECT_FALSE(result);
    // The call was queued before anything posted now: were it to run, it would have by then.
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(ran) << "an abandoned call must never run later";
}

TEST(MainThread, StopWhileTheCallRunsWaitsForItToReturn) {
    std::stop_source stop;
    std::atomic<bool> finished{false};
    std::atomic<bool> returned{false};
    bool result = false;
    bool finishedWhenReturned = false;
    std::thread worker([&] {
        result = MainThread::invokeAndWait(
            [&] {
                stop.request_stop();  // the main thread stops the caller from inside the call
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                finished = true;
            },
            stop.get_token());
        finishedWhenReturned = finished;
        returned = true;
    });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(finishedWhenReturned);
}
