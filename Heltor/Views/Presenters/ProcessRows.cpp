/*
 * Turns the app groups of one scan into the flat list of rows a table shows, with the columns,
 * first sort key and bar scales that go with it. In buildProcessRows, filterApps picks the groups,
 * makeAppRow and makeProcessRow copy their figures into rows, and index lists over those rows are
 * sorted before the rows are moved out in display order. A missing figure becomes 0 here, and
 * flags on the row tell an unmeasured power, wake-up or disk figure from a true 0. No state is
 * kept between calls; what the user unfolded comes in as a set of app ids and goes out of
 * setExpanded as a new one.
 */
#include "Heltor/Views/Presenters/ProcessRows.h"

#include <QString>

#include <algorithm>
#include <cmath>

#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/TableCell.h"
#include "Shared/NameOrder.h"

namespace heltor {

namespace {

// An empty query is found in every text, so callers test for an empty query themselves where that
// matters.
bool contains(std::string_view text, const QString& query) { return qtext(text).contains(query, Qt::CaseInsensitive); }

// A figure that is not a number sorts as 0, so the order stays a strict one.
double sortable(double v) { return std::isnan(v) ? 0 : v; }

// Compares with < instead of subtracting, since the difference of two unsigned byte counts would
// wrap. A NaN would come out equal to everything and break the sort's ordering, hence sortable()
// for the floating-point fields.
template <class T>
int compareValues(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Gives the ascending result, negative when a comes first; the caller turns it round for a
// descending key. Names compare by ranks worked out beforehand, so the ranks matter for that field
// alone.
int compareField(const ProcessRow& a, const ProcessRow& b, ProcessField field, std::size_t rankA, std::size_t rankB) {
    switch (field) {
        case ProcessField::name: return compareValues(rankA, rankB);
        case ProcessField::write: return compareValues(a.write, b.write);
        case ProcessField::read: return compareValues(a.read, b.read);
        case ProcessField::download: return compareValues(a.download, b.download);
        case ProcessField::upload: return compareValues(a.upload, b.upload);
        case ProcessField::gpu: return compareValues(sortable(a.gpu), sortable(b.gpu));
        case ProcessField::power: return compareValues(sortable(a.power), sortable(b.power));
        case ProcessField::wakeups: return compareValues(sortable(a.wakeups), sortable(b.wakeups));
        case ProcessField::cpu: return compareValues(sortable(a.cpu), sortable(b.cpu));
        case ProcessField::memory: return compareValues(a.memory, b.memory);
        case ProcessField::processCount: return compareValues(a.processCount, b.processCount);
    }
    return 0;
}

}  // namespace

// A process with id "pid:412" and start 9000 gets "pid:412@9000", so a selection does not jump to
// a later process with the same pid. App rows, and processes without a known start, go by the id
// alone.
std::string ProcessRow::key() const {
    if (!isChild || !startTicks) return id;
    return id + '@' + std::to_string(*startTicks);
}

DiskReadability DiskReadability::ofThisProgram() {
    return {ProcessMonitor::Environment::defaultUID(), ProcessMonitor::Environment::defaultReadsEveryProcessIO()};
}

// The group's figures are already sums, so they are copied, not added up again. Download, upload
// and GPU have no flag on the row; whether they were measured is decided for the whole table when
// the cells are made. A group without processes counts as having disk rates.
ProcessRow makeAppRow(const AppGroup& group, const DiskReadability& disk) {
    ProcessRow r;
    r.id = "app:" + group.id;
    r.appID = group.id;
    r.name = group.name;
    if (const auto main = group.mainProcess()) r.pid = main->id;
    r.cpu = group.cpuPercent;
    r.memory = group.memoryBytes;
    r.read = group.readBytesPerSec;
    r.write = group.writeBytesPerSec;
    r.download = group.networkDownloadBytesPerSec.value_or(0);
    r.upload = group.networkUploadBytesPerSec.value_or(0);
    r.power = group.powerMilliwatts.value_or(0);
    r.gpu = group.gpuPercent.value_or(0);
    r.wakeups = group.idleWakeupsPerSec.value_or(0);
    r.processCount = group.processCount;
    r.kind = group.kind;
    r.hasPower = group.powerMilliwatts.has_value();
    r.hasWakeups = group.idleWakeupsPerSec.has_value();
    // The sum of the processes whose counters could be read; none of them: not measured.
    r.hasDiskRates = group.processes.empty() ||
                     std::any_of(group.processes.begin(), group.processes.end(),
                                 [&](const ProcessUsageItem& p) { return disk.canRead(p); });
    return r;
}

// processCount stays 0, so sorting by that column leaves an app's processes tied and in the scan's
// order.
ProcessRow makeProcessRow(const ProcessUsageItem& process, const std::string& appID, const DiskReadability& disk) {
    ProcessRow r;
    r.id = "pid:" + std::to_string(process.id);
    r.appID = appID;
    r.isChild = true;
    r.name = process.name;
    r.pid = process.id;
    r.startTicks = process.startTicks;
    r.cpu = process.cpuPercent;
    r.memory = process.memoryBytes;
    r.read = process.readBytesPerSec;
    r.write = process.writeBytesPerSec;
    r.download = process.networkDownloadBytesPerSec.value_or(0);
    r.upload = process.networkUploadBytesPerSec.value_or(0);
    r.power = process.powerMilliwatts.value_or(0);
    r.gpu = process.gpuPercent.value_or(0);
    r.wakeups = process.idleWakeupsPerSec.value_or(0);
    r.kind = AppGroupKind::process;
    r.hasPower = process.powerMilliwatts.has_value();
    r.hasWakeups = process.idleWakeupsPerSec.has_value();
    r.hasDiskRates = disk.canRead(process);
    return r;
}

// The tab's own columns go between Name and the three common ones; a tab without a branch here
// gets just those four.
std::vector<ProcessColumn> processColumns(HeltorTab mode) {
    std::vector<ProcessColumn> columns{{"Name", ProcessField::name, 190, 300}};
    if (mode == HeltorTab::disk) {
        columns.push_back({"Write", ProcessField::write, 110, 140});
        columns.push_back({"Read", ProcessField::read, 70, 90});
    } else if (mode == HeltorTab::network) {
        columns.push_back({"Download", ProcessField::download, 110, 140});
        columns.push_back({"Upload", ProcessField::upload, 70, 90});
    } else if (mode == HeltorTab::gpu) {
        columns.push_back({"GPU", ProcessField::gpu, 100, 130});
    } else if (mode == HeltorTab::battery) {
        columns.push_back({"Energy", ProcessField::power, 100, 130});
        columns.push_back({"Idle Wakeups", ProcessField::wakeups, 80, 95});
    }
    // CPU, like Memory below, gets a larger ideal width on its own tab, because processCell draws
    // a bar in it there.
    columns.push_back({"CPU", ProcessField::cpu, 70, mode == HeltorTab::cpu ? 140 : 80});
    columns.push_back({"Memory", ProcessField::memory, 80, mode == HeltorTab::memory ? 150 : 95});
    columns.push_back({"Processes", ProcessField::processCount, 64, 76});
    return columns;
}

SortKey defaultSortKey(HeltorTab mode) {
    if (mode == HeltorTab::memory) return {ProcessField::memory, false};
    if (mode == HeltorTab::disk) return {ProcessField::write, false};
    if (mode == HeltorTab::network) return {ProcessField::download, false};
    if (mode == HeltorTab::gpu) return {ProcessField::gpu, false};
    if (mode == HeltorTab::battery) return {ProcessField::power, false};
    return {ProcessField::cpu, false};
}

std::string searchQuery(std::string_view searchText) {
    // QString::trimmed knows every white space and line break, not only ASCII ones.
    return qtext(searchText).trimmed().toStdString();
}

bool containsQuery(std::string_view text, std::string_view query) { return contains(text, qtext(query)); }

// Expects a query already trimmed by searchQuery and a group that passed filterApps; it does not
// check that the group matched at all. buildProcessRows makes the same test inline with its
// converted query, so the two must change together.
bool isExpandedBySearch(const AppGroup& group, std::string_view query) {
    return !query.empty() && !containsQuery(group.name, query);
}

// The pointers lead into `groups` and hold only while that vector lives and is not changed.
std::vector<const AppGroup*> filterApps(const std::vector<AppGroup>& groups, std::string_view searchText) {
    std::vector<const AppGroup*> passed;
    passed.reserve(groups.size());
    const std::string query = searchQuery(searchText);
    const QString q = qtext(query);
    for (const AppGroup& g : groups) {
        // A pid must equal the whole query, while names and the bundle id need only contain it:
        // "41" does not find process 412 by its pid, "412" does.
        const bool passes = query.empty() || contains(g.name, q) || (g.bundleId && contains(*g.bundleId, q)) ||
                            std::any_of(g.processes.begin(), g.processes.end(), [&](const ProcessUsageItem& p) {
                                return contains(p.name, q) || std::to_string(p.id) == query;
                            });
        if (passes) passed.push_back(&g);
    }
    return passed;
}

std::vector<ProcessRow> buildProcessRows(const ProcessRowsInput& in) {
    const std::string query = searchQuery(in.searchText);
    const QString q = qtext(query);
    const std::vector<const AppGroup*> apps = filterApps(in.groups, in.searchText);

    // Every row first; the apps' positions and each app's processes as index lists.
    std::vector<ProcessRow> all;
    // Positions in `all`, by app. With app A unfolded to two processes and app B folded, `all`
    // holds A, a1, a2, B; appRows is 0, 3 and children[0] is 1, 2.
    std::vector<std::size_t> appRows;
    std::vector<std::vector<std::size_t>> children(apps.size());
    appRows.reserve(apps.size());
    for (std::size_t a = 0; a < apps.size(); ++a) {
        const AppGroup& g = *apps[a];
        ProcessRow row = makeAppRow(g, in.disk);
        const bool bySearch = !query.empty() && !contains(g.name, q);
        row.isExpandedBySearch = bySearch;
        row.isUserExpanded = in.expanded.count(g.id) > 0;
        // Taken before the push, so it is the index the app's row is about to get.
        appRows.push_back(all.size());
        const bool unfolded = row.isUnfolded();
        all.push_back(std::move(row));
        if (!unfolded) continue;
        for (const ProcessUsageItem& p : g.processes) {
            // A search that missed the app's name lists only the processes it matches, even if the
            // user unfolded the app as well. An app found by its bundle id alone may thus be
            // unfolded with no process under it. When the name matches, an unfolded app lists all
            // its processes.
            if (bySearch && !contains(p.name, q) && std::to_string(p.id) != query) continue;
            children[a].push_back(all.size());
            all.push_back(makeProcessRow(p, g.id, in.disk));
        }
    }

    const bool byName = std::any_of(in.sortOrder.begin(), in.sortOrder.end(),
                                    [](const SortKey& k) { return k.field == ProcessField::name; });
    // Ranks run parallel to `all`, app and process rows together, so one index serves both. They
    // are worked out only when a name key is present; otherwise the comparison gets 0 and does not
    // use it.
    std::vector<std::size_t> ranks;
    if (byName) {
        std::vector<std::string> names;
        names.reserve(all.size());
        for (const ProcessRow& r : all) names.push_back(r.name);
        ranks = in.names.ranks(names);
    }
    // The first key that tells the rows apart decides. With memory descending, 300 against 200
    // gives c = 1, so the 300 goes first. Full ties must return false: the sort needs a strict
    // order, and being stable it then keeps the scan's order.
    const auto less = [&](std::size_t x, std::size_t y) {
        for (const SortKey& key : in.sortOrder) {
            const int c = compareField(all[x], all[y], key.field, byName ? ranks[x] : 0, byName ? ranks[y] : 0);
            if (c != 0) return key.ascending ? c < 0 : c > 0;
        }
        return false;
    };

    // Sorts the apps' positions, not their rows, so appRows and children stay valid under the same
    // index.
    std::vector<std::size_t> order(apps.size());
    for (std::size_t a = 0; a < apps.size(); ++a) order[a] = a;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(appRows[a], appRows[b]); });

