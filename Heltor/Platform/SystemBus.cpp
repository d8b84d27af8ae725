/*
 * Opens sd-bus connections and drives one from Qt's event loop. A ready socket, the timer or a
 * posted call leads to process(), which drains the queue and then lets rearm() set the write
 * notifier and the timer from what sd-bus now wants, so each pass prepares the next. The first
 * failed pass sets broken_, after which process() and schedule() do nothing. The connection must
 * stay open while a dispatcher watches its socket.
 */
#include "Heltor/Platform/SystemBus.h"

#include <poll.h>
#include <time.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace heltor {

namespace {

int openBusAt(const std::string& address, sd_bus** bus) {
    if (address.empty()) return -ENOENT;
    sd_bus* b = nullptr;
    int r = sd_bus_new(&b);
    if (r >= 0) r = sd_bus_set_address(b, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(b, 1);
    if (r >= 0) r = sd_bus_start(b);
    if (r < 0) {
        // When sd_bus_new failed, b is still null, which this call accepts.
        sd_bus_flush_close_unref(b);
        return r;
    }
    *bus = b;
    return r;
}

}  // namespace

int openSystemBus(const std::optional<std::string>& address, sd_bus** bus) {
    *bus = nullptr;
    if (!address) return sd_bus_open_system(bus);
    return openBusAt(*address, bus);
}

int openSessionBus(const std::optional<std::string>& address, sd_bus** bus) {
    *bus = nullptr;
    if (!address) return sd_bus_open_user(bus);
    return openBusAt(*address, bus);
}

BusDispatcher::BusDispatcher(sd_bus* bus, std::function<void()> onDisconnected, QObject* parent)
    : QObject(parent), bus_(bus), onDisconnected_(std::move(onDisconnected)) {
    const int fd = sd_bus_get_fd(bus_);
    read_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    write_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    write_->setEnabled(false);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(read_, &QSocketNotifier::activated, this, &BusDispatcher::process);
    connect(write_, &QSocketNotifier::activated, this, &BusDispatcher::process);
    connect(timer_, &QTimer::timeout, this, &BusDispatcher::process);
    // Messages that arrived during the owner's set-up calls already sit in the queue.
    QTimer::singleShot(0, this, &BusDispatcher::process);
}

BusDispatcher::~BusDispatcher() = default;

void BusDispatcher::process() {
    if (broken_) return;
    for (;;) {
        // One call handles at most one message; 0 means nothing is left to do. Inside a callback
        // it gives -EBUSY, which would count as a disconnect here.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            broken_ = true;
            read_->setEnabled(false);
            write_->setEnabled(false);
            timer_->stop();
            if (onDisconnected_) QTimer::singleShot(0, this, [cb = onDisconnected_] { cb(); });
            return;
        }
        if (r == 0) break;
    }
    rearm();
}

void BusDispatcher::schedule() {
    if (scheduled_ || broken_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a handler run by process() can ask for another pass.
        scheduled_ = false;
        process();
    });
}

void BusDispatcher::rearm() {
    const int events = sd_bus_get_events(bus_);
    // An error is negative and can have the POLLOUT bit set (-107 & 4 is 4), hence the sign test.
    write_->setEnabled(events > 0 && (events & POLLOUT));
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t nowUsec =
            static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
        const uint64_t waitUsec = until > nowUsec ? until - nowUsec : 0;
        // Rounded up: 1500 µs asks for 2 ms, not for 1 ms that ends before the deadline. The cap
        // keeps the cast in range; a pass woken by it just rearms.
        timer_->start(static_cast<int>(std::min<uint64_t>((waitUsec + 999) / 1000, 60'000)));
    } else {
        timer_->stop();
    }
}

}  // namespace heltor
