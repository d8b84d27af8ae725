#pragma once
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Views/Presenters/TileContent.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

// What the Developer screen shows, as texts and flags, from the hub's projects, agents and
// listening ports and the screen's container snapshot. Outside text (names, paths, commands,
// images) comes back with control characters and broken bytes shown as U+FFFD.
namespace heltor {

// ---- Frame ------------------------------------------------------------------------------------

// Projects Running, Memory, CPU and Dev Servers, in that order.
std::array<TileContent, 4> developerTiles(std::span<const DevProject> projects,
                                            std::span<const ListeningPortInfo> ports);

// "Ports checked 5 min ago"; none before the first port scan.
std::optional<QString> portsCheckedText(std::optional<Date> lastPortScan, Date now);

// ---- Projects ---------------------------------------------------------------------------------

// The id whose row is highlighted: the chosen one, else the first project's.
std::optional<std::string> wantedProjectID(std::span<const DevProject> projects,
                                           const std::optional<std::string>& chosenID);
// The project whose detail is shown; none when the wanted one has left the list.
const DevProject* selectedProject(std::span<const DevProject> projects, const std::optional<std::string>& chosenID);
// The listening ports of a project: those of its processes or of its folder, in the ports'
// order, each once.
std::vector<ListeningPortInfo> portsOf(const DevProject& project, std::span<const ListeningPortInfo> ports);

struct ProjectRowView {
    std::string id;
    QString name;
    QString path;      // the folder with "~" for the home folder
    QString memory;
    QString details;   // "Node.js, Python · 3 processes · 1 server"
    QString accessibleLabel;
    bool selected = false;
    bool operator==(const ProjectRowView&) const = default;
};
std::vector<ProjectRowView> projectRows(std::span<const DevProject> projects, std::span<const ListeningPortInfo> ports,
                                        const std::optional<std::string>& chosenID, std::string_view home);

// One listening port in a project's detail.
struct ServerRowView {
    std::string id;
    int64_t port = 0;
    QString portText;      // ":3000"
    QString title;         // "node · PID 4121"
    QString description;   // "127.0.0.1 · 58 MB · up 3m"
    bool canOpen = false;  // locally reachable
    bool canStop = false;  // this user's process
    QString openHelp;      // "Open http://localhost:3000", also its button's name
    bool operator==(const ServerRowView&) const = default;
};
ServerRowView serverRow(const ListeningPortInfo& port, const DevProject& project, Date now);

struct ProcessLineView {
    int32_t pid = 0;
    QString name;
    QString pidText;
    QString cpu;
    QString memory;
    QString running;
    QString accessibleLabel;
    bool operator==(const ProcessLineView&) const = default;
};

struct ProjectFigure {
    QString label;
    QString value;
    bool operator==(const ProjectFigure&) const = default;
};

struct ProjectDetailView {
    std::string id;
    QString name;
    QString path;
    QString recognized;  // "Recognized by package.json · running for 2h 5m"
    std::array<ProjectFigure, 4> figures;
    std::vector<ServerRowView> servers;
    std::vector<ProcessLineView> processes;
    bool operator==(const ProjectDetailView&) const = default;
};
ProjectDetailView projectDetail(const DevProject& project, std::span<const ListeningPortInfo> ports, Date now,
                                std::string_view home);

// ---- Servers & Ports --------------------------------------------------------------------------

struct PortRowView {
    std::string id;
    int64_t port = 0;
    QString portText;
    QString address;                  // "all interfaces" for "*"
    QString process;                  // the command; empty for another user's listener
    bool devTag = false;
    QString pid;                      // "—" when the process cannot be seen
    std::optional<QString> project;   // none: "—"
    QString user;                     // "uid 0" when the name is unknown
    bool canOpen = false;             // a locally reachable development server
    bool canStop = false;             // this user's process
    QString accessibleLabel;
    QString openName;  // its "Open" button's name, which says what it opens: "Open http://localhost:8000"
    bool operator==(const PortRowView&) const = default;
};
std::vector<PortRowView> portRows(std::span<const ListeningPortInfo> ports);

// Whether a listener can be asked to stop: a process of this user that the scan could see.
// Another user's listener comes from the kernel with pid 0 and no command: nobody here can stop it.
bool canStop(const ListeningPortInfo& port);

// ---- Agents -----------------------------------------------------------------------------------

struct AgentRowView {
    std::string id;
    QString tool;
    QString path;
    QString cpu;
    QString memory;
    QString processes;  // "2 proc"
    QString accessibleLabel;
    bool operator==(const AgentRowView&) const = default;
};
std::vector<AgentRowView> agentRows(std::span<const CodingAgentSession> sessions, std::string_view home);

// ---- Containers -------------------------------------------------------------------------------

struct ContainerRowView {
    std::string id;
    QString name;
    QString subtitle;  // "postgres:16 · Up 2 hours"
    bool running = false;
    QString ports;     // "—" when none
    QString cpu;       // "0.3%", "—"
    QString memory;    // as the engine printed it, "—"
    QString accessibleLabel;
    bool operator==(const ContainerRowView&) const = default;
};

struct ContainersView {
    enum class Content { checking, list, empty };
    Content content = Content::checking;
    QString header;        // "Docker · read only"
    std::vector<ContainerRowView> rows;
    QString emptyTitle;    // "No containers", "No container engine found"
    QString emptyMessage;  // the snapshot's detail
    bool operator==(const ContainersView&) const = default;
};
// Checking while no snapshot has come yet.
ContainersView containersView(const std::optional<ContainerSnapshot>& snapshot);

}  // namespace heltor
