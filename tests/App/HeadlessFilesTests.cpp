#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Collectors/DailyCounterStore.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "support/ExecutableRunner.h"
#include "support/FolderChanges.h"
#include "support/ReadOnlyFolder.h"

namespace fs = std::filesystem;
using namespace heltor;
using heltor::testing::FolderChanges;
using heltor::testing::ReadOnlyFolder;

namespace {

// Everything under a folder with its kind, identity, size, modification time and bytes: equal only
// when nothing there was made, replaced, written, renamed or removed.
std::map<std::string, std::string> everythingUnder(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string shown = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                            std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            shown += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        found[fs::relative(it->path(), folder).string()] = shown;
    }
    return found;
}

// A user's folders, as the headless modes find them, and an empty working folder to run in.
struct Account {
    // With none, the session has no runtime folder and TMPDIR names one that does not exist.
    enum class TemporaryFolders { usable, none };

    QTemporaryDir home;
    std::string config = home.path().toStdString() + "/config";
    std::string data = home.path().toStdString() + "/data";
    std::string runtime = home.path().toStdString() + "/runtime";
    std::string work = home.path().toStdString() + "/work";
    TemporaryFolders temporary;

    explicit Account(TemporaryFolders temporaryFolders = TemporaryFolders::usable) : temporary(temporaryFolders) {
        for (const auto& folder : {config, data, work}) fs::create_directories(folder);
        if (temporary == TemporaryFolders::usable) {
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
        }
    }
    // The inherited environment with the account's folders in place of the inherited ones.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = runEnvironment(QString::fromStdString(config), {{"XDG_DATA_HOME", data}});
        if (temporary == TemporaryFolders::usable) {
            env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        } else {
            env.remove("XDG_RUNTIME_DIR");
            env.insert("TMPDIR", QString::fromStdString(home.path().toStdString() + "/missing"));
        }
        return env;
    }
};

struct Invocation {
    std::vector<std::string> arguments;
    std::string input;  // standard input, then closed
    // A program and its first arguments that start Vexlor, given after them (none: Vexlor itself).
    std::vector<std::string> wrapper = {};
};

// The runs side by side, as scripts and clients start them beside each other.
std::vector<ExecutableResult> runTogether(const std::vector<Invocation>& runs, const Account& account) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const Invocation& run : runs) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        std::vector<std::string> command = run.wrapper;
        command.push_back(VEXLOR_BINARY);
        command.insert(command.end(), run.arguments.begin(), run.arguments.end());
        QStringList list;
        for (std::size_t i = 1; i < command.size(); ++i) list << QString::fromStdString(command[i]);
        process->setProcessEnvironment(account.environment());
        process->setWorkingDirectory(QString::fromStdString(account.work));
        process->start(QString::fromStdString(command.front()), list);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        processes[i]->waitForStarted(30000);
        processes[i]->write(runs[i].input.data(), static_cast<qint64>(runs[i].input.size()));
        processes[i]->closeWriteChannel();
    }
    std::vector<ExecutableResult> results;
    for (auto& process : processes) results.push_back(collectResult(*process, 90000));
    return results;
}

constexpr uint64_t kStoredRead = 5'000'000'000'000, kStoredReceived = 7'000'000'000'000;

// Today's record as the keeper stores it.
std::string storedToday(Date now, uint64_t first) {
    DailyCounter counter;
    counter.day = DailyCounter::dayKey(now);
    counter.first = first;
    counter.second = 9;
    return encodeDailyCounter(counter);
}

// The settings the application keeps, today's byte counts among them.
void storeSettings(const Account& account, Date now) {
    QSettingsStore settings(account.config + "/Vexlor/Vexlor.ini");
    settings.setValue("dailyDiskCounter", storedToday(now, kStoredRead));
    settings.setValue("dailyNetworkCounter", storedToday(now, kStoredReceived));
    settings.setValue("updateInterval", "5");
}

