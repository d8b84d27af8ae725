#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace heltor {

// Where the Bluetooth battery monitor finds BlueZ and how it times its scans.
struct BluetoothSources {
    // The bus to find BlueZ on: the system bus when nothing is given; an empty text asks no bus.
    std::optional<std::string> busAddress{};
    std::chrono::milliseconds scanDuration{12'000};
    // Starts a scan's timer: `fire` is to run once `duration` has passed. Nothing given: a
    // timer on the event loop. Tests fire the timers themselves, in any order.
    std::function<void(std::chrono::milliseconds duration, std::function<void()> fire)> startTimer{};
};

}  // namespace heltor
