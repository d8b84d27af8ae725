#pragma once
#include <QObject>

#include <functional>
#include <vector>

class QSocketNotifier;

namespace heltor {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the event loop, so that a process told to end
// goes through its own quit steps (queued writes flushed) instead of dying where it stands. The
// handler only writes the signal's number into a pipe, which a socket notifier reads on the
// thread that made the object. Each signal is caught once: a second one ends the process the
// default way, should quitting hang. A signal the process was started with ignored (nohup, a
// script's background job) stays ignored. One object per process; the default handling is back
// once it is gone.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isInstalled() const { return notifier_ != nullptr; }

    // For a process whose one quit step is `before` (writing what is pending): at a signal it runs
    // on this object's thread, then the process ends as the signal would have without a handler
    // (its default action), so that a shell or a parent sees it in the exit status. Whatever the
    // process's other threads are doing (a blocking read, a file being rewritten) is not waited
    // for: the temporary files of atomic writes still under way are removed first
    // (abandonAtomicWrites), and the files they would have replaced stay as they were.
    void endProcessAfter(std::function<void()> before);

signals:
    void received(int signalNumber);

private:
    void drain();
    [[noreturn]] static void endProcessBy(int signalNumber);

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> caught_;
};

}  // namespace heltor
