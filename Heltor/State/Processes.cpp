/*
 * Keeps the results of the latest scan for the screens and signals when they are replaced. The
 * setters store what they are given, while updateTopProcesses derives its two rankings from the
 * stored snapshot, so it has to run after setSnapshot to show the new scan. setSnapshot emits
 * nothing itself; snapshotChanged is left to its caller.
 */
#include "Heltor/State/Processes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace heltor {

namespace {

constexpr size_t kTopProcessCount = 5;

// Highest first; equal values (and NaN, taken as the lowest) keep the scan's order.
template <class Key>
std::vector<ProcessUsage> topRows(const std::vector<AppGroup>& groups, Key key) {
    // Pointers are sorted instead of groups, so no group is copied; they stay valid only as long
    // as the caller's vector is unchanged.
    std::vector<const AppGroup*> order;
    order.reserve(groups.size());
    for (const auto& g : groups) order.push_back(&g);
    // NaN compares false with everything, which would break the strict ordering stable_sort
    // requires; minus infinity gives it a fixed place at the end.
    const auto rank = [&key](const AppGroup* g) {
        const double v = key(*g);
        return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
    };
    std::stable_sort(order.begin(), order.end(), [&](const AppGroup* a, const AppGroup* b) { return rank(a) > rank(b); });
    std::vector<ProcessUsage> rows;
    for (size_t i = 0; i < order.size() && i < kTopProcessCount; ++i) {
        const AppGroup& g = *order[i];
        const auto main = g.mainProcess();
        // A group without a main process still gets its row, with 0 as the id.
        rows.push_back(ProcessUsage{main ? main->id : 0, g.name, g.cpuPercent, g.memoryBytes});
    }
    return rows;
}

}  // namespace

Processes::Processes(QObject* parent) : QObject(parent) {}

std::optional<AppGroup> Processes::app(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (const auto& group : snapshot_.appGroups) {
        if (group.id == *id) return group;
    }
    return std::nullopt;
}

void Processes::setSnapshot(hub::FullSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    // Copied from the member, since the parameter has been moved from. A new list is made each
    // time, so a worker holding the former one reads on undisturbed.
    snapshotGroups_ = std::make_shared<const std::vector<AppGroup>>(snapshot_.appGroups);
}

void Processes::setAppTrends(std::shared_ptr<const AppTrendSnapshot> trends) {
    // Null keeps the former trends, so appTrends() can dereference without a check; the signal
    // goes out either way.
    if (trends) appTrends_ = std::move(trends);
    emit appTrendsChanged();
}

void Processes::setPorts(std::vector<hub::ListeningPortInfo> ports, std::optional<Date> scannedAt) {
    // Compared before the moves overwrite the old values. A new scan time alone counts as a
    // change, even with the same ports.
    const bool differs = listeningPorts_ != ports || lastPortScanAt_ != scannedAt;
    listeningPorts_ = std::move(ports);
    lastPortScanAt_ = scannedAt;
    if (differs) emit listeningPortsChanged();
}

void Processes::updateTopProcesses() {
    auto byCPU = topRows(snapshot_.appGroups, [](const AppGroup& g) { return g.cpuPercent; });
    auto byMemory = topRows(snapshot_.appGroups, [](const AppGroup& g) { return static_cast<double>(g.memoryBytes); });
    // Both lists are settled before the one signal, so a listener never sees one new and one
    // stale.
    bool differs = false;
    if (byCPU != topProcessesByCPU_) {
        topProcessesByCPU_ = std::move(byCPU);
        differs = true;
    }
    if (byMemory != topProcessesByMemory_) {
        topProcessesByMemory_ = std::move(byMemory);
        differs = true;
    }
    if (differs) emit topProcessesChanged();
}

}  // namespace heltor
