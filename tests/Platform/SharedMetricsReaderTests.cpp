/*
 * Checks how the shared metrics file is read back: a reading the encoder wrote must return equal,
 * and anything damaged, missing, oversized or not a regular file must yield nothing. The tests
 * start from one sample reading, turn it into bytes or an edited JSON document, put that in a
 * temporary directory and call the reader on the path. A log capture opened around the reads shows
 * that success logs no error and that a refusal logs exactly one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <fstream>

#include <nlohmann/json.hpp>

#include "Heltor/Platform/DataSharingManager.h"
#include "Shared/SystemMetricsJSON.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The quarter and the half second are exact binary fractions, so the equality check after a trip
// through JSON does not hinge on decimal rounding.
SystemMetrics reading() {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromReference(786'000'000.5);
    m.cpu.totalUsage = 0.25;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.usedSpace = 400'000'000'000;
    m.disk.freeSpace = 100'000'000'000;
    BatteryMetrics b;
    b.percentage = 57;
    b.isCharging = true;
    m.battery = b;
    return m;
}

// Starting from the encoder's own output keeps each damaged document one edit away from a valid
// one.
nlohmann::json readingJSON() { return nlohmann::json::parse(*DataSharingManager::encodeSharedMetrics(reading())); }

class SharedMetricsReader : public ::testing::Test {
protected:
    std::string file(const std::string& bytes, const std::string& name = "metrics.json") {
        const std::string path = dir_.path().toStdString() + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the path. Truncation lets rows reuse the default name without
        // leftovers.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SharedMetricsReader, ReadsWhatTheApplicationWrites) {
    LogCapture log;
    const auto read = DataSharingManager::readMetrics(file(*DataSharingManager::encodeSharedMetrics(reading())));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, reading());

    // A reading without a battery has no battery.
    SystemMetrics desktop = reading();
    desktop.battery.reset();
    const auto withoutBattery = DataSharingManager::readMetrics(file(*DataSharingManager::encodeSharedMetrics(desktop)));
    ASSERT_TRUE(withoutBattery);
    EXPECT_FALSE(withoutBattery->battery);
    EXPECT_TRUE(log.errors("sharing").empty());
}

TEST_F(SharedMetricsReader, RefusesADamagedReadingWhole) {
    struct Row {
        const char* what;
        std::function<void(nlohmann::json&)> damage;
    };
    const Row rows[] = {
        {"negative unsigned", [](nlohmann::json& j) { j["disk"]["freeSpace"] = -1; }},
        {"fractional unsigned", [](nlohmann::json& j) { j["disk"]["usedSpace"] = 1.5; }},
        {"fractional integer", [](nlohmann::json& j) { j["battery"]["percentage"] = 57.5; }},
        {"wrong type", [](nlohmann::json& j) { j["battery"]["isCharging"] = "yes"; }},
        {"date as text", [](nlohmann::json& j) { j["timestamp"] = "2025-12-01T10:00:00Z"; }},
        {"missing required key", [](nlohmann::json& j) { j.erase("timestamp"); }},
        {"missing nested key", [](nlohmann::json& j) { j["disk"].erase("totalSpace"); }},
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Parsed anew for each row, so damage from an earlier row cannot cause this refusal.
        nlohmann::json j = readingJSON();
        row.damage(j);
        LogCapture log;
        EXPECT_FALSE(DataSharingManager::readMetrics(file(j.dump())));
        ASSERT_EQ(log.errors("sharing").size(), 1u);
        // A starts-with test: rfind from position 0 can match only at the very beginning.
        EXPECT_EQ(log.errors("sharing")[0].rfind("readMetrics failed: ", 0), 0u) << log.errors("sharing")[0];
    }
}

TEST_F(SharedMetricsReader, SaysWhyNothingWasRead) {
    const std::string fifo = dir_.path().toStdString() + "/fifo.json";
    // Nobody opens this FIFO for writing, so a reader using a plain blocking open would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Padding makes a valid reading larger than any reading could be.
    nlohmann::json big = readingJSON();
    big["padding"] = std::string(DataSharingManager::kMaxSharedFileBytes, ' ');

    struct Row {
        std::optional<std::string> location;
        std::string error;
    };
    // The whole table is built before the loop runs, so the files need names of their own; under a
    // shared name the last one written would replace the others.
    const Row rows[] = {
        {std::nullopt, "readMetrics: no container URL"},
        {dir_.path().toStdString() + "/none.json", "readMetrics: file does not exist at <private>"},
        {file("", "empty.json"), "readMetrics: file is empty"},
        {fifo, "readMetrics failed: <private>"},
        {dir_.path().toStdString(), "readMetrics failed: <private>"},
        {file("{\"timestamp\": 1", "torn.json"), "readMetrics failed: <private>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        LogCapture log;
        EXPECT_FALSE(DataSharingManager::readMetrics(row.location));
        // Comparing the whole list checks the text and also that nothing else was logged.
        EXPECT_EQ(log.errors("sharing"), std::vector<std::string>{row.error});
    }

    LogCapture log;
    EXPECT_FALSE(DataSharingManager::readMetrics(file(big.dump())));
    EXPECT_EQ(log.errors("sharing"), std::vector<std::string>{"readMetrics failed: <private>"});
}
