#include <gtest/gtest.h>

#include <QObject>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/MainThread.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using heltor::testing::pumpMainThreadUntil;
using namespace std::chrono_literals;

namespace {

std::string currentThreadName() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

}  // namespace

TEST(Background, WorksOnANamedWorkerAndDeliversOnTheMainThreadWhileTheMainThreadGoesOn) {
    QObject receiver;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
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
    EXPECT_FALSE(delivered);
    release.set_value();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered; }));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(deliveredOnMain);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(workThread, "vexlor-test-wor");  // the kernel keeps 15 bytes

    // Work without a result delivers a call without arguments.
    bool voidDelivered = false;
    Background::run(&receiver, "vexlor-void", [] {}, [&] { voidDelivered = true; });
    EXPECT_TRUE(pumpMainThreadUntil([&] { return voidDelivered; }));
}

TEST(Background, AResultForADestroyedReceiverIsDropped) {
    auto receiver = std::make_unique<QObject>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool delivered = false;
    // Held by the delivery only: once it has expired, the delivery has run or been dropped.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;

    Background::run(
        receiver.get(), "vexlor-test",
        [released] {
            released.wait();
            return std::string("late");
        },
        [&delivered, token = std::move(token)](const std::string&) { delivered = true; });
    receiver.reset();  // the screen goes, say on a tab change, while the work still runs
    release.set_value();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return watch.expired(); }));
    EXPECT_FALSE(delivered);
}

TEST(Background, WhileAliveGuardsACallbackAnAPIAlreadyDeliversOnTheMainThread) {
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    std::function<void(int)> guarded = Background::whileAlive(receiver.get(), [&](int n) { calls += n; });
    guarded(2);
    receiver.reset();
    guarded(5);
    EXPECT_EQ(calls, 2);
}

TEST(Background, AThrowingJobIsLoggedAndDeliversNothing) {
    heltor::testing::LogCapture log;
    QObject receiver;
    bool delivered = false;
    bool laterRan = false;
    Background::run(
        &receiver, "vexlor-throw", []() -> int { throw std::runtime_error("broken"); }, [&](int) { delivered = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !log.errors("app").empty(); }));
    EXPECT_EQ(log.errors("app"), std::vector<std::string>{"Work on thread vexlor-throw failed: broken"});
    // Anything the worker had posted would run before this.
    MainThread::post([&] { laterRan = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return laterRan; }));
    EXPECT_FALSE(delivered);
}
