#include "Heltor/Platform/SerialExecutor.h"

#include <pthread.h>

namespace heltor {

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialExecutor::post(std::function<void()> job) {
    if (!job) return;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
            // Named before post returns and before the thread can take its first job (it needs
            // the lock held here), so no one ever sees it under the poster's name.
            ::pthread_setname_np(thread_.native_handle(), threadName_.substr(0, 15).c_str());
        }
    }
    changed_.notify_all();
}

std::uint64_t SerialExecutor::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !running_; });
    return finished_;
}

std::size_t SerialExecutor::dropQueued() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(jobs_);
    }
    changed_.notify_all();
    return dropped.size();
}

void SerialExecutor::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and everything queued has run
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        job();
        job = nullptr;  // whatever the job held is released outside the lock, on this thread
        lock.lock();
        running_ = false;
        ++finished_;
        changed_.notify_all();
    }
}

}  // namespace heltor
