#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Heltor/State/HubServices.h"

namespace heltor {

class AppState;

// The latest process scan with its apps, projects and agent sessions, every app's trend, the
// listening ports and the top processes, on the main thread. Written by the hub alone, after each
// scan; screens read it and follow its signals. Ports and top processes signal only on a real
// change; the snapshot and trends on every scan.
class Processes final : public QObject {
    Q_OBJECT

public:
    explicit Processes(QObject* parent = nullptr);

    const hub::FullSnapshot& snapshot() const { return snapshot_; }
    const std::vector<AppGroup>& appGroups() const { return snapshot_.appGroups; }
    const std::vector<hub::DevProject>& devProjects() const { return snapshot_.projects; }
    const std::vector<hub::CodingAgentSession>& codingAgentSessions() const { return snapshot_.codingAgentSessions; }
    // The latest scan's groups, the same list as appGroups(), for workers to share.
    const std::shared_ptr<const std::vector<AppGroup>>& sharedAppGroups() const { return snapshotGroups_; }
    // The group of the latest scan with this id; none for no id or an unknown one.
    std::optional<AppGroup> app(const std::optional<std::string>& id) const;

    // Every app's trend as of the latest scan; replaced after each scan, never changed. Workers
    // take the pointer and read without copying.
    const AppTrendSnapshot& appTrends() const { return *appTrends_; }
    const std::shared_ptr<const AppTrendSnapshot>& sharedAppTrends() const { return appTrends_; }

    const std::vector<hub::ListeningPortInfo>& listeningPorts() const { return listeningPorts_; }
    // Wall-clock time of the last port scan, for display.
    std::optional<Date> lastPortScanAt() const { return lastPortScanAt_; }

    const std::vector<ProcessUsage>& topProcessesByCPU() const { return topProcessesByCPU_; }
    const std::vector<ProcessUsage>& topProcessesByMemory() const { return topProcessesByMemory_; }

signals:
    void snapshotChanged();  // snapshot, appGroups, devProjects, codingAgentSessions
    void appTrendsChanged();
    void listeningPortsChanged();  // listeningPorts, lastPortScanAt
    void topProcessesChanged();

private:
    friend class AppState;

    void setSnapshot(hub::FullSnapshot snapshot);
    void setAppTrends(std::shared_ptr<const AppTrendSnapshot> trends);
    void setPorts(std::vector<hub::ListeningPortInfo> ports, std::optional<Date> scannedAt);
    void updateTopProcesses();

    hub::FullSnapshot snapshot_ = hub::FullSnapshot::empty();
    // The snapshot's groups once more, shared by the minute-history tasks of every reading
    // instead of copied into each.
    std::shared_ptr<const std::vector<AppGroup>> snapshotGroups_ = std::make_shared<const std::vector<AppGroup>>();
    std::shared_ptr<const AppTrendSnapshot> appTrends_ = std::make_shared<const AppTrendSnapshot>();
    std::vector<hub::ListeningPortInfo> listeningPorts_;
    std::optional<Date> lastPortScanAt_;
    std::vector<ProcessUsage> topProcessesByCPU_;
    std::vector<ProcessUsage> topProcessesByMemory_;
};

}  // namespace heltor
