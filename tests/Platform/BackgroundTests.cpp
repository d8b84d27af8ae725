/*
 * Exercises handing work to a worker thread and getting its result back on the main thread, tied
 * to the life of a receiver QObject. The cases themselves run on the main thread, so a posted
 * delivery waits until they pump the event loop. Promises hold the work still until the test has
 * set up the order it wants to see. Dropped deliveries are counted in one counter shared by all
 * cases, so it is compared as a difference, not as an absolute number.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/MainThread.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/ThreadNames.h"

using namespace heltor;
using heltor::testing::pumpMainThreadUntil;
using heltor::testing::threadsNamed;
using namespace std::chrono_literals;

namespace {

// Asks about the calling thread, so it has to be called from inside the work.
std::string currentThreadName() {
    // A Linux thread name is at most 15 bytes and a terminating zero, and the zero fill leaves an
    // empty string should the call fail.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

}  // namespace

TEST(Background, WorksOnANamedWorkerAndDeliversOnTheMainThreadWhileTheMainThreadGoesOn) {
    QObject receiver;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Starts as true, so the check for false below passes only if the work really ran and wrote
    // it.
    std::atomic<bool> workOnMain{true};
    std::string workThread;  // written by the worker before the result is posted
    bool delivered = false;
    bool deliveredOnMain = false;
    int result = 0;

    Background::run(
        &receiver, "vexlor-test-worker-long-name",
        [&] {
            workOnMain = MainThread::isMainThread();
            workThread = currentThreadName();
            // Waits for the main thread, which could not release it if run() waited for the work.
            return released.wait_for(10s) == std::future_status::ready ? 42 : -1;
        },
        [&](int value) {
            delivered = true;
            deliveredOnMain = MainThread::isMainThread();
            result = value;
        });
    // Cannot be true yet: the work still waits for the release, and the event loop that would run
    // the delivery has not been pumped.
    EXPECT_FALSE(delivered);
    release.set_value();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered; }));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(deliveredOnMain);
    // Also shows that run() did not block: had it waited for the work, the release would have come
    // too late and the 10 s wait would have given -1.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(workThread, "vexlor-test-wor");  // the kernel keeps 15 bytes

    // Work without a result delivers a call without arguments.
    bool voidDelivered = false;
    Background::run(&receiver, "vexlor-void", [] {}, [&] { voidDelivered = true; });
    EXPECT_TRUE(pumpMainThreadUntil([&] { return voidDelivered; }));
}

TEST(Background, AResultForADestroyedReceiverIsDropped) {
    // On the heap, so that the test picks the moment it is destroyed.
    auto receiver = std::make_unique<QObject>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool delivered = false;
    // Held by the delivery only: once it has expired, the delivery has run or been dropped.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // Earlier cases may have added to the counter, so only the growth from here counts.
    const std::uint64_t dropped = Background::droppedDeliveries();

    // The token is moved into the delivery, which leaves the test with nothing but the weak
    // pointer. The work has its own copy of the shared future.
    Background::run(
        receiver.get(), "vexlor-test",
        [released] {
            released.wait();
            return std::string("late");
        },
        [&delivered, token = std::move(token)](const std::string&) { delivered = true; });
    receiver.reset();  // the screen goes, say on a tab change, while the work still runs
    release.set_value();
    // Waits for the token rather than for the delivered flag, which stays false when all goes
    // well.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return watch.expired(); }));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1) << "counted, so that tests of screens can see it";
}

// No worker and no event loop here: the guarded callback is called directly, and the check for the
// receiver happens at each call.
TEST(Background, WhileAliveGuardsACallbackAnAPIAlreadyDeliversOnTheMainThread) {
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    std::function<void(int)> guarded = Background::whileAlive(receiver.get(), [&](int n) { calls += n; });
    guarded(2);
    const std::uint64_t dropped = Background::droppedDeliveries();
    receiver.reset();
    // Must not reach the lambda: the sum stays 2 instead of becoming 7, and the call is counted as
    // one dropped delivery.
    guarded(5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1);
}

TEST(Background, AThrowingJobIsLoggedAndDeliversNothing) {
    // Set up before the work starts, so that the worker's error cannot be logged ahead of the
    // capture.
    heltor::testing::LogCapture log;
    QObject receiver;
    bool delivered = false;
    bool laterRan = false;
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // which does not fit a delivery that takes an int.
    Background::run(
        &receiver, "vexlor-throw", []() -> int { throw std::runtime_error("broken"); }, [&](int) { delivered = true; });
    // The log line is the only sign that the job has ended, as nothing is delivered.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !log.errors("app").empty(); }));
    EXPECT_EQ(log.errors("app"), std::vector<std::string>{"Work on thread vexlor-throw failed: broken"});
    // Anything the worker had posted would run before this.
    MainThread::post([&] { laterRan = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return laterRan; }));
    EXPECT_FALSE(delivered);
}

TEST(Background, OnAWorkerResultsComeInOrderAndOnlyWhileTheReceiverLives) {
    SerialExecutor worker("vexlor-test-q");
    auto receiver = std::make_unique<QObject>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Touched by deliveries alone, which run on the main thread like the test, so it needs no
    // lock.
    std::vector<int> delivered;
    std::string workThread;
    Background::run(
        receiver.get(), worker,
        [&] {
            workThread = currentThreadName();
            return 1;
        },
        [&](int n) { delivered.push_back(n); });
    // Queued behind the first job on the same executor, so 2 must come after 1.
    Background::run(receiver.get(), worker, [] { return 2; }, [&](int n) { delivered.push_back(n); });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(workThread, "vexlor-test-q");

    // The receiver goes while the work still runs: its result is dropped.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    Background::run(
        receiver.get(), worker,
        [released] {
            released.wait();
            return 3;
        },
        [&delivered, token = std::move(token)](int n) { delivered.push_back(n); });
    // Read after the job was queued but before it can finish: it is held until the release, so its
    // drop cannot be in this number yet.
    const std::uint64_t dropped = Background::droppedDeliveries();
    receiver.reset();
    release.set_value();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return watch.expired(); }));
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1);
}

TEST(Background, AWorkerIsKeptByItsOwnerUnderItsNameAndJoinedWhenTheOwnerGoes) {
    auto owner = std::make_unique<QObject>();
    // The owner keeps the executor and the test only borrows it, so the reference must not be used
    // once the owner is reset. The same owner and name give the same worker again, another name a
    // different one.
    SerialExecutor& worker = Background::worker(*owner, "vexlor-test-own");
    EXPECT_EQ(&Background::worker(*owner, "vexlor-test-own"), &worker);
    EXPECT_NE(&Background::worker(*owner, "vexlor-test-two"), &worker);

    std::promise<void> release;
    std::atomic<bool> finished{false};
    worker.post([&finished, released = release.get_future().share()] {
        released.wait();
        finished = true;
    });
    // The name is exactly 15 bytes long, so the kernel keeps it whole and the thread can be found
    // by it. The job still waiting keeps the thread busy.
    EXPECT_EQ(threadsNamed("vexlor-test-own"), 1);
    // Has to come before the owner goes: destroying it joins the thread, which would wait forever
    // for a job that nobody releases.
    release.set_value();
    owner.reset();
    // Gone with its owner: the job it had was finished and its thread joined.
    EXPECT_TRUE(finished);
    EXPECT_EQ(threadsNamed("vexlor-test-own"), 0);

    // The application's own workers are the application object's.
    EXPECT_EQ(&Background::applicationWorker("vexlor-test-app"),
              &Background::worker(*QCoreApplication::instance(), "vexlor-test-app"));
    // A worker hangs directly below its owner in the QObject tree, with its name as the object
    // name.
    EXPECT_NE(QCoreApplication::instance()->findChild<QObject*>("vexlor-test-app", Qt::FindDirectChildrenOnly), nullptr);
}
