#include "Heltor/App/Shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

const Logger& log() { return HeltorLog::app(); }

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// One folder under two names (a link in the home folder, a trailing part spelt otherwise)
// counts as one.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return !a.empty() && a == b;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

std::string SingleInstance::lockPath() {
    if (const auto runtime = runtimeFolder()) return *runtime + "/Vexlor/app.lock";
    return dataFolderLockPath();
}

std::string SingleInstance::dataFolderLockPath() {
    const std::string support = applicationSupportDirectory();
    return support.empty() ? std::string() : support + "/app.lock";
}

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Lock SingleInstance::take(const std::string& path, std::unique_ptr<FileLock>& into) {
    const std::string folder = folderOf(path);
    if (const int err = createDirectories(folder, 0700); err != 0) {
        log().error("Cannot make %{public}s: %{public}s; running without an instance lock", folder, std::strerror(err));
        return Lock::unusable;
    }
    auto lock = std::make_unique<FileLock>(path, FileLock::Wait::no);
    if (lock->held()) {
        into = std::move(lock);
        return Lock::held;
    }
    if (lock->error() == EWOULDBLOCK) {
        heldElsewhere_ = path;
        return Lock::taken;
    }
    log().error("Cannot lock %{public}s: %{public}s; running without an instance lock", path,
                std::strerror(lock->error()));
    return Lock::unusable;
}

bool SingleInstance::acquire(const std::string& path) {
    if (path.empty()) {
        log().error("No runtime or data folder for the instance lock; running without one");
        return true;
    }
    const Lock got = take(path, lock_);
    if (got == Lock::held) lockHeld_ = path;
    return got != Lock::taken;
}

bool SingleInstance::acquireDataFolder(const std::string& path) {
    // Without a data folder nothing is stored, so nothing can be shared.
    if (path.empty()) return true;
    if (path == lockHeld_) {
        dataFolder_ = folderOf(path);
        return true;
    }
    const Lock got = take(path, dataLock_);
    if (got == Lock::held) dataFolder_ = folderOf(path);
    dataFolderTaken_ = got == Lock::taken;
    return got != Lock::taken;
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
    // Either way this launch leaves without a window: the log says why, and names the data
    // folder when that is what two applications would have shared.
    const std::string lock = heldElsewhere_.empty() ? lockPath() : heldElsewhere_;
    const std::string folder = folderOf(lock);
    const auto gaveUp = [&](const std::string& why) {
        if (dataFolderTaken_) {
            log().error("Another Vexlor uses the data folder %{public}s, but %{public}s: this launch leaves without a "
                        "window",
                        folder, why);
        } else {
            log().error("Another Vexlor holds %s, but %{public}s: this launch leaves without a window", lock, why);
        }
        return false;
    };
    if (!bus_.isConnected()) return gaveUp("there is no session bus to ask it to show its window on");
    const auto call = [this](const char* name) {
        return bus_.call(QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                                        QString::fromLatin1(kInterface), QString::fromLatin1(name)),
                         QDBus::Block, 1000);
    };
    QElapsedTimer clock;
    clock.start();
    // The first application may hold the lock a moment before it answers on the bus.
    while (true) {
        QDBusMessage reply;
        if (dataFolderTaken_) {
            // The application on this bus may be one of another data folder: only the holder is
            // asked.
            reply = call("DataFolder");
            if (reply.type() == QDBusMessage::ReplyMessage) {
                if (!sameFolder(reply.arguments().value(0).toString().toStdString(), folder)) {
                    return gaveUp("the Vexlor that answers on this session bus is not the one that holds it");
                }
                reply = call("Reopen");
            }
        } else {
            reply = call("Reopen");
        }
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (dataFolderTaken_) {
                log().info("Another Vexlor uses the data folder %{public}s: it was asked to show its window, and this "
                           "launch leaves",
                           folder);
            } else {
                log().info("Another Vexlor holds %s: it was asked to show its window, and this launch leaves", lock);
            }
            return true;
        }
        if (clock.elapsed() >= timeoutMs) {
            // Its bus is another one (another session sharing the folder), or it hangs.
            return gaveUp(fmt::format("it did not answer on this session bus within {} ms ({})", clock.elapsed(),
                                      reply.errorName().toStdString()));
        }
        QThread::msleep(100);
    }
}

void SingleInstance::Reopen() { emit reopenRequested(); }

void SingleInstance::Quit() { emit quitRequested(); }

QString SingleInstance::DataFolder() { return QString::fromStdString(dataFolder_); }

}  // namespace heltor
