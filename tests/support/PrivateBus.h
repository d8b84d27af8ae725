#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <systemd/sd-bus.h>
#include <thread>

#include "Heltor/Platform/SystemBus.h"

namespace heltor::testing {

// A private D-Bus daemon for one test; its address is empty when it could not be started.
// `policy` adds rules after the allow-all default, e.g. "<deny send_destination=\"org.bluez\"/>"
// for a service the bus refuses to pass calls to.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& policy = {}) {
        const QString config = dir_.filePath("bus.conf");
        const std::string text =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().toStdString() + "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/>" + policy + "</policy></busconfig>\n";
        std::FILE* f = std::fopen(config.toLocal8Bit().constData(), "w");
        if (!f) return;
        std::fputs(text.c_str(), f);
        std::fclose(f);
        daemon_.start("/usr/bin/dbus-daemon", {"--config-file=" + config, "--print-address", "--nofork"});
        if (!daemon_.waitForStarted(5000)) return;
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.contains('\n') && t.elapsed() < 5000) {
            daemon_.waitForReadyRead(100);
            line += daemon_.readAllStandardOutput();
        }
        address_ = line.trimmed().toStdString();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    const std::string& address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    std::string address_;
};

// One connection to a private bus served on a thread of its own, for fake system services.
// sd-bus connections are not thread-safe: touch the connection only inside run().
class BusPeer {
public:
    explicit BusPeer(const std::string& address) { openSystemBus(address, &bus_); }
    ~BusPeer() {
        stop();
        for (auto* s : slots_) sd_bus_slot_unref(s);
        sd_bus_flush_close_unref(bus_);
        if (wake_ >= 0) ::close(wake_);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;
    bool ok() const { return bus_ != nullptr; }
    sd_bus* bus() { return bus_; }
    // Keeps a slot alive as long as the peer.
    void keep(sd_bus_slot* slot) { slots_.push_back(slot); }
    // Starts serving; set up names and objects before.
    void serve() {
        thread_ = std::thread([this] {
            while (!stop_) {
                while (sd_bus_process(bus_, nullptr) > 0) {}
                std::function<void(sd_bus*)> job;
                {
                    std::lock_guard lock(mutex_);
                    if (!jobs_.empty()) {
                        job = std::move(jobs_.front());
                        jobs_.erase(jobs_.begin());
                    }
                }
                if (job) {
                    job(bus_);
                    sd_bus_flush(bus_);
                    continue;
                }
                waitForWork();
            }
        });
    }
    // Ends serving; the connection stays open until the peer is gone.
    void stop() {
        stop_ = true;
        wake();
        if (thread_.joinable()) thread_.join();
    }
    // Runs `job` on the serving thread (or at once when not serving yet).
    void run(std::function<void(sd_bus*)> job) {
        if (!thread_.joinable()) {
            job(bus_);
            sd_bus_flush(bus_);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake();
    }
    // Runs `job` on the serving thread and returns once it has run.
    void runAndWait(std::function<void(sd_bus*)> job) {
        std::promise<void> done;
        run([&](sd_bus* bus) {
            job(bus);
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    // Sleeps until the bus has something, a job is posted, or the bus's own time-out is due.
    void waitForWork() {
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                         {wake_, POLLIN, 0}};
        int timeoutMs = 5000;
        uint64_t due = 0;
        if (sd_bus_get_timeout(bus_, &due) >= 0 && due != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
            timeoutMs = due <= nowUs ? 0 : static_cast<int>(std::min<uint64_t>((due - nowUs + 999) / 1000, 5000));
        }
        ::poll(fds, wake_ >= 0 ? 2 : 1, timeoutMs);
        if (wake_ >= 0 && (fds[1].revents & POLLIN)) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
    }
    void wake() {
        if (wake_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    sd_bus* bus_ = nullptr;
    int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<sd_bus_slot*> slots_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::function<void(sd_bus*)>> jobs_;
};

// The unique names of the clients on the bus other than `bus` itself and the owners of
// `services`: where an impostor sends a signal meant for one client alone. Call on the peer's
// thread (inside BusPeer::run).
inline std::vector<std::string> otherClients(sd_bus* bus, const std::vector<std::string>& services = {}) {
    std::vector<std::string> skip;
    const char* self = nullptr;
    if (sd_bus_get_unique_name(bus, &self) >= 0 && self) skip.emplace_back(self);
    for (const auto& service : services) {
        sd_bus_message* reply = nullptr;
        const char* owner = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", nullptr, &reply, "s", service.c_str()) >= 0 &&
            sd_bus_message_read(reply, "s", &owner) >= 0 && owner) {
            skip.emplace_back(owner);
        }
        sd_bus_message_unref(reply);
    }
    std::vector<std::string> clients;
    char** names = nullptr;
    if (sd_bus_list_names(bus, &names, nullptr) < 0) return clients;
    for (char** n = names; n && *n; ++n) {
        if ((*n)[0] == ':' && std::find(skip.begin(), skip.end(), *n) == skip.end()) clients.emplace_back(*n);
        free(*n);
    }
    free(names);
    return clients;
}

// Returns once the bus daemon has handed on everything `bus` sent before: it answers a call only
// after the messages that came before it on the connection. A signal sent earlier from here then
// reaches each client before anything another connection sends later. Call on the peer's thread.
inline void waitUntilRouted(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                       &reply, "");
    sd_bus_message_unref(reply);
}

// Sends a PropertiesChanged signal of one boolean property from `bus` to `destination` alone.
inline void sendPropertyChange(sd_bus* bus, const std::string& destination, const char* path, const char* interface,
                               const char* property, bool value) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(bus, &m, path, "org.freedesktop.DBus.Properties", "PropertiesChanged") < 0) return;
    sd_bus_message_set_destination(m, destination.c_str());
    sd_bus_message_append(m, "sa{sv}as", interface, 1, property, "b", value ? 1 : 0, 0);
    sd_bus_send(bus, m, nullptr);
    sd_bus_message_unref(m);
}

// logind on a private bus, as far as sleep goes: emits PrepareForSleep, broadcast or straight to
// one client. Without `ownsName` it is just another client trying to pass for logind.
class FakeLogind {
public:
    FakeLogind(const std::string& address, bool ownsName) : peer_(address) {
        if (peer_.ok() && ownsName) owns_ = sd_bus_request_name(peer_.bus(), "org.freedesktop.login1", 0) >= 0;
        peer_.serve();
    }
    bool ok() const { return peer_.ok(); }
    bool ownsName() const { return owns_; }
    void prepareForSleep(bool start, const std::string& destination = {}) {
        peer_.run([start, destination](sd_bus* bus) {
            sd_bus_message* m = nullptr;
            if (sd_bus_message_new_signal(bus, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                          "PrepareForSleep") < 0) {
                return;
            }
            if (!destination.empty()) sd_bus_message_set_destination(m, destination.c_str());
            sd_bus_message_append(m, "b", start ? 1 : 0);
            sd_bus_send(bus, m, nullptr);
            sd_bus_message_unref(m);
        });
    }
    void releaseName() {
        peer_.run([](sd_bus* bus) { sd_bus_release_name(bus, "org.freedesktop.login1"); });
    }
    // Returns once what was asked for before has been sent and handed on by the bus daemon.
    void waitUntilRouted() { peer_.runAndWait([](sd_bus* bus) { heltor::testing::waitUntilRouted(bus); }); }

private:
    BusPeer peer_;
    bool owns_ = false;
};

}  // namespace heltor::testing
