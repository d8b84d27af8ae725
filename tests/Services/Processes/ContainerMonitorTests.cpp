/*
 * Runs ContainerMonitor against shell scripts that pose as container engines, and feeds the
 * parsing functions raw text directly. FakeEngines writes each script into a temporary folder, and
 * its snapshot() builds a monitor that knows just the candidates passed in. While it runs, a
 * script made by tool() leaves its arguments and environment in files next to itself, so a test
 * takes the snapshot first and reads those files afterwards. The expected values compare whole
 * containers or snapshots, which also pins order, missing figures and the message shown to the
 * user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "support/ScopedEnvironment.h"

namespace heltor {
// Readable failures instead of byte dumps.
void PrintTo(const DevContainer& c, std::ostream* os) {
    // An absent figure prints as "-", so a failure message tells "no sample" apart from a measured
    // 0.
    const auto figure = [](const auto& v) {
        std::ostringstream s;
        if (v) s << *v; else s << "-";
        return s.str();
    };
    *os << "{" << c.id << " | " << c.name << " | " << c.image << " | " << c.state << " | " << c.status << " | " << c.ports
        << " | " << figure(c.cpuPercent) << " | " << figure(c.memoryUsage) << " | " << figure(c.memoryPercent) << "}";
}
}  // namespace heltor

using namespace heltor;

namespace {

// The build has to define VEXLOR_FIXTURES as a string holding the folder above "containers".
const std::string kFixtures = std::string(VEXLOR_FIXTURES) + "/containers";
// Expected for failures that match no known cause: an unknown error text, a killed tool, a file
// that cannot run and a listing that timed out.
const std::string kQueryFailed = "The container engine could not be queried. Check that it is running, then refresh.";

// A file that cannot be opened reads as an empty string, not as an error, so tests that need to
// know whether a tool ran check that its file exists instead.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Single quotes keep the shell from expanding anything in a path; the text itself must hold no
// single quote, which would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Engine tools made up as shell scripts in a private folder, so no test ever reaches a real
// engine (this machine may have one installed, with or without its daemon).
class FakeEngines {
public:
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and so do
    // not compile in a constructor.
    FakeEngines() { EXPECT_TRUE(dir_.isValid()); }

    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    // A tool that answers "ps" and "stats" with the given shell commands, and notes each call's
    // arguments and environment.
    std::string tool(const std::string& name, const std::string& onList, const std::string& onStats) const {
        // The script appends to this file with >>, one argument per line, so a ps call and the
        // stats call after it end up in one log in the order they ran. The environment file is
        // written with > and holds just the latest call.
        const std::string calls = quoted(path(name + ".calls"));
        return write(name,
                     "#!/bin/sh\n"
                     "printf '%s\\n' \"$@\" >> " + calls + "\n"
                     "env > " + quoted(path(name + ".env")) + "\n"
                     "case \"$1\" in\n"
                     "ps) " + onList + " ;;\n"
                     "stats) " + onStats + " ;;\n"
                     "esac\n",
                     0755);
    }
    // The fixture outputs, both commands succeeding.
    std::string fixtureTool(const std::string& name) const {
        // Prints the column-format listing, so a candidate using this tool must keep the default
        // listing form and not ask for podmanJSON.
        return tool(name, "cat " + quoted(kFixtures + "/ps.txt"), "cat " + quoted(kFixtures + "/stats.txt"));
    }
    // The mode decides whether the file can be chosen as an engine: 0755 makes it executable, 0644
    // leaves it a plain file. Setting it with chmod keeps the umask out of the result.
    std::string write(const std::string& name, const std::string& text, mode_t mode) const {
        const auto p = path(name);
        // The stream is a temporary, closed and flushed at the end of this statement. Were it
        // still open for writing when the monitor starts the script, Linux would refuse to execute
        // it.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        ::chmod(p.c_str(), mode);
        return p;
    }
    // The argument lines of every call, in order.
    std::string calls(const std::string& name) const { return readFile(path(name + ".calls")); }
    // After a full snapshot this is the environment of the stats call, since each call overwrites
    // the file.
    std::string env(const std::string& name) const { return readFile(path(name + ".env")); }

    // Uses a fresh monitor per call, so nothing carries over between two snapshots in one test.
    // The default timeouts are far longer than the quick scripts need; the timeout test passes
    // short ones.
    ContainerSnapshot snapshot(std::vector<ContainerEngine> candidates, std::chrono::milliseconds listTimeout = std::chrono::seconds(15),
                               std::chrono::milliseconds statsTimeout = std::chrono::seconds(20)) const {
        ContainerMonitor::Environment env;
        env.executableCandidates = std::move(candidates);
        env.listTimeout = listTimeout;
        env.statsTimeout = statsTimeout;
        // A fixed home makes the HOME line that the tools receive predictable on every machine.
        env.home = [] { return std::string("/home/fake"); };
        return ContainerMonitor(env).snapshot();
    }

private:
    // Removes the folder and the scripts in it when destroyed, so paths handed out are good only
    // while this object lives.
    QTemporaryDir dir_;
};

// Leaving out the last three arguments describes a container for which no resource sample was
// found.
DevContainer container(std::string id, std::string name, std::string image, std::string state, std::string status,
                       std::string ports, std::optional<double> cpu = {}, std::optional<std::string> memory = {},
                       std::optional<double> memoryPercent = {}) {
    return {std::move(id), std::move(name), std::move(image), std::move(state), std::move(status), std::move(ports),
            cpu, std::move(memory), memoryPercent};
}

// What the fixture outputs give: running first, then by name; the five-field line and the line
// without an id are skipped, the first resource line of an id wins and one of no listed id is
// ignored.
const std::vector<DevContainer> kFixtureContainers{
    container("ffff00001111", "Api", "ghcr.io/acme/api:latest", "Running", "Up 5 minutes", "127.0.0.1:3000->3000/tcp",
              std::nullopt, "--", std::nullopt),
    container("3f4e5d6c7b8a", "web", "nginx:1.25", "running", "Up 2 hours", "0.0.0.0:8080->80/tcp, [::]:8080->80/tcp", 0.25,
              "12.5MiB / 1.944GiB", 0.63),
    container("0123456789abcdef", "0123456789ab", "Unknown image", "unknown", "", ""),
    container("a1b2c3d4e5f6", "db", "postgres:16", "exited", "Exited (0) 3 days ago", ""),
};

// Takes the list by value, so the shared constant passed in stays as it is. The result is what a
// snapshot should hold when the listing worked but the sample failed.
std::vector<DevContainer> withoutFigures(std::vector<DevContainer> cs) {
    for (auto& c : cs) c.cpuPercent = c.memoryPercent = std::nullopt, c.memoryUsage = std::nullopt;
    return cs;
}

}  // namespace

// Order matters because the monitor works through the candidates from the front. Three of the
// eight entries are checked in full, and the last line ties the list to a monitor built without an
// environment.
TEST(Containers, DefaultCandidatesPutLinuxPlacesFirst) {
    const auto candidates = ContainerMonitor::defaultCandidates();
    ASSERT_EQ(candidates.size(), 8u);
    EXPECT_EQ(candidates[0], (ContainerEngine{"Docker", "/usr/bin/docker"}));
    // The Podman entry must carry the JSON listing form; with the default form its state column
    // could not be used to recognise running containers.
    EXPECT_EQ(candidates[3], (ContainerEngine{"Podman", "/usr/local/bin/podman", ContainerEngine::Listing::podmanJSON}));
    EXPECT_EQ(candidates[6], (ContainerEngine{"Docker / OrbStack", "/Applications/OrbStack.app/Contents/MacOS/bin/docker"}));
    EXPECT_EQ(ContainerMonitor().executableCandidates(), candidates);
}

TEST(Containers, FirstExecutableCandidateIsTheEngine) {
    FakeEngines fakes;
    const auto podman = fakes.fixtureTool("podman");
    const auto orb = fakes.fixtureTool("orb");
    const auto notExecutable = fakes.write("plain-docker", "#!/bin/sh\n", 0644);
    // Folders normally have execute bits too, so a test of the permission alone would accept this
    // one as an engine.
    std::filesystem::create_directory(fakes.path("folder"));

    // The first three are passed over as missing, not executable and a folder, which leaves podman
    // as the first usable one although orb would work as well.
    const auto s = fakes.snapshot({{"Docker", fakes.path("missing")},
                                   {"Docker", notExecutable},
                                   {"Docker", fakes.path("folder")},
                                   {"Podman", podman},
                                   {"Docker / OrbStack", orb}});
    EXPECT_EQ(s.engineName, "Podman");
    EXPECT_TRUE(s.isAvailable());
    EXPECT_EQ(s.containers, kFixtureContainers);
    EXPECT_EQ(s.detail, std::nullopt);
    // The script creates this file on its first call, so its absence shows that orb was not
    // started at all.
    EXPECT_FALSE(std::filesystem::exists(fakes.path("orb.calls")));

    // With the two swapped the other engine wins: position decides, not the name.
    EXPECT_EQ(fakes.snapshot({{"Docker / OrbStack", orb}, {"Podman", podman}}).engineName, "Docker / OrbStack");

    // With nothing to run, the snapshot has no engine name and tells the user to install one. An
    // engine that exists but fails keeps its name in the snapshot, as later tests expect.
    const auto none = fakes.snapshot({{"Docker", fakes.path("missing")}, {"Docker", notExecutable}});
    EXPECT_EQ(none, (ContainerSnapshot{std::nullopt, {}, "Install Docker or Podman to see local containers here."}));
    EXPECT_FALSE(none.isAvailable());
}

// Podman's template prints its display text where the state goes ("Up 4 seconds ago", as in
// podman-ps-template.txt), so running containers would sort among stopped ones: Podman is asked
// for JSON, whose "State" is the raw word. The fake answers the template too, to show which
// form was asked for.
TEST(Containers, PodmanIsReadFromItsJSONListing) {
    FakeEngines fakes;
    // The call is "ps -a --format json", so the script finds the requested form in $4.
    const auto podman = fakes.tool("podman",
                                   "if [ \"$4\" = json ]; then cat " + quoted(kFixtures + "/podman-ps.json") +
                                       "; else cat " + quoted(kFixtures + "/podman-ps-template.txt") + "; fi",
                                   "cat " + quoted(kFixtures + "/podman-stats.txt"));
    const auto s = fakes.snapshot({{"Podman", podman, ContainerEngine::Listing::podmanJSON}});
    EXPECT_EQ(s.engineName, "Podman");
    // Api and web come first because they run, then db and scratch by name, although one is exited
    // and the other merely created. Neighbouring ports are expected as one range, such as
    // 19000-19001->9000-9001, with tcp and udp kept apart.
    EXPECT_EQ(s.containers,
              (std::vector<DevContainer>{
                  container("ffff00001111", "Api", "ghcr.io/acme/api:latest", "running", "Up 2 hours ago (healthy)",
                            "127.0.0.1:3000->3000/tcp, 127.0.0.1:19000-19001->9000-9001/tcp, "
                            "127.0.0.1:19000-19001->9000-9001/udp",
                            1.5, "48.2MB / 16.64GB", 0.29),
                  container("5b8f4e7c2d1a", "web", "docker.io/library/nginx:1.25", "running", "Up 4 seconds ago",
                            "0.0.0.0:8080->80/tcp", 0.12, "6.148MB / 16.64GB", 0.04),
                  container("a1b2c3d4e5f6", "db", "docker.io/library/postgres:16", "exited", "Exited (0) 3 days ago", ""),
                  container("0c0ffee0c0ff", "scratch", "docker.io/library/busybox:latest", "created", "Created", ""),
              }));
    // JSON is asked for in the listing alone; the stats call uses the same tab-separated template
    // as Docker. The tabs here are real tab characters inside a single argument.
    EXPECT_EQ(fakes.calls("podman"),
              "ps\n-a\n--format\njson\n"
              "stats\n--no-stream\n--format\n{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}\n");

    // What the template form gave: not one container counts as running.
    for (const auto& c : containersFromOutput(readFile(kFixtures + "/podman-ps-template.txt"), std::nullopt)) {
        EXPECT_FALSE(c.isRunning()) << c.state;
    }
    // Output that is no JSON listing is a failed run, never an empty list.
    EXPECT_EQ(parsePodmanListing("[]"), std::vector<ContainerListingRow>{});
    // These are no text, plain text, a valid object that is not an array, and an array without its
    // closing bracket. All must give no value, which differs from the empty list that "[]" gives.
    for (const char* bad : {"", "Error: something", "{\"Id\":\"x\"}", "[1, {\"Id\": 5}, {\"Names\": [\"n\"]}"}) {
        EXPECT_FALSE(parsePodmanListing(bad)) << bad;
    }
    EXPECT_EQ(parsePodmanListing(R"([1, {"Id": 5}, {"Id": "abc", "Names": ["", "/second"], "Ports": [{"host_port": 1}]}])"),
              (std::vector<ContainerListingRow>{{"abc", "second", "", "", "", "0.0.0.0:1->0/tcp"}}));
}

// A docker client without its daemon, beside a working Podman: the containers are Podman's.
// Only when no engine answers is the first one's failure shown.
TEST(Containers, AnEngineThatCannotListGivesWayToTheNext) {
    FakeEngines fakes;
    const std::string noDaemon =
        "echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?' >&2; exit 1";
    const auto docker = fakes.tool("docker", noDaemon, "exit 1");
    // Has its own path but shares the engine name "Docker" with the first candidate.
    const auto otherDocker = fakes.tool("docker2", noDaemon, "exit 1");
    // Its stats command fails, so the test also shows that a listing is enough for an engine to be
    // chosen.
    const auto podman = fakes.tool("podman", "cat " + quoted(kFixtures + "/podman-ps.json"), "exit 1");
    const auto brokenPodman = fakes.tool("podman2", "echo 'Error: cannot set up namespace' >&2; exit 125", "exit 1");
    using L = ContainerEngine::Listing;

    const auto s = fakes.snapshot({{"Docker", docker}, {"Docker", otherDocker}, {"Podman", podman, L::podmanJSON}});
    EXPECT_EQ(s.engineName, "Podman");
    EXPECT_EQ(s.containers.size(), 4u);
    EXPECT_TRUE(s.containers.front().isRunning());
    EXPECT_FALSE(std::filesystem::exists(fakes.path("docker2.calls"))) << "another copy of a failed engine is not asked";

    // Both engines fail, each in its own way; the name and message come from Docker, the first one
    // asked, and Podman's namespace error is not shown.
    EXPECT_EQ(fakes.snapshot({{"Docker", docker}, {"Podman", brokenPodman, L::podmanJSON}}),
              (ContainerSnapshot{"Docker", {},
                                 "The container engine is installed but isn\xE2\x80\x99t running. Open the engine and refresh."}));
}

TEST(Containers, CommandsGetTheirArgumentsAndOnlyTheChosenEnvironment) {
    // These must be set before the snapshot, since the tool's environment is put together from the
    // test's own. The nullptr entries keep a value on the developer's machine from reaching the
    // checks below.
    heltor::testing::ScopedEnvironmentVariable host("DOCKER_HOST", "unix:///run/user/1000/docker.sock");
    heltor::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    heltor::testing::ScopedEnvironmentVariable context("DOCKER_CONTEXT", nullptr);
    heltor::testing::ScopedEnvironmentVariable podmanHost("CONTAINER_HOST", nullptr);
    heltor::testing::ScopedEnvironmentVariable other("VEXLOR_UNRELATED", "x");
    FakeEngines fakes;
    // The returned snapshot is of no interest here; the evidence is in the files the script leaves
    // behind.
    fakes.snapshot({{"Docker", fakes.fixtureTool("docker")}});

    EXPECT_EQ(fakes.calls("docker"), "ps\n-a\n--format\n{{.ID}}\t{{.Names}}\t{{.Image}}\t{{.State}}\t{{.Status}}\t{{.Ports}}\n"
                                     "stats\n--no-stream\n--format\n{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}\n");
    const auto env = fakes.env("docker");
    // The newline at the end of each entry pins the whole value, so a longer PATH or HOME that
    // merely starts the same way would fail.
    for (const char* line : {"PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin\n", "HOME=/home/fake\n",
                             "DOCKER_HOST=unix:///run/user/1000/docker.sock\n", "XDG_RUNTIME_DIR=/run/user/1000\n"}) {
        EXPECT_NE(env.find(line), std::string::npos) << line << " in\n" << env;
    }
    // Searching for the name with its "=" also catches a variable passed on with an empty value.
    for (const char* name : {"VEXLOR_UNRELATED=", "DOCKER_CONTEXT=", "CONTAINER_HOST=", "USER="}) {
        EXPECT_EQ(env.find(name), std::string::npos) << name << " in\n" << env;
    }
}

// Each row is a complete script whose listing fails in one way, paired with the message the user
// should see.
TEST(Containers, FailedListingExplainsAndSkipsTheResourceSample) {
    // With a typographic apostrophe.
    const std::string_view kNotRunning =
        "The container engine is installed but isn\xE2\x80\x99t running. Open the engine and refresh.";
    struct Row {
        const char* name;
        std::string script;  // the whole tool
        std::string_view detail;
    };
    // A stats call would create a file named after the script with ".stats" added; $0 is the
    // script's own path, so each row has its own marker.
    const auto tool = [](const std::string& listing) {
        return "#!/bin/sh\n[ \"$1\" = stats ] && touch \"$0.stats\"\n" + listing + "\n";
    };
    // The "refused" row prints in capitals and to standard output, so neither case nor stream may
    // matter. The "socket" text also speaks of connecting to the Docker daemon, yet must give the
    // permission message. In "killed" the shell ends itself by signal, so there is no ordinary
    // exit code, and "not-a-program" is executable by mode but holds no program.
    const Row rows[] = {
        {"daemon", tool("echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?' >&2; exit 1"),
         kNotRunning},
        {"refused", tool("echo 'Error: CONNECTION REFUSED'; exit 125"), kNotRunning},
        {"socket", tool("echo 'permission denied while trying to connect to the Docker daemon socket' >&2; exit 1"),
         "Vexlor could not access the container engine. Check its socket permissions and refresh."},
        {"other", tool("echo 'Error: unknown flag: --format'; exit 2"), kQueryFailed},
        {"killed", tool("kill -9 $$"), kQueryFailed},
        {"not-a-program", "\x01\x02 not an executable format\n", kQueryFailed},
    };
    FakeEngines fakes;
    for (const auto& r : rows) {
        const auto s = fakes.snapshot({{"Docker", fakes.write(r.name, r.script, 0755)}});
        // The engine name stays set although the listing failed, so the message can be shown
        // beside the engine it concerns.
        EXPECT_EQ(s, (ContainerSnapshot{"Docker", {}, std::string(r.detail)})) << r.name;
        EXPECT_FALSE(std::filesystem::exists(fakes.path(r.name) + ".stats")) << r.name;
    }
}

TEST(Containers, EmptyListingAndFailedSample) {
    FakeEngines fakes;
    // The shell's "true" prints nothing and exits with 0, so this is a successful listing of no
    // containers and gets its own message rather than a failure text.
    EXPECT_EQ(fakes.snapshot({{"Podman", fakes.tool("empty", "true", "true")}}),
              (ContainerSnapshot{"Podman", {}, "No containers found in the active engine."}));

    // The stats script prints every good line before it exits with 1. The exit code decides: the
    // figures are all dropped, the containers stay, and no message is shown.
    const auto noSample =
        fakes.snapshot({{"Docker", fakes.tool("nostats", "cat " + quoted(kFixtures + "/ps.txt"),
                                              "cat " + quoted(kFixtures + "/stats.txt") + "; echo 'Error: no such' >&2; exit 1")}});
    EXPECT_EQ(noSample.containers, withoutFigures(kFixtureContainers));
    EXPECT_EQ(noSample.detail, std::nullopt);
}

TEST(Containers, LineCutByTheOutputCapIsDropped) {
    // id1's resource line straddles the cap: its kept part would read "0.6" for "0.63%".
    const std::string filler = std::to_string(ContainerMonitor::kOutputCap - 30);
    FakeEngines fakes;
    // The id2 line takes 15 bytes and the filler cap - 30, which leaves 15. The newline uses one,
    // and the last 14 hold "id1", "a", "1%", "m" and "0.6" with their tabs. That piece still has
    // five fields, so it would pass as a complete line if it were kept.
    const auto capped = fakes.tool("capped", "printf 'id1\\ta\\ti\\trunning\\tUp\\t\\nid2\\tb\\ti\\trunning\\tUp\\t\\n'",
                                   "printf 'id2\\tb\\t2%%\\tm2\\t3%%\\n'; head -c " + filler +
                                       " /dev/zero | tr '\\0' x; printf '\\nid1\\ta\\t1%%\\tm\\t0.63%%\\n'");
    // id1 stays listed without figures, while id2, whose line ended well before the cap, keeps its
    // own.
    EXPECT_EQ(fakes.snapshot({{"Docker", capped}}).containers,
              (std::vector<DevContainer>{container("id1", "a", "i", "running", "Up", ""),
                                         container("id2", "b", "i", "running", "Up", "", 2, "m2", 3)}));
}

TEST(Containers, TimeOutsFailOnTheSamePaths) {
    FakeEngines fakes;
    // exec replaces the shell with sleep, so the process the monitor started is the one that
    // hangs, with no child left behind it. The text printed before the hang must not change the
    // message.
    const auto slowList =
        fakes.tool("slowlist", "echo 'cannot conn'; exec sleep 30", "cat " + quoted(kFixtures + "/stats.txt"));
    // All figures are printed before the hang, so this shows that a sample that timed out is
    // dropped whole, like one that exited with an error.
    const auto slowStats =
        fakes.tool("slowstats", "cat " + quoted(kFixtures + "/ps.txt"), "cat " + quoted(kFixtures + "/stats.txt") + "; exec sleep 30");
    using std::chrono::milliseconds;
    EXPECT_EQ(fakes.snapshot({{"Docker", slowList}}, milliseconds(200)),
              (ContainerSnapshot{"Docker", {}, kQueryFailed}));
    // Only the sample gets the short limit; the listing keeps 15 seconds, so a slow machine does
    // not fail it by accident.
    EXPECT_EQ(fakes.snapshot({{"Docker", slowStats}}, milliseconds(15000), milliseconds(200)).containers,
              withoutFigures(kFixtureContainers));
}

TEST(Containers, ListingFields) {
    struct Row {
        std::string line;
        // No value means that the line must be skipped.
        std::optional<ContainerListingRow> row;
    };
    // Six fields are the minimum and a seventh is ignored. The name is the first non-empty one
    // between commas, with slashes, brackets and blanks taken off its ends, so "[/x y/] " becomes
    // "x y". A name that comes out empty keeps its row, but five fields or an empty id lose it.
    const Row rows[] = {
        {"id1\t/web\timg\trunning\tUp\t80/tcp", ContainerListingRow{"id1", "web", "img", "running", "Up", "80/tcp"}},
        {"id1\ta,b\timg\ts\tt\tp\textra", ContainerListingRow{"id1", "a", "img", "s", "t", "p"}},
        {"id1\t,b\t\t\t\t", ContainerListingRow{"id1", "b", "", "", "", ""}},
        {"id1\t[/x y/] \t\t\t\t", ContainerListingRow{"id1", "x y", "", "", "", ""}},
        {"id1\t /,, \t\t\t\t", ContainerListingRow{"id1", "", "", "", "", ""}},
        {"id1\ta\tb\tc\td", std::nullopt},
        {"\ta\tb\tc\td\te", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) {
        // Each row is a single line, so looking at the front of the result covers everything
        // parsed.
        const auto parsed = parseContainerListing(r.line + "\n");
        EXPECT_EQ(parsed.empty() ? std::nullopt : std::optional(parsed.front()), r.row) << r.line;
    }
}

TEST(Containers, JoinDefaultsAndOrder) {
    // Names fall back to the first 12 characters of the id, never cutting one in half; outside
    // bytes become valid UTF-8; the sort ignores case.
    const std::string longID = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    // The last line has no name, so it takes one from an id of 13 two-byte letters. Twelve of them
    // are 24 bytes, which is why the expected name is substr(0, 24); cutting at 12 bytes would
    // keep just six.
    const std::string listing = "z1\tzeta\ti\trunning\tUp\t\n"
                                "b1\tBeta\ti\texited\t\t\n"
                                "a1\talpha\ti\tcreated\tCreated\t\n"
                                "g1\tGamma\ti\tRUNNING\tUp\t\n"
                                "x1\tbad\xFFname\ti\texited\tExited\t\n" +
                                longID + "\t\ti\texited\tExited\t\n";
    const auto cs = containersFromOutput(listing, std::string_view("z1\tzeta\t1.5%\t1MiB\t2%\n"));
    std::vector<std::string> names;
    for (const auto& c : cs) names.push_back(c.name);
    // Gamma and zeta run and lead the list. In the rest "bad" sorts before "Beta" because case is
    // ignored, and the accented name follows the ASCII ones.
    EXPECT_EQ(names, (std::vector<std::string>{"Gamma", "zeta", "alpha", "bad\xEF\xBF\xBDname", "Beta", longID.substr(0, 24)}));
    // Index 1 is zeta, the one container with a line in the sample.
    EXPECT_EQ(cs[1].cpuPercent, 1.5);
    // Index 4 is Beta, whose status field is empty, so the state word stands in for it.
    EXPECT_EQ(cs[4].status, "exited");
    // Gamma's state is written RUNNING, so the check ignores case just as the sort does.
    EXPECT_TRUE(cs[0].isRunning());
    EXPECT_FALSE(cs[2].isRunning());
}

TEST(Containers, Numbers) {
    struct Row {
        // An absent text and an empty one are separate inputs, and both must read as no number.
        std::optional<std::string_view> text;
        std::optional<double> value;
    };
    // A comma is dropped, not taken as a decimal point, so "1,5%" gives 15. Blanks around the
    // number and the percent sign do no harm, but "1.2.3%" is refused as a whole instead of being
    // read as 1.2.
    const Row rows[] = {
        {"0.25%", 0.25}, {"12.34%", 12.34}, {"-3.5", -3.5}, {" 100 % ", 100}, {"1,5%", 15},
        {"--", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"1.2.3%", std::nullopt},
        {"5\xC2\xB2%", std::nullopt},  // a superscript two is numeric too, and reads as no number
        {"N/A", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(containerNumber(r.text), r.value) << r.text.value_or("(absent)");
}
