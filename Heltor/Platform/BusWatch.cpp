/*
 * Ties an sd-bus connection to Qt's event loop. Socket activity, the timer and schedule all lead
 * to process, which handles messages until none are left and then has rearm set the write notifier
 * and timer for what the connection waits on next.
 */
#include "Heltor/Platform/BusWatch.h"

#include <poll.h>
#include <time.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace heltor {

BusWatch::BusWatch(sd_bus* bus, std::function<void()> onLost, QObject* parent)
    : QObject(parent), bus_(bus), onLost_(std::move(onLost)) {
    const int fd = sd_bus_get_fd(bus_);
    read_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    write_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so this stays off until rearm sees output waiting.
    write_->setEnabled(false);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(read_, &QSocketNotifier::activated, this, &BusWatch::process);
    connect(write_, &QSocketNotifier::activated, this, &BusWatch::process);
    connect(timer_, &QTimer::timeout, this, &BusWatch::process);
}

BusWatch::~BusWatch() = default;

void BusWatch::schedule() { QTimer::singleShot(0, this, &BusWatch::process); }

void BusWatch::process() {
    if (!bus_) return;
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            // With bus_ cleared, a process() call already scheduled returns at once.
            bus_ = nullptr;
            read_->setEnabled(false);
            write_->setEnabled(false);
            timer_->stop();
            // The callback may destroy this watch: nothing of it is touched afterwards.
            const auto lost = std::move(onLost_);
            if (lost) lost();
            return;
        }
        if (r == 0) break;
    }
    rearm();
}

void BusWatch::rearm() {
    const int events = sd_bus_get_events(bus_);
    write_->setEnabled(events > 0 && (events & POLLOUT));
    uint64_t until = 0;
    // The time-out is an absolute CLOCK_MONOTONIC time in microseconds; UINT64_MAX means none.
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t nowUsec = static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
        const uint64_t waitUsec = until > nowUsec ? until - nowUsec : 0;
        // Rounded up so the timer is not set short: 2500 microseconds give 3 ms. A wait cut at
        // 60000 ms ends in a process() that may find nothing due, and rearm starts the timer
        // again.
        timer_->start(static_cast<int>(std::min<uint64_t>((waitUsec + 999) / 1000, 60'000)));
    } else {
        timer_->stop();
    }
}

}  // namespace heltor
