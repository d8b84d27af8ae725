/*
 * Carries a signal from the handler to the event loop through a pipe. The constructor makes the
 * pipe, publishes its write end and then installs the handlers; each caught signal becomes one
 * byte, which drain() turns back into received(). endProcessAfter() hooks onto that signal to run
 * a last step and end the process by the same signal number.
 */
#include "Heltor/Platform/QuitSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Heltor/Platform/AtomicFile.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// At file scope because a signal handler is given no object; -1 means there is no pipe to write
// to.
std::atomic<int> writeFd{-1};

extern "C" void onQuitSignal(int signalNumber) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const int fd = writeFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe already has one waiting
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain() gets an error
    // instead of waiting once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        HeltorLog::app().error("SIGTERM, SIGINT and SIGHUP end the process at once: no pipe (%{public}s)",
                               std::strerror(errno));
        return;
    }
    readFd_ = fds[0];
    writeFd.store(fds[1]);
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int s : kSignals) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        if (::sigaction(s, &action, nullptr) == 0) caught_.push_back(s);
    }
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Handlers go before the pipe closes, so a later signal does not start one on a closing
    // descriptor.
    for (const int s : caught_) ::sigaction(s, &action, nullptr);
    ::close(writeFd.exchange(-1));
    ::close(readFd_);
}

void QuitSignals::endProcessBy(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    // A blocked signal would stay pending and raise() would return, giving exit status 143 for
    // SIGTERM (128 + 15) instead of death by signal.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // Only a signal whose default is not to end the process comes back here.
    ::_exit(128 + signalNumber);
}

void QuitSignals::endProcessAfter(std::function<void()> before) {
    connect(this, &QuitSignals::received, this, [before = std::move(before)](int signalNumber) {
        if (before) before();
        // A write still under way on another thread would leave its temporary file behind.
        abandonAtomicWrites();
        endProcessBy(signalNumber);
    });
}

void QuitSignals::drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // One read can hold several signals: bytes 15 and 2 emit received(15), then received(2).
        for (ssize_t i = 0; i < n; ++i) emit received(bytes[i]);
    }
}

}  // namespace heltor