// A history line the store reads, of a minute `ago` seconds before `now`.
std::string historyLine(Date now, double ago) {
    HistoricalMetricSample s;
    s.timestamp = now.addingSeconds(-ago);
    s.cpuUsage = 0.25;
    s.memoryUsage = 0.5;
    return *encodeHistoryLine(s);
}

// A session asking for everything the MCP server tells.
const std::string kSession =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
    R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_system_metrics"}})" "\n"
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_apps"}})" "\n"
    R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_developer_projects"}})" "\n"
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_agent_sessions"}})" "\n"
    R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_containers"}})" "\n"
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_open_ports"}})" "\n";

// Today's counts in `--cli status --json`: the stored record and this run's own second.
void expectStoredCountsIn(const std::string& reply) {
    const nlohmann::json reading = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_TRUE(reading.is_object()) << reply;
    const auto read = reading["disk"]["readToday"].get<uint64_t>();
    EXPECT_GE(read, kStoredRead);
    EXPECT_GE(reading["network"]["todayDownloaded"].get<uint64_t>(), kStoredReceived);
    // Only a second's worth of bytes on top, however busy the machine.
    EXPECT_LT(read, kStoredRead + 100'000'000'000);
}

}  // namespace

TEST(HeadlessModes, EveryCommandAndAnMCPSessionLeaveTheConfigAndDataFoldersAsTheyWere) {
    // An MCP session and `--cli status` each rewrote the settings file to store today's byte counts,
    // adding their own second to the day's totals (and made the file and its lock on a fresh
    // account); side by side with others they reported the lock held as an error. `--cli history`
    // made the history's lock file where a restored folder had none, and called a line dated ahead
    // of the clock an error at every run.
    const std::vector<Invocation> runs = {
        {{"--cli", "status"}, ""},          {{"--cli", "status", "--json"}, ""}, {{"--cli", "status", "--csv"}, ""},
        {{"--cli", "top"}, ""},             {{"--cli", "top", "--json"}, ""},    {{"--cli", "ports"}, ""},
        {{"--cli", "stop", "1"}, ""},       {{"--cli", "projects"}, ""},         {{"--cli", "agents"}, ""},
        {{"--cli", "containers"}, ""},      {{"--cli", "history"}, ""},          {{"--cli", "history", "--json"}, ""},
        {{"--cli", "help"}, ""},            {{"--mcp"}, kSession},               {{"--mcp"}, kSession},
    };
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "beside stored files" : "a fresh account");
        Account account;
        const Date now = Date::fromSystemClock(std::chrono::system_clock::now());
        if (stored) {
            storeSettings(account, now);
            // A folder restored without the history's lock file; one line dated a day ahead.
            const std::string folder = account.data + "/Vexlor";
            fs::create_directories(folder);
            std::ofstream history(folder + "/system-history.jsonl", std::ios::binary);
            for (const double ago : {600.0, 120.0, -86'400.0}) history << historyLine(now, ago);
            std::ofstream(folder + "/insights.json", std::ios::binary) << "[]";
            std::ofstream(folder + "/app.lock", std::ios::binary);
        }
        const auto configBefore = everythingUnder(account.config);
        const auto dataBefore = everythingUnder(account.data);

        const auto results = runTogether(runs, account);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(::testing::PrintToString(runs[i].arguments));
            const ExecutableResult& r = results[i];
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
        }
        EXPECT_EQ(everythingUnder(account.config), configBefore);
        EXPECT_EQ(everythingUnder(account.data), dataBefore);
        if (!stored) {
            EXPECT_TRUE(configBefore.empty());
            EXPECT_TRUE(dataBefore.empty());
        }

        // Today's counts: the stored record and this run's own second, for the reply alone.
        const nlohmann::json reading = nlohmann::json::parse(results[1].out, nullptr, false);
        ASSERT_TRUE(reading.is_object()) << results[1].out;
        const auto read = reading["disk"]["readToday"].get<uint64_t>();
        const auto received = reading["network"]["todayDownloaded"].get<uint64_t>();
        EXPECT_EQ(read >= kStoredRead, stored) << read;
        EXPECT_EQ(received >= kStoredReceived, stored) << received;
        // Only a second's worth of bytes on top, however busy the machine.
        EXPECT_LT(read, (stored ? kStoredRead : 0) + 100'000'000'000);
        // The history as it is: two minutes of the last day, the one ahead of the clock left out.
        if (stored) {
            EXPECT_NE(results[10].out.find("2 readings"), std::string::npos) << results[10].out;
        }
    }
}