    std::vector<ProcessRow> rows;
    rows.reserve(all.size());
    for (const std::size_t a : order) {
        rows.push_back(std::move(all[appRows[a]]));
        // The comparison reads the rows in `all`, so an app's processes must be sorted before the
        // next line moves them out. Moving the app's own row first does no harm, as the apps are
        // already in order.
        std::stable_sort(children[a].begin(), children[a].end(), less);
        for (const std::size_t c : children[a]) rows.push_back(std::move(all[c]));
    }
    return rows;
}

// Works on its own copy of the set. Unfolding an app already in it still returns the set, so the
// key counts as handled. Erasing an id does not fold an app the search holds open, as isUnfolded()
// accepts either reason.
std::optional<std::set<std::string>> setExpanded(const std::vector<ProcessRow>& rows,
                                                 const std::optional<std::string>& selectedKey,
                                                 std::set<std::string> expanded, bool expand) {
    if (!selectedKey) return std::nullopt;
    // Matched by key(), not id, so a selected process whose pid was taken over is not found.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ProcessRow& r) { return r.key() == *selectedKey; });
    if (row == rows.end() || row->isChild) return std::nullopt;
    if (expand) {
        expanded.insert(row->appID);
    } else {
        expanded.erase(row->appID);
    }
    return expanded;
}

