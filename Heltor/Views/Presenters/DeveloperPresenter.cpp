/*
 * Turns readings of projects, listening ports, agent sessions and containers into ready texts and
 * flags, with no state kept between calls; times are measured against the caller's `now`. A field
 * that stands alone goes through shown, while a name placed inside a composed sentence goes
 * through isolated. wantedProjectID decides both the highlighted row and, through selectedProject,
 * the project in detail. portsOf is the one rule for which ports belong to a project, so the
 * server count in a row and the server list in the detail draw on the same match.
 */
#include "Heltor/Views/Presenters/DeveloperPresenter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Outside text: a name, path, command or image as a program or the user wrote it.
QString shown(std::string_view text) { return QString::fromStdString(sanitizeForDisplay(text)); }
// The same inside a line of ours, where a right-to-left name must not move what stands beside it.
QString isolated(std::string_view text) { return QString::fromStdString(isolatedForDisplay(text)); }

// Only exactly 1 takes the singular, so 0 reads "0 processes". The words go through QLatin1String
// and must stay within Latin-1.
QString counted(int64_t n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QLatin1String(n == 1 ? one : many);
}

// Each part is sanitized before joining, so the separators are always ours. An empty list gives an
// empty text, not a dash.
QString joined(const std::vector<std::string>& parts) {
    QStringList list;
    for (const std::string& p : parts) list << shown(p);
    return list.join(QStringLiteral(", "));
}

QString addressText(const std::string& address) {
    return address == "*" ? QStringLiteral("all interfaces") : shown(address);
}

// The number of distinct port numbers: a server on two addresses is one server.
std::size_t serverCount(const std::vector<ListeningPortInfo>& ports) {
    std::unordered_set<int64_t> numbers;
    for (const ListeningPortInfo& p : ports) numbers.insert(p.port);
    return numbers.size();
}

}  // namespace

// ---- Frame ------------------------------------------------------------------------------------

std::array<TileContent, 4> developerTiles(std::span<const DevProject> projects,
                                            std::span<const ListeningPortInfo> ports) {
    uint64_t memory = 0;
    double cpu = 0;
    for (const DevProject& p : projects) {
        memory = saturatingAdd(memory, p.memoryBytes);
        // A plain sum in percent of one core, so it can pass 100: projects at 80 and 70 give 150.
        cpu += p.cpuPercent;
    }
    // The caption names at most the first two projects in the list's order and does not say that
    // there are more: with three running it still reads "a, b". The empty check also guards
    // projects[0].
    QString names;
    if (projects.empty()) {
        names = QStringLiteral("no runtime working in a project folder");
    } else {
        names = isolated(projects[0].name);
        if (projects.size() > 1) names += QStringLiteral(", ") + isolated(projects[1].name);
    }
    const NumberAndUnit bytes = Display::bytes(memory);
    // Counts listeners, as ports.size() does in the same tile, and not distinct port numbers as
    // serverCount does: two flagged entries for port 3000 add 2 here.
    const auto devServers = std::count_if(ports.begin(), ports.end(), [](const ListeningPortInfo& p) { return p.isDevServer; });
    std::array<TileContent, 4> tiles{{
        makeTile("Projects Running", "folder", Tints::tint(HeltorTab::developer), QString::number(projects.size()),
                 std::nullopt, names),
        makeTile("Memory", "memorychip", Tints::tint(HeltorTab::memory), qtext(bytes.number), qtext(bytes.unit),
                 QStringLiteral("across project processes")),
        makeTile("CPU", "cpu", Tints::tint(HeltorTab::cpu), qtext(Display::cpu(cpu)), std::nullopt,
                 QStringLiteral("of one core, summed")),
        makeTile("Dev Servers", "server.rack", Tints::tint(HeltorTab::network), QString::number(devServers), std::nullopt,
                 QString::number(ports.size()) + QStringLiteral(" TCP listeners across all apps")),
    }};
    // Only the titles pass through platformText; the captions, which can hold project names, are
    // left as built.
    for (TileContent& t : tiles) t.title = platformText(t.title);
    return tiles;
}

std::optional<QString> portsCheckedText(std::optional<Date> lastPortScan, Date now) {
    if (!lastPortScan) return std::nullopt;
    return QStringLiteral("Ports checked ") + qtext(Display::relative(*lastPortScan, now));
}

// ---- Projects ---------------------------------------------------------------------------------

