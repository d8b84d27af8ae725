#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <systemd/sd-bus.h>

#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// One lock that keeps the computer or its display awake, ready to be listed.
struct PowerAssertion {
    // "<pid>-<type>-<reason>": the decimal pid (a session inhibitor's object path, which has no
    // pid), the lock's type ("sleep", "idle", "suspend") and the reason. Two locks of one process
    // with the same type and reason share it: rows are told apart by their place in the list.
    std::string id;
    std::optional<int32_t> pid;  // none for the session manager's inhibitors
    std::string processName;
    std::string kind;  // kPreventsSleep or kKeepsDisplayOn
    std::string reason;

    bool operator==(const PowerAssertion&) const = default;

    static constexpr const char* kPreventsSleep = "prevents sleep";
    static constexpr const char* kKeepsDisplayOn = "keeps display on";
};

// A lock as logind's ListInhibitors gives it.
struct LogindInhibitor {
    std::string what;  // kinds joined by ":" ("sleep:idle")
    std::string who;
    std::string why;
    std::string mode;  // "block" or "delay"
    uint32_t uid = 0;
    uint32_t pid = 0;
};

// An inhibitor of the desktop session manager (org.gnome.SessionManager).
struct SessionInhibitor {
    std::string path;  // its object path
    std::string appId;
    std::string reason;
    uint32_t flags = 0;

    static constexpr uint32_t kSuspendFlag = 4;
    static constexpr uint32_t kIdleFlag = 8;
};

// Only blocking locks count (a delay lock does not keep the computer awake). Each of "sleep" and
// "idle" in `what` gives its own row; other kinds are left out. The name is the process's
// /proc/PID/comm under `root`, else `who`, else "PID <pid>". Outside text is made display-safe.
std::vector<PowerAssertion> assertionsFromLogind(const std::vector<LogindInhibitor>& locks, const SysRoot& root);
// The suspend flag prevents sleep, the idle flag keeps the display on; one row each.
std::vector<PowerAssertion> assertionsFromSessionManager(const std::vector<SessionInhibitor>& inhibitors);
// By process name, code point by code point (capitals first); stable, so rows of one name keep
// the order they were gathered in.
void sortPowerAssertions(std::vector<PowerAssertion>& assertions);

// Called on the main thread with the sorted assertions; empty when nothing could be read.
using PowerAssertionCompletion = std::function<void(std::vector<PowerAssertion>)>;

// Where the current power assertions are read. Main thread only.
class PowerAssertionSource {
public:
    virtual ~PowerAssertionSource() = default;
    // Reads them; `done` runs later from the event loop (never inside this call), once, unless
    // the source is destroyed first. Reads may overlap; each answers on its own.
    virtual void current(PowerAssertionCompletion done) = 0;
};

// The inhibitor locks of systemd-logind on the system bus and, where it runs, of the desktop's
// session manager on the session bus. Both are asked at once without waiting: the calls are
// served by the main thread's event loop over connections kept while the source lives, and each
// read ends at `timeout` with what has been answered by then. A bus or service that is missing,
// fails or answers nonsense adds nothing; nothing is logged.
class InhibitorAssertionSource final : public QObject, public PowerAssertionSource {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTimeout{1000};

    struct Sources {
        std::shared_ptr<const SysRoot> root;  // /proc/PID/comm; the live system when null
        // The buses: the system and session bus when nothing is given; an empty text asks no bus.
        std::optional<std::string> systemBus;
        std::optional<std::string> sessionBus;
        std::chrono::milliseconds timeout = kTimeout;  // never more than kTimeout
    };

    explicit InhibitorAssertionSource(QObject* parent = nullptr);
    explicit InhibitorAssertionSource(Sources sources, QObject* parent = nullptr);
    ~InhibitorAssertionSource() override;
    InhibitorAssertionSource(const InhibitorAssertionSource&) = delete;
    InhibitorAssertionSource& operator=(const InhibitorAssertionSource&) = delete;

    void current(PowerAssertionCompletion done) override;

private:
    class Read;
    struct Connection;

    bool openConnection(Connection& connection, const std::optional<std::string>& address,
                 int (*open)(const std::optional<std::string>&, sd_bus**));
    void closeConnection(Connection& connection);
    void finish(uint64_t read);

    Sources sources_;
    // Opened by the first read that needs them and kept until the source goes or they break.
    std::unique_ptr<Connection> system_;
    std::unique_ptr<Connection> session_;
    uint64_t lastRead_ = 0;
    std::unordered_map<uint64_t, std::unique_ptr<Read>> reads_;
};

}  // namespace heltor
