// The JSON and CSV writers on any text: JSON output is strict JSON that reads back to the text
// made valid UTF-8 with its bidirectional controls replaced; a CSV field quoted by the rules reads
// back to the same text.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "Shared/TextSanitizer.h"

namespace {

// One CSV field as a reader sees it: quoted fields lose their quotes and doubled quotes.
std::string readCSVField(const std::string& field) {
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') return field;
    std::string out;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        out += field[i];
        if (field[i] == '"') ++i;
    }
    return out;
}

// The text as JSON carries it: valid UTF-8, each bidirectional control (U+202A…U+202E,
// U+2066…U+2069, and the marks U+200E, U+200F and U+061C) replaced by U+FFFD.
std::string jsonText(std::string_view raw) {
    const std::string valid = heltor::toValidUTF8(raw);
    std::string out;
    for (size_t i = 0; i < valid.size(); ++i) {
        if (static_cast<unsigned char>(valid[i]) == 0xE2 && i + 2 < valid.size()) {
            const auto b1 = static_cast<unsigned char>(valid[i + 1]);
            const auto b2 = static_cast<unsigned char>(valid[i + 2]);
            if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) ||
                (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F))) {
                out += "\xEF\xBF\xBD";
                i += 2;
                continue;
            }
        }
        if (static_cast<unsigned char>(valid[i]) == 0xD8 && i + 1 < valid.size() &&
            static_cast<unsigned char>(valid[i + 1]) == 0x9C) {
            out += "\xEF\xBF\xBD";
            i += 1;
            continue;
        }
        out += valid[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(fuzz::asText(data, size), 2);
    const std::string key(pieces[0]);
    const std::string text(pieces[1]);

    heltor::RowObject row = heltor::RowObject::object();
    row[key] = text;
    row["list"] = heltor::RowObject::array({text, 1.5, nullptr});
    // Pretty JSON (command output, tool payloads) replaces bidirectional controls; compact JSON
    // (the MCP envelope) writes them as escapes, so it reads back to the valid text exactly.
    for (const bool pretty : {true, false}) {
        const auto json = pretty ? heltor::CommandLineOutput::prettyJSON(row, nullptr)
                                 : heltor::CommandLineOutput::compactJSON(row, nullptr);
        FUZZ_CHECK(json);
        FUZZ_CHECK(fuzz::isValidUTF8(*json));
        FUZZ_CHECK(jsonText(*json) == *json);  // no raw bidirectional control either way
        const auto back = nlohmann::json::parse(*json, nullptr, false);
        FUZZ_CHECK(!back.is_discarded());
        const auto expect = [&](std::string_view t) { return pretty ? jsonText(t) : heltor::toValidUTF8(t); };
        FUZZ_CHECK(back.at(expect(key)) == expect(text) || key == "list");
    }

    // A field carries the text as the text form shows it: valid UTF-8 and no control bytes, so
    // nothing in a name reaches a terminal or a spreadsheet as a command; text a spreadsheet
    // would take for a formula carries an apostrophe before it.
    std::string shown = heltor::sanitizeForDisplay(text);
    if (!shown.empty() && std::string_view("=+-@\t\r").find(shown.front()) != std::string_view::npos) {
        shown.insert(shown.begin(), '\'');
    }
    const std::string field = heltor::CommandLineOutput::csvField(text);
    FUZZ_CHECK(readCSVField(field) == shown);
    FUZZ_CHECK(fuzz::isValidUTF8(field));
    const bool needsQuotes = shown.find_first_of(",\n\"") != std::string::npos;
    FUZZ_CHECK(needsQuotes == (field != shown));

    const std::string table = heltor::CommandLineOutput::csvText({row});
    FUZZ_CHECK(!table.empty() && table.back() == '\n');
    return 0;
}