std::optional<std::string> wantedProjectID(std::span<const DevProject> projects,
                                           const std::optional<std::string>& chosenID) {
    // The chosen id is returned without checking that it is still listed. A chosen project that
    // has stopped therefore stays wanted, and the detail does not jump to the first project by
    // itself.
    if (chosenID) return chosenID;
    if (projects.empty()) return std::nullopt;
    return projects.front().id;
}

// The pointer refers into the caller's storage and holds only as long as that list is neither
// changed nor freed. It is null for an empty list and for a wanted id that is no longer in it.
const DevProject* selectedProject(std::span<const DevProject> projects, const std::optional<std::string>& chosenID) {
    const std::optional<std::string> wanted = wantedProjectID(projects, chosenID);
    if (!wanted) return nullptr;
    const auto it = std::find_if(projects.begin(), projects.end(), [&](const DevProject& p) { return p.id == *wanted; });
    return it == projects.end() ? nullptr : &*it;
}

// A port belongs by process id or by folder. The folder must equal the project's path exactly, so
// a port recorded for a subfolder matches only through its process. One condition covers both
// ways, which keeps a port that matches twice from being added twice. The ports are copied, so the
// result outlives the span.
std::vector<ListeningPortInfo> portsOf(const DevProject& project, std::span<const ListeningPortInfo> ports) {
    std::unordered_set<int32_t> pids;
    for (const ProcessUsageItem& p : project.processes) pids.insert(p.id);
    std::vector<ListeningPortInfo> out;
    for (const ListeningPortInfo& port : ports) {
        if (pids.contains(port.pid) || (port.projectPath && *port.projectPath == project.path)) out.push_back(port);
    }
    return out;
}

