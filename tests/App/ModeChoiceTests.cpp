/*
 * Runs HeltorAppEntry::chooseMode over a table of argument lists, program path first, and checks
 * the mode and the arguments passed on.
 */
#include <gtest/gtest.h>

#include "Heltor/App/HeltorAppEntry.h"

using namespace heltor;

TEST(ModeChoice, ExactElementsDecideTheMode) {
    using V = std::vector<std::string>;
    struct Case {
        V arguments;
        AppMode mode;
        V passedOn;
    };
    // Beside --cli, --mcp wins in either order and nothing is passed on. Otherwise the first --cli
    // splits the list: what precedes it is dropped, what follows is kept, so "x --cli status"
    // passes on "status" and a second --cli stays an argument.
    const Case cases[] = {
        {{"/bin/Vexlor"}, AppMode::application, {}},
        {{"/bin/Vexlor", "--cli"}, AppMode::commandLine, {}},
        {{"/bin/Vexlor", "--cli", "--mcp"}, AppMode::mcpServer, {}},
        {{"/bin/Vexlor", "--cli", "status", "--json", "--mcp"}, AppMode::mcpServer, {}},
        {{"/bin/Vexlor", "--mcp", "--cli", "status"}, AppMode::mcpServer, {}},
        {{"/bin/Vexlor", "x", "--cli", "status"}, AppMode::commandLine, {"status"}},
        {{"/bin/Vexlor", "--cli", "status", "--cli"}, AppMode::commandLine, {"status", "--cli"}},
        {{"/bin/Vexlor", "--cli", "top", "--by", "cpu"}, AppMode::commandLine, {"top", "--by", "cpu"}},
        // Look-alikes select nothing.
        {{"/bin/Vexlor", "-cli", "status"}, AppMode::application, {}},
        {{"/bin/Vexlor", "--CLI", "status"}, AppMode::application, {}},
        {{"/bin/Vexlor", "--cli=1"}, AppMode::application, {}},
        {{"/bin/Vexlor", "--cli ", "--MCP", "-mcp", "--mcp=1"}, AppMode::application, {}},
        {{"/bin/Vexlor", "--cli", "-mcp"}, AppMode::commandLine, {"-mcp"}},
    };
    for (const auto& c : cases) {
        const ModeChoice choice = HeltorAppEntry::chooseMode(c.arguments);
        // Brackets show where each element ends in a failure message: "--cli " with its trailing
        // space prints as [--cli ].
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(choice.mode, c.mode) << shown;
        EXPECT_EQ(choice.commandLineArguments, c.passedOn) << shown;
    }
}
