#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// One process sending sound to an output.
struct AudioProcessActivity {
    int32_t id = 0;  // the process id; also its identity in lists
    std::string name;
    std::optional<std::string> bundleIdentifier;

    bool operator==(const AudioProcessActivity&) const = default;
};

// What the machine plays sound on, read once.
struct AudioOutputSnapshot {
    std::string deviceName;      // the default output's name, or "No output device"
    std::optional<float> volume;  // 0...1; absent when it cannot be read
    bool volumeIsSettable = false;
    std::vector<AudioProcessActivity> activeProcesses;  // sorted by name

    bool operator==(const AudioOutputSnapshot&) const = default;

    // No device, no volume, nothing playing: what a screen shows before its first reading.
    static const AudioOutputSnapshot unavailable;
};

// The default output of the sound server (PulseAudio, or PipeWire through pipewire-pulse), its
// volume and the processes playing. Keeps no state: every call connects afresh. Calls block
// their thread (the Sound tab's worker), so none may hang: connecting and the requests each have
// a time-out, after which the call answers like an absent server.
namespace AudioActivityMonitor {

inline constexpr std::chrono::milliseconds kTimeout{1000};

AudioOutputSnapshot read();

// Sets the default output's volume (clamped to 0...1), keeping the balance between its
// channels. True when the server accepted it.
bool setOutputVolume(float value);

// The sound server's client library, loaded at the first call and kept. Without it (or any call
// it should have) the calls answer as without a server, and one error names what was missing.
inline constexpr const char* kLibrary = "libpulse.so.0";

// read() and setOutputVolume() through the named library; tests name one that is absent.
AudioOutputSnapshot readUsing(const std::string& library);
bool setOutputVolumeUsing(const std::string& library, float value);

// The pieces of read() that need no server.

// Values at or below 0 (and NaN) become 0, values above 1 become 1.
float clampVolume(float value);

// A playing process's name: the client's own application name, else the process's command
// name, else "Process " and the id. Outside text comes back as valid UTF-8.
std::string processName(const SysRoot& root, int32_t pid, const char* applicationName);

// By name, the user's locale, case ignored; equal names keep their order.
void sortProcesses(std::vector<AudioProcessActivity>& processes);

}  // namespace AudioActivityMonitor
}  // namespace heltor
