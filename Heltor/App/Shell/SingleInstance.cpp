#include "Heltor/App/Shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

const Logger& log() { return HeltorLog::app(); }

}  // namespace

std::string SingleInstance::lockPath() {
    if (const auto runtime = runtimeFolder()) return *runtime + "/Vexlor/app.lock";
    const std::string support = applicationSupportDirectory();
    return support.empty() ? std::string() : support + "/app.lock";
}

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire(const std::string& path) {
    if (path.empty()) {
        log().error("No runtime or data folder for the instance lock; running without one");
        return true;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    if (const int err = createDirectories(folder, 0700); err != 0) {
        log().error("Cannot make %{public}s: %{public}s; running without an instance lock", folder, std::strerror(err));
        return true;
    }
    auto lock = std::make_unique<FileLock>(path, FileLock::Wait::no);
    if (lock->held()) {
        lock_ = std::move(lock);
        return true;
    }
    if (lock->error() == EWOULDBLOCK) {
        heldElsewhere_ = path;
        return false;
    }
    log().error("Cannot lock %{public}s: %{public}s; running without an instance lock", path,
                std::strerror(lock->error()));
    return true;
}

bool SingleInstance::serve() {
    if (!bus_.isConnected()) return false;
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    if (!bus_.interface() ||
        !bus_.interface()->registerService(QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement)
             .value()) {
        log().error("The session bus name %{public}s is taken; a later launch cannot reach this one", kServiceName);
        return false;
    }
    return true;
}

bool SingleInstance::askToReopen(int timeoutMs) {
    // Either way this launch leaves without a window: the log says why.
    const std::string lock = heldElsewhere_.empty() ? lockPath() : heldElsewhere_;
    const auto gaveUp = [&lock](const std::string& why) {
        log().error("Another Vexlor holds %s, but %{public}s: this launch leaves without a window", lock, why);
        return false;
    };
    if (!bus_.isConnected()) return gaveUp("there is no session bus to ask it to show its window on");
    QElapsedTimer clock;
    clock.start();
    // The first application may hold the lock a moment before it answers on the bus.
    while (true) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
            QStringLiteral("Reopen"));
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            log().info("Another Vexlor holds %s: it was asked to show its window, and this launch leaves", lock);
            return true;
        }
        if (clock.elapsed() >= timeoutMs) {
            // Its bus is another one (another session sharing the runtime folder), or it hangs.
            return gaveUp(fmt::format("it did not answer on this session bus within {} ms ({})", clock.elapsed(),
                                      reply.errorName().toStdString()));
        }
        QThread::msleep(100);
    }
}

void SingleInstance::Reopen() { emit reopenRequested(); }

void SingleInstance::Quit() { emit quitRequested(); }

}  // namespace heltor
