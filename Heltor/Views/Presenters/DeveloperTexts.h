/*
 * Holds compile-time string constants, grouped by the part of the screen they serve, with no code
 * to run and so no order of initialization to mind. Being inline, each is a single object however
 * many sources include the header.
 */
#pragma once

// The Developer screen's fixed texts and symbols, as written; the screen shows them through
// platformText. The texts that change with the readings come from DeveloperPresenter.
namespace heltor::DeveloperTexts {

// Frame.
inline constexpr const char* sectionPicker = "Section";
inline constexpr const char* refresh = "Refresh";
// Said for a press on Refresh while the last one's scans run.
inline constexpr const char* refreshing = "Refreshing";
// The symbol constants hold names of pictures, not words for the user.
inline constexpr const char* refreshSymbol = "arrow.clockwise";

// Projects.
inline constexpr const char* noProjectsSymbol = "folder.badge.questionmark";
inline constexpr const char* noProjectsTitle = "No projects running";
// The runtimes and markers are listed by hand, so a change in what is recognized needs a change
// here too. The literals are joined as they stand, which is why a line ends with a space.
inline constexpr const char* noProjectsMessage =
    "A project appears here when a development runtime (Node.js, Python, Ruby, Go, Rust, Java, PHP, Deno or Bun) is "
    "working inside a folder with a project marker such as .git, package.json or Cargo.toml.";
inline constexpr const char* projectRowHint = "Selects this project and shows its processes and servers.";
inline constexpr const char* projectList = "Projects";
// Worded for macOS; shown without platformText, it would name the Finder on other systems too.
inline constexpr const char* showInFinder = "Show in Finder";
inline constexpr const char* showInFinderSymbol = "folder";
inline constexpr const char* serversHeading = "Servers";
inline constexpr const char* noServers = "No process in this project is listening on a TCP port.";
inline constexpr const char* processesHeading = "Processes";
// These five headings follow the order of the texts in ProcessLineView.
inline constexpr const char* processColumn = "Process";
inline constexpr const char* pidColumn = "PID";
inline constexpr const char* cpuColumn = "CPU";
inline constexpr const char* memoryColumn = "Memory";
inline constexpr const char* runningColumn = "Running";

// Servers & Ports, and the server rows.
inline constexpr const char* noPortsSymbol = "network.slash";
inline constexpr const char* noPortsTitle = "Nothing is listening";
inline constexpr const char* noPortsMessage = "No process has an open TCP listening socket that Vexlor can see.";
inline constexpr const char* portColumn = "Port";
inline constexpr const char* addressColumn = "Address";
inline constexpr const char* projectColumn = "Project";
inline constexpr const char* userColumn = "User";
// portRows writes the same word into its accessible label as a literal of its own, so the two must
// be changed together.
inline constexpr const char* devTag = "dev";
inline constexpr const char* open = "Open";
// By desktop convention the ellipsis says that a further step follows before anything happens.
inline constexpr const char* stop = "Stop\u2026";

// Agents.
inline constexpr const char* noAgentsSymbol = "terminal";
inline constexpr const char* noAgentsTitle = "No coding agent is running";
inline constexpr const char* noAgentsMessage =
    "Claude Code, Codex CLI, Gemini CLI, Aider, OpenCode, Goose, Copilot CLI, Amp and Cursor Agent appear here with "
    "their working folder while they run. Vexlor reads only the process name, folder and resource use, never prompts "
    "or files.";
inline constexpr const char* agentSymbol = "terminal";

// Containers.
inline constexpr const char* checkingContainers = "Checking for Docker, OrbStack or Podman\u2026";
// No title or message stands beside it, because containersView supplies both with the snapshot.
inline constexpr const char* noContainersSymbol = "shippingbox";

}  // namespace heltor::DeveloperTexts
