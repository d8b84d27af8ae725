#include "Heltor/App/Shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataFolderHold.h"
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

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // The bus tells its own end (the session ended, its daemon gone) to every connection.
    if (bus_.isConnected()) {
        bus_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                     QStringLiteral("Disconnected"), this, SLOT(sessionBusGone()));
    }
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Lock SingleInstance::take(const std::string& path, std::unique_ptr<FileLock>& into,
                                          TakenLock* refused) {
    TakenLock taken = takeLockFile(path);
    if (taken.lock) {
        into = std::move(taken.lock);
        return Lock::held;
    }
    if (taken.error == EWOULDBLOCK) {
        heldElsewhere_ = path;
        return Lock::taken;
    }
    // The data folder's hold says what it comes to itself.
    if (refused) {
        *refused = std::move(taken);
    } else {
        log().error("Cannot %{public}s %{public}s: %{public}s; running without an instance lock",
                    taken.failed != path ? "make" : "lock", taken.failed, std::strerror(taken.error));
    }
    return Lock::unusable;
}

bool SingleInstance::acquire(const std::string& path) {
    if (path.empty()) {
        log().error("No runtime or data folder for the instance lock; running without one");
        return true;
    }
    // The data folder's own lock (no runtime folder): its hold, made next, says what a refusal
    // comes to, once.
    TakenLock refused;
    const Lock got = take(path, lock_, path == dataFolderLockPath() ? &refused : nullptr);
    if (got == Lock::held) lockHeld_ = path;
    return got != Lock::taken;
}

bool SingleInstance::acquireDataFolder(const std::string& path) {
    // Without a data folder nothing is stored, so nothing can be shared.
    if (path.empty()) {
        data_ = DataFolderHold::withoutFolder();
        return true;
    }
    // Its lock file may have gone while an application of this folder runs: asked before the
    // lock is taken, since that application, taking its lock again at its next reading, would
    // find it held by this launch and stop.
    if (servedOnBus(folderOf(path))) {
        if (path == lockHeld_) lock_.reset();
        heldElsewhere_ = path;
        dataFolderTaken_ = true;
        return false;
    }
    std::unique_ptr<FileLock> lock;
    Lock got = Lock::held;
    TakenLock refused;
    if (path == lockHeld_) {
        lock = std::move(lock_);  // acquire() took it
    } else {
        got = take(path, lock, &refused);
    }
    if (got == Lock::held) data_ = DataFolderHold::holding(path, std::move(lock), holdsRuntimeFolder());
    // Without it nothing is written there (a link or a folder in its place, a file that cannot be
    // made), unless its file system has no locks at all.
    if (got == Lock::unusable) data_ = DataFolderHold::refused(path, refused, holdsRuntimeFolder());
    dataFolderTaken_ = got == Lock::taken;
    return got != Lock::taken;
}

QDBusMessage SingleInstance::callFirst(const char* method) {
    return bus_.call(QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                                    QString::fromLatin1(kInterface), QString::fromLatin1(method)),
                     QDBus::Block, 1000);
}

bool SingleInstance::servedOnBus(const std::string& folder) {
    // Made first, so that both names are compared by device and inode.
    if (!bus_.isConnected() || createDirectories(folder, 0700) != 0) return false;
    const QDBusMessage reply = callFirst("DataFolder");
    return reply.type() == QDBusMessage::ReplyMessage &&
           sameFolder(reply.arguments().value(0).toString().toStdString(), folder);
}

