/*
 * Pins, byte for byte, what CommandLineOutput gives back in its three forms: JSON, CSV and the
 * status text. The tests call its functions directly and mostly compare whole strings, so a change
 * of spacing, key order or number format shows up here. The status tests start from a canned
 * reading and overwrite single fields, which leaves the rest of the text at known values. One test
 * goes through writeJSON with two capturing streams, to see which stream the text lands on. No
 * state passes between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "CommandLineHarness.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "support/NonFinite.h"

using namespace heltor;
using nlohmann::json;

namespace {

using heltor::testing::kNaN;
using heltor::testing::kInf;

// Keys come out in byte order, so "Z" precedes "z". Empty objects and arrays stay on one line, a
// colon has a space on both sides, and the returned text has no final newline; writeJSON is what
// adds one.
TEST(JSONWriter, PrettyLayout) {
    const json value = json::parse(R"({"b":[1,2.5,{}],"a":"x/y","c":null,"d":[],"e":{"z":true,"Z":-3}})");
    EXPECT_EQ(CommandLineOutput::prettyJSON(value),
              "{\n"
              "  \"a\" : \"x\\/y\",\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    {}\n"
              "  ],\n"
              "  \"c\" : null,\n"
              "  \"d\" : [],\n"
              "  \"e\" : {\n"
              "    \"Z\" : -3,\n"
              "    \"z\" : true\n"
              "  }\n"
              "}");
    EXPECT_EQ(CommandLineOutput::compactJSON(value), R"({"a":"x\/y","b":[1,2.5,{}],"c":null,"d":[],"e":{"Z":-3,"z":true}})");
}

TEST(JSONWriter, TextIsAlwaysValidJSON) {
    const json value = {{"name", std::string("eth\x1B[2J\t\"q\"\\ caf\xC3\xA9 \xFF end")}};
    const auto text = CommandLineOutput::compactJSON(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\"name\":\"eth\\u001b[2J\\t\\\"q\\\"\\\\ caf\xC3\xA9 \xEF\xBF\xBD end\"}");
    // nlohmann's strict parser rejects invalid UTF-8, so this also proves the bytes are valid.
    EXPECT_EQ(json::parse(*text).at("name"), "eth\x1B[2J\t\"q\"\\ caf\xC3\xA9 \xEF\xBF\xBD end");

    // DEL and the C1 controls are escaped too, so no control sequence reaches a terminal.
    const std::string controls = "a\x7F\xC2\x9B" "2J\xC2\x80\xC2\x9F\xC2\xA0z";
    // The literal above is split before 2J because a hexadecimal escape takes in each hex digit
    // that follows it, so the 2 would become part of the number. U+00A0 comes right after the C1
    // range and marks where the escaping has to stop.
    const auto escaped = CommandLineOutput::compactJSON(json::array({controls}));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(*escaped, "[\"a\\u007f\\u009b2J\\u0080\\u009f\xC2\xA0z\"]");
    EXPECT_EQ(json::parse(*escaped).at(0), controls);

    // Bidirectional controls would turn a terminal's line around: replaced in command output, as
    // in the text form, and escaped where the text must read back exactly; right-to-left letters stay.
    // The marks (U+200E, U+200F, two bytes U+061C) as well; their neighbours U+200D and U+061B stay.
    const json rtl = json::array({"rlo\u202Exyz \u2068\u05E9\u2069 \u202A\u2066 vxspin\u200F \u200E\u061C \u200D\u061B"});
    const auto bidi = CommandLineOutput::prettyJSON(rtl);
    ASSERT_TRUE(bidi);
    EXPECT_EQ(*bidi, "[\n  \"rlo\uFFFDxyz \uFFFD\u05E9\uFFFD \uFFFD\uFFFD vxspin\uFFFD \uFFFD\uFFFD \u200D\u061B\"\n]");
    const auto exact = CommandLineOutput::compactJSON(rtl);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact,
              "[\"rlo\\u202exyz \\u2068\u05E9\\u2069 \\u202a\\u2066 vxspin\\u200f \\u200e\\u061c \u200D\u061B\"]");
    EXPECT_EQ(json::parse(*exact), rtl);
}

TEST(JSONWriter, NumbersReadBackExactly) {
    // The values sit at the edges of a double: 0.1 + 0.2 needs 17 significant digits, 5e-324 is
    // the smallest positive one and 1.7976931348623157e308 the largest. Text cut to fewer digits
    // would read back as a neighbouring number.
    const double values[] = {0.1 + 0.2, 1.0, -0.0, 1e20, 5e-324, 1.7976931348623157e308, 0.459 * 100, 123456.789};
    for (const double v : values) {
        const auto text = CommandLineOutput::compactJSON(json::array({v}));
        ASSERT_TRUE(text);
        const json back = json::parse(*text);
        // A bare 1 would parse as an integer, so 1.0 has to keep a fraction or an exponent.
        EXPECT_TRUE(back[0].is_number_float()) << *text;
        EXPECT_EQ(back[0].get<double>(), v) << *text;
    }
    // Integers must not pass through a double on the way: UINT64_MAX would come out as
    // 18446744073709551616, one too many.
    EXPECT_EQ(CommandLineOutput::compactJSON(json::array({UINT64_MAX, INT64_MIN})), "[18446744073709551615,-9223372036854775808]");
}

TEST(JSONWriter, NonFiniteNumberIsWrittenAsNull) {
    // One damaged figure (a history line of an older version, say) must not fail the command.
    for (const double v : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(CommandLineOutput::compactJSON(json{{"a", {1, v}}}), R"({"a":[1,null]})");

        std::string out, err;
        const CommandLineStreams streams{[&](std::string_view s) { out += s; }, [&](std::string_view s) { err += s; }};
        CommandLineOutput::writeJSON(json::array({json{{"cpuPercent", v}}}), streams);
        EXPECT_EQ(out, "[\n  {\n    \"cpuPercent\" : null\n  }\n]\n");
        EXPECT_EQ(err, "");
    }
}

// The cases fit one order of steps: controls and invalid bytes become U+FFFD, then text that
// begins like a formula gets an apostrophe, then a field with a comma or quote is quoted. So =a,b
// turns into '=a,b and is quoted last, with the apostrophe inside the quotes. A leading tab is
// already U+FFFD when the formula check comes, so that field gets no apostrophe.
TEST(CSVWriter, Fields) {
    struct Case {
        json value;
        std::string text;
    };
    // The JSON type matters as much as the characters: the number -2.5 stays bare where the text
    // -2+3 gets an apostrophe. Null is an empty field, but NaN prints as nan, while the JSON
    // writer turns it into null. Arrays and objects become compact JSON first, so [3000] needs no
    // quotes and [3000,8080] does, for its comma.
    const Case cases[] = {
        {nullptr, ""},
        {"plain", "plain"},
        {"0.0.0.0:80->80/tcp, :::80->80/tcp", "\"0.0.0.0:80->80/tcp, :::80->80/tcp\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        // No control byte and no invalid UTF-8 reaches the terminal: each is shown as U+FFFD,
        // as the text form does (an OSC title sequence in a folder name, a BEL, a C1 CSI).
        {"two\nlines", "two\uFFFDlines"},
        {"carriage\rreturn", "carriage\uFFFDreturn"},
        {"\x1b]0;owned\x07" "dir", "\uFFFD]0;owned\uFFFD" "dir"},
        {"tab\there\x7f", "tab\uFFFDhere\uFFFD"},
        {"c1\u009b31m, x", "\"c1\uFFFD31m, x\""},
        {"bad\xff\xc3", "bad\uFFFD\uFFFD"},
        {"caf\u00e9 \u2014 \U0001F600", "caf\u00e9 \u2014 \U0001F600"},
        {json::array({"\u009b"}), "\"[\"\"\\u009b\"\"]\""},  // escaped by the JSON text
        {42, "42"},
        {-7, "-7"},
        {UINT64_MAX, "18446744073709551615"},
        {true, "true"},
        {false, "false"},
        {1.0, "1.0"},
        {25.0, "25.0"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {1e20, "1e+20"},
        {1e-7, "1e-07"},
        {kNaN, "nan"},
        {json::array(), "[]"},
        {json::array({3000}), "[3000]"},
        {json::array({3000, 8080}), "\"[3000,8080]\""},
        {json{{"b", 1}}, "\"{\"\"b\"\":1}\""},
        {json::array({1.5, kNaN}), "\"[1.5,nan]\""},
        // Text a spreadsheet would run as a formula is written as text; numbers stay numbers.
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "\uFFFD=1"},  // a tab or carriage return is already shown as U+FFFD
        {"\r=1", "\uFFFD=1"},
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"=a,b", "\"'=a,b\""},
        {-2.5, "-2.5"},
        {-1e20, "-1e+20"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineOutput::csvField(c.value), c.text) << c.value.dump();
}

TEST(CSVWriter, HeaderComesFromTheFirstRow) {
    EXPECT_EQ(CommandLineOutput::csvText({}), "No data.\n");
    const std::vector<RowObject> rows = {
        json{{"name", "api"}, {"openPorts", json::array({3000, 8080})}, {"cpuPercent", 1.5}},
        json{{"name", "web,app"}, {"extra", "dropped"}},
    };
    // The second row lacks cpuPercent and openPorts, so its first and last cells are empty and its
    // commas still line up with the header. Its key extra is not in the first row and gets no
    // column.
    EXPECT_EQ(CommandLineOutput::csvText(rows),
              "cpuPercent,name,openPorts\n"
              "1.5,api,\"[3000,8080]\"\n"
              ",\"web,app\",\n");
}

TEST(CSVWriter, RowsThatAreNoObjectsHaveNoKeys) {
    const RowObject object = json{{"name", "api"}};
    EXPECT_EQ(CommandLineOutput::csvText({object, json::array({1, 2}), json("text")}), "name\napi\n\n\n");
    // The array comes first here and yields no columns, so the header is an empty line and even
    // the object's row has nothing to show.
    EXPECT_EQ(CommandLineOutput::csvText({json::array({1, 2}), object}), "\n\n\n");
    EXPECT_EQ(CommandLineOutput::csvText({json(nullptr)}), "\n\n");
}

TEST(CSVWriter, StatusRows) {
    SystemMetrics m = fullReading();
    m.gpu.utilization.reset();
    EXPECT_EQ(CommandLineOutput::csvText(CommandLineOutput::statusRows(m)),
              "metric,unit,value\n"
              "CPU,%,45.9\n"
              "Memory,bytes,1610612736\n"
              "GPU,%,\n"
              "Disk free,bytes,500000000000\n"
              "Network download,bytes/s,1500000\n"
              "Network upload,bytes/s,999\n");
    const auto rows = CommandLineOutput::statusRows(m);
    ASSERT_EQ(rows.size(), 6u);
    // An omitted key would cost the value column if such a row came first, since the header is
    // taken from the first row.
    EXPECT_TRUE(rows[2].contains("value") && rows[2]["value"].is_null()) << "null is explicit";
    EXPECT_TRUE(rows[0]["value"].is_number_float());
    EXPECT_TRUE(rows[1]["value"].is_number_unsigned());
}

TEST(StatusText, AllLines) {
    EXPECT_EQ(CommandLineOutput::statusText(fullReading()),
              "CPU       45% \u00B7 Ryzen 7/5800X, 8 cores\n"
              "Memory    1.5 GB of 16 GB \u00B7 warning\n"
              "GPU       12%\n"
              "Disk      500 GB free of 1 TB\n"
              "Network   \u2193 1.5 MB/s \u00B7 \u2191 999 B/s\n"
              "Battery   80% \u00B7 Charging\n"
              "Thermal   Nominal \u00B7 52\u00B0C \u00B7 1200 rpm\n");
}

TEST(StatusText, AbsentAndUnshowableValues) {
    SystemMetrics m = SystemMetrics::empty();
    m.cpu.totalUsage = kNaN;
    m.gpu.utilization = kInf;
    m.thermal.cpuTemperature = kNaN;
    m.battery = BatteryMetrics::empty();
    m.battery->percentage = 15;
    const std::string text = CommandLineOutput::statusText(m);
    EXPECT_NE(text.find("CPU       Unavailable \u00B7 "), std::string::npos) << text;
    EXPECT_NE(text.find("GPU       Unavailable\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Battery   15% \u00B7 On battery\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" \u00B7 Temperature unavailable \u00B7 Fan telemetry unavailable\n"), std::string::npos) << text;

    // Without a battery the line is left out and the others keep their order.
    SystemMetrics none = fullReading();
    none.battery.reset();
    none.gpu.utilization.reset();
    none.thermal.cpuTemperature = -0.5;  // cut toward zero
    none.thermal.fanRPM.reset();
    const std::string lines = CommandLineOutput::statusText(none);
    EXPECT_EQ(lines.find("Battery"), std::string::npos);
    std::vector<std::string> labels;
    // Collects the padded label column, ten characters wide, of each line. The loop ends because
    // the text ends in a newline, which moves at to the size of the text. Without that newline
    // find would give npos, and npos + 1 wraps to 0 and starts over.
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) labels.push_back(lines.substr(at, 10));
    EXPECT_EQ(labels, (std::vector<std::string>{"CPU       ", "Memory    ", "GPU       ", "Disk      ", "Network   ",
                                                "Thermal   "}));
    EXPECT_NE(lines.find("GPU       Unavailable\n"), std::string::npos);
    EXPECT_NE(lines.find("Thermal   Nominal \u00B7 0\u00B0C \u00B7 Fan telemetry unavailable\n"), std::string::npos) << lines;
}

// Off the adapter and not charging, the line says On battery even when the full flag is set. On
// the adapter and not charging, the full flag decides between Charged and the longer wording.
TEST(StatusText, BatteryLineSaysWhatPowersTheMachine) {
    struct Case {
        bool charging, pluggedIn, full;
        const char* line;
    };
    const Case cases[] = {
        {true, true, false, "Battery   80% \u00B7 Charging\n"},
        {false, true, true, "Battery   80% \u00B7 Charged\n"},
        {false, true, false, "Battery   80% \u00B7 On power adapter, not charging\n"},  // at a charge limit
        {false, false, false, "Battery   80% \u00B7 On battery\n"},
        {false, false, true, "Battery   80% \u00B7 On battery\n"},
    };
    for (const auto& c : cases) {
        SystemMetrics m = fullReading();
        m.battery->isCharging = c.charging;
        m.battery->isPluggedIn = c.pluggedIn;
        m.battery->isFullyCharged = c.full;
        EXPECT_NE(CommandLineOutput::statusText(m).find(c.line), std::string::npos) << c.line;
    }
}

TEST(StatusText, OutsideTextCannotSteerTheTerminal) {
    SystemMetrics m = fullReading();
    // The chip name holds a forged second CPU line. Each control becomes one U+FFFD, so BEL,
    // carriage return and newline give three in a row, while C2 9B is a single character of two
    // bytes and gives one.
    m.cpu.chipModel = "Evil\x1B]0;owned\x07\r\nCPU       0%\xC2\x9B";
    m.thermal.stateLabel = "Hot\x1B[2J\xFF";
    const std::string text = CommandLineOutput::statusText(m);
    EXPECT_NE(text.find("CPU       45% \u00B7 Evil" + R + "]0;owned" + R + R + R + "CPU       0%" + R + ", 8 cores\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Thermal   Hot" + R + "[2J" + R + " \u00B7 "), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
}

TEST(StatusText, WholePercentsAsEveryScreenCutsThem) {
    struct Case { double fraction; const char* shown; };
    // In binary floating point 0.57 * 100 and 0.29 * 100 come out just below 57 and 29, so plain
    // truncation would show 56% and 28%. The cut has to allow for that and still take 0.999 down
    // to 99%. The two huge values fit no integer type and read Unavailable.
    for (const Case& c : {Case{0.57, "57%"}, Case{0.29, "29%"}, Case{0.999, "99%"}, Case{9.99, "999%"},
                          Case{1e300, "Unavailable"}, Case{-1e300, "Unavailable"}}) {
        SystemMetrics m = fullReading();
        m.cpu.totalUsage = c.fraction;
        m.gpu.utilization = c.fraction;
        const std::string text = CommandLineOutput::statusText(m);
        EXPECT_NE(text.find("CPU       " + std::string(c.shown) + " \u00B7 "), std::string::npos) << text;
        EXPECT_NE(text.find("GPU       " + std::string(c.shown) + "\n"), std::string::npos) << text;
    }
}

}  // namespace
