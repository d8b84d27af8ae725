/*
 * Checks what top, projects, agents, ports, containers and history print for canned scans and
 * stored samples, as text, JSON and CSV. Small builders make the input, a harness runs the
 * command, and the tests compare the output and the recorded scan options or load counts. Names
 * with control characters, bidirectional marks or formula-like beginnings are sent through several
 * commands, because each output form treats them in its own way. One history test replaces the
 * harness's loader with the real store over a temporary folder, to see that reading leaves the
 * file as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "CommandLineHarness.h"
#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"

using namespace heltor;
using nlohmann::json;

namespace {

AppGroup app(std::string name, double cpu, uint64_t memory, std::optional<double> power = std::nullopt,
             std::optional<uint64_t> download = std::nullopt, std::optional<uint64_t> upload = std::nullopt) {
    AppGroup g;
    // The id is copied before the name is moved from; the other way round it would copy a string
    // with unspecified content.
    g.id = name;
    g.name = std::move(name);
    g.cpuPercent = cpu;
    g.memoryBytes = memory;
    g.powerMilliwatts = power;
    g.networkDownloadBytesPerSec = download;
    g.networkUploadBytesPerSec = upload;
    g.processCount = 2;
    return g;
}

// In the snapshot's order: CPU descending.
ProcessMonitor::FullSnapshot fourApps() {
    // Each entry serves a sorting case: Quiet and Idle tie on CPU and memory, Busy has a measured
    // power and download of zero, and Quiet has no power or network figures. Moving entries
    // changes the expected order of ties and the index used for Editor below.
    ProcessMonitor::FullSnapshot s;
    s.timestamp = Date::fromUnix(1'700'000'000);
    s.appGroups = {
        app("Busy", 90.25, 1'000'000, 0.0, 0, 10),
        app("Editor", 12.5, 3'000'000'000, 1500.4, 2'000'000, 500),
        app("Quiet", 0, 500'000'000, std::nullopt, std::nullopt, std::nullopt),
        app("Idle", 0, 500'000'000, 20.6, 0, 0),
    };
    s.appGroups[1].bundleId = "org.example/editor";
    s.appGroups[1].architecture = ProcessArchitecture::x86_64;
    s.totalProcessCount = 321;
    return s;
}

std::vector<std::string> names(const std::vector<AppGroup>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    return out;
}

TEST(Top, SortKeysAreStableAndAbsentFiguresRankLast) {
    const auto apps = fourApps().appGroups;
    using V = std::vector<std::string>;
    // Quiet and Idle both hold 500,000,000 bytes, so their order here comes from the scan and
    // needs a stable sort.
    EXPECT_EQ(names(VexlorCommandLine::sortedApps(apps, "memory")), (V{"Editor", "Quiet", "Idle", "Busy"}));
    EXPECT_EQ(names(VexlorCommandLine::sortedApps(apps, "cpu")), (V{"Busy", "Editor", "Quiet", "Idle"}));
    // No power figure counts below a measured 0 mW.
    EXPECT_EQ(names(VexlorCommandLine::sortedApps(apps, "power")), (V{"Editor", "Idle", "Busy", "Quiet"}));
    // No network figure counts as 0 B/s and keeps its scan order; upload plays no part.
    EXPECT_EQ(names(VexlorCommandLine::sortedApps(apps, "network")), (V{"Editor", "Busy", "Quiet", "Idle"}));
}

TEST(Top, TextLayoutPerKey) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // The column of the sort key comes first, and the footer counts the apps before the limit is
    // applied. Memory is divided by powers of 1024: 3,000,000,000 bytes gives 2.79 GB, 500,000,000
    // gives 476.8 MB and 1,000,000 gives 977 KB. Network rates are decimal, so 2,000,000 bytes per
    // second reads 2.0 MB/s. An absent figure is a dash, while a measured zero stays a zero.
    const Case cases[] = {
        {{"top"},
         "APP\tMEMORY\tCPU\tPROCESSES\n"
         "Editor\t2.79 GB\t12.5%\t2\n"
         "Quiet\t476.8 MB\t0.0%\t2\n"
         "Idle\t476.8 MB\t0.0%\t2\n"
         "Busy\t977 KB\t90.2%\t2\n"
         "\n4 apps \u00B7 sorted by memory\n"},
        {{"top", "--by", "CPU", "--limit", "2"},
         "APP\tCPU\tMEMORY\tPROCESSES\n"
         "Busy\t90.2%\t977 KB\t2\n"
         "Editor\t12.5%\t2.79 GB\t2\n"
         "\n4 apps \u00B7 sorted by cpu\n"},
        {{"top", "--by", "power"},
         "APP\tPOWER\tMEMORY\tPROCESSES\n"
         "Editor\t1500 mW\t2.79 GB\t2\n"
         "Idle\t21 mW\t476.8 MB\t2\n"
         "Busy\t0 mW\t977 KB\t2\n"
         "Quiet\t\u2014\t476.8 MB\t2\n"
         "\n4 apps \u00B7 sorted by power\n"},
        {{"top", "--by", "Network", "--limit", "3"},
         "APP\tDOWNLOAD\tUPLOAD\tPROCESSES\n"
         "Editor\t2.0 MB/s\t500 B/s\t2\n"
         "Busy\t0 B/s\t10 B/s\t2\n"
         "Quiet\t\u2014\t\u2014\t2\n"
         "\n4 apps \u00B7 sorted by network\n"},
    };
    for (const auto& c : cases) {
        CommandLineHarness h;
        h.snapshot = fourApps();
        EXPECT_EQ(h.run(c.args), 0) << c.args.back();
        EXPECT_EQ(h.out, c.text) << c.args.back();
        EXPECT_EQ(h.err, "");
        ASSERT_EQ(h.scans.size(), 1u);
        // The footer names the sort key, so this expects network sampling to be requested for that
        // key and for none of the others.
        EXPECT_EQ(h.scans[0].includeNetwork, c.text.find("network\n") != std::string::npos) << c.args.back();
        EXPECT_FALSE(h.scans[0].includeGPU);
    }
}

TEST(Top, LimitValues) {
    ProcessMonitor::FullSnapshot many;
    // Memory falls from 60 to 1, so the default sort leaves the apps in the order they are added.
    for (int i = 0; i < 60; ++i) many.appGroups.push_back(app("app" + std::to_string(i), 0, 60 - i));
    struct Case {
        std::vector<std::string> args;
        std::size_t rows;
    };
    // A value that can't be read falls back to 10, while a number that can is brought into 1 to
    // 50. That is why 99 gives 50 rows but the twenty nines, which overflow 64 bits, give 10. With
    // two limits the first one counts.
    const Case cases[] = {
        {{"top"}, 10},
        {{"top", "--limit"}, 10},
        {{"top", "--limit", "abc"}, 10},
        {{"top", "--limit", " 7"}, 10},
        {{"top", "--limit", "7 "}, 10},
        {{"top", "--limit", "99999999999999999999"}, 10},
        {{"top", "--limit", "0"}, 1},
        {{"top", "--limit", "-5"}, 1},
        {{"top", "--limit", "99"}, 50},
        {{"top", "--limit", "+7"}, 7},
        {{"top", "--limit", "007"}, 7},
        {{"top", "--limit", "3", "--limit", "5"}, 3},
    };
    for (const auto& c : cases) {
        CommandLineHarness h;
        h.snapshot = many;
        EXPECT_EQ(h.run(c.args), 0);
        // Header, rows, empty line, footer.
        EXPECT_EQ(std::count(h.out.begin(), h.out.end(), '\n'), static_cast<long>(c.rows + 3)) << c.args.back();
        EXPECT_NE(h.out.find("\n60 apps \u00B7 sorted by memory\n"), std::string::npos) << "the total counts every app";
    }
}

TEST(Top, UnknownSortKeyIsRefusedAfterTheScan) {
    // The message shows the key after lowercasing, which reaches beyond ASCII: the accented
    // capital turns small, and so does the J that follows the replaced ESC. The word after --by is
    // taken as the key even if it is --json, so that case asks for no JSON.
    for (const auto& [given, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Size", "size"}, {"--json", "--json"}, {"\xC3\x89nergie\x1B[2J", "\xC3\xA9nergie" + R + "[2j"}}) {
        CommandLineHarness h;
        h.snapshot = fourApps();
        EXPECT_EQ(h.run({"top", "--by", given}), 2) << given;
        EXPECT_EQ(h.scans.size(), 1u);
        EXPECT_EQ(h.out, "");
        EXPECT_EQ(h.err, "Unknown top sort: " + shown + ". Use memory, cpu, power, or network.\n");
    }
}

TEST(Top, JSONAndCSV) {
    CommandLineHarness h;
    h.snapshot = fourApps();
    EXPECT_EQ(h.run({"top", "--json", "--limit", "2"}), 0);
    EXPECT_EQ(h.err, "");
    const json doc = json::parse(h.out);
    EXPECT_EQ(doc.at("measuredAt"), "2023-11-14T22:13:20Z");
    EXPECT_EQ(doc.at("totalProcesses"), 321);
    EXPECT_EQ(doc.at("sort"), "memory");
    ASSERT_EQ(doc.at("apps").size(), 2u);
    EXPECT_EQ(doc.at("apps")[0],
              json::parse(R"j({"architecture":"x86_64 (emulated)","bundleIdentifier":"org.example/editor","cpuPercent":12.5,
                  "downloadBytesPerSecond":2000000,"memoryBytes":3000000000,"name":"Editor","powerMilliwatts":1500.4,
                  "processCount":2,"readBytesPerSecond":0,"uploadBytesPerSecond":500,"writeBytesPerSecond":0})j"));
    // Absent figures are an explicit null; "/" is escaped.
    EXPECT_NE(h.out.find("      \"bundleIdentifier\" : null,\n"), std::string::npos) << h.out;
    EXPECT_NE(h.out.find("\"org.example\\/editor\""), std::string::npos);
    // Quiet comes second by memory and was built without a power figure; a 0 here would claim a
    // measurement.
    EXPECT_TRUE(doc.at("apps")[1].at("powerMilliwatts").is_null());

    CommandLineHarness csv;
    csv.snapshot = fourApps();
    EXPECT_EQ(csv.run({"top", "--csv", "--by", "cpu", "--limit", "2"}), 0);
    // The columns are the JSON keys in byte order. Busy has no bundle identifier and leaves an
    // empty cell, but its power of 0 mW was measured and prints as 0.0.
    EXPECT_EQ(csv.out,
              "architecture,bundleIdentifier,cpuPercent,downloadBytesPerSecond,memoryBytes,name,powerMilliwatts,"
              "processCount,readBytesPerSecond,uploadBytesPerSecond,writeBytesPerSecond\n"
              "ARM64,,90.25,0,1000000,Busy,0.0,2,0,10,0\n"
              "x86_64 (emulated),org.example/editor,12.5,2000000,3000000000,Editor,1500.4,2,0,500,0\n");

    CommandLineHarness empty;
    EXPECT_EQ(empty.run({"top", "--csv"}), 0);
    EXPECT_EQ(empty.out, "No data.\n");
}

TEST(Top, NamesCannotSteerTheTerminalOrBreakColumns) {
    CommandLineHarness h;
    h.snapshot.appGroups = {app("evil\t\x1B]0;x\x07\nname\xC2\x9B", 1, 1)};
    EXPECT_EQ(h.run({"top"}), 0);
    // The tab and the newline in the name would otherwise add a column and a line; once replaced,
    // the row keeps its four fields.
    EXPECT_EQ(h.out, "APP\tMEMORY\tCPU\tPROCESSES\nevil" + R + R + "]0;x" + R + R + "name" + R +
                         "\t1 byte\t1.0%\t2\n\n1 apps \u00B7 sorted by memory\n");
    // JSON carries the name as it is, escaped; CSV goes to a terminal as often as to a file and
    // shows the control bytes as the text form does.
    CommandLineHarness json;
    json.snapshot = h.snapshot;
    EXPECT_EQ(json.run({"top", "--json"}), 0);
    EXPECT_EQ(json::parse(json.out).at("apps")[0].at("name"), h.snapshot.appGroups[0].name);
    CommandLineHarness csv;
    csv.snapshot = h.snapshot;
    EXPECT_EQ(csv.run({"top", "--csv"}), 0);
    EXPECT_NE(csv.out.find(",evil" + R + R + "]0;x" + R + R + "name" + R + ","), std::string::npos) << csv.out;
    // The newline is left out of this set because it ends each CSV row.
    EXPECT_EQ(csv.out.find_first_of("\t\x1B\x07\x7F"), std::string::npos);
}

// A right-to-left override in a name would print "rlo?(3898 DIP) zyx", and a right-to-left mark
// at its end takes the figures after it to its side: every form of top, projects and ports
// replaces them and adds no isolation mark of the screens'.
TEST(Top, ABidirectionalControlInANameIsReplacedInEveryFormOfEveryCommand) {
    const std::pair<std::string, std::string> names[] = {
        {"rlo\u202Exyz", "rlo" + R + "xyz"},
        {"vxspin\u200F", "vxspin" + R},
        {"lrm\u200Exyz", "lrm" + R + "xyz"},
        {"alm\u061Cxyz", "alm" + R + "xyz"},
    };
    for (const auto& [name, shown] : names) {
        for (const char* command : {"top", "projects", "ports"}) {
            for (const char* form : {"", "--json", "--csv"}) {
                SCOPED_TRACE(std::string(command) + " " + form + " " + shown);
                CommandLineHarness h;
                // One harness carries the name as an app, a project and a port, so the same setup
                // serves whichever command the loop runs.
                h.snapshot.appGroups = {app(name, 1, 1)};
                DevProject project;
                project.id = "/srv/" + name;
                project.name = name;
                project.path = project.id;
                h.snapshot.projects = {project};
                ListeningPortInfo port;
                port.pid = 10;
                port.command = name;
                port.port = 3000;
                port.address = "*";
                port.projectName = name;
                h.ports = {port};
                std::vector<std::string> arguments{command};
                if (*form) arguments.emplace_back(form);
                EXPECT_EQ(h.run(arguments), 0);
                EXPECT_NE(h.out.find(shown), std::string::npos) << h.out;
                // U+2068 is in none of the names. It is looked for because the output must not add
                // isolation marks of its own either.
                for (const char* control : {"\u202E", "\u200F", "\u200E", "\u061C", "\u2068"}) {
                    EXPECT_EQ(h.out.find(control), std::string::npos) << h.out;
                }
            }
        }
    }
}

DevProject project(std::string name, std::string path, std::vector<int64_t> ports) {
    DevProject p;
    // Copied first, since path is moved from two lines below.
    p.id = path;
    p.name = std::move(name);
    p.path = std::move(path);
    p.cpuPercent = 3.0;
    p.memoryBytes = 4096;
    p.processCount = 2;
    p.openPorts = std::move(ports);
    return p;
}

// A name that a spreadsheet would run as a formula reaches no CSV the command line writes as one;
// the numbers beside it, negative ones too, stay numbers.
TEST(CSV, FormulaLikeTextIsWrittenAsTextInEveryCommand) {
    CommandLineHarness h;
    h.snapshot.appGroups = {app("=HYPERLINK(\"http://x\",\"vx\")", 1, 1)};
    h.snapshot.projects = {project("+cmd", "@/srv/api", {3000})};
    h.snapshot.projects[0].cpuPercent = -0.5;
    CodingAgentSession agent;
    agent.toolName = "-Agent";
    agent.path = "=/srv/api";
    h.snapshot.codingAgentSessions = {agent};
    ListeningPortInfo port;
    port.pid = 7;
    port.command = "@evil";
    port.port = 3000;
    port.address = "127.0.0.1";
    h.ports = {port};
    DevContainer container;
    container.id = "abc";
    container.name = "=x";
    container.image = "-image";
    container.state = "running";
    container.ports = "+80";
    container.cpuPercent = -1.5;
    h.containers.engineName = "Docker";
    h.containers.containers = {container};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> cells;
    } cases[] = {
        {{"top", "--csv"}, {"\"'=HYPERLINK(\"\"http://x\"\",\"\"vx\"\")\""}},
        {{"projects", "--csv"}, {"'+cmd", "'@/srv/api", "-0.5"}},
        {{"agents", "--csv"}, {"'-Agent", "'=/srv/api"}},
        {{"ports", "--csv"}, {"'@evil"}},
        {{"containers", "--csv"}, {"'=x", "'-image", "'+80", "-1.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Each case runs on a copy, so output from one command does not pile up in the next. This
        // works because run builds the context anew and its callbacks capture the copy, not h. The
        // clock is a shared pointer and stays common to the copies.
        CommandLineHarness run = h;
        ASSERT_EQ(run.run(c.args), 0) << run.err;
        for (const auto& cell : c.cells) {
            EXPECT_NE(("," + run.out + ",").find(cell), std::string::npos) << cell << "\n" << run.out;
        }
        // No line has a field that begins like a formula.
        for (const char* start : {",=", ",+", ",@", "\n=", "\n+", "\n@", ",\"=", "\n\"="}) {
            // A minus is missing from the list because negative numbers such as -0.5 and -1.5 may
            // begin a field. The texts that start with one are covered by the cells above, which
            // expect '-Agent and '-image.
            EXPECT_EQ(run.out.find(start), std::string::npos) << start << "\n" << run.out;
        }
    }
}

TEST(ProjectsAndAgents, EveryOutputForm) {
    ProcessMonitor::FullSnapshot s;
    s.projects = {project("api", "/srv/api", {}), project("web,app", "/srv/web\x1B[1m", {3000, 8080})};
    CodingAgentSession agent;
    agent.toolName = "Codex CLI";
    agent.path = "/srv/api";
    agent.processCount = 1;
    agent.cpuPercent = 0.5;
    agent.memoryBytes = 10;
    s.codingAgentSessions = {agent};

    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The text form gives name and path alone, while CSV has a column for each key. The project
    // without ports shows [] there, and the agent's missing power figure is an empty cell.
    const Case cases[] = {
        {{"projects"}, "api\t/srv/api\nweb,app\t/srv/web" + R + "[1m\n"},
        {{"projects", "--csv"},
         "cpuPercent,memoryBytes,name,openPorts,path,processCount\n"
         "3.0,4096,api,[],/srv/api,2\n"
         "3.0,4096,\"web,app\",\"[3000,8080]\",/srv/web" + R + "[1m,2\n"},
        {{"agents"}, "Codex CLI\t/srv/api\n"},
        {{"agents", "--csv"},
         "cpuPercent,memoryBytes,path,powerMilliwatts,processCount,tool\n0.5,10,/srv/api,,1,Codex CLI\n"},
    };
    for (const auto& c : cases) {
        CommandLineHarness h;
        h.snapshot = s;
        EXPECT_EQ(h.run(c.args), 0);
        EXPECT_EQ(h.out, c.out) << c.args[0];
        ASSERT_EQ(h.scans.size(), 1u);
        // These two commands scan with the default options and must not ask for extra sampling.
        EXPECT_EQ(h.scans[0], ProcessMonitor::Options{});
    }

    CommandLineHarness json;
    json.snapshot = s;
    EXPECT_EQ(json.run({"agents", "--json"}), 0);
    EXPECT_EQ(json.out,
              "[\n  {\n    \"cpuPercent\" : 0.5,\n    \"memoryBytes\" : 10,\n    \"path\" : \"\\/srv\\/api\",\n"
              "    \"powerMilliwatts\" : null,\n    \"processCount\" : 1,\n    \"tool\" : \"Codex CLI\"\n  }\n]\n");
    CommandLineHarness projects;
    projects.snapshot = s;
    EXPECT_EQ(projects.run({"projects", "--json"}), 0);
    EXPECT_EQ(json::parse(projects.out)[1].at("openPorts"), json::array({3000, 8080}));
}

TEST(ProjectsAndAgents, EmptyLists) {
    // An empty result is no error. Text explains it in a sentence of the command's own and CSV in
    // a common one, but JSON stays an array, so a script can parse it as usual.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"projects"}, "No active developer projects found.\n"},
        {{"agents"}, "No coding agent sessions detected.\n"},
        {{"projects", "--csv"}, "No data.\n"},
        {{"agents", "--csv"}, "No data.\n"},
        {{"projects", "--json"}, "[]\n"},
    };
    for (const auto& [args, out] : cases) {
        CommandLineHarness h;
        EXPECT_EQ(h.run(args), 0);
        EXPECT_EQ(h.out, out) << args[0];
    }
}

TEST(ProjectsAndAgents, DisplayPathShowsTheHomeAsTilde) {
    const DevProject p = project("api", "/home/ana/code/api", {});
    EXPECT_EQ(p.displayPath("/home/ana"), "~/code/api");
    // A dash stands for whatever is not text: the number 7, the null and the missing path alike.
    EXPECT_EQ(CommandLineOutput::namedRowsText({json{{"name", 7}, {"path", nullptr}}, json{{"name", "x"}}}, "none",
                                               "name", "path"),
              "\u2014\t\u2014\nx\t\u2014\n");
}

HistoricalMetricSample sample(double minutesAgo, double cpu, double memory) {
    HistoricalMetricSample s;
    // Counts back from 22:13:20Z, where the harness clock starts, so 0 is now and a negative
    // argument gives a time in the future.
    s.timestamp = Date::fromUnix(1'700'000'000 - minutesAgo * 60);
    s.cpuUsage = cpu;
    s.memoryUsage = memory;
    return s;
}

TEST(History, PeriodsAreMatchedInLowerCase) {
    // Each length has a word and a short form. A month is 30 days (2,592,000 s) and a year 365
    // (31,536,000 s). The text must match as a whole apart from case, so a leading space makes it
    // unknown.
    const std::pair<std::string, double> known[] = {
        {"hour", 3600},     {"1h", 3600},       {"1H", 3600},       {"day", 86400},       {"24h", 86400},
        {"Week", 604800},   {"7D", 604800},     {"month", 2592000}, {"30d", 2592000},     {"YEAR", 31536000},
        {"1y", 31536000},
    };
    for (const auto& [period, seconds] : known) EXPECT_EQ(VexlorCommandLine::historyWindow(period), seconds) << period;
    for (const char* unknown : {"", "hours", "2h", " day", "1 h", "d"}) {
        EXPECT_EQ(VexlorCommandLine::historyWindow(unknown), std::nullopt) << unknown;
    }
}

TEST(History, SummaryOverTheWindow) {
    CommandLineHarness h;
    // 120 minutes ago falls outside the hour; exactly 60 minutes ago is inside.
    h.history = {sample(120, 0.99, 0.99), sample(60, 0.10, 0.50), sample(30, 0.40, 0.70), sample(0, 0.25, 0.60)};
    EXPECT_EQ(h.run({"history", "--period", "1H"}), 0);
    // Three samples remain: CPU 0.10, 0.40 and 0.25 average 0.25, and memory 0.50, 0.70 and 0.60
    // average 0.60. The heading repeats the period as it was typed, 1H and not 1h.
    EXPECT_EQ(h.out,
              "History \u00B7 last 1H \u00B7 3 readings\n"
              "CPU       25.0% average \u00B7 40.0% peak\n"
              "Memory    60.0% average \u00B7 70.0% peak\n");
    EXPECT_EQ(h.historyLoads, 1);

    CommandLineHarness json;
    json.history = h.history;
    EXPECT_EQ(json.run({"history", "--json"}), 0);
    const auto doc = json::parse(json.out);
    EXPECT_EQ(doc.at("period"), "day");
    EXPECT_EQ(doc.at("sampleCount"), 4);
    // The default period is a day, so the sample from 120 minutes ago counts again and sets both
    // the start and the CPU peak.
    EXPECT_EQ(doc.at("from"), "2023-11-14T20:13:20Z");
    EXPECT_EQ(doc.at("to"), "2023-11-14T22:13:20Z");
    EXPECT_DOUBLE_EQ(doc.at("peakCPUPercent").get<double>(), 99.0);

    CommandLineHarness one;
    // With a single sample the average equals the peak, and from and to are the same time.
    one.history = {sample(1, 0.5, 0.5)};
    EXPECT_EQ(one.run({"history", "--csv", "--period", "week"}), 0);
    EXPECT_EQ(one.out,
              "averageCPUPercent,averageMemoryPercent,from,peakCPUPercent,peakMemoryPercent,period,sampleCount,to\n"
              "50.0,50.0,2023-11-14T22:12:20Z,50.0,50.0,week,1,2023-11-14T22:12:20Z\n");
}

TEST(History, MinutesDatedAheadOfTheClockCountOnceItReachesThemAndTheFileIsOnlyRead) {
    // The command's load dropped the minutes dated ahead of the clock and rewrote the file
    // without them: a clock set back cost every minute recorded after its "now".
    QTemporaryDir home;
    const std::string folder = home.path().toStdString() + "/Vexlor";
    const std::string file = folder + "/" + HistoricalMetricHistoryStore::fileName;
    ASSERT_EQ(createDirectories(folder), 0);
    std::string stored;
    // The middle line is dated 120 minutes ahead of the clock and lies between two past ones, so
    // the loader must judge each line by its own time and not stop at the first one out of order.
    for (const auto& s : {sample(30, 0.20, 0.50), sample(-120, 0.90, 0.90), sample(10, 0.40, 0.60)}) {
        stored += *encodeHistoryLine(s);
    }
    {
        // The inner block closes the stream, which flushes the bytes before the file's state is
        // recorded below.
        std::ofstream out(file, std::ios::binary);
        out << stored;
    }
    struct stat was {};
    ASSERT_EQ(::stat(file.c_str(), &was), 0);
    const std::string shown = "History \u00B7 last day \u00B7 ";
    const struct {
        std::vector<std::string> arguments;
        double minutesLater;  // the clock, past the reading 10 minutes ago
        std::string out;      // the text's first line, or the JSON's count and CPU peak
    } cases[] = {
        {{"history"}, 0, shown + "2 readings"},
        {{"history", "--json"}, 0, "2 40"},
        {{"history"}, 180, shown + "3 readings"},
        {{"history", "--json"}, 180, "3 90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + std::to_string(c.minutesLater));
        CommandLineHarness h;
        // At 0 the line dated ahead is left out: 2 readings, CPU peak 40. After 180 minutes it
        // lies an hour in the past, while the others are still within the day: 3 readings, peak
        // 90.
        h.clock->setNow(Date::fromUnix(1'700'000'000 + c.minutesLater * 60));
        CommandLineContext context = h.context();
        // Takes just the loader from the standard context, with a read-only store on the same fake
        // clock. Output still goes to the harness.
        context.loadHistory =
            CommandLineContext::standard({nullptr, nullptr, HistoricalMetricHistoryStore::readOnly(folder, h.clock)})
                .loadHistory;
        // Called directly because the harness's own run would build a fresh context and lose the
        // replaced loader.
        ASSERT_NO_THROW(VexlorCommandLine::run(c.arguments, context));
        if (c.arguments.size() == 1) {
            EXPECT_EQ(h.out.substr(0, h.out.find('\n')), c.out);
        } else {
            const auto doc = json::parse(h.out);
            EXPECT_EQ(std::to_string(doc.at("sampleCount").get<int>()) + " " +
                          std::to_string(std::lround(doc.at("peakCPUPercent").get<double>())),
                      c.out);
        }
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), stored);
        struct stat is {};
        ASSERT_EQ(::stat(file.c_str(), &is), 0);
        // Equal content alone would not rule out a rewrite. A file replaced by renaming a new one
        // over it would have another inode, and one written in place would have a later
        // modification time.
        EXPECT_EQ(is.st_ino, was.st_ino);
        EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
        EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    }
}

TEST(History, NoSamplesAndUnknownPeriods) {
    CommandLineHarness text;
    // The one sample is older than the hour asked for, so the answer is the same kind as for an
    // empty history, still with status 0.
    text.history = {sample(120, 0.5, 0.5)};
    EXPECT_EQ(text.run({"history", "--period", "hour"}), 0);
    EXPECT_EQ(text.out, "No stored readings for the last hour.\n");

    CommandLineHarness json;
    EXPECT_EQ(json.run({"history", "--json"}), 0);
    // The keys stay when there is nothing to average. Null avoids a made-up 0 percent, and the
    // count of 0 tells why.
    EXPECT_EQ(json.out,
              "{\n  \"averageCPUPercent\" : null,\n  \"averageMemoryPercent\" : null,\n  \"from\" : null,\n"
              "  \"peakCPUPercent\" : null,\n  \"peakMemoryPercent\" : null,\n  \"period\" : \"day\",\n"
              "  \"sampleCount\" : 0,\n  \"to\" : null\n}\n");

    for (const auto& [given, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Fortnight", "Fortnight"}, {"\x1B[31mday", R + "[31mday"}, {"d\xFFy", "d" + R + "y"}}) {
        CommandLineHarness h;
        EXPECT_EQ(h.run({"history", "--period", given}), 2);
        EXPECT_EQ(h.err, "Unknown history period: " + shown + "\n");
        EXPECT_EQ(h.out, "");
        // The period is checked before the history is loaded, whereas top refuses an unknown sort
        // key after its scan. The message also keeps the case as given, so Fortnight is not
        // lowercased.
        EXPECT_EQ(h.historyLoads, 0);
    }
}

}  // namespace