TEST(HeadlessModes, WithNoRuntimeOrTemporaryFolderTheyMakeNothingAnywhereAndStillUseTheSettings) {
    // With XDG_RUNTIME_DIR unset and TMPDIR naming a folder that does not exist, the settings'
    // private copy was made, written, renamed and removed beside the settings file, in the config
    // folder, or, as root, in a folder made at "/" and left there.
    Account account(Account::TemporaryFolders::none);
    const Date now = Date::fromSystemClock(std::chrono::system_clock::now());
    storeSettings(account, now);
    const std::string home = account.home.path().toStdString();
    FolderChanges changes({"/", home, account.config, account.config + "/Vexlor", account.data, account.work});
    ASSERT_TRUE(changes.ok());

    const auto results = runTogether({{{"--cli", "status", "--json"}, ""}, {{"--mcp"}, kSession}}, account);
    for (const ExecutableResult& r : results) {
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(changes.seen(), std::vector<std::string>{});
    expectStoredCountsIn(results[0].out);
}

TEST(HeadlessModes, TheHistoryCommandReadsAReadOnlyFolderUnderItsLockAndSaysNothingOfLinesAheadOfTheClock) {
    // In a read-only data folder (a mounted backup) the history's lock file was opened for writing
    // and refused: the file was read as if an append were under way, its last line left out. A
    // line dated ahead of the clock, which the keeper reports, was noted on standard error.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "a read-only folder" : "a writable folder");
        Account account;
        const Date now = Date::fromSystemClock(std::chrono::system_clock::now());
        const std::string folder = account.data + "/Vexlor";
        fs::create_directories(folder);
        // The last line without its line feed (a crash cut it): whole, read under the lock.
        std::string last = historyLine(now, 120);
        last.pop_back();
        std::ofstream(folder + "/system-history.jsonl", std::ios::binary)
            << historyLine(now, 600) << historyLine(now, -86'400) << last;
        std::ofstream(folder + "/system-history.jsonl.lock", std::ios::binary);  // made by the keeper

        Invocation history{{"--cli", "history"}, ""};
        std::optional<ReadOnlyFolder> permissions;
        if (readOnly) {
            // Mounted read-only in a namespace of the run's own, which binds even root.
            history.wrapper = {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                               R"(mount --bind -o ro "$1" "$1" && shift && exec "$@")", "sh", folder};
            std::vector<std::string> probing(history.wrapper.begin() + 1, history.wrapper.end());
            probing.insert(probing.end(), {"/bin/sh", "-c", R"(! touch "$0/probe")", folder});
            const auto probe = runExecutable(history.wrapper.front(), probing);
            if (probe.status != 0) {
                // Without namespaces only the modes can say it, and root passes over them.
                if (::geteuid() == 0) GTEST_SKIP() << "no read-only mount can be made here: " << probe.err;
                history.wrapper.clear();
                permissions.emplace(folder, std::vector<std::string>{folder + "/system-history.jsonl",
                                                                     folder + "/system-history.jsonl.lock"});
            }
        }
        const auto results = runTogether({history}, account);
        permissions.reset();
        const ExecutableResult& r = results.front();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("2 readings"), std::string::npos) << r.out;
    }
}