BarScales barScales(const std::vector<AppGroup>& groups) {
    std::vector<double> cpu, memory, rate, energy;
    cpu.reserve(groups.size());
    memory.reserve(groups.size());
    rate.reserve(groups.size());
    for (const AppGroup& g : groups) {
        cpu.push_back(g.cpuPercent);
        memory.push_back(static_cast<double>(g.memoryBytes));
        // Write and download share one scale: a group writing 2 MB/s and downloading 5 MB/s
        // contributes 5 MB/s.
        rate.push_back(static_cast<double>(std::max(g.writeBytesPerSec, g.networkDownloadBytesPerSec.value_or(0))));
        // Only measured groups count, so this list may be empty.
        if (g.powerMilliwatts) energy.push_back(*g.powerMilliwatts);
    }
    return {TableCells::barScale(cpu), TableCells::barScale(memory), TableCells::barScale(rate),
            TableCells::barScale(energy)};
}

double barFraction(double value, double scale) {
    // Written as a negation so that a NaN scale is caught along with 0 and negative ones.
    if (!(scale > 0)) return 0;
    const double f = value / scale;
    // Has to come before the clamp, which would pass NaN through. Otherwise 30 on a scale of 120
    // gives 0.25, and 150 on a scale of 100 is cut to 1.
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

}  // namespace heltor
