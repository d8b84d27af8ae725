/*
 * Fixes the JSON form of a whole metrics reading in both directions. Most tests build a reading,
 * encode it to a json value or its text, and decode that back, or spoil one field first and look
 * at the reason given. Encoding refuses numbers that are not finite; decoding is strict about
 * required keys and number ranges but lenient about absent optionals and unknown keys. Golden
 * files hold the exact bytes, so a change in key order or number format shows even where the round
 * trip would still succeed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Shared/SystemMetrics.h"
#include "Shared/SystemMetricsJSON.h"
#include "support/GoldenReadings.h"

using namespace heltor;
using nlohmann::json;

namespace {

// 2^64 − 1 has no exact double; the nearest is 2^64. A field that passed through a double on its
// way to or from JSON would therefore not come back equal.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// A reading with every optional present and values at the edges of their types.
SystemMetrics fullReading() {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromReference(818949374.25);
    // The braces fill fields by position, so the order here must follow the struct. Two neighbours
    // of the same type that change places would still compile and would quietly change what the
    // tests cover.
    m.cpu = CPUMetrics{0.5, 0.25, 0.125, 0.5, 8, 8,
                       {CoreMetric{0, false, 0.1}, CoreMetric{1, true, 0.9}},
                       4, 4, 1.5, 1.25, 0.75, "Intel(R) Core(TM) i7"};
    // The app and cached figures are 6 and 7 rather than 0, because make() fills in a zero in
    // either place from another figure.
    m.memory = MemoryMetrics::make(kU64Max, 8'000'000'000, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                   MemoryPressureLevel::warning, 42, "Memory is under some pressure.", 10);
    // The two totals differ by one, so a mix-up of uploaded and downloaded would show, and so
    // would any rounding.
    m.network = NetworkMetrics{1, 2, kU64Max, kU64Max - 1, 5, 6, "wlan0", {"wlan0", "eth0"}, "192.0.2.2"};
    BatteryMetrics b;
    b.percentage = 87;
    b.isCharging = true;
    b.isPluggedIn = true;
    b.timeRemaining = 3600.5;
    b.cycleCount = 312;
    b.maxCapacity = 4382;
    b.designCapacity = 4563;
    b.powerWatts = -7.25;
    b.adapterWatts = 65;
    b.adapterName = "USB-C";
    b.temperature = 31.5;
    b.isFullyCharged = false;
    m.battery = b;
    m.disk = DiskMetrics{500'000'000'000, 200'000'000'000, 300'000'000'000, 1024, 2048, 10, 20, "", 0};
    m.thermal = ThermalMetrics{"Nominal", 0.25, 55.5, 48.0, 2100, 31.5, 40.0, 12.5, 61.0, 6000};
    m.wifi = WiFiMetrics{"Café \"Home\"", -65, -90, 866, "36", "192.168.1.20", "203.0.113.7"};
    m.gpu = GPUMetrics{0.3, 1'000'000, 4'000'000, 48.0, "Intel UHD Graphics 620", 24};
    m.systemInfo = SystemInfoMetrics{"host", "ada", "Debian GNU/Linux 12", "ThinkPad X1", 90061.5};
    m.uptime = 90061.5;
    return m;
}

json encoded(const SystemMetrics& m) {
    std::string error;
    auto j = encodeSystemMetrics(m, JSONDateStyle::referenceSeconds, &error);
    EXPECT_TRUE(j) << error;
    // A failed encode is reported by the check above, which does not stop the test. The null json
    // returned instead keeps the caller from reading an empty optional.
    return j.value_or(json());
}

// A set forgets order, so comparing with it finds missing and extra keys but not a changed order;
// the golden files cover that. A null value gives an empty set.
std::set<std::string> keysOf(const json& o) {
    std::set<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.insert(it.key());
    return keys;
}

}  // namespace

TEST(SystemMetricsJSON, FullReadingRoundTripsThroughTextWithExactKeys) {
    const SystemMetrics m = fullReading();
    const json j = encoded(m);

    // Keys are exactly the field names; derived values are never written.
    using Keys = std::set<std::string>;
    EXPECT_EQ(keysOf(j), (Keys{"timestamp", "cpu", "memory", "network", "battery", "disk", "thermal", "wifi", "gpu",
                               "systemInfo", "uptime"}));
    EXPECT_EQ(keysOf(j["cpu"]), (Keys{"totalUsage", "userUsage", "systemUsage", "idleUsage", "activeCores",
                                      "totalCores", "cores", "efficiencyCoreCount", "performanceCoreCount",
                                      "loadAverage1Min", "loadAverage5Min", "loadAverage15Min", "chipModel"}));
    EXPECT_EQ(keysOf(j["cpu"]["cores"][0]), (Keys{"id", "isPerformance", "usage"}));
    EXPECT_EQ(keysOf(j["memory"]), (Keys{"total", "used", "free", "active", "inactive", "wired", "compressed",
                                         "appMemory", "cachedMemory", "swapUsed", "swapTotal", "pressure",
                                         "pressurePercent", "pressureDescription", "unusedPages"}));
    EXPECT_EQ(keysOf(j["network"]), (Keys{"uploadSpeed", "downloadSpeed", "totalUploaded", "totalDownloaded",
                                          "todayUploaded", "todayDownloaded", "primaryInterface", "activeInterfaces",
                                          "localIP"}));
    EXPECT_EQ(keysOf(j["battery"]), (Keys{"percentage", "isCharging", "isPluggedIn", "timeRemaining", "cycleCount",
                                          "maxCapacity", "designCapacity", "powerWatts", "adapterWatts", "adapterName",
                                          "temperature", "isFullyCharged"}));
    EXPECT_EQ(keysOf(j["disk"]), (Keys{"totalSpace", "usedSpace", "freeSpace", "readSpeed", "writeSpeed", "readToday",
                                       "writtenToday", "busiestWriterApp", "busiestWriterSpeed"}));
    EXPECT_EQ(keysOf(j["thermal"]), (Keys{"stateLabel", "level", "cpuTemperature", "gpuTemperature", "fanRPM",
                                          "batteryTemperature", "ssdTemperature", "systemPower", "hottestTemperature",
                                          "fanMaxRPM"}));
    EXPECT_EQ(keysOf(j["wifi"]), (Keys{"ssid", "rssi", "noise", "txRate", "channel", "localIP", "publicIP"}));
    EXPECT_EQ(keysOf(j["gpu"]), (Keys{"utilization", "vramUsed", "vramTotal", "temperature", "model", "coreCount"}));
    EXPECT_EQ(keysOf(j["systemInfo"]), (Keys{"hostname", "username", "osVersion", "modelName", "uptime"}));
    EXPECT_EQ(j["memory"]["pressure"], "warning");

    const std::string text = j.dump();
    // Looks at the digits themselves: the counter must be written as a plain integer. As a double
    // it would appear in exponent form with its last digits gone.
    EXPECT_NE(text.find("\"total\":18446744073709551615"), std::string::npos) << text;
    std::string error;
    const auto back = decodeSystemMetrics(text, &error);
    ASSERT_TRUE(back) << error;
    // Comparing whole readings works for the floating-point fields too, since the library writes a
    // double with enough digits to read back as the same value.
    EXPECT_EQ(*back, m);
    EXPECT_EQ(back->memory.total, kU64Max);
    EXPECT_EQ(back->network.totalDownloaded, kU64Max - 1);
}

TEST(SystemMetricsJSON, AbsentOptionalsAreLeftOutAndComeBackAbsent) {
    SystemMetrics m = SystemMetrics::empty();
    // 978307200 is the start of 2001 in Unix time, the zero point of the reference clock, so the
    // stored timestamp below must be exactly 0.
    m.timestamp = Date::fromUnix(978307200);
    const json j = encoded(m);
    EXPECT_FALSE(j.contains("battery"));
    // Wi-Fi and GPU are required records whose fields are all optional, so with nothing known they
    // are still written, as empty objects. The battery record is itself optional and disappears
    // with its key.
    EXPECT_EQ(j["wifi"], json::object());
    EXPECT_EQ(j["gpu"], json::object());
    EXPECT_FALSE(j["network"].contains("primaryInterface"));
    EXPECT_EQ(keysOf(j["thermal"]), (std::set<std::string>{"stateLabel", "level"}));
    EXPECT_EQ(j["timestamp"], 0.0);
    // An absent figure is shown by a missing key, never by a null, although the decoder accepts
    // both for an optional.
    EXPECT_EQ(j.dump().find("null"), std::string::npos);

    const auto back = decodeSystemMetrics(j.dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
    EXPECT_FALSE(back->battery);

    // A stored timestamp of 0 is Unix time 978307200.
    json zero = j;
    zero["timestamp"] = 0;
    EXPECT_EQ(decodeSystemMetrics(zero)->timestamp.unixSeconds(), 978307200.0);
}

TEST(SystemMetricsJSON, DecodingKeepsAStoredZeroAppMemory) {
    const uint64_t fiveGB = 5'000'000'000;
    // The app and cached arguments are 0 here, and make() takes the active figure, 5'000'000'000,
    // for the first and the inactive figure, 3, for the second.
    const MemoryMetrics made = MemoryMetrics::make(16, 8, 8, fiveGB, 3, 0, 0, 0, 0, 0, 0,
                                                   MemoryPressureLevel::nominal, 10, "ok", 0);
    EXPECT_EQ(made.appMemory, fiveGB);
    EXPECT_EQ(made.cachedMemory, 3u);

    SystemMetrics m = SystemMetrics::empty();
    m.memory = made;
    json j = encoded(m);
    // A zero in stored data must stay a zero. If decoding built the record through make(), app
    // memory would come back as 5'000'000'000, the active figure, instead of 0.
    j["memory"]["appMemory"] = 0;
    j["memory"]["cachedMemory"] = 0;
    const auto back = decodeSystemMetrics(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->memory.appMemory, 0u);
    EXPECT_EQ(back->memory.cachedMemory, 0u);
    EXPECT_EQ(back->memory.active, fiveGB);
}

TEST(SystemMetricsJSON, NonFiniteFloatFailsTheWholeReading) {
    // Static, so that the lambdas in the table can name these constants without capturing them.
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // The path the reason has to contain, with an index for list entries, so that a reader can
        // find the one bad figure among many.
        const char* path;
        std::function<void(SystemMetrics&)> spoil;
    };
    const std::vector<Case> cases = {
        {"timestamp", [](SystemMetrics& m) { m.timestamp = Date::fromReference(nan); }},
        {"cpu.totalUsage", [](SystemMetrics& m) { m.cpu.totalUsage = nan; }},
        {"cpu.cores[1].usage", [](SystemMetrics& m) { m.cpu.cores[1].usage = inf; }},
        {"battery.temperature", [](SystemMetrics& m) { m.battery->temperature = -inf; }},
        {"thermal.level", [](SystemMetrics& m) { m.thermal.level = nan; }},
        {"gpu.utilization", [](SystemMetrics& m) { m.gpu.utilization = nan; }},
        {"systemInfo.uptime", [](SystemMetrics& m) { m.systemInfo.uptime = inf; }},
        {"uptime", [](SystemMetrics& m) { m.uptime = nan; }},
    };
    for (const auto& c : cases) {
        // The date style matters for the timestamp row: iso8601() turns a NaN date into empty
        // text, so the encoder has to refuse the date itself rather than rely on the number check
        // for JSON values.
        for (auto style : {JSONDateStyle::referenceSeconds, JSONDateStyle::iso8601}) {
            // A fresh reading for each run keeps faults from adding up; with two in place, only
            // the one met first would be named.
            SystemMetrics m = fullReading();
            c.spoil(m);
            std::string error;
            EXPECT_FALSE(encodeSystemMetrics(m, style, &error)) << c.path;
            EXPECT_NE(error.find(c.path), std::string::npos) << c.path << ": " << error;
        }
    }
}

TEST(SystemMetricsJSON, TextThatIsNotUTF8StillEncodes) {
    SystemMetrics m = fullReading();
    // nlohmann's dump() throws by default on a string that is not UTF-8, so the bad bytes must be
    // replaced while encoding, before the text is made.
    m.wifi.ssid = std::string("caf\xE9");  // Latin-1 bytes as a network name can carry
    m.systemInfo.hostname = std::string("h\xFF");
    const json j = encoded(m);
    std::string text;
    ASSERT_NO_THROW(text = j.dump());
    const auto back = decodeSystemMetrics(text);
    ASSERT_TRUE(back);
    // EF BF BD is U+FFFD in UTF-8: the single byte E9 became one replacement character, and the
    // letters before it are untouched.
    EXPECT_EQ(back->wifi.ssid, "caf\xEF\xBF\xBD");
    EXPECT_EQ(back->systemInfo.hostname, "h\xEF\xBF\xBD");
}

TEST(SystemMetricsJSON, ISO8601DatesForCommandOutput) {
    struct Case {
        double unix;
        const char* text;
    };
    // Seconds are rounded down, also before 1970: −1.5 becomes −2 and prints 23:59:58, where
    // dropping the fraction toward zero would print 23:59:59. The February row checks that 2000, a
    // century year divisible by 400, has a leap day.
    const Case cases[] = {
        {978307200, "2001-01-01T00:00:00Z"},
        {1797256574.9, "2026-12-14T13:56:14Z"},  // the fraction is cut, not rounded
        {951825600, "2000-02-29T12:00:00Z"},
        {0, "1970-01-01T00:00:00Z"},
        {-1.5, "1969-12-31T23:59:58Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(iso8601(Date::fromUnix(c.unix)), c.text) << c.unix;
    EXPECT_EQ(iso8601(Date::fromReference(std::numeric_limits<double>::quiet_NaN())), "");
    // 1e300 seconds is far beyond any 64-bit integer, so it cannot simply be cast to one. Only the
    // presence of some text is required, not which date it shows.
    EXPECT_FALSE(iso8601(Date::fromReference(1e300)).empty());
    EXPECT_FALSE(iso8601(Date::fromReference(-1e300)).empty());

    SystemMetrics m = fullReading();
    m.timestamp = Date::fromUnix(1797256574);
    // This form goes one way: the timestamp becomes text, and the decoder takes only a number
    // there.
    const auto j = encodeSystemMetrics(m, JSONDateStyle::iso8601);
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["timestamp"], "2026-12-14T13:56:14Z");
}

TEST(SystemMetricsJSON, DecodeFailureTable) {
    const json good = encoded(fullReading());
    // The unspoiled value must decode first; otherwise each row below could fail for a reason that
    // has nothing to do with its own change.
    ASSERT_TRUE(decodeSystemMetrics(good));

    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
        const char* pathInReason;
    };
    // The two limit rows each lie one past the largest value of their field, and arrive
    // differently: 2^64 as a double and 2^63 as an unsigned integer. The range check must
    // therefore cover both ways the library holds a number.
    const std::vector<Case> cases = {
        {"missing timestamp", [](json& j) { j.erase("timestamp"); }, "timestamp"},
        {"cpu null", [](json& j) { j["cpu"] = nullptr; }, "cpu"},
        {"wifi missing (its keys are optional, it is not)", [](json& j) { j.erase("wifi"); }, "wifi"},
        {"disk.readToday missing", [](json& j) { j["disk"].erase("readToday"); }, "disk.readToday"},
        {"battery.percentage null", [](json& j) { j["battery"]["percentage"] = nullptr; }, "battery.percentage"},
        {"pressure with a capital", [](json& j) { j["memory"]["pressure"] = "Nominal"; }, "memory.pressure"},
        {"pressure unknown", [](json& j) { j["memory"]["pressure"] = "high"; }, "memory.pressure"},
        {"negative unsigned", [](json& j) { j["memory"]["used"] = -1; }, "memory.used"},
        {"fraction in unsigned", [](json& j) { j["network"]["uploadSpeed"] = 1.5; }, "network.uploadSpeed"},
        {"negative optional unsigned", [](json& j) { j["gpu"]["vramUsed"] = -4; }, "gpu.vramUsed"},
        {"fraction in integer", [](json& j) { j["cpu"]["activeCores"] = 1.5; }, "cpu.activeCores"},
        {"2^64 in unsigned", [](json& j) { j["memory"]["total"] = 18446744073709551616.0; }, "memory.total"},
        {"2^63 in integer", [](json& j) { j["cpu"]["totalCores"] = uint64_t{1} << 63; }, "cpu.totalCores"},
        {"number where text is expected", [](json& j) { j["cpu"]["chipModel"] = 5; }, "cpu.chipModel"},
        {"number in optional text", [](json& j) { j["wifi"]["ssid"] = 7; }, "wifi.ssid"},
        {"text where a number is expected", [](json& j) { j["cpu"]["totalUsage"] = "0.5"; }, "cpu.totalUsage"},
        {"number where a Boolean is expected", [](json& j) { j["cpu"]["cores"][1]["isPerformance"] = 1; },
         "cpu.cores[1].isPerformance"},
        {"number in the interface list", [](json& j) { j["network"]["activeInterfaces"][1] = 7; },
         "network.activeInterfaces[1]"},
        {"cores not a list", [](json& j) { j["cpu"]["cores"] = json::object(); }, "cpu.cores"},
        {"battery not an object", [](json& j) { j["battery"] = 3; }, "battery"},
        {"timestamp as text", [](json& j) { j["timestamp"] = "2026-12-14T13:56:14Z"; }, "timestamp"},
        {"top level an array", [](json& j) { j = json::array({j}); }, "reading"},
    };
    for (const auto& c : cases) {
        json j = good;
        c.spoil(j);
        std::string error;
        EXPECT_FALSE(decodeSystemMetrics(j, &error)) << c.what;
        // Only the path is looked for here; the full wording of the reasons is compared in a later
        // test.
        EXPECT_NE(error.find(c.pathInReason), std::string::npos) << c.what << ": " << error;
        // The same through the text form, where numbers are parsed afresh.
        EXPECT_FALSE(decodeSystemMetrics(j.dump())) << c.what;
    }

    std::string error;
    // The text breaks off inside the object. The failure must come back as an empty result with a
    // reason, not as a parser exception.
    EXPECT_FALSE(decodeSystemMetrics("{\"timestamp\": 0,", &error));
    EXPECT_FALSE(error.empty());
}

TEST(SystemMetricsJSON, LenientWhereTheFormAllows) {
    json j = encoded(fullReading());
    // For an optional field a null means the same as a missing key, whatever its type: an integer,
    // two texts and another integer are tried here.
    j["battery"]["cycleCount"] = nullptr;
    j["wifi"]["ssid"] = nullptr;
    j["network"]["primaryInterface"] = nullptr;
    j["thermal"]["fanRPM"] = nullptr;
    // Keys without a matching field are skipped, both at the top level and inside a record.
    j["somethingNew"] = {{"a", 1}};
    j["cpu"]["vendor"] = "x";
    // A number is judged by its value, not its spelling: 4.0 has no fraction and reads as 4, while
    // 1.5 in the same field is refused.
    j["cpu"]["activeCores"] = 4.0;  // a whole number written with a fraction part
    std::string error;
    // Going through text matters for the 4.0, which is written with its decimal point and so is
    // parsed again as a floating-point number.
    auto back = decodeSystemMetrics(j.dump(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_FALSE(back->battery->cycleCount);
    EXPECT_FALSE(back->wifi.ssid);
    EXPECT_FALSE(back->network.primaryInterface);
    EXPECT_FALSE(back->thermal.fanRPM);
    EXPECT_EQ(back->cpu.activeCores, 4);

    j["battery"] = nullptr;
    back = decodeSystemMetrics(j);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->battery);

    // A float field takes a JSON integer, and an unsigned field its largest value.
    j["uptime"] = 12;
    // The largest value survives the trip through text because the parser keeps it as an unsigned
    // integer. Read as a double it would become 2^64 and fall out of range.
    j["disk"]["writeSpeed"] = kU64Max;
    back = decodeSystemMetrics(j.dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uptime, 12.0);
    EXPECT_EQ(back->disk.writeSpeed, kU64Max);
}

// The stored file and the command line's JSON keep their bytes: keys, their order, how each
// number is written and which keys an absent figure leaves out.
TEST(SystemMetricsJSON, EncodedTextIsKeptByteForByte) {
    struct Case {
        const char* golden;
        SystemMetrics reading;
        JSONDateStyle dates;
    };
    // Each reading is encoded in both date styles, so a difference between the paired files should
    // lie in the timestamp alone.
    const Case cases[] = {
        {"stored-full.json", heltor::testing::goldenFullReading(), JSONDateStyle::referenceSeconds},
        {"stored-bare.json", heltor::testing::goldenBareReading(), JSONDateStyle::referenceSeconds},
        {"stored-full-iso.json", heltor::testing::goldenFullReading(), JSONDateStyle::iso8601},
        {"stored-bare-iso.json", heltor::testing::goldenBareReading(), JSONDateStyle::iso8601},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto j = encodeSystemMetrics(c.reading, c.dates, &error);
        ASSERT_TRUE(j) << c.golden << ": " << error;
        // dump() ends without a line break, so one is added to match a golden file that ends in a
        // newline.
        heltor::testing::expectGolden(c.golden, j->dump() + "\n");
    }
    // Read back and written again, a stored file is the same text.
    const auto full = encodeSystemMetrics(heltor::testing::goldenFullReading());
    // The encoder was called without a date style, and this decode succeeds only if the default
    // writes a numeric timestamp, since text is refused.
    const auto back = decodeSystemMetrics(full->dump());
    ASSERT_TRUE(back);
    // Compares text rather than readings, which also catches a number that keeps its value but
    // changes its spelling.
    EXPECT_EQ(encodeSystemMetrics(*back)->dump(), full->dump());
}

// What an older or partial file reads as: every optional key missing or null, whole numbers
// written with a fraction part, keys this version does not know.
TEST(SystemMetricsJSON, OldAndPartialFilesReadAsBefore) {
    // The 1e3 for unused pages is parsed as a floating-point number but is whole, so it reads as
    // 1000. App memory is 0 beside an active figure of 1, another stored zero that must not be
    // filled in. Where a record lacks optional keys, as the empty gpu does, the figures are simply
    // absent.
    const char* partial = R"({"timestamp": 700000000.5, "uptime": 60.0, "somethingNew": [1, 2],
        "cpu": {"totalUsage": 0.5, "userUsage": 0.25, "systemUsage": 0.25, "idleUsage": 0.5, "activeCores": 4.0,
                "totalCores": 4, "cores": [], "efficiencyCoreCount": 0, "performanceCoreCount": 4,
                "loadAverage1Min": 1, "loadAverage5Min": 2, "loadAverage15Min": 3, "chipModel": "", "vendor": "x"},
        "memory": {"total": 16, "used": 8, "free": 8, "active": 1, "inactive": 2, "wired": 3, "compressed": 0,
                   "appMemory": 0, "cachedMemory": 0, "swapUsed": 0, "swapTotal": 0, "pressure": "nominal",
                   "pressurePercent": 5, "pressureDescription": "", "unusedPages": 1e3},
        "network": {"uploadSpeed": 1, "downloadSpeed": 2, "totalUploaded": 3, "totalDownloaded": 4,
                    "todayUploaded": 5, "todayDownloaded": 6, "primaryInterface": null, "activeInterfaces": []},
        "battery": {"percentage": 50, "isCharging": false, "isPluggedIn": false, "isFullyCharged": false,
                    "timeRemaining": null, "cycleCount": null},
        "disk": {"totalSpace": 10, "usedSpace": 5, "freeSpace": 5, "readSpeed": 0, "writeSpeed": 0, "readToday": 0,
                 "writtenToday": 0, "busiestWriterApp": "macOS", "busiestWriterSpeed": 0},
        "thermal": {"stateLabel": "Unavailable", "level": 0, "fanRPM": null},
        "wifi": {"ssid": null},
        "gpu": {},
        "systemInfo": {"hostname": "h", "username": "u", "osVersion": "o", "modelName": "m", "uptime": 60}})";
    std::string error;
    const auto reading = decodeSystemMetrics(partial, &error);
    ASSERT_TRUE(reading) << error;
    // Encoding the result again shows what decoding kept: the unknown keys have no field to hold
    // them and drop out, and the nulls turn into missing keys.
    heltor::testing::expectGolden("stored-from-partial.json", encodeSystemMetrics(*reading)->dump() + "\n");

    // Without a battery key, and with a null battery, there is no battery.
    json j = json::parse(partial);
    j.erase("battery");
    EXPECT_FALSE(decodeSystemMetrics(j)->battery);
    j["battery"] = nullptr;
    EXPECT_FALSE(decodeSystemMetrics(j)->battery);
}

// The reasons a stored file is refused, in full: the first fault in the order the reading is read.
TEST(SystemMetricsJSON, DecodeAndEncodeReasonsAreKept) {
    const json good = encoded(fullReading());
    struct Case {
        std::function<void(json&)> spoil;
        const char* reason;
    };
    // Wrong type, fraction, sign and range each have their own wording. 1e19 is above the signed
    // limit of about 9.22e18, and 2e19 above the unsigned one of about 1.84e19. Both −1 and −1.0
    // are reported as negative, so the spelling of the number does not change the reason.
    const std::vector<Case> cases = {
        {[](json& j) { j.erase("timestamp"); }, "timestamp: missing"},
        {[](json& j) { j["cpu"] = nullptr; }, "cpu: null where a value is required"},
        {[](json& j) { j["cpu"] = 1; }, "cpu: expected an object"},
        {[](json& j) { j = json::array(); }, "reading: expected an object"},
        {[](json& j) { j["cpu"]["cores"] = 1; }, "cpu.cores: expected an array"},
        {[](json& j) { j["cpu"]["cores"][1] = 1; }, "cpu.cores[1]: expected an object"},
        {[](json& j) { j["cpu"]["cores"][1]["usage"] = "x"; }, "cpu.cores[1].usage: expected a number"},
        {[](json& j) { j["cpu"]["activeCores"] = 1.5; }, "cpu.activeCores: expected an integer, found a fraction"},
        {[](json& j) { j["cpu"]["activeCores"] = 1e19; }, "cpu.activeCores: integer out of range"},
        {[](json& j) { j["cpu"]["activeCores"] = uint64_t{1} << 63; }, "cpu.activeCores: integer out of range"},
        {[](json& j) { j["cpu"]["activeCores"] = "4"; }, "cpu.activeCores: expected an integer"},
        {[](json& j) { j["memory"]["used"] = -1; },
         "memory.used: expected an unsigned integer, found a negative number"},
        {[](json& j) { j["memory"]["used"] = -1.0; },
         "memory.used: expected an unsigned integer, found a negative number"},
        {[](json& j) { j["memory"]["used"] = 0.5; }, "memory.used: expected an unsigned integer, found a fraction"},
        {[](json& j) { j["memory"]["used"] = 2e19; }, "memory.used: unsigned integer out of range"},
        {[](json& j) { j["memory"]["used"] = true; }, "memory.used: expected an unsigned integer"},
        {[](json& j) { j["memory"]["pressure"] = "high"; }, "memory.pressure: unknown pressure level"},
        {[](json& j) { j["memory"]["pressure"] = 1; }, "memory.pressure: expected text"},
        {[](json& j) { j["network"]["activeInterfaces"][0] = 1; }, "network.activeInterfaces[0]: expected text"},
        {[](json& j) { j["battery"]["isCharging"] = 1; }, "battery.isCharging: expected true or false"},
        {[](json& j) { j["battery"]["cycleCount"] = 1.5; },
         "battery.cycleCount: expected an integer, found a fraction"},
        {[](json& j) { j["gpu"]["vramUsed"] = -4; },
         "gpu.vramUsed: expected an unsigned integer, found a negative number"},
        {[](json& j) { j["wifi"]["ssid"] = 7; }, "wifi.ssid: expected text"},
        {[](json& j) { j["systemInfo"]["uptime"] = "1"; }, "systemInfo.uptime: expected a number"},
        {[](json& j) { j.erase("uptime"); }, "uptime: missing"},
        // Two faults: the one read first is named.
        {[](json& j) {
             // The faults are set in a different order from the one in which they are read, so the
             // named one cannot be just the first one made.
             j["gpu"]["model"] = 1;
             j["cpu"]["chipModel"] = 1;
             j["memory"]["swapUsed"] = -1;
         },
         "cpu.chipModel: expected text"},
        {[](json& j) {
             // By name downloadSpeed sorts before uploadSpeed, and the json object keeps its keys
             // sorted. Naming uploadSpeed shows that the decoder follows its own field order, not
             // the order of the keys in the object.
             j["network"]["downloadSpeed"] = -1;
             j["network"]["uploadSpeed"] = -1;
         },
         "network.uploadSpeed: expected an unsigned integer, found a negative number"},
        {[](json& j) {
             j["thermal"]["fanMaxRPM"] = "x";
             j["thermal"]["cpuTemperature"] = "x";
         },
         "thermal.cpuTemperature: expected a number"},
    };
    for (const auto& c : cases) {
        json j = good;
        c.spoil(j);
        std::string error;
        EXPECT_FALSE(decodeSystemMetrics(j, &error)) << c.reason;
        // The whole text is compared, so rewording a reason or its path breaks this test even
        // though decoding still fails as it should.
        EXPECT_EQ(error, c.reason);
    }
    std::string error;
    EXPECT_FALSE(decodeSystemMetrics("{", &error));
    EXPECT_EQ(error, "not valid JSON");

    // Encoding names the first figure that is not finite, in the same order.
    SystemMetrics m = fullReading();
    // Three faults are set at once and then removed one by one, so each refusal reveals the next:
    // processor, battery, graphics. Sorted by name the battery would come first, so this is the
    // order of the records, not of the keys.
    m.gpu.temperature = std::numeric_limits<double>::quiet_NaN();
    m.battery->powerWatts = std::numeric_limits<double>::infinity();
    m.cpu.loadAverage15Min = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeSystemMetrics(m, JSONDateStyle::referenceSeconds, &error));
    EXPECT_EQ(error, "cpu.loadAverage15Min is not a finite number");
    m.cpu.loadAverage15Min = 0;
    // The string still holds the previous reason, so the exact comparison also shows that each
    // refusal writes over it. Changing the date style does not change which figure is named.
    EXPECT_FALSE(encodeSystemMetrics(m, JSONDateStyle::iso8601, &error));
    EXPECT_EQ(error, "battery.powerWatts is not a finite number");
    // Clearing the optional removes the infinite wattage along with its record, so the encoder
    // goes on to the graphics temperature.
    m.battery.reset();
    EXPECT_FALSE(encodeSystemMetrics(m, JSONDateStyle::iso8601, &error));
    EXPECT_EQ(error, "gpu.temperature is not a finite number");
}
