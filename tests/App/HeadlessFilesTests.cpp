#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Collectors/DailyCounterStore.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "support/ExecutableRunner.h"

namespace fs = std::filesystem;
using namespace heltor;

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

// A user's folders, as the headless modes find them.
struct Account {
    QTemporaryDir home;
    std::string config = home.path().toStdString() + "/config";
    std::string data = home.path().toStdString() + "/data";
    std::string runtime = home.path().toStdString() + "/runtime";

    Account() {
        for (const auto& folder : {config, data, runtime}) fs::create_directories(folder);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"XDG_RUNTIME_DIR", runtime}};
    }
};

struct Invocation {
    std::vector<std::string> arguments;
    std::string input;  // standard input, then closed
};

// The runs side by side, as scripts and clients start them beside each other.
std::vector<ExecutableResult> runTogether(const std::vector<Invocation>& runs, const Account& account) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const Invocation& run : runs) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        QStringList list;
        for (const auto& a : run.arguments) list << QString::fromStdString(a);
        // The inherited settings folder is replaced by the account's.
        process->setProcessEnvironment(runEnvironment(QString::fromStdString(account.config), account.environment()));
        process->start(QString::fromStdString(VEXLOR_BINARY), list);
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

}  // namespace

TEST(HeadlessModes, EveryCommandAndAnMCPSessionLeaveTheConfigAndDataFoldersAsTheyWere) {
    // An MCP session and `--cli status` each rewrote the settings file to store today's byte counts,
    // adding their own second to the day's totals (and made the file and its lock on a fresh
    // account); side by side with others they reported the lock held as an error. `--cli history`
    // made the history's lock file where a restored folder had none, and called a line dated ahead
    // of the clock an error at every run.
    const std::string session =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_system_metrics"}})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_apps"}})" "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_developer_projects"}})" "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_agent_sessions"}})" "\n"
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_containers"}})" "\n"
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_open_ports"}})" "\n";
    const std::vector<Invocation> runs = {
        {{"--cli", "status"}, ""},          {{"--cli", "status", "--json"}, ""}, {{"--cli", "status", "--csv"}, ""},
        {{"--cli", "top"}, ""},             {{"--cli", "top", "--json"}, ""},    {{"--cli", "ports"}, ""},
        {{"--cli", "stop", "1"}, ""},       {{"--cli", "projects"}, ""},         {{"--cli", "agents"}, ""},
        {{"--cli", "containers"}, ""},      {{"--cli", "history"}, ""},          {{"--cli", "history", "--json"}, ""},
        {{"--cli", "help"}, ""},            {{"--mcp"}, session},                {{"--mcp"}, session},
    };
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "beside stored files" : "a fresh account");
        Account account;
        const Date now = Date::fromSystemClock(std::chrono::system_clock::now());
        if (stored) {
            {
                QSettingsStore settings(account.config + "/Vexlor/Vexlor.ini");
                settings.setValue("dailyDiskCounter", storedToday(now, kStoredRead));
                settings.setValue("dailyNetworkCounter", storedToday(now, kStoredReceived));
                settings.setValue("updateInterval", "5");
            }
            // A folder restored without the history's lock file; one line dated a day ahead.
            const std::string folder = account.data + "/Vexlor";
            fs::create_directories(folder);
            std::ofstream history(folder + "/system-history.jsonl", std::ios::binary);
            for (const double ago : {600.0, 120.0, -86'400.0}) {
                HistoricalMetricSample s;
                s.timestamp = now.addingSeconds(-ago);
                s.cpuUsage = 0.25;
                s.memoryUsage = 0.5;
                history << *encodeHistoryLine(s);
            }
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
