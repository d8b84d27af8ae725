#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace heltor {

// Runs jobs one at a time, in the order they were added, on a thread of its own (started with
// the first job). Stores use it to write files off the main thread: the write added last is the
// one that stays on disk. Destroying the queue runs what is queued, then joins the thread.
class SerialQueue {
public:
    SerialQueue() = default;
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Returns at once.
    void async(std::function<void()> job);
    // Waits until every job added so far has run.
    void waitUntilIdle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;  // a job is being run
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace heltor
