#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace heltor {

// Runs jobs one at a time, in the order they were posted, on a thread of its own: the executor
// behind an actor. The thread starts with the first job and carries the executor's name from
// then on. Destruction runs the jobs still queued, then joins the thread, so nothing posted is lost.
class SerialExecutor {
public:
    // `threadName` names the thread for `top -H` and debuggers (15 bytes are kept).
    explicit SerialExecutor(std::string threadName) : threadName_(std::move(threadName)) {}
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Returns at once. A job posted from one of this executor's own jobs runs after it.
    void post(std::function<void()> job);

    // Blocks until every job posted before the call has finished. For tests and shutdown; never
    // call it on the main thread while a job waits for the main thread. Returns how many jobs
    // have run in all, so that a caller can tell whether any ran since it last asked.
    std::uint64_t waitUntilIdle();

    // Forgets the jobs that have not started (a job running finishes), for an owner going away
    // whose queued work no one wants any more. Returns how many were dropped; they are destroyed
    // on the calling thread.
    std::size_t dropQueued();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;  // a job is being run
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::string threadName_;
    std::thread thread_;
};

}  // namespace heltor
