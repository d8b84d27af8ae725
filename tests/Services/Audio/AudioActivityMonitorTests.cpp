/*
 * Tests the sound output reader against a real PulseAudio daemon, and its naming, ordering and
 * clamping helpers on plain values. A test that needs a server starts its own PulseServer and sets
 * PULSE_SERVER to its address for the length of the test, so reader, pactl and pacat meet at one
 * socket. Changes are made from outside or through the volume setter, then looked for in a fresh
 * snapshot. A server that is missing, silent or out of reach for want of the client library must
 * give the same unavailable reading.
 */
#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <limits>

#include "Heltor/Services/Audio/AudioActivityMonitor.h"
#include "PulseServer.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using namespace heltor::testing;
namespace Audio = heltor::AudioActivityMonitor;

namespace {

// A playback stream that is opened paused and never started, from a client of the test's own.
class PausedStream {
public:
    // The loop's thread is running before the context exists, so its lock is held for the whole
    // connection sequence. Blocks until the stream is ready or the connection has failed, and
    // ready() tells which.
    PausedStream(const std::string& server, const char* applicationName) : loop_(pa_threaded_mainloop_new()) {
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationName);
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), nullptr, props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context_, &PausedStream::signal, loop_);
        pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        // Waiting gives up the lock, lets the loop's thread work, and takes the lock again. A
        // wake-up may come for any step on the way, so the state is read anew; a failed or ended
        // context leaves the loop as well.
        while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_threaded_mainloop_wait(loop_);
        }
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            const pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
            stream_ = pa_stream_new(context_, "paused", &format, nullptr);
            pa_stream_set_state_callback(stream_, &PausedStream::signalStream, loop_);
            // Starting corked makes the stream exist on the server without playing, and nothing
            // here uncorks it. The null arguments leave the sink and the buffering to the server.
            pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr);
            while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
            ready_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    // The lock must be given up before the loop is stopped: stopping waits for the loop's thread,
    // which needs the lock to finish. The loop is freed last, as context and stream use it.
    ~PausedStream() {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    bool ready() const { return ready_; }

private:
    static void signal(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void signalStream(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
};

// The raw channel volumes of the default sink, as pactl prints them.
std::vector<long> channelVolumes(const PulseServer& server) {
    const QString out = server.runClient("pactl", {"get-sink-volume", "@DEFAULT_SINK@"});
    std::vector<long> volumes;
    // Captures the raw number only: from "front-left: 52429 / 80%" it takes 52429, where 65536 is
    // full scale.
    static const QRegularExpression channel(R"(front-(?:left|right): (\d+) /)");
    for (auto it = channel.globalMatch(out); it.hasNext();) volumes.push_back(it.next().captured(1).toLong());
    return volumes;
}

// The result points into the snapshot, so it is good only until that snapshot is destroyed or
// assigned again. Null when no process has the name.
const AudioProcessActivity* findByName(const AudioOutputSnapshot& s, const std::string& name) {
    for (const auto& p : s.activeProcesses) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

}  // namespace

TEST(AudioActivityMonitor, ReadsAndSetsTheDefaultOutput) {
    PulseServer server;
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    ScopedEnvironmentVariable pulse("PULSE_SERVER", server.address().c_str());

    AudioOutputSnapshot s = Audio::read();
    EXPECT_EQ(s.deviceName, "Null Output");
    EXPECT_EQ(s.volume, 1.0f);
    EXPECT_TRUE(s.volumeIsSettable);
    EXPECT_TRUE(s.activeProcesses.empty());

    struct Case {
        float set;
        float read;
    };
    // Requests outside 0 to 1 are accepted and end at the nearest limit, and not-a-number ends at
    // silence. A quarter and a half are whole raw steps (0.25 × 65536 = 16384), so no tolerance is
    // needed.
    for (const Case c : {Case{0.25f, 0.25f}, Case{-0.5f, 0.0f}, Case{0.5f, 0.5f}, Case{7.0f, 1.0f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        SCOPED_TRACE(c.set);
        EXPECT_TRUE(Audio::setOutputVolume(c.set));
        EXPECT_EQ(Audio::read().volume, c.read);
    }

    // Louder than full scale reads as full scale.
    server.runClient("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "120%"});
    EXPECT_EQ(Audio::read().volume, 1.0f);

    // The loudest channel sets the reading, and a new volume keeps the balance.
    server.runClient("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "50%", "25%"});
    EXPECT_EQ(Audio::read().volume, 0.5f);
    EXPECT_TRUE(Audio::setOutputVolume(0.8f));
    const auto volumes = channelVolumes(server);
    ASSERT_EQ(volumes.size(), 2u);
    // 0.8 × 65536 = 52428.8, rounded to 52429. The right channel keeps its half, about 26214, give
    // or take one step of rounding.
    EXPECT_EQ(volumes[0], std::lround(0.8 * 65536));
    EXPECT_NEAR(volumes[1], volumes[0] / 2, 1);
}

TEST(AudioActivityMonitor, ListsProcessesPlayingButNotPausedOnes) {
    PulseServer server;
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    ScopedEnvironmentVariable pulse("PULSE_SERVER", server.address().c_str());

    PausedStream paused(server.address(), "Paused Player");
    ASSERT_TRUE(paused.ready());
    QProcess player;
    player.setProcessEnvironment(server.clientEnvironment());
    // An endless run of zero samples keeps pacat playing until it is killed.
    player.setStandardInputFile("/dev/zero");
    player.start("pacat", {"--playback", "--raw", "--client-name=Chosen Player",
                           "--property=application.id=org.example.player"});
    ASSERT_TRUE(player.waitForStarted(5000));

    AudioOutputSnapshot s;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each pass stores a new snapshot in s, as pacat needs a while to connect and start. The last
    // one is kept for the checks below, and playing points into it.
    while (!findByName(s = Audio::read(), "Chosen Player") && std::chrono::steady_clock::now() < end) {
        ::usleep(20'000);
    }
    const AudioProcessActivity* playing = findByName(s, "Chosen Player");
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->id, player.processId());
    EXPECT_EQ(playing->bundleIdentifier, "org.example.player");
    EXPECT_EQ(findByName(s, "Paused Player"), nullptr);
    EXPECT_EQ(s.activeProcesses.size(), 1u);

    player.kill();
    player.waitForFinished(3000);
}

// Covers two ways to get no answer: nothing at the address, where connecting fails, and a listener
// that takes the connection but sends no reply.
TEST(AudioActivityMonitor, AbsentOrSilentServerGivesTheUnavailableReading) {
    FixtureTree dir;
    // A socket that accepts connections into its backlog and never answers them.
    const std::string path = dir.rootPath() + "/silent";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed array keeps a terminating null after the path.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 8), 0);

    for (const std::string& server : {"unix:" + dir.rootPath() + "/none", "unix:" + path}) {
        SCOPED_TRACE(server);
        ScopedEnvironmentVariable pulse("PULSE_SERVER", server.c_str());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Audio::read(), AudioOutputSnapshot::unavailable);
        EXPECT_FALSE(Audio::setOutputVolume(0.5f));
        // Bounded by the time-outs rather than waiting for a server that never answers.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6 * Audio::kTimeout);
    }
    ::close(fd);
    EXPECT_EQ(AudioOutputSnapshot::unavailable.deviceName, "No output device");
    EXPECT_FALSE(AudioOutputSnapshot::unavailable.volume);
    EXPECT_FALSE(AudioOutputSnapshot::unavailable.volumeIsSettable);
    EXPECT_TRUE(AudioOutputSnapshot::unavailable.activeProcesses.empty());
}

TEST(AudioActivityMonitor, WithoutTheClientLibraryReadsAsNoServerAfterOneLogLine) {
    // A server is there: only the library stands between the reader and it.
    PulseServer server;
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    ScopedEnvironmentVariable pulse("PULSE_SERVER", server.address().c_str());
    ASSERT_TRUE(Audio::read().volumeIsSettable);

    struct Case {
        const char* library;
        std::string error;  // how the one error line starts
    };
    for (const Case& c : {Case{"libvexlor-absent-pulse.so.0", "dlopen(libvexlor-absent-pulse.so.0) failed, "},
                          // Present, but none of the calls is in it.
                          Case{"libz.so.1", "dlsym(pa_mainloop_new) in libz.so.1 failed, "}}) {
        SCOPED_TRACE(c.library);
        LogCapture log;
        // Reading and setting twice makes four attempts with the same library, yet only one error
        // line may come of them: reading and setting share the single report.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Audio::readUsing(c.library), AudioOutputSnapshot::unavailable);
            EXPECT_FALSE(Audio::setOutputVolumeUsing(c.library, 0.5f));
        }
        const auto errors = log.errors("app");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.error + "the sound output is unavailable: ", 0), 0u) << errors[0];
    }
    // The server kept its volume.
    EXPECT_EQ(Audio::read().volume, 1.0f);
}

