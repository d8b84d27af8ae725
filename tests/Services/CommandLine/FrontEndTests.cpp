/*
 * Starts the built executable with many argument lists and checks its exit status, standard output
 * and standard error exactly, after first comparing the help text with an expected copy. The
 * table-driven test fixes which complaint wins when several apply and which mode the program
 * enters. The last test sends output to a device that refuses every write and expects a failure
 * instead of a silent success.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/ExecutableRunner.h"
#include "Heltor/Services/CommandLine/VexlorCommandLine.h"

namespace {

TEST(FrontEnd, HelpTextIsExact) {
    const std::string help = expectedHelpText();
    // The size is compared first, so a stray or lost character shows up as a plain number before
    // the full texts are compared.
    EXPECT_EQ(help.size(), 693u);
    EXPECT_EQ(heltor::VexlorCommandLine::helpText(), help);
    // Descriptions line up in column 26.
    for (const char* word : {"status", "ports", "projects", "agents", "containers"}) {
        const auto at = help.find(std::string("  ") + word + " ");
        ASSERT_NE(at, std::string::npos) << word;
        // The search starts just past the word, so the distance covers two leading spaces, the
        // word and its padding. For "status" that is 2 + 6 + 17 = 25, a zero-based offset and
        // hence column 26; "containers" leaves 13 spaces.
        const auto description = help.find_first_not_of(' ', at + 2 + std::string(word).size());
        EXPECT_EQ(description - at, 25u) << word;
    }
}

struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

TEST(FrontEnd, ExecutableFlagsMessagesAndStatuses) {
    const std::string help = expectedHelpText();
    const std::string both = "Choose either --json or --csv.\n";
    const std::string watchFormat = "--watch writes live text output; remove --json or --csv.\n";
    const std::string watchCommand = "--watch is supported for status, top, and ports.\n";
    const std::string noDisplay =
        "The menu-bar application needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n";
    // The rows also fix the order of the checks. Both formats together are refused before anything
    // else, even for an unknown command or with --watch. Next comes --watch with a format, then
    // --watch with a command it does not support. Otherwise the word right after the first --cli
    // is the command, so a leading --json or a second --cli is reported as unknown.
    const Case cases[] = {
        {{"--cli"}, 0, help, ""},
        {{"--cli", "help"}, 0, help, ""},
        {{"--cli", "--help"}, 0, help, ""},
        {{"--cli", "help", "x", "y"}, 0, help, ""},
        {{"--cli", "--json", "--csv"}, 2, "", both},
        {{"--cli", "nonsense", "--csv", "--json"}, 2, "", both},
        {{"--cli", "help", "--json", "--csv"}, 2, "", both},
        {{"--cli", "--watch", "--json", "--csv"}, 2, "", both},
        {{"--cli", "--watch"}, 2, "", watchCommand},
        {{"--cli", "--watch", "help"}, 2, "", watchCommand},
        {{"--cli", "--watch", "stop", "3000"}, 2, "", watchCommand},
        {{"--cli", "--watch", "--json", "status"}, 2, "", watchFormat},
        {{"--cli", "status", "--watch", "--csv"}, 2, "", watchFormat},
        {{"--cli", "--json", "status"}, 2, "", "Unknown command: --json\n\n" + help},
        {{"--cli", "Status"}, 2, "", "Unknown command: Status\n\n" + help},
        {{"x", "--cli", "Status", "--cli"}, 2, "", "Unknown command: Status\n\n" + help},
        {{"--cli", "--cli"}, 2, "", "Unknown command: --cli\n\n" + help},
        // The other two modes; the application, without any display.
        {{}, 1, "", noDisplay},
        {{"-cli", "status"}, 1, "", noDisplay},
        {{"--CLI", "--cli=1"}, 1, "", noDisplay},
        // --mcp wins wherever it stands; with nothing on standard input the server ends with 0.
        {{"--cli", "status", "--mcp"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets keep the argument boundaries visible in a failure message.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        // The display variables and the Qt platform are overridden for each run, so the result
        // does not depend on the session the tests run in.
        const auto r = runExecutable(VEXLOR_BINARY, c.arguments,
                                     {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
        ASSERT_TRUE(r.finished) << shown;
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

TEST(FrontEnd, AWriteThatFailsIsAFailure) {
    // On Linux /dev/full accepts an open, but every write to it fails with ENOSPC, which gives the
    // "No space left on device" text below.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    const std::string message = "Could not write to standard output: No space left on device\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--cli", "help"}, {"--cli"}, {"--cli", "status", "--json"}, {"--cli", "status"}}) {
        const auto r = runVexlor(arguments, 30000, "/dev/full");
        ASSERT_TRUE(r.finished) << arguments.back();
        EXPECT_EQ(r.status, 1) << arguments.back();
        // Collector log lines may come first where no journal takes them; the failure is said once, last.
        ASSERT_GE(r.err.size(), message.size()) << arguments.back();
        // The size check above must stop the test first: with a shorter text the unsigned
        // subtraction would wrap around.
        EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
        // The first match has to be the one at the end, which proves that the message is not
        // printed twice.
        EXPECT_EQ(r.err.find("Could not write"), r.err.size() - message.size()) << r.err;
    }
}

}  // namespace
