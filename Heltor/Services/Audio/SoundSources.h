#pragma once
#include <chrono>
#include <functional>

#include "Heltor/Services/Audio/AudioActivityMonitor.h"

namespace heltor {

// Where the Sound tab's readings come from and volumes go: the sound server, or a test's fake.
// Both are called on worker threads.
struct SoundSources {
    std::function<AudioOutputSnapshot()> read = AudioActivityMonitor::read;
    std::function<bool(float)> setOutputVolume = AudioActivityMonitor::setOutputVolume;
    std::chrono::milliseconds pollInterval{2000};
};

}  // namespace heltor
