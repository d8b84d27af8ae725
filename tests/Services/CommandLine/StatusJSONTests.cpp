/*
 * Runs status with --json on a prepared reading and checks the document two ways: parsed, for
 * keys, types and values, and raw, for the layout and escaping that parsing discards.
 * runStatusJSON does the run and hands back both, and hasKind compares each value with the type
 * named in a table of expected keys. One test uses a full reading, the other starts from an empty
 * one, where absent values must have no key at all.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CommandLineHarness.h"

using namespace heltor;
using nlohmann::json;

namespace {

enum class Kind { floating, integer, unsignedInteger, text, flag, list, object };

bool hasKind(const json& v, Kind k) {
    switch (k) {
        // A whole number passes here only if it was written with a fraction or an exponent: 50
        // parses as an integer and fails, 50.0 passes.
        case Kind::floating: return v.is_number_float();
        // True for signed and unsigned numbers alike, while unsignedInteger accepts only what the
        // parser stored as unsigned, which it does for integers without a minus sign that fit in
        // 64 bits.
        case Kind::integer: return v.is_number_integer();
        case Kind::unsignedInteger: return v.is_number_unsigned();
        case Kind::text: return v.is_string();
        case Kind::flag: return v.is_boolean();
        case Kind::list: return v.is_array();
        case Kind::object: return v.is_object();
    }
    return false;
}

// The checks here are non-fatal because gtest's fatal ones need a function returning void. After a
// failed run parsing still goes ahead, and throws if the output is not valid JSON. raw, when
// given, receives the text as printed.
json runStatusJSON(const SystemMetrics& reading, std::string* raw = nullptr) {
    CommandLineHarness h;
    h.readings = {reading};
    EXPECT_EQ(h.run({"status", "--json"}), 0);
    EXPECT_EQ(h.err, "");
    if (raw) *raw = h.out;
    return json::parse(h.out);
}

TEST(StatusJSON, HoldsEveryKeyOfTheReadingWithItsType) {
    // Outer keys name a domain, and the entry without a name describes the top level of the
    // document. A key added to or removed from the output has to be changed here too, since the
    // sizes are compared as well.
    const std::map<std::string, std::map<std::string, Kind>> expected = {
        {"", {{"timestamp", Kind::text}, {"cpu", Kind::object}, {"memory", Kind::object}, {"network", Kind::object},
              {"battery", Kind::object}, {"disk", Kind::object}, {"thermal", Kind::object}, {"wifi", Kind::object},
              {"gpu", Kind::object}, {"systemInfo", Kind::object}, {"uptime", Kind::floating}}},
        {"cpu", {{"totalUsage", Kind::floating}, {"userUsage", Kind::floating}, {"systemUsage", Kind::floating},
                 {"idleUsage", Kind::floating}, {"activeCores", Kind::integer}, {"totalCores", Kind::integer},
                 {"cores", Kind::list}, {"efficiencyCoreCount", Kind::integer}, {"performanceCoreCount", Kind::integer},
                 {"loadAverage1Min", Kind::floating}, {"loadAverage5Min", Kind::floating},
                 {"loadAverage15Min", Kind::floating}, {"chipModel", Kind::text}}},
        {"memory", {{"total", Kind::unsignedInteger}, {"used", Kind::unsignedInteger}, {"free", Kind::unsignedInteger},
                    {"active", Kind::unsignedInteger}, {"inactive", Kind::unsignedInteger},
                    {"wired", Kind::unsignedInteger}, {"compressed", Kind::unsignedInteger},
                    {"appMemory", Kind::unsignedInteger}, {"cachedMemory", Kind::unsignedInteger},
                    {"swapUsed", Kind::unsignedInteger}, {"swapTotal", Kind::unsignedInteger},
                    {"pressure", Kind::text}, {"pressurePercent", Kind::integer},
                    {"pressureDescription", Kind::text}, {"unusedPages", Kind::unsignedInteger}}},
        {"network", {{"uploadSpeed", Kind::unsignedInteger}, {"downloadSpeed", Kind::unsignedInteger},
                     {"totalUploaded", Kind::unsignedInteger}, {"totalDownloaded", Kind::unsignedInteger},
                     {"todayUploaded", Kind::unsignedInteger}, {"todayDownloaded", Kind::unsignedInteger},
                     {"primaryInterface", Kind::text}, {"activeInterfaces", Kind::list},
                     {"localIP", Kind::text}}},
        {"battery", {{"percentage", Kind::integer}, {"isCharging", Kind::flag}, {"isPluggedIn", Kind::flag},
                     {"timeRemaining", Kind::floating}, {"cycleCount", Kind::integer},
                     {"maxCapacity", Kind::integer}, {"designCapacity", Kind::integer},
                     {"powerWatts", Kind::floating}, {"adapterWatts", Kind::integer}, {"adapterName", Kind::text},
                     {"temperature", Kind::floating}, {"isFullyCharged", Kind::flag}}},
        {"disk", {{"totalSpace", Kind::unsignedInteger}, {"usedSpace", Kind::unsignedInteger},
                  {"freeSpace", Kind::unsignedInteger}, {"readSpeed", Kind::unsignedInteger},
                  {"writeSpeed", Kind::unsignedInteger}, {"readToday", Kind::unsignedInteger},
                  {"writtenToday", Kind::unsignedInteger}, {"busiestWriterApp", Kind::text},
                  {"busiestWriterSpeed", Kind::unsignedInteger}}},
        {"thermal", {{"stateLabel", Kind::text}, {"level", Kind::floating}, {"cpuTemperature", Kind::floating},
                     {"gpuTemperature", Kind::floating}, {"fanRPM", Kind::integer},
                     {"batteryTemperature", Kind::floating}, {"ssdTemperature", Kind::floating},
                     {"systemPower", Kind::floating}, {"hottestTemperature", Kind::floating},
                     {"fanMaxRPM", Kind::integer}}},
        {"wifi", {{"ssid", Kind::text}, {"rssi", Kind::integer}, {"noise", Kind::integer}, {"txRate", Kind::integer},
                  {"channel", Kind::text}, {"localIP", Kind::text}, {"publicIP", Kind::text}}},
        {"gpu", {{"utilization", Kind::floating}, {"vramUsed", Kind::unsignedInteger},
                 {"vramTotal", Kind::unsignedInteger}, {"temperature", Kind::floating}, {"model", Kind::text},
                 {"coreCount", Kind::integer}}},
        {"systemInfo", {{"hostname", Kind::text}, {"username", Kind::text}, {"osVersion", Kind::text},
                        {"modelName", Kind::text}, {"uptime", Kind::floating}}},
    };
    std::string raw;
    const json doc = runStatusJSON(fullReading(), &raw);
    for (const auto& [domain, keys] : expected) {
        // Both branches are const json objects, so this binds a reference and copies nothing. The
        // top-level entry sorts first, so every domain is known to exist before at() looks it up.
        const json& object = domain.empty() ? doc : doc.at(domain);
        // Equal size plus the presence of each listed key leaves no room for an unlisted one.
        EXPECT_EQ(object.size(), keys.size()) << domain << ": " << object.dump();
        for (const auto& [key, kind] : keys) {
            // Fatal, because operator[] on a const object must not be given a missing key.
            ASSERT_TRUE(object.contains(key)) << domain << "." << key;
            EXPECT_TRUE(hasKind(object[key], kind)) << domain << "." << key << " = " << object[key].dump();
        }
    }
    EXPECT_EQ(doc["timestamp"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(doc["cpu"]["cores"][0], (json{{"id", 0}, {"isPerformance", true}, {"usage", 0.5}}));
    EXPECT_EQ(doc["memory"]["pressure"], "warning");

    // The platform's pretty form: two-space indent, " : ", sorted keys, slashes escaped.
    EXPECT_EQ(raw.rfind("{\n  \"battery\" : {\n    \"adapterName\" : \"USB-C\",\n", 0), 0u) << raw.substr(0, 80);
    EXPECT_NE(raw.find("\"chipModel\" : \"Ryzen 7\\/5800X\""), std::string::npos);
    EXPECT_NE(raw.find("\"osVersion\" : \"Debian GNU\\/Linux 12\""), std::string::npos);
    // These six characters close the last nested object and then the document. That object is
    // wifi, which sorts after the other keys, and a single newline ends the output.
    EXPECT_EQ(raw.substr(raw.size() - 6), "  }\n}\n");
}

TEST(StatusJSON, AbsentValuesAreLeftOutAndBadTextIsRepaired) {
    SystemMetrics m = SystemMetrics::empty();
    // Each of the two invalid bytes becomes its own U+FFFD, the three bytes EF BF BD. The parser
    // rejects ill-formed UTF-8, so an unrepaired name would already fail in runStatusJSON.
    m.systemInfo.hostname = "bad\xFF\xFEname";
    m.network.activeInterfaces = {"eth\x1B[0m"};
    const json doc = runStatusJSON(m);
    EXPECT_FALSE(doc.contains("battery"));
    // Unlike battery, the gpu, thermal and network objects are still written, and only their
    // absent members are dropped.
    EXPECT_FALSE(doc["gpu"].contains("utilization"));
    EXPECT_FALSE(doc["thermal"].contains("cpuTemperature"));
    EXPECT_FALSE(doc["network"].contains("primaryInterface"));
    EXPECT_EQ(doc["systemInfo"]["hostname"], "bad\xEF\xBF\xBD\xEF\xBF\xBDname");
    EXPECT_EQ(doc["network"]["activeInterfaces"][0], "eth\x1B[0m") << "JSON escapes control characters itself";
}

}  // namespace
