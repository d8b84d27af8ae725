/*
 * Pins down how a history sample becomes one line of JSON text and how that line is read back. The
 * encoding tests build a sample with fullSample() or minute(), change what they are about, and
 * compare the bytes written or the refusal given. The decoding tests work on text instead, often
 * kMinimal with one field spliced in by withField(). The two directions differ on purpose: the
 * encoder refuses numbers that are not finite, while the decoder pulls finite fractions outside 0
 * to 1 back into range and keeps the line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "StoreTestSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The first app carries a bundle identifier, power and energy and the second has none of them, so
// one line shows both shapes. The quotes and newline in the second name must be escaped, while the
// slashes in the first app must not be. memoryUsage is not set here: the 0.5 expected in the text
// comes from minute().
HistoricalMetricSample fullSample() {
    HistoricalAppMetric player = appMetric("AC/DC Player", 12.5, 1024, "com.example/tools");
    player.diskReadBytesPerSecond = 10;
    player.diskWriteBytesPerSecond = 20;
    player.powerMilliwatts = 250;
    // 250 mW over 60 seconds is 250 * 60 / 3600 mWh, a fraction that never ends, so the expected
    // text 4.166666666666667 also checks rounding to the shortest form.
    player.energyMilliwattHours = 250 * 60 / 3600.0;
    HistoricalMetricSample s = minute(Date::fromReference(756000000.5), 0.25, {player, appMetric("Zed \"q\"\n", 1, 5)});
    s.diskUsage = 0.125;
    s.downloadBytesPerSecond = 2000;
    s.uploadBytesPerSecond = 100;
    s.gpuUsage = 0.1;
    s.batteryPercent = 81;
    s.systemPowerWatts = 12.5;
    return s;
}

// Holds the seven required keys and no optional one. It must start with "{" directly followed by a
// key, because withField() inserts at index 1.
const char* kMinimal =
    R"({"apps":[],"cpuUsage":0.1,"diskUsage":0,"downloadBytesPerSecond":0,"memoryUsage":0.2,"timestamp":1,"uploadBytesPerSecond":0})";

// The new field lands ahead of the fields of kMinimal. A key that kMinimal also has then stands
// twice, as in {"cpuUsage":null,"apps":[],"cpuUsage":0.1,...}, so a bad first value has to fail
// the line even though a good one follows.
std::string withField(const std::string& field) {
    std::string s = kMinimal;
    s.insert(1, field + ",");
    return s;
}

}  // namespace

TEST(HistoryLine, ExactBytesWithSortedKeysUnescapedSlashAndNoAbsentKeys) {
    const auto line = encodeHistoryLine(fullSample());
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              R"({"apps":[{"bundleIdentifier":"com.example/tools","cpuPercent":12.5,"diskReadBytesPerSecond":10,)"
              R"("diskWriteBytesPerSecond":20,"energyMilliwattHours":4.166666666666667,"memoryBytes":1024,)"
              R"("name":"AC/DC Player","powerMilliwatts":250},{"cpuPercent":1,"diskReadBytesPerSecond":0,)"
              R"("diskWriteBytesPerSecond":0,"memoryBytes":5,"name":"Zed \"q\"\n"}],"batteryPercent":81,)"
              R"("cpuUsage":0.25,"diskUsage":0.125,"downloadBytesPerSecond":2000,"gpuUsage":0.1,"memoryUsage":0.5,)"
              R"("systemPowerWatts":12.5,"timestamp":756000000.5,"uploadBytesPerSecond":100})"
              "\n");
    // Optionals left out have no key at all.
    EXPECT_EQ(*encodeHistoryLine(minute(Date::fromReference(60), 0.5)),
              R"({"apps":[],"cpuUsage":0.5,"diskUsage":0.25,"downloadBytesPerSecond":0,"memoryUsage":0.5,)"
              R"("timestamp":60,"uploadBytesPerSecond":0})"
              "\n");
}

// Names are anyone's bytes: control characters escaped, bytes that are not UTF-8 replaced, and
// everything else (DEL, C1 controls, bidirectional controls, "/") kept as it is, so the stored
// name reads back as it was.
TEST(HistoryLine, NamesAreWrittenWithTheStoresEscapes) {
    // The byte FF can never occur in UTF-8 and becomes one U+FFFD. The valid pair C3 A9 right
    // after it must survive, so the replacement may not swallow the bytes that follow.
    const std::string name = std::string("a\x01\x1F\b\f\r\t\\/\x7F\xC2\x9B\u202E\xFF\xC3\xA9\U0001F600");
    // The trailing control character shows that bundle identifiers go through the same escaping as
    // names.
    auto s = minute(Date::fromReference(60), 0.5, {appMetric(name, 1, 5, "id\x02")});
    const auto line = encodeHistoryLine(s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "{\"apps\":[{\"bundleIdentifier\":\"id\\u0002\",\"cpuPercent\":1,\"diskReadBytesPerSecond\":0,"
                     "\"diskWriteBytesPerSecond\":0,\"memoryBytes\":5,\"name\":\"a\\u0001\\u001f\\b\\f\\r\\t\\\\/\x7F\xC2\x9B\u202E\uFFFD\xC3\xA9\U0001F600\"}],\"cpuUsage\":0.5,"
                     "\"diskUsage\":0.25,\"downloadBytesPerSecond\":0,\"memoryUsage\":0.5,\"timestamp\":60,"
                     "\"uploadBytesPerSecond\":0}\n");
}

// Doubles near 1234567890123456700 lie 256 apart, so that literal is held as 1234567890123456768
// and written out in full, while 1e20 is past the 64-bit range and takes an exponent.
TEST(HistoryLine, NumbersAreShortestAndReadBack) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {5, "5"}, {0.1, "0.1"}, {0.1 + 0.2, "0.30000000000000004"}, {-0.0, "-0"}, {1e20, "1e+20"},
        {1234567890123456700.0, "1234567890123456768"},
        // Whole numbers past the 64-bit integers are no integer tokens.
        {5.640626802742169e19, "5.640626802742169e+19"}, {-9.3e18, "-9.3e+18"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJSONNumber(out, c.value);
        EXPECT_EQ(out, c.text);
        auto s = minute(Date::fromReference(1), 0.5);
        // This field is neither clamped nor limited to positive values, so it can carry each case
        // through a whole line.
        s.systemPowerWatts = c.value;
        const auto back = HistoryLineDecoder().decode(*encodeHistoryLine(s));
        ASSERT_TRUE(back) << c.text;
        // -0.0 == 0.0 holds for doubles, so the sign of "-0" is checked by the text comparison
        // above and not here.
        EXPECT_EQ(back->systemPowerWatts, c.value);
    }
}

TEST(HistoryLine, RoundTripsEveryValueExactly) {
    HistoricalMetricSample s = fullSample();
    s.cpuUsage = 0.1 + 0.2;  // needs all 17 digits
    // This value and the int64_t minimum below have no room for a detour through double, which is
    // exact only up to 2^53 for whole numbers in general. The timestamp sits exactly on its limit,
    // which is still accepted.
    s.downloadBytesPerSecond = std::numeric_limits<uint64_t>::max();
    s.batteryPercent = std::numeric_limits<int64_t>::min();
    s.timestamp = Date::fromReference(-kHistoryTimestampLimit);
    HistoryLineDecoder decoder;
    const auto back = decoder.decode(*encodeHistoryLine(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    // Texts come back shared: the same name is one object.
    EXPECT_EQ(back->apps[0].name.address(), SharedText("AC/DC Player").address());
}

// One bad number refuses the whole sample, and the error names the field, with "apps." in front
// for a field of an app.
TEST(HistoryLine, EncodingFailsOnNumbersThatCouldNotBeReadBack) {
    struct Case {
        const char* what;
        void (*change)(HistoricalMetricSample&);
        const char* error;
    } cases[] = {
        {"NaN cpu", [](HistoricalMetricSample& s) { s.cpuUsage = std::nan(""); }, "cpuUsage is not a finite number"},
        {"infinite app power",
         [](HistoricalMetricSample& s) {
             // The list is copied out, changed and assigned back; changing the local copy alone
             // would leave the sample as it was.
             auto apps = s.apps.vector();
             apps[0].powerMilliwatts = INFINITY;
             s.apps = apps;
         },
         "apps.powerMilliwatts is not a finite number"},
        {"timestamp far out", [](HistoricalMetricSample& s) { s.timestamp = Date::fromReference(1e12); },
         "timestamp is out of range"},
    };
    for (const auto& c : cases) {
        HistoricalMetricSample s = fullSample();
        c.change(s);
        std::string error;
        // Text already in the buffer shows that a failed append adds nothing, not even the start
        // of a line.
        std::string out = "kept";
        EXPECT_FALSE(encodeHistoryLine(s, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_FALSE(appendHistoryLine(out, s)) << c.what;
        EXPECT_EQ(out, "kept") << c.what;
    }
}

// The original byte is lost for good here. It cannot be stored raw, since the decoder refuses a
// line with a bare FF in a name.
TEST(HistoryLine, BrokenUTF8InANameIsWrittenAsReplacementCharacters) {
    auto s = minute(Date::fromReference(60), 0.5, {appMetric("bad\xff name", 1)});
    const auto line = encodeHistoryLine(s);
    ASSERT_TRUE(line);
    const auto back = HistoryLineDecoder().decode(*line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->apps[0].name, "bad\xEF\xBF\xBD name");
}

// null passes for an optional field but fails a required one, and unknown keys are skipped
// whatever they nest. Byte counts must be whole and not negative, whereas batteryPercent may be
// negative but not fractional.
TEST(HistoryLine, DecodingIsStrictAboutRequiredKeysAndTypes) {
    struct Case {
        std::string line;
        bool decodes;
    } cases[] = {
        {kMinimal, true},
        {withField(R"("extra":{"nested":[1,2,{"x":null}]})"), true},
        {withField(R"("gpuUsage":null,"batteryPercent":null,"systemPowerWatts":null)"), true},
        {withField(R"("batteryPercent":-3)"), true},
        {R"({"cpuUsage":0.1,"diskUsage":0,"downloadBytesPerSecond":0,"memoryUsage":0.2,"timestamp":1,"uploadBytesPerSecond":0})", false},
        {R"({"apps":[],"diskUsage":0,"downloadBytesPerSecond":0,"memoryUsage":0.2,"timestamp":1,"uploadBytesPerSecond":0})", false},
        {withField(R"("cpuUsage":null)"), false},
        {withField(R"("downloadBytesPerSecond":1.5)"), false},
        {withField(R"("uploadBytesPerSecond":-1)"), false},
        {withField(R"("batteryPercent":80.5)"), false},
        {withField(R"("cpuUsage":"0.5")"), false},
        {withField(R"("timestamp":1e12)"), false},
        {withField(R"("timestamp":-100000000001)"), false},
        {withField(R"("apps":[{"cpuPercent":1,"diskReadBytesPerSecond":0,"diskWriteBytesPerSecond":0,"memoryBytes":1}])"), false},
        {withField(R"("apps":[{"cpuPercent":1,"diskReadBytesPerSecond":0,"diskWriteBytesPerSecond":0,"memoryBytes":-5,"name":"a"}])"), false},
        {withField(R"("apps":[{"bundleIdentifier":7,"cpuPercent":1,"diskReadBytesPerSecond":0,"diskWriteBytesPerSecond":0,"memoryBytes":1,"name":"a"}])"), false},
        {withField(R"("apps":[{"cpuPercent":1,"diskReadBytesPerSecond":0,"diskWriteBytesPerSecond":0,"memoryBytes":1,"name":"a","powerMilliwatts":null}])"), true},
        {withField(R"("apps":{})"), false},
        {"[]", false},
        {std::string(kMinimal) + " x", false},
        {std::string(kMinimal).substr(0, 40), false},
        {withField("\"apps\":[{\"cpuPercent\":1,\"diskReadBytesPerSecond\":0,\"diskWriteBytesPerSecond\":0,\"memoryBytes\":1,\"name\":\"\xff\"}]"), false},
    };
    // One decoder takes the good and bad lines in turn, so a refused line must leave nothing
    // behind that affects the next.
    HistoryLineDecoder decoder;
    for (const auto& c : cases) EXPECT_EQ(decoder.decode(c.line).has_value(), c.decodes) << c.line;
    // A later duplicate of a key wins; a null optional is absent.
    const auto s = decoder.decode(withField(R"("cpuUsage":0.9,"gpuUsage":null)"));
    ASSERT_TRUE(s);
    // The spliced 0.9 comes first and the 0.1 of kMinimal after it, so 0.1 is the value kept.
    EXPECT_EQ(s->cpuUsage, 0.1);
    EXPECT_FALSE(s->gpuUsage);
}

TEST(HistoryLine, FractionsOutOfRangeAreClampedWhenDecoded) {
    // A line holding cpuUsage 1e308 made every history command fail for a year: its averages
    // and percentages were no longer finite.
    HistoryLineDecoder decoder;
    const auto s = decoder.decode(
        R"({"apps":[{"cpuPercent":250,"diskReadBytesPerSecond":0,"diskWriteBytesPerSecond":0,"memoryBytes":1,"name":"a"}],)"
        R"("cpuUsage":1e308,"diskUsage":-1e308,"downloadBytesPerSecond":0,"gpuUsage":7,"memoryUsage":-0.5,)"
        R"("systemPowerWatts":1e300,"timestamp":1,"uploadBytesPerSecond":0})");
    ASSERT_TRUE(s);
    // 1e308 is finite, so a check for finite numbers alone would let it through. Clamping gives 1
    // for 1e308 and 7, and 0 for -1e308 and -0.5, and the rest of the sample stays usable.
    EXPECT_EQ(s->cpuUsage, 1);
    EXPECT_EQ(s->diskUsage, 0);
    EXPECT_EQ(s->gpuUsage, 1.0);
    EXPECT_EQ(s->memoryUsage, 0);
    EXPECT_EQ(s->systemPowerWatts, 1e300);     // not a fraction: kept
    EXPECT_EQ(s->apps[0].cpuPercent, 250);     // percent of one core: may exceed 100
}
