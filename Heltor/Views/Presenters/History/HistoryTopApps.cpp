/*
 * Ranks the apps of a range of readings by average CPU and by peak memory. One pass over the
 * readings fills two entry lists in order of first appearance, with a map for each list from an
 * app's key to its position. Each list is then ranked through a side vector, cut to the limit and
 * turned into display rows. Pointers into the entry lists are taken after the pass, once the lists
 * have stopped growing.
 */
#include "Heltor/Views/Presenters/History/HistoryTopApps.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "Shared/Formatters.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// An entry is created and counted in the same step, so `count` is at least 1 when the average
// divides by it.
struct CPUEntry {
    SharedText name;  // as recorded when the app first appeared
    double sum = 0;
    std::size_t count = 0;
};

struct MemoryEntry {
    SharedText name;  // as recorded with the peak
    uint64_t peak = 0;
};

QString shownName(const SharedText& name) { return QString::fromStdString(sanitizeForDisplay(name.view())); }

}  // namespace

HistoryTopApps HistoryTopApps::find(std::span<const HistoricalMetricSample> readings, std::size_t limit) {
    // Equal texts are one shared object, so an app's id is keyed by its address.
    std::unordered_map<const std::string*, std::size_t> cpuIndex;
    std::unordered_map<const std::string*, std::size_t> memoryIndex;
    std::vector<CPUEntry> cpu;
    std::vector<MemoryEntry> memory;
    for (const HistoricalMetricSample& reading : readings) {
        for (const HistoricalAppMetric& app : reading.apps) {
            const std::string* key = app.id().address();
            // The size before the push is the position the new entry will get, so the push must
            // follow directly.
            const auto [at, added] = cpuIndex.try_emplace(key, cpu.size());
            if (added) cpu.push_back({app.name});
            cpu[at->second].sum += app.cpuPercent;
            ++cpu[at->second].count;

            // Zero bytes skip only the memory list; the CPU share above already counted.
            if (app.memoryBytes == 0) continue;
            const auto found = memoryIndex.find(key);
            if (found == memoryIndex.end()) {
                memoryIndex.emplace(key, memory.size());
                memory.push_back({app.name, app.memoryBytes});
            } else if (app.memoryBytes > memory[found->second].peak) {
                // The name changes with the peak, so the two lists may name one app differently.
                // An equal later peak changes nothing.
                memory[found->second] = {app.name, app.memoryBytes};
            }
        }
    }

    HistoryTopApps out;
    out.hasApps = !cpu.empty();

    std::vector<std::pair<double, const CPUEntry*>> averages;
    averages.reserve(cpu.size());
    // Readings of 30 and 90 give 120 / 2 = 60, however many other readings leave the app out.
    for (const CPUEntry& entry : cpu) averages.emplace_back(entry.sum / static_cast<double>(entry.count), &entry);
    // A figure that is not a number ranks below every number, so the order stays well defined.
    std::stable_sort(averages.begin(), averages.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (!std::isnan(a.first) && std::isnan(b.first));
    });
    averages.resize(std::min(limit, averages.size()));
    for (const auto& [average, entry] : averages) {
        out.averageCPU.push_back({shownName(entry->name), average, QString::fromStdString(Display::cpu(average))});
    }

    std::vector<const MemoryEntry*> largest;
    largest.reserve(memory.size());
    for (const MemoryEntry& entry : memory) largest.push_back(&entry);
    std::stable_sort(largest.begin(), largest.end(), [](const auto* a, const auto* b) { return a->peak > b->peak; });
    largest.resize(std::min(limit, largest.size()));
    for (const MemoryEntry* entry : largest) {
        out.peakMemory.push_back({shownName(entry->name), static_cast<double>(entry->peak),
                                  QString::fromStdString(Formatters::formatBytes(entry->peak))});
    }
    return out;
}

}  // namespace heltor
