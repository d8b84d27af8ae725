#include "Heltor/Services/Audio/AudioActivityMonitor.h"

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/volume.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "Shared/HeltorLog.h"
#include "Shared/NameOrder.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

const AudioOutputSnapshot AudioOutputSnapshot::unavailable{"No output device", std::nullopt, false, {}};

namespace AudioActivityMonitor {

namespace {

using Clock = std::chrono::steady_clock;

// libpulse is loaded when the Sound tab first reads, not at start-up: with the codec libraries it
// brings (libsndfile, FLAC, Vorbis, Opus, mpg123…) it costs the tray about 1.2 MiB it never uses.
// The headers supply the types only. A call used below is added to this list.
#define VEXLOR_PULSE_CALLS(X)                                                                            \
    X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare) X(pa_mainloop_poll) \
    X(pa_mainloop_dispatch) X(pa_context_new_with_proplist) X(pa_context_connect) X(pa_context_disconnect)   \
    X(pa_context_unref) X(pa_context_get_state) X(pa_context_get_server_info)                                \
    X(pa_context_get_sink_info_by_name) X(pa_context_get_sink_input_info_list)                               \
    X(pa_context_set_sink_volume_by_index) X(pa_operation_get_state) X(pa_operation_cancel)                  \
    X(pa_operation_unref) X(pa_proplist_new) X(pa_proplist_sets) X(pa_proplist_gets) X(pa_proplist_free)     \
    X(pa_cvolume_valid) X(pa_cvolume_max) X(pa_cvolume_scale)

// The calls, resolved from the loaded library; each member is named after its call.
struct Pulse {
#define VEXLOR_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    VEXLOR_PULSE_CALLS(VEXLOR_PULSE_MEMBER)
#undef VEXLOR_PULSE_MEMBER
};

std::unique_ptr<const Pulse> loadPulse(const std::string& library) {
    const Logger& log = HeltorLog::app();
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        log.error("dlopen(%{public}s) failed, the sound output is unavailable: %{public}s", library, ::dlerror());
        return nullptr;
    }
    auto pulse = std::make_unique<Pulse>();
#define VEXLOR_PULSE_RESOLVE(name)                                                                          \
    pulse->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                               \
    if (!pulse->name) {                                                                                     \
        log.error("dlsym(%{public}s) in %{public}s failed, the sound output is unavailable: %{public}s", #name, \
                  library, ::dlerror());                                                                    \
        ::dlclose(handle);                                                                                  \
        return nullptr;                                                                                     \
    }
    VEXLOR_PULSE_CALLS(VEXLOR_PULSE_RESOLVE)
#undef VEXLOR_PULSE_RESOLVE
    // Never unloaded: the calls stay valid for the life of the process.
    return pulse;
}

// Loads each library once, from whichever thread asks first; null (and one error logged) when it
// or one of its calls is missing.
const Pulse* pulseLibrary(const std::string& library) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const Pulse>> loaded;
    std::lock_guard lock(mutex);
    auto [entry, first] = loaded.try_emplace(library);
    if (first) entry->second = loadPulse(library);
    return entry->second.get();
}

// One short-lived connection on a private main loop, run only while a call waits on it. Every
// wait ends at a deadline, so a server that accepts and then never answers costs one time-out.
class PulseSession {
public:
    explicit PulseSession(const Pulse& pulse) : pulse_(pulse), loop_(pulse.pa_mainloop_new()) {}
    ~PulseSession() {
        if (context_) {
            pulse_.pa_context_disconnect(context_);
            pulse_.pa_context_unref(context_);
        }
        if (loop_) pulse_.pa_mainloop_free(loop_);
    }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    bool connect() {
        if (!loop_) return false;
        pa_proplist* props = pulse_.pa_proplist_new();
        pulse_.pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vexlor");
        context_ = pulse_.pa_context_new_with_proplist(pulse_.pa_mainloop_get_api(loop_), nullptr, props);
        pulse_.pa_proplist_free(props);
        if (!context_) return false;
        // The default server (PULSE_SERVER, client.conf, the user's socket); a monitor never
        // starts a sound server of its own.
        if (pulse_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        const auto deadline = Clock::now() + kTimeout;
        for (;;) {
            const pa_context_state_t state = pulse_.pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            if (!iterate(deadline)) return false;
        }
        requestsDeadline_ = Clock::now() + kTimeout;
        return true;
    }

    const Pulse& pulse() const { return pulse_; }
    pa_context* context() const { return context_; }

    // Runs the loop until `op` is done. False when it failed or the requests' time-out passed;
    // the operation is then cancelled, so its callback never sees the caller's data again.
    bool wait(pa_operation* op) {
        if (!op) return false;
        bool done = false;
        for (;;) {
            const pa_operation_state_t state = pulse_.pa_operation_get_state(op);
            if (state == PA_OPERATION_DONE) {
                done = true;
                break;
            }
            if (state == PA_OPERATION_CANCELLED) break;
            if (!PA_CONTEXT_IS_GOOD(pulse_.pa_context_get_state(context_))) break;
            if (!iterate(requestsDeadline_)) break;
        }
        if (!done) pulse_.pa_operation_cancel(op);
        pulse_.pa_operation_unref(op);
        return done;
    }

private:
    bool iterate(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (pulse_.pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0) return false;
        if (pulse_.pa_mainloop_poll(loop_) < 0) return false;
        return pulse_.pa_mainloop_dispatch(loop_) >= 0;
    }

    const Pulse& pulse_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    Clock::time_point requestsDeadline_;
};

struct DefaultSink {
    bool found = false;
    uint32_t index = 0;
    std::string description;
    pa_cvolume volume{};
    bool volumeValid = false;
};

std::optional<std::string> defaultSinkName(PulseSession& session) {
    std::optional<std::string> name;
    auto done = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* out = static_cast<std::optional<std::string>*>(userdata);
        if (info && info->default_sink_name && *info->default_sink_name) *out = info->default_sink_name;
    };
    if (!session.wait(session.pulse().pa_context_get_server_info(session.context(), done, &name))) return std::nullopt;
    return name;
}

