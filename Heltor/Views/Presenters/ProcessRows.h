#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/HeltorTab.h"

namespace heltor {

class NameOrder;

// What the app and process table under the metric tabs shows, as plain values: the rows in
// display order, derived afresh from the latest scan, the search text, the sort keys and the
// apps the user unfolded. No Qt widgets here; the table's model and view sit on top.

// A figure of a row, and what a column shows and sorts by.
enum class ProcessField { name, write, read, download, upload, gpu, power, wakeups, cpu, memory, processCount };

struct SortKey {
    ProcessField field = ProcessField::cpu;
    bool ascending = false;
    bool operator==(const SortKey&) const = default;
};

// One row: an app (with its figures summed over its processes) or one of its processes.
struct ProcessRow {
    std::string id;     // "app:<app id>" or "pid:<pid>"
    std::string appID;  // the app that holds the row
    bool isChild = false;
    std::string name;
    std::optional<int32_t> pid;  // an app row: its main process
    // With the pid, which process this is: a later process that reuses the pid is another row.
    std::optional<uint64_t> startTicks;
    double cpu = 0;
    uint64_t memory = 0;
    uint64_t read = 0;
    uint64_t write = 0;
    uint64_t download = 0;  // 0 when not measured, as every missing figure
    uint64_t upload = 0;
    double power = 0;
    double gpu = 0;
    double wakeups = 0;
    int64_t processCount = 0;  // process rows: 0
    AppGroupKind kind = AppGroupKind::process;
    // Figures the scan could not measure are shown as "—" (and sorted as 0).
    bool hasPower = false;
    bool hasWakeups = false;
    bool hasDiskRates = false;
    // App rows: unfolded by the user, or shown unfolded because the search found the app
    // through something other than its name.
    bool isUserExpanded = false;
    bool isExpandedBySearch = false;
    bool isUnfolded() const { return isUserExpanded || isExpandedBySearch; }

    // The row's identity across scans: the id, and for a process its start.
    std::string key() const;

    bool operator==(const ProcessRow&) const = default;
};

// Whose disk counters this program can read: its own user's processes, or everyone's when it
// runs as the superuser. Others' disk rates are not measured.
struct DiskReadability {
    uint32_t uid = 0;
    bool everyone = false;
    bool canRead(const ProcessUsageItem& process) const { return everyone || process.uid == uid; }
    static DiskReadability ofThisProgram();
};

ProcessRow makeAppRow(const AppGroup& group, const DiskReadability& disk);
ProcessRow makeProcessRow(const ProcessUsageItem& process, const std::string& appID, const DiskReadability& disk);

// A table column: its title, field and widths (minimum and ideal; no maximum).
struct ProcessColumn {
    const char* title;
    ProcessField field;
    int minimumWidth;
    int idealWidth;
};

// The columns of a tab's table, left to right.
std::vector<ProcessColumn> processColumns(HeltorTab mode);
// The key a tab's table first sorts by, largest first.
SortKey defaultSortKey(HeltorTab mode);

// The search text without white space and line breaks at either end.
std::string searchQuery(std::string_view searchText);
// Whether `text` holds the query, ignoring case.
bool containsQuery(std::string_view text, std::string_view query);
// The groups the search lets through, in their order; an empty query lets every group through.
std::vector<const AppGroup*> filterApps(const std::vector<AppGroup>& groups, std::string_view searchText);
// An app shown unfolded because it passed the search through something other than its name.
bool isExpandedBySearch(const AppGroup& group, std::string_view query);

struct ProcessRowsInput {
    const std::vector<AppGroup>& groups;  // in the scan's order
    std::string_view searchText;          // as typed
    const std::vector<SortKey>& sortOrder;
    const std::set<std::string>& expanded;  // app ids the user unfolded
    const NameOrder& names;
    DiskReadability disk;
};

// The rows in display order: the apps that pass the search sorted by the keys (stable, so ties
// keep the scan's order), each followed by its processes when unfolded, sorted the same way.
std::vector<ProcessRow> buildProcessRows(const ProcessRowsInput& input);

// The result of the Right and Left arrow keys on the selected row: the new set of unfolded
// apps, or none when the key is not for the table to handle (no selection, a row no longer
// shown, a process row).
std::optional<std::set<std::string>> setExpanded(const std::vector<ProcessRow>& rows,
                                                 const std::optional<std::string>& selectedKey,
                                                 std::set<std::string> expanded, bool expand);

// What the bars of app rows are measured against, from every group of the scan (not only those
// the search lets through). Never 0, so a bar is never not a number.
struct BarScales {
    double cpu = 1;
    double memory = 1;
    double rate = 1;    // write and download
    double energy = 1;
    bool operator==(const BarScales&) const = default;
};
BarScales barScales(const std::vector<AppGroup>& groups);
// value ÷ scale limited to 0…1; 0 for a scale of 0 or a figure that is not a number.
double barFraction(double value, double scale);

}  // namespace heltor
