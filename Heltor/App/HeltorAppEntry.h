#pragma once
#include <string>
#include <vector>

namespace heltor {

// The one executable's three modes.
enum class AppMode { application, mcpServer, commandLine };

struct ModeChoice {
    AppMode mode = AppMode::application;
    // For the command line: the arguments after the first "--cli".
    std::vector<std::string> commandLineArguments;
};

// The process entry: looks at the arguments once and runs exactly one mode.
struct HeltorAppEntry {
    // The application mode's executable, in the same folder as this one: the application mode is
    // handed over to it (execv, same arguments) so the headless modes never load the GUI.
    static constexpr const char* kApplicationExecutable = "VexlorApp";

    // The choice, from all process arguments (the program path first). Only whole, exact
    // elements count: "--mcp" anywhere wins, else the first "--cli" hands on what follows it,
    // else the application.
    static ModeChoice chooseMode(const std::vector<std::string>& processArguments);

    // Runs the chosen mode and returns the process's exit status.
    static int main(int argc, char** argv);

    // Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so the first file,
    // socket or eventfd opened later cannot take its place and receive output meant for the
    // terminal (`Vexlor --cli status 2>&-`). False when one could not be filled.
    static bool reopenClosedStandardStreams();
};

}  // namespace heltor
