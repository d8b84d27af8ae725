#pragma once
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>

namespace heltor {

class DataFolderHold;
class FileLock;
struct TakenLock;

// One application per session and one writer per data folder: the first takes a lock in the
// user's runtime folder and one in its data folder, and answers on the session bus; a later
// launch that finds either taken, or an application on its bus that uses the same data folder,
// asks that one to show its window, and leaves. When none on its bus uses the folder (another
// session's holds the lock: two logins, or two machines sharing a home), the launch runs beside
// it with live readings and writes nothing there, answers on its own bus, and takes the folder
// once that one lets go. So no two applications ever sample into one history; the hold
// (DataFolderHold) is checked at each reading. The command line and the MCP server never take
// part. The session bus going away is a logout: the application is asked to quit.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.korvadesh.Vexlor.Application")
public:
    static constexpr const char* kServiceName = "com.korvadesh.Vexlor";
    static constexpr const char* kObjectPath = "/com/korvadesh/Vexlor";
    static constexpr const char* kInterface = "com.korvadesh.Vexlor.Application";

    // $XDG_RUNTIME_DIR/Vexlor/app.lock, else app.lock in the application-support folder; empty
    // when neither is known.
    static std::string lockPath();
    // app.lock in the application-support folder (the data folder); empty when it is not known.
    static std::string dataFolderLockPath();

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock without waiting: true for the first application. Without any lock file
    // place the application runs (and says so once in the log).
    bool acquire(const std::string& path = lockPath());
    // Then takes the data folder's lock the same way, before anything reads or writes there:
    // false when another application holds it, or when an application on the session bus keeps
    // its data in the same folder (device and inode; its lock file may have gone), which is then
    // the one to ask. The same lock as acquire()'s counts as held.
    bool acquireDataFolder(const std::string& path = dataFolderLockPath());
    // The hold on the data folder, for the stores to ask and the reading loop to check: held once
    // acquireDataFolder took it, beside the holder for a launch that runs beside it, without its
    // lock when the lock cannot be made (nothing is written there until it can), without a folder
    // when there is none or its file system has no locks; none for a launch that leaves.
    std::shared_ptr<DataFolderHold> dataFolder() const { return data_; }
    // Whether the lock of this application's runtime folder, apart from the data folder's, is
    // held: what lies there (the shared metrics file) is this application's own.
    bool holdsRuntimeFolder() const { return lock_ != nullptr; }
    // For the first: takes the bus name and answers Reopen, Quit and DataFolder. False without a
    // bus or when the name is someone else's.
    bool serve();

    // What a later launch's ask came to.
    enum class Answer {
        // The application on this session bus was asked to show its window: this launch leaves.
        reopened,
        // No session bus, or an application on it that did not answer: this launch leaves, failed.
        unanswered,
        // None on this session bus uses the folder: its holder runs in another session. This
        // launch runs beside it (its dataFolder() beside the holder) and answers on this bus in
        // its place.
        elsewhere,
    };
    // For a later launch: asks the application on its session bus to reopen, trying for up to
    // `timeoutMs` while it may still be starting. When the data folder's lock was the one taken,
    // only an application that uses that folder is asked, and the log names the folder. When
    // none is on the bus, takes the bus name (one that came meanwhile is asked in turn) and runs
    // beside the holder of the data folder whose lock is `folderLock` (or the one found taken):
    // at once when this launch holds its session's lock and only the data folder's was taken
    // (none of its session can be starting), else once the time is up. Logs which it was.
    Answer askToReopen(int timeoutMs = 3000, const std::string& folderLock = dataFolderLockPath());

public slots:
    Q_SCRIPTABLE void Reopen();
    Q_SCRIPTABLE void Quit();
    // The data folder this application uses, whether it holds its lock or runs beside the
    // application that does; empty without one.
    Q_SCRIPTABLE QString DataFolder();

signals:
    void reopenRequested();
    // Asked on the bus, or the session bus went away (the session ended).
    void quitRequested();

private slots:
    void sessionBusGone();

private:
    enum class Lock { held, taken, unusable };
    // Takes a lock without waiting, making its folder first; `unusable` when neither works, and
    // the application then runs without it: logged, or why in `refused` when one is given.
    Lock take(const std::string& path, std::unique_ptr<FileLock>& into, TakenLock* refused = nullptr);
    // A call of `method` to the application answering on the session bus, waiting up to 1 s.
    QDBusMessage callFirst(const char* method);
    // Whether the application answering on the session bus keeps its data in `folder`.
    bool servedOnBus(const std::string& folder);
    // Answers on the bus under the application's name: `taken` when another has it.
    enum class Name { ours, taken, unusable };
    Name takeName();

    QDBusConnection bus_;
    std::unique_ptr<FileLock> lock_;
    std::shared_ptr<DataFolderHold> data_;
    std::string lockHeld_;         // the path of lock_
    std::string heldElsewhere_;    // the lock found taken
    bool dataFolderTaken_ = false;  // and it was the data folder's
};

}  // namespace heltor
