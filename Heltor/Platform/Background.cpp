/*
 * Runs jobs off the calling thread in two ways: start gives each job a detached thread of its own,
 * while worker finds or makes a named executor stored among the owner's QObject children, so the
 * owner's destruction ends it too. applicationWorker is that same lookup with the application
 * object as owner. A process-wide counter of dropped deliveries is kept beside them.
 */
#include "Heltor/Platform/Background.h"

#include <QCoreApplication>

#include <pthread.h>

#include <atomic>
#include <exception>
#include <thread>

#include "Heltor/Platform/SerialExecutor.h"
#include "Shared/HeltorLog.h"

namespace heltor::Background {

namespace {

// A worker kept among its owner's children, found again by its name.
class OwnedWorker final : public QObject {
public:
    OwnedWorker(const std::string& name, QObject& owner) : QObject(&owner), executor(name) {
        setObjectName(QString::fromStdString(name));
    }
    SerialExecutor executor;
};

std::atomic<std::uint64_t> droppedByWhileAlive{0};

}  // namespace

void detail::noteDropped() { droppedByWhileAlive.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t droppedDeliveries() { return droppedByWhileAlive.load(std::memory_order_relaxed); }

void nameCurrentThread(const std::string& name) {
    // pthread_setname_np refuses names longer than 15 bytes instead of cutting them.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

void start(std::string name, std::function<void()> job) {
    if (!job) return;
    std::thread([name = std::move(name), job = std::move(job)]() mutable {
        nameCurrentThread(name);
        // An exception leaving a thread's function would call std::terminate and end the process.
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

void detail::post(SerialExecutor& worker, std::function<void()> job) { worker.post(std::move(job)); }

SerialExecutor& worker(QObject& owner, const std::string& name) {
    const QString key = QString::fromStdString(name);
    for (QObject* child : owner.children()) {
        // The cast comes first, so another child of the owner that bears the same name is passed
        // over.
        if (auto* kept = dynamic_cast<OwnedWorker*>(child); kept && kept->objectName() == key) return kept->executor;
    }
    // No delete is needed: the constructor hands the object to its parent.
    return (new OwnedWorker(name, owner))->executor;
}

SerialExecutor& applicationWorker(const std::string& name) {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app != nullptr);
    return worker(*app, name);
}

}  // namespace heltor::Background