DefaultSink defaultSink(PulseSession& session) {
    DefaultSink sink;
    const auto name = defaultSinkName(session);
    if (!name) return sink;
    auto each = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        if (eol || !info) return;
        auto* out = static_cast<DefaultSink*>(userdata);
        out->found = true;
        out->index = info->index;
        out->description = info->description ? info->description : "";
        out->volume = info->volume;
    };
    const Pulse& pulse = session.pulse();
    if (!session.wait(pulse.pa_context_get_sink_info_by_name(session.context(), name->c_str(), each, &sink))) return {};
    sink.volumeValid = sink.found && sink.volume.channels > 0 && pulse.pa_cvolume_valid(&sink.volume);
    return sink;
}

struct SinkInputs {
    const Pulse* pulse;
    const SysRoot* root;
    std::vector<AudioProcessActivity> processes;
    std::set<int32_t> seen;
};

void addSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    if (eol || !info) return;
    auto* out = static_cast<SinkInputs*>(userdata);
    const Pulse& pulse = *out->pulse;
    // A paused stream plays nothing; a stream without a process id cannot be named.
    if (info->corked) return;
    const char* pidText = pulse.pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    const auto pid = pidText ? parseNumber<int32_t>(pidText) : std::nullopt;
    if (!pid || *pid <= 0) return;
    // One row per process, however many streams it plays.
    if (!out->seen.insert(*pid).second) return;
    AudioProcessActivity process;
    process.id = *pid;
    process.name = processName(*out->root, *pid, pulse.pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME));
    if (const char* id = pulse.pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID); id && *id) {
        process.bundleIdentifier = toValidUTF8(id);
    }
    out->processes.push_back(std::move(process));
}

}  // namespace

float clampVolume(float value) {
    if (!(value > 0.0f)) return 0.0f;
    return std::min(value, 1.0f);
}

std::string processName(const SysRoot& root, int32_t pid, const char* applicationName) {
    if (applicationName && *applicationName) return toValidUTF8(applicationName);
    if (const auto comm = root.readLine("/proc/" + std::to_string(pid) + "/comm"); comm && !comm->empty()) {
        return toValidUTF8(*comm);
    }
    return "Process " + std::to_string(pid);
}

void sortProcesses(std::vector<AudioProcessActivity>& processes) {
    NameOrder().sortBy(processes, [](const AudioProcessActivity& p) -> const std::string& { return p.name; });
}

AudioOutputSnapshot read() { return readUsing(kLibrary); }

bool setOutputVolume(float value) { return setOutputVolumeUsing(kLibrary, value); }

AudioOutputSnapshot readUsing(const std::string& library) {
    AudioOutputSnapshot snapshot = AudioOutputSnapshot::unavailable;
    const Pulse* pulse = pulseLibrary(library);
    if (!pulse) return snapshot;
    PulseSession session(*pulse);
    if (!session.connect()) return snapshot;

    if (const DefaultSink sink = defaultSink(session); sink.found) {
        if (!sink.description.empty()) snapshot.deviceName = toValidUTF8(sink.description);
        if (sink.volumeValid) {
            snapshot.volume = clampVolume(static_cast<float>(pulse->pa_cvolume_max(&sink.volume)) /
                                          static_cast<float>(PA_VOLUME_NORM));
            snapshot.volumeIsSettable = true;
        }
    }

    static const SysRoot liveRoot("/");
    SinkInputs inputs{pulse, &liveRoot, {}, {}};
    if (session.wait(pulse->pa_context_get_sink_input_info_list(session.context(), addSinkInput, &inputs))) {
        snapshot.activeProcesses = std::move(inputs.processes);
        sortProcesses(snapshot.activeProcesses);
    }
    return snapshot;
}

bool setOutputVolumeUsing(const std::string& library, float value) {
    const Pulse* pulse = pulseLibrary(library);
    if (!pulse) return false;
    PulseSession session(*pulse);
    if (!session.connect()) return false;
    DefaultSink sink = defaultSink(session);
    if (!sink.found || !sink.volumeValid) return false;
    const auto target = static_cast<pa_volume_t>(std::lround(clampVolume(value) * static_cast<float>(PA_VOLUME_NORM)));
    // The loudest channel gets the new volume and the others keep their ratio to it.
    pulse->pa_cvolume_scale(&sink.volume, target);
    int success = 0;
    auto done = [](pa_context*, int ok, void* userdata) { *static_cast<int*>(userdata) = ok; };
    pa_operation* set =
        pulse->pa_context_set_sink_volume_by_index(session.context(), sink.index, &sink.volume, done, &success);
    return session.wait(set) && success != 0;
}

}  // namespace AudioActivityMonitor
}  // namespace heltor
