#pragma once
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>

namespace heltor {

class FileLock;

// One application per user: the first takes a lock in the user's runtime folder and answers on
// the session bus; a later launch finds the lock taken, asks the first to show its window, and
// leaves. The command line and the MCP server never take part.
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

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock without waiting: true for the first application. Without any lock file
    // place the application runs (and says so once in the log).
    bool acquire(const std::string& path = lockPath());
    // For the first: takes the bus name and answers Reopen and Quit. False without a bus or when
    // the name is someone else's.
    bool serve();
    // For a later launch: asks the first application to reopen, trying for up to `timeoutMs`
    // while it may still be starting. True when it answered. Logs which it was: the launch
    // defers to the first, or gives up (no bus, or no answer on it: the first runs on another).
    bool askToReopen(int timeoutMs = 3000);

public slots:
    Q_SCRIPTABLE void Reopen();
    Q_SCRIPTABLE void Quit();

signals:
    void reopenRequested();
    void quitRequested();

private:
    QDBusConnection bus_;
    std::unique_ptr<FileLock> lock_;
    std::string heldElsewhere_;  // the lock that acquire() found taken
};

}  // namespace heltor
