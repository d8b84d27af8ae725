#pragma once
#include <QObject>

class QSocketNotifier;

namespace heltor {

// Turns SIGTERM and SIGINT into a signal on the event loop, so that a process told to end goes
// through its own quit steps (queued writes flushed) instead of dying where it stands. The
// handler only writes the signal's number into a pipe, which a socket notifier reads on the
// thread that made the object. Each signal is caught once: a second one ends the process the
// default way, should quitting hang. One object per process; the default handling is back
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

signals:
    void received(int signalNumber);

private:
    void drain();

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace heltor
