#include "Heltor/Platform/PowerAssertions.h"

#include <systemd/sd-bus.h>

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string_view>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/SystemBus.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr const char* kInhibitorInterface = "org.gnome.SessionManager.Inhibitor";
// An inhibitor without an app id has nothing else that names it.
constexpr const char* kUnknownApp = "Unknown app";

PowerAssertion makeAssertion(const std::string& idPrefix, std::optional<int32_t> pid, std::string name,
                             const char* type, const char* kind, std::string reason) {
    PowerAssertion a;
    a.id = idPrefix + "-" + type + "-" + reason;
    a.pid = pid;
    a.processName = std::move(name);
    a.kind = kind;
    a.reason = std::move(reason);
    return a;
}

// The kernel's name of the process, without its newline; nothing when unreadable or empty.
std::optional<std::string> processComm(const SysRoot& root, int32_t pid) {
    auto text = root.readFile("/proc/" + std::to_string(pid) + "/comm", nullptr, 64);
    if (!text) return std::nullopt;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    if (text->empty()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<PowerAssertion> assertionsFromLogind(const std::vector<LogindInhibitor>& locks, const SysRoot& root) {
    std::vector<PowerAssertion> out;
    for (const auto& lock : locks) {
        if (lock.mode != "block") continue;
        bool sleep = false;
        bool idle = false;
        std::string_view what = lock.what;
        while (true) {
            const auto colon = what.find(':');
            const std::string_view kind = what.substr(0, colon);
            sleep = sleep || kind == "sleep";
            idle = idle || kind == "idle";
            if (colon == std::string_view::npos) break;
            what.remove_prefix(colon + 1);
        }
        if (!sleep && !idle) continue;

        std::optional<int32_t> pid;
        if (lock.pid > 0 && lock.pid <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            pid = static_cast<int32_t>(lock.pid);
        }
        std::string name;
        if (auto comm = pid ? processComm(root, *pid) : std::nullopt) name = sanitizeForDisplay(*comm);
        if (name.empty()) name = sanitizeForDisplay(lock.who);
        if (name.empty()) name = "PID " + std::to_string(lock.pid);
        const std::string reason = sanitizeForDisplay(lock.why);
        const std::string prefix = std::to_string(lock.pid);
        if (sleep) out.push_back(makeAssertion(prefix, pid, name, "sleep", PowerAssertion::kPreventsSleep, reason));
        if (idle) out.push_back(makeAssertion(prefix, pid, name, "idle", PowerAssertion::kKeepsDisplayOn, reason));
    }
    return out;
}

std::vector<PowerAssertion> assertionsFromSessionManager(const std::vector<SessionInhibitor>& inhibitors) {
    std::vector<PowerAssertion> out;
    for (const auto& inhibitor : inhibitors) {
        const bool suspend = (inhibitor.flags & SessionInhibitor::kSuspendFlag) != 0;
        const bool idle = (inhibitor.flags & SessionInhibitor::kIdleFlag) != 0;
        if (!suspend && !idle) continue;
        std::string name = sanitizeForDisplay(inhibitor.appId);
        if (name.empty()) name = kUnknownApp;
        const std::string reason = sanitizeForDisplay(inhibitor.reason);
        const std::string prefix = sanitizeForDisplay(inhibitor.path);
        if (suspend) {
            out.push_back(makeAssertion(prefix, std::nullopt, name, "suspend", PowerAssertion::kPreventsSleep, reason));
        }
        if (idle) {
            out.push_back(makeAssertion(prefix, std::nullopt, name, "idle", PowerAssertion::kKeepsDisplayOn, reason));
        }
    }
    return out;
}

void sortPowerAssertions(std::vector<PowerAssertion>& assertions) {
    // Valid UTF-8 compared byte by byte orders by code point.
    std::stable_sort(assertions.begin(), assertions.end(),
                     [](const PowerAssertion& a, const PowerAssertion& b) { return a.processName < b.processName; });
}

// A connection kept between reads: opening one (connect, authentication, Hello) costs the main
// thread more than a whole read on an open one.
struct InhibitorAssertionSource::Connection {
    sd_bus* bus = nullptr;
    BusDispatcher* dispatcher = nullptr;
};

// One read: its calls in flight on each connection and what has been answered. Lives on the
// main thread; destroying it drops its calls without answering anyone.
class InhibitorAssertionSource::Read final : public QObject {
public:
    Read(InhibitorAssertionSource* owner, uint64_t id, PowerAssertionCompletion done)
        : owner_(owner), id_(id), done_(std::move(done)), deadline_(Clock::now() + owner->sources_.timeout) {
        system_.connection = owner->system_.get();
        session_.connection = owner->session_.get();
    }

    ~Read() override {
        dropCalls(system_);
        dropCalls(session_);
    }

    PowerAssertionCompletion takeCompletion() { return std::move(done_); }

    void start() {
        // The read ends here at the latest, with what has been answered by then.
        QTimer::singleShot(owner_->sources_.timeout, this, [this] { finishSoon(); });
        if (owner_->openConnection(*owner_->system_, owner_->sources_.systemBus, &openSystemBus)) {
            call(system_, kLogind, kLogindPath, kLogindManager, "ListInhibitors",
                 [this](sd_bus_message* reply) { readLogind(reply); });
        } else {
            system_.done = true;
        }
        if (owner_->openConnection(*owner_->session_, owner_->sources_.sessionBus, &openSessionBus)) {
            call(session_, kSessionManager, kSessionManagerPath, kSessionManager, "GetInhibitors",
                 [this](sd_bus_message* reply) { readInhibitorPaths(reply); });
        } else {
            session_.done = true;
        }
        checkDone();
    }

    // The connection broke: nothing more comes over it.
    void connectionLost(const Connection& connection) {
        for (auto* side : {&system_, &session_}) {
            if (side->connection != &connection) continue;
            dropCalls(*side);
            side->done = true;
        }
        checkDone();
    }

    // What was answered, sorted: logind's locks first, then the session manager's inhibitors
    // that answered all three questions, each in the order its service listed them.
    std::vector<PowerAssertion> result() const {
        std::vector<PowerAssertion> rows = logindRows_;
        std::vector<SessionInhibitor> answered;
        for (const auto& p : inhibitors_) {
            if (p.answers == 3 && p.flagsKnown) answered.push_back(p.value);
        }
        auto sessionRows = assertionsFromSessionManager(answered);
        rows.insert(rows.end(), sessionRows.begin(), sessionRows.end());
        sortPowerAssertions(rows);
        return rows;
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Side;

    struct Call {
        Side* side = nullptr;
        sd_bus_slot* slot = nullptr;
        std::function<void(sd_bus_message*)> done;
    };

    // This read's part on one connection.
    struct Side {
        Connection* connection = nullptr;
        std::vector<std::unique_ptr<Call>> calls;  // in flight
        bool done = false;                         // nothing more to wait for
    };

    struct PendingInhibitor {
        SessionInhibitor value;
        int answers = 0;
        bool flagsKnown = false;
    };

    static void dropCalls(Side& side) {
        for (auto& c : side.calls) sd_bus_slot_unref(c->slot);
        side.calls.clear();
    }

    // Asks without starting a service that is not running; `done` gets the reply, or nothing on
    // an error (the time-out among them). A call that cannot be made answers nothing at once.
    void call(Side& side, const char* destination, const char* path, const char* interface, const char* member,
              std::function<void(sd_bus_message*)> done) {
        sd_bus* bus = side.connection->bus;
        sd_bus_message* m = nullptr;
        int r = bus ? sd_bus_message_new_method_call(bus, &m, destination, path, interface, member) : -ENOTCONN;
        if (r >= 0) r = sd_bus_message_set_auto_start(m, 0);
        auto c = std::make_unique<Call>();
        c->side = &side;
        c->done = std::move(done);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
        // 0 would mean sd-bus's own default of 25 s.
        const uint64_t timeoutUsec = left > 0 ? static_cast<uint64_t>(left) : 1;
        if (r >= 0) r = sd_bus_call_async(bus, &c->slot, m, &Read::onReply, c.get(), timeoutUsec);
        sd_bus_message_unref(m);
        if (r < 0) {
            c->done(nullptr);
            return;
        }
        side.calls.push_back(std::move(c));
        side.connection->dispatcher->schedule();
    }

    static int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* c = static_cast<Call*>(userdata);
        Side& side = *c->side;
        auto done = std::move(c->done);
        sd_bus_slot_unref(c->slot);
        std::erase_if(side.calls, [c](const auto& held) { return held.get() == c; });
        done(sd_bus_message_is_method_error(m, nullptr) ? nullptr : m);
        return 0;
    }

    void readLogind(sd_bus_message* reply) {
        system_.done = true;
        if (reply) {
            std::vector<LogindInhibitor> locks;
            bool wellFormed = sd_bus_message_enter_container(reply, 'a', "(ssssuu)") > 0;
            while (wellFormed) {
                const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
                uint32_t uid = 0, pid = 0;
                const int r = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
                if (r == 0) break;
                if (r < 0) wellFormed = false;
                else locks.push_back({what, who, why, mode, uid, pid});
            }
            // A reply that is not the list it should be tells nothing.
            if (wellFormed) logindRows_ = assertionsFromLogind(locks, *owner_->sources_.root);
        }
        checkDone();
    }

    void readInhibitorPaths(sd_bus_message* reply) {
        std::vector<std::string> paths;
        bool wellFormed = reply && sd_bus_message_enter_container(reply, 'a', "o") > 0;
        while (wellFormed) {
            const char* path = nullptr;
            const int r = sd_bus_message_read(reply, "o", &path);
            if (r == 0) break;
            if (r < 0) wellFormed = false;
            else paths.emplace_back(path);
        }
        if (!wellFormed) paths.clear();
        inhibitors_.resize(paths.size());
        asking_ = true;
        for (size_t i = 0; i < paths.size(); ++i) {
            inhibitors_[i].value.path = paths[i];
            askInhibitor(i, "GetAppId", [](PendingInhibitor& p, sd_bus_message* m) {
                const char* text = nullptr;
                if (sd_bus_message_read(m, "s", &text) > 0) p.value.appId = text;
            });
            askInhibitor(i, "GetReason", [](PendingInhibitor& p, sd_bus_message* m) {
                const char* text = nullptr;
                if (sd_bus_message_read(m, "s", &text) > 0) p.value.reason = text;
            });
            askInhibitor(i, "GetFlags", [](PendingInhibitor& p, sd_bus_message* m) {
                p.flagsKnown = sd_bus_message_read(m, "u", &p.value.flags) > 0;
            });
        }
        asking_ = false;
        sessionAnswered();
    }

    void askInhibitor(size_t index, const char* member, void (*take)(PendingInhibitor&, sd_bus_message*)) {
        call(session_, kSessionManager, inhibitors_[index].value.path.c_str(), kInhibitorInterface, member,
             [this, index, take](sd_bus_message* reply) {
                 PendingInhibitor& p = inhibitors_[index];
                 p.answers += 1;
                 if (reply) take(p, reply);
                 sessionAnswered();
             });
    }

    // Done once every inhibitor's questions are answered (a call that could not be made answers
    // at once, while the others are still being asked).
    void sessionAnswered() {
        if (asking_ || !session_.calls.empty()) return;
        session_.done = true;
        checkDone();
    }

    void checkDone() {
        if (system_.done && session_.done) finishSoon();
    }

    // From the event loop, never from inside an sd-bus callback. Not an event of this read or
    // its source either, since the answer may delete them.
    void finishSoon() {
        if (finishing_) return;
        finishing_ = true;
        Background::later(owner_, [owner = owner_, id = id_] { owner->finish(id); });
    }

    InhibitorAssertionSource* owner_;
    uint64_t id_;
    PowerAssertionCompletion done_;
    Clock::time_point deadline_;
    Side system_;
    Side session_;
    std::vector<PowerAssertion> logindRows_;
    std::vector<PendingInhibitor> inhibitors_;
    bool asking_ = false;
    bool finishing_ = false;
};

InhibitorAssertionSource::InhibitorAssertionSource(QObject* parent) : InhibitorAssertionSource(Sources{}, parent) {}

InhibitorAssertionSource::InhibitorAssertionSource(Sources sources, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      system_(std::make_unique<Connection>()),
      session_(std::make_unique<Connection>()) {
    if (!sources_.root) sources_.root = std::make_shared<SysRoot>();
    sources_.timeout = std::clamp(sources_.timeout, std::chrono::milliseconds(1), kTimeout);
}

InhibitorAssertionSource::~InhibitorAssertionSource() {
    reads_.clear();
    closeConnection(*system_);
    closeConnection(*session_);
}

void InhibitorAssertionSource::current(PowerAssertionCompletion done) {
    const uint64_t id = ++lastRead_;
    auto read = std::make_unique<Read>(this, id, std::move(done));
    Read* raw = read.get();
    reads_.emplace(id, std::move(read));
    raw->start();
}

bool InhibitorAssertionSource::openConnection(Connection& connection, const std::optional<std::string>& address,
                                              int (*open)(const std::optional<std::string>&, sd_bus**)) {
    if (connection.bus) return true;
    if (open(address, &connection.bus) < 0) {
        connection.bus = nullptr;
        return false;
    }
    // Called from the event loop once the dispatcher has returned, so the connection may close.
    connection.dispatcher = new BusDispatcher(
        connection.bus,
        [this, &connection] {
            for (auto& [id, read] : reads_) read->connectionLost(connection);
            closeConnection(connection);
        },
        this);
    return true;
}

void InhibitorAssertionSource::closeConnection(Connection& connection) {
    delete connection.dispatcher;
    connection.dispatcher = nullptr;
    // Not flushed: nothing unsent matters, and a flush would wait on a bus that hangs.
    if (connection.bus) connection.bus = sd_bus_close_unref(connection.bus);
}

void InhibitorAssertionSource::finish(uint64_t id) {
    const auto it = reads_.find(id);
    if (it == reads_.end()) return;
    auto done = it->second->takeCompletion();
    auto rows = it->second->result();
    reads_.erase(it);
    // Last: the caller may destroy this source from here.
    if (done) done(std::move(rows));
}

}  // namespace heltor
