#pragma once
#include <QObject>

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

    // Ends the process as the signal would have without a handler (its default action), so that
    // a shell or a parent sees it in the exit status.
    [[noreturn]] static void endProcessBy(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void drain();

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> caught_;
};

}  // namespace heltor
