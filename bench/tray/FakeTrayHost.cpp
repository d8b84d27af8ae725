// A stand-in for a desktop's tray on the session bus (DBUS_SESSION_BUS_ADDRESS): it owns the
// StatusNotifierWatcher name, says a host is there, and prints the time (ns since the epoch) at
// which an item registers, so bench/app_idle_cost.sh can time "start to tray item visible".
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <chrono>

#include "support/FakeTrayHost.h"

int main() {
    // Blocked before the serving thread starts, so only sigwait takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        std::fputs("DBUS_SESSION_BUS_ADDRESS is not set\n", stderr);
        return 1;
    }
    heltor::testing::FakeTrayHost tray(address, true, [](const std::string& item) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("registered %lld %s\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                    item.c_str());
        std::fflush(stdout);
    });
    if (!tray.ok()) {
        std::fputs("could not own org.kde.StatusNotifierWatcher\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    // Serves until told to end.
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}