SingleInstance::Name SingleInstance::takeName() {
    if (!bus_.isConnected() || !bus_.interface()) return Name::unusable;
    // Once on the connection: a launch asks again after its first try found the name taken.
    if (bus_.objectRegisteredAt(QString::fromLatin1(kObjectPath)) != this &&
        !bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        return Name::unusable;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Name::unusable;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Name::ours : Name::taken;
}

bool SingleInstance::serve() {
    const Name name = takeName();
    if (name == Name::taken) {
        log().error("The session bus name %{public}s is taken; a later launch cannot reach this one", kServiceName);
    }
    return name == Name::ours;
}

SingleInstance::Answer SingleInstance::askToReopen(int timeoutMs, const std::string& folderLock) {
    // The log says which it was, and names the data folder when that is what two applications
    // would have shared.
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
        return Answer::unanswered;
    };
    // Its holder runs in another session: this launch runs beside it, keeping nothing there
    // until that one lets go.
    const auto besideIt = [&](const std::string& why) {
        const std::string dataLock = dataFolderTaken_ ? heldElsewhere_ : folderLock;
        data_ = dataLock.empty() ? DataFolderHold::withoutFolder()
                                 : DataFolderHold::besideHolder(dataLock, holdsRuntimeFolder());
        if (dataFolderTaken_) {
            log().info("Another Vexlor uses the data folder %{public}s, but %{public}s: this Vexlor runs beside it with "
                       "live readings and writes nothing there until that one lets go of it",
                       folder, why);
        } else {
            log().info("Another Vexlor holds %s, but %{public}s: this Vexlor runs beside it with live readings and writes "
                       "nothing in the data folder until that one lets go of it",
                       lock, why);
        }
        return Answer::elsewhere;
    };
    if (!bus_.isConnected()) return gaveUp("there is no session bus to ask it to show its window on");
    // No application owns the name on this bus (rather than one that does not answer).
    const auto noneOnBus = [](const QDBusMessage& reply) {
        const QString error = reply.errorName();
        return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
               error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    };
    // This launch holds its session's lock, and another session's Vexlor the data folder's: none
    // of its session can be starting, so none on its bus is waited for.
    const bool ownSession = dataFolderTaken_ && lock_ != nullptr;
    QElapsedTimer clock;
    clock.start();
    bool askedAgain = false;
    // The first application may hold the lock a moment before it answers on the bus.
    while (true) {
        QDBusMessage reply;
        if (dataFolderTaken_) {
            // The application on this bus may be one of another data folder: only one that uses
            // this folder is asked.
            reply = callFirst("DataFolder");
            if (reply.type() == QDBusMessage::ReplyMessage) {
                if (!sameFolder(reply.arguments().value(0).toString().toStdString(), folder)) {
                    return besideIt("the Vexlor that answers on this session bus keeps its data elsewhere");
                }
                reply = callFirst("Reopen");
            }
        } else {
            reply = callFirst("Reopen");
        }
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (dataFolderTaken_) {
                log().info("Another Vexlor uses the data folder %{public}s: it was asked to show its window, and this "
                           "launch leaves",
                           folder);
            } else {
                log().info("Another Vexlor holds %s: it was asked to show its window, and this launch leaves", lock);
            }
            return Answer::reopened;
        }
        const bool atOnce = ownSession && !askedAgain && noneOnBus(reply);
        if (atOnce || clock.elapsed() >= timeoutMs) {
            const std::string why =
                atOnce ? fmt::format("no Vexlor answers on this session bus ({})", reply.errorName().toStdString())
                       : fmt::format("it did not answer on this session bus within {} ms ({})", clock.elapsed(),
                                     reply.errorName().toStdString());
            // One on this bus that hangs is left to be.
            if (!noneOnBus(reply)) return gaveUp(why);
            // The name makes this launch the one of its session; a launch of the same session
            // that took it first is asked in turn.
            switch (takeName()) {
                case Name::ours:
                case Name::unusable: return besideIt(why);
                case Name::taken:
                    if (askedAgain) return gaveUp(why);
                    askedAgain = true;
                    clock.restart();
                    continue;
            }
        }
        QThread::msleep(100);
    }
}

void SingleInstance::Reopen() { emit reopenRequested(); }

void SingleInstance::Quit() { emit quitRequested(); }

void SingleInstance::sessionBusGone() {
    log().info("The session bus went away: this Vexlor quits as at the end of its session");
    emit quitRequested();
}

QString SingleInstance::DataFolder() { return data_ ? QString::fromStdString(data_->folder()) : QString(); }

}  // namespace heltor