std::vector<ProjectRowView> projectRows(std::span<const DevProject> projects, std::span<const ListeningPortInfo> ports,
                                        const std::optional<std::string>& chosenID, std::string_view home) {
    // Worked out once for the whole list. When the chosen id has left the list, no row is
    // selected, in step with selectedProject returning null.
    const std::optional<std::string> wanted = wantedProjectID(projects, chosenID);
    std::vector<ProjectRowView> rows;
    rows.reserve(projects.size());
    for (const DevProject& p : projects) {
        ProjectRowView row;
        row.id = p.id;
        row.name = shown(p.name);
        row.path = shown(p.displayPath(home));
        row.memory = qtext(Formatters::formatBytes(p.memoryBytes));
        const QString runtimes = joined(p.runtimes);
        const QString processes = counted(p.processCount, "process", "processes");
        row.details = runtimes + QStringLiteral(" \u00B7 ") + processes;
        // The part is left out at 0, so the details then end with the process count. Two listeners
        // on port 3000 and one on 5173 read "2 servers". portsOf walks the whole port list again
        // for each project.
        if (const std::size_t servers = serverCount(portsOf(p, ports)); servers > 0) {
            row.details += QStringLiteral(" \u00B7 ") + counted(static_cast<int64_t>(servers), "server", "servers");
        }
        // Name and path are taken from the project again and isolated, since row.name and row.path
        // are made to stand alone and here they sit between commas of ours.
        row.accessibleLabel = isolated(p.name) + QStringLiteral(", ") + isolated(p.displayPath(home)) +
                              QStringLiteral(", ") + runtimes + QStringLiteral(", ") + processes +
                              QStringLiteral(", ") + row.memory + QStringLiteral(" memory");
        row.selected = wanted && *wanted == p.id;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Expects a port that portsOf matched to this project. The description grows from left to right:
// address, then the conflict note, then memory and uptime where the process is known.
ServerRowView serverRow(const ListeningPortInfo& port, const DevProject& project, Date now) {
    ServerRowView row;
    row.id = port.id();
    row.port = port.port;
    row.portText = u':' + QString::number(port.port);
    row.title = isolated(port.command) + QStringLiteral(" \u00B7 PID ") + QString::number(port.pid);
    row.description = addressText(port.address);
    if (port.status == ListeningPortInfo::PortStatus::conflict) {
        row.description += QStringLiteral(" \u00B7 another process shares this port");
    }
    // A port matched by its folder alone may belong to a process outside the project's list. Its
    // row then keeps the address and leaves out memory and uptime.
    const auto process = std::find_if(project.processes.begin(), project.processes.end(),
                                      [&](const ProcessUsageItem& p) { return p.id == port.pid; });
    if (process != project.processes.end()) {
        row.description += QStringLiteral(" \u00B7 ") + qtext(Formatters::formatBytes(process->memoryBytes)) +
                           QStringLiteral(" \u00B7 up ") + qtext(Display::uptime(process->startTime, now));
    }
    // Any locally reachable port of a project can be opened here, while portRows also asks for a
    // development server.
    row.canOpen = port.isLocallyReachable();
    row.canStop = canStop(port);
    row.openHelp = QStringLiteral("Open http://localhost:") + QString::number(port.port);
    return row;
}

ProjectDetailView projectDetail(const DevProject& project, std::span<const ListeningPortInfo> ports, Date now,
                                std::string_view home) {
    ProjectDetailView d;
    d.id = project.id;
    d.name = shown(project.name);
    d.path = shown(project.displayPath(home));
    // The marker is optional; without one the sentence falls back to "a project file" rather than
    // leaving a gap.
    d.recognized = QStringLiteral("Recognized by ") +
                   (project.marker ? shown(*project.marker) : QStringLiteral("a project file")) +
                   QStringLiteral(" \u00B7 running for ") + qtext(Display::uptime(project.startedAt(), now));
    // A project's energy is 0 rather than absent when none of its processes had a figure, as on
    // Linux, which bills no energy to a process: that 0 is shown as not measured, as the process
    // table shows it.
    const bool energyMeasured =
        project.powerMilliwatts &&
        (*project.powerMilliwatts != 0 || std::any_of(project.processes.begin(), project.processes.end(),
                                                      [](const ProcessUsageItem& p) { return p.powerMilliwatts.has_value(); }));
    // energyMeasured is false whenever powerMilliwatts is empty, which is what makes the
    // dereference below valid. A total of 0 with no process figure shows a dash; a total of 0
    // where some process did report a figure is shown as power.
    d.figures = {{
        {QStringLiteral("Memory"), qtext(Formatters::formatBytes(project.memoryBytes))},
        {QStringLiteral("CPU"), qtext(Display::cpu(project.cpuPercent))},
        {QStringLiteral("Energy"), energyMeasured ? qtext(Display::power(*project.powerMilliwatts)) : kDash},
        {QStringLiteral("Runtimes"), joined(project.runtimes)},
    }};
    // One row for each listener, not for each port number: a project listening on port 3000 at two
    // addresses has two rows here and "1 server" in its projectRows details.
    for (const ListeningPortInfo& port : portsOf(project, ports)) d.servers.push_back(serverRow(port, project, now));
    for (const ProcessUsageItem& p : project.processes) {
        ProcessLineView line;
        line.pid = p.id;
        line.name = shown(p.name);
        line.pidText = QString::number(p.id);
        line.cpu = qtext(Display::cpu(p.cpuPercent));
        line.memory = qtext(Formatters::formatBytes(p.memoryBytes));
        line.running = qtext(Display::uptime(p.startTime, now));
        // Reuses the column texts made above, so what is read aloud carries the same figures as
        // the line; it must come after they are set.
        line.accessibleLabel = isolated(p.name) + QStringLiteral(", PID ") + line.pidText + QStringLiteral(", CPU ") +
                               line.cpu + QStringLiteral(", ") + line.memory + QStringLiteral(" memory, running ") +
                               line.running;
        d.processes.push_back(std::move(line));
    }
    return d;
}

// ---- Servers & Ports --------------------------------------------------------------------------

bool canStop(const ListeningPortInfo& port) { return port.pid > 0 && port.isOwnedByCurrentUser(); }

// One row per listener, in the order given, with no merging of a port that appears on several
// addresses.
std::vector<PortRowView> portRows(std::span<const ListeningPortInfo> ports) {
    std::vector<PortRowView> rows;
    rows.reserve(ports.size());
    for (const ListeningPortInfo& p : ports) {
        PortRowView row;
        row.id = p.id();
        row.port = p.port;
        row.portText = u':' + QString::number(p.port);
        row.address = addressText(p.address);
        row.process = shown(p.command);
        row.devTag = p.isDevServer;
        // A pid of 0 means that the process cannot be seen. The column shows a dash for it, and
        // the label below leaves the part out.
        row.pid = p.pid > 0 ? QString::number(p.pid) : kDash;
        if (p.projectName) row.project = shown(*p.projectName);
        // Falls back to the number when the user has no name, so uid 0 without one reads "uid 0".
        row.user = p.user.empty() ? QStringLiteral("uid ") + QString::number(p.uid) : shown(p.user);
        // Stricter than serverRow: a locally reachable listener that is not flagged as a
        // development server gets no Open here.
        row.canOpen = p.isLocallyReachable() && p.isDevServer;
        row.canStop = canStop(p);
        // Gathered as a list so that unknown parts can be skipped without leaving stray commas.
        // Another user's listener with no command and no project reads "Port 631, all interfaces,
        // uid 0".
        QStringList label{QStringLiteral("Port ") + QString::number(p.port), row.address};
        // The names read inside the sentence: isolated, as on screen.
        if (!row.process.isEmpty()) label << isolated(p.command) + (row.devTag ? QStringLiteral(", dev") : QString());
        if (p.pid > 0) label << QStringLiteral("PID ") + row.pid;
        if (p.projectName) label << isolated(*p.projectName);
        // The "uid" fallback is our own text and needs no isolating; a real user name does.
        label << (p.user.empty() ? row.user : isolated(p.user));
        row.accessibleLabel = label.join(QStringLiteral(", "));
        row.openName = QStringLiteral("Open http://localhost:") + QString::number(p.port);
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- Agents -----------------------------------------------------------------------------------

std::vector<AgentRowView> agentRows(std::span<const CodingAgentSession> sessions, std::string_view home) {
    std::vector<AgentRowView> rows;
    rows.reserve(sessions.size());
    for (const CodingAgentSession& s : sessions) {
        AgentRowView row;
        row.id = s.id;
        row.tool = shown(s.toolName);
        row.path = shown(s.displayPath(home));
        row.cpu = qtext(Display::cpu(s.cpuPercent));
        row.memory = qtext(Formatters::formatBytes(s.memoryBytes));
        // The row uses the short "proc" for any number, while the label spells it out through
        // counted: "1 proc" is read as "1 process".
        row.processes = QString::number(s.processCount) + QStringLiteral(" proc");
        row.accessibleLabel = row.tool + QStringLiteral(", ") + isolated(s.displayPath(home)) +
                              QStringLiteral(", CPU ") + row.cpu + QStringLiteral(", ") + row.memory +
                              QStringLiteral(" memory, ") + counted(s.processCount, "process", "processes");
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- Containers -------------------------------------------------------------------------------

ContainersView containersView(const std::optional<ContainerSnapshot>& snapshot) {
    // A fresh view starts as Content::checking, so returning it untouched is what reports that no
    // snapshot has come.
    ContainersView v;
    if (!snapshot) return v;
    // An empty list decides the state, whether or not an engine was found; availability only
    // chooses the title. Rows and header stay empty in this case.
    if (snapshot->containers.empty()) {
        v.content = ContainersView::Content::empty;
        v.emptyTitle = snapshot->isAvailable() ? QStringLiteral("No containers") : QStringLiteral("No container engine found");
        // The monitor's sentences are written ones, already put the way this platform says them.
        v.emptyMessage = snapshot->detail ? shown(*snapshot->detail) : QString();
        return v;
    }
    v.content = ContainersView::Content::list;
    v.header = shown(snapshot->engineName.value_or(std::string())) + QStringLiteral(" \u00B7 read only");
    for (const DevContainer& c : snapshot->containers) {
        ContainerRowView row;
        row.id = c.id;
        row.name = shown(c.name);
        row.subtitle = shown(c.image);
        // The separator is added with the status, so a container without one does not end in a
        // dangling dot.
        if (!c.status.empty()) row.subtitle += QStringLiteral(" \u00B7 ") + shown(c.status);
        row.running = c.isRunning();
        // An empty ports text becomes a dash here, whereas memory below does so only when the
        // engine gave no value at all.
        row.ports = c.ports.empty() ? kDash : shown(c.ports);
        // One decimal whatever the engine printed, and never the locale's decimal comma.
        row.cpu = c.cpuPercent && std::isfinite(*c.cpuPercent)
                      ? QString::fromStdString(fmt::format("{:.1f}%", *c.cpuPercent))
                      : kDash;
        row.memory = c.memoryUsage ? shown(*c.memoryUsage) : kDash;
        // Missing figures are read as the dash the row shows, so the label keeps the same parts
        // for each container, unlike portRows, which skips unknown ones.
        row.accessibleLabel = isolated(c.name) + QStringLiteral(", ") + row.subtitle + QStringLiteral(", ports ") +
                              row.ports + QStringLiteral(", CPU ") + row.cpu + QStringLiteral(", memory ") + row.memory;
        v.rows.push_back(std::move(row));
    }
    return v;
}

}  // namespace heltor
