#include "Heltor/Platform/Background.h"

#include <pthread.h>

#include <exception>
#include <thread>

#include "Shared/HeltorLog.h"

namespace heltor::Background {

void nameCurrentThread(const std::string& name) {
    // pthread_setname_np refuses names longer than 15 bytes instead of cutting them.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

void start(std::string name, std::function<void()> job) {
    if (!job) return;
    std::thread([name = std::move(name), job = std::move(job)]() mutable {
        nameCurrentThread(name);
        try {
            job();
        } catch (const std::exception& e) {
            HeltorLog::app().error("Work on thread %{public}s failed: %{public}s", name, std::string(e.what()));
        } catch (...) {
            HeltorLog::app().error("Work on thread %{public}s failed", name);
        }
        // Whatever the job holds is released here, off the main thread.
        job = nullptr;
    }).detach();
}

}  // namespace heltor::Background