TEST(AudioActivityMonitor, NamesAndOrdersProcesses) {
    FixtureTree tree;
    tree.write("/proc/77/comm", "mpv\n");
    tree.write("/proc/78/comm", "\n");
    const SysRoot root(tree.rootPath());
    struct Case {
        int32_t pid;
        const char* applicationName;
        std::string name;
    };
    // An empty application name counts as none, and the name then comes from comm. Process 78 has
    // a blank comm and 812 has no entry, so both fall back to the number. A byte that is not valid
    // UTF-8 becomes U+FFFD, the three bytes ef bf bd.
    for (const auto& c : {Case{77, "Music", "Music"}, Case{77, "", "mpv"}, Case{77, nullptr, "mpv"},
                          Case{78, nullptr, "Process 78"}, Case{812, nullptr, "Process 812"},
                          Case{77, "Bad \xff name", "Bad \xef\xbf\xbd name"}}) {
        EXPECT_EQ(Audio::processName(root, c.pid, c.applicationName), c.name) << c.pid;
    }

    // Names are ordered without regard to case: by bytes "Safari" would come before "music" and
    // give 1, 2, 4, 3.
    std::vector<AudioProcessActivity> processes{{3, "zoom.us", std::nullopt}, {1, "Music", "music"},
                                                {2, "Safari", std::nullopt}, {4, "music", std::nullopt}};
    Audio::sortProcesses(processes);
    std::vector<int32_t> order;
    for (const auto& p : processes) order.push_back(p.id);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 4, 2, 3}));

    // Not-a-number compares false with everything, so it is tried beside the two limits.
    for (const auto& [in, out] : std::vector<std::pair<float, float>>{
             {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.3f, 0.3f}, {1.0f, 1.0f}, {1.2f, 1.0f},
             {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 1.0f}}) {
        EXPECT_EQ(Audio::clampVolume(in), out) << in;
    }
}
