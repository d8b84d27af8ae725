#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Heltor/Services/MCP/MCPServer.h"
#include "support/ExecutableRunner.h"

using namespace heltor;

namespace {

// The text a line of the page shows: a font macro's arguments (joined without spaces for the
// alternating ones, .BR and the like), font escapes dropped, "\-" as "-".
std::string shownText(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.front() == '.') {
        const auto space = text.find(' ');
        const std::string macro = text.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        const std::string rest = space == std::string::npos ? std::string() : text.substr(space + 1);
        std::vector<std::string> arguments;
        std::string current;
        bool quoted = false;
        bool any = false;
        for (const char c : rest) {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) arguments.push_back(current);
                current.clear();
                any = false;
            } else {
                current += c;
                any = true;
            }
        }
        if (any) arguments.push_back(current);
        const bool alternating = std::set<std::string>{"BR", "RB", "IR", "RI", "BI", "IB"}.count(macro) > 0;
        text.clear();
        for (std::size_t i = 0; i < arguments.size(); ++i) text += (i > 0 && !alternating ? " " : "") + arguments[i];
    }
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Each section's tagged paragraphs (.TP): the tag lines as shown, by section name.
std::map<std::string, std::set<std::string>> taggedParagraphs(const std::string& page) {
    std::map<std::string, std::set<std::string>> sections;
    std::istringstream lines(page);
    std::string line, section;
    bool tagNext = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = shownText(line);
        } else if (line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            sections[section].insert(shownText(line));
            tagNext = false;
        }
    }
    return sections;
}

struct HelpParts {
    std::set<std::string> commands;  // "top [--by memory|cpu|power|network] [--limit N]"
    std::set<std::string> options;   // the options the prose names: "--json"
};

// The help's indented lines are the commands, with their description after a wide gap; the
// lines after them name the options.
HelpParts helpParts(const std::string& help) {
    HelpParts parts;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  ", 0) == 0) {
            const std::string entry = line.substr(2);
            parts.commands.insert(entry.substr(0, entry.find("  ")));
        } else if (line.rfind("Usage:", 0) != 0) {
            const std::regex option("--[a-z]+");
            for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it) {
                parts.options.insert(it->str());
            }
        }
    }
    return parts;
}

}  // namespace

// vexlor(1) is written by hand: its commands, options and MCP tools are exactly what the program
// itself lists, so a command added to one and not the other fails here.
TEST(ManualPage, ListsWhatTheCommandLineAndTheMCPServerOffer) {
    std::ifstream file(std::string(VEXLOR_BUILD_DIR) + "/docs/vexlor.1");
    ASSERT_TRUE(file) << "the build folder has no docs/vexlor.1";
    std::stringstream page;
    page << file.rdbuf();
    const auto sections = taggedParagraphs(page.str());

    const auto help = runVexlor({"--cli", "help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const HelpParts parts = helpParts(help.out);
    ASSERT_FALSE(parts.commands.empty()) << help.out;
    ASSERT_FALSE(parts.options.empty()) << help.out;

    const auto tags = [&](const char* name) { return sections.count(name) ? sections.at(name) : std::set<std::string>{}; };
    EXPECT_EQ(tags("COMMANDS"), parts.commands);
    EXPECT_EQ(tags("OPTIONS"), parts.options);

    std::set<std::string> tools;
    for (const auto& tool : MCPServer::toolDefinitions()) tools.insert(tool.at("name").get<std::string>());
    EXPECT_EQ(tags("MCP SERVER"), tools);
}
