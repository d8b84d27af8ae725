#pragma once
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>

namespace heltor {

class FileLock;

// One application per user and per data folder: the first takes a lock in the user's runtime
// folder and one in its data folder, and answers on the session bus; a later launch that finds
// either taken asks the first to show its window, and leaves. Two logins with runtime folders of
// their own, or two machines sharing a home, meet at the data folder's lock, so no two
// applications ever sample into one history. The command line and the MCP server never take part.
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
    // false when another application holds it. The same lock as acquire()'s counts as held.
    bool acquireDataFolder(const std::string& path = dataFolderLockPath());
    // For the first: takes the bus name and answers Reopen, Quit and DataFolder. False without a
    // bus or when the name is someone else's.
    bool serve();
    // For a later launch: asks the first application to reopen, trying for up to `timeoutMs`
    // while it may still be starting. True when it answered. Logs which it was: the launch
    // defers to the first, or gives up (no bus, or no answer on it: the first runs on another).
    // When the data folder's lock was the one taken, only an application that keeps its data in
    // that folder is asked, and the log names the folder.
    bool askToReopen(int timeoutMs = 3000);

public slots:
    Q_SCRIPTABLE void Reopen();
    Q_SCRIPTABLE void Quit();
    // The data folder whose lock this application holds; empty when it holds none.
    Q_SCRIPTABLE QString DataFolder();

signals:
    void reopenRequested();
    void quitRequested();

private:
    enum class Lock { held, taken, unusable };
    // Takes a lock without waiting, making its folder first; `unusable` (logged) when neither
    // works, and the application then runs without it.
    Lock take(const std::string& path, std::unique_ptr<FileLock>& into);

    QDBusConnection bus_;
    std::unique_ptr<FileLock> lock_;
    std::unique_ptr<FileLock> dataLock_;
    std::string lockHeld_;         // the path of lock_
    std::string dataFolder_;       // the folder whose lock this application holds
    std::string heldElsewhere_;    // the lock found taken
    bool dataFolderTaken_ = false;  // and it was the data folder's
};

}  // namespace heltor
