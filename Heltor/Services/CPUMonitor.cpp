#include "Heltor/Services/CPUMonitor.h"

#include <algorithm>
#include <charconv>

#include "Shared/HeltorLog.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// The name used when the machine names no processor model.
constexpr const char* kFallbackChipName = "Apple Silicon";

// Far beyond any kernel's processor limit; keeps a corrupt list from allocating without bound.
constexpr int64_t kMaxListedCPUs = 1 << 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

template <class T>
bool parseNumber(std::string_view s, T& out) {
    if (s.empty()) return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// The next blank-separated word of `line`, consumed.
std::string_view nextWord(std::string_view& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    const std::string_view word = line.substr(i, j - i);
    line.remove_prefix(j);
    return word;
}

// The per-processor lines of /proc/stat ("cpuN user nice system idle iowait irq softirq steal
// guest guest_nice"), folded: a stolen tick was not available to this machine, so it counts as
// system time; time waiting for I/O counts as idle. guest and guest_nice are already part of
// user and nice. Offline processors have no line. False when a line cannot be read.
template <class Ticks>
bool parseProcStat(std::string_view text, std::vector<Ticks>& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 4 || line.substr(0, 3) != "cpu") continue;
        if (line[3] < '0' || line[3] > '9') continue;  // the "cpu " line sums all processors
        line.remove_prefix(3);
        Ticks t;
        if (!parseNumber(nextWord(line), t.cpu) || t.cpu < 0) return false;
        uint64_t field[8] = {};
        int count = 0;
        for (; count < 8; ++count) {
            const std::string_view word = nextWord(line);
            if (word.empty()) break;
            if (!parseNumber(word, field[count])) return false;
        }
        if (count < 4) return false;
        // Sums of 64-bit tick counters wrap like the counters themselves; deltas stay exact.
        t.user = field[0];
        t.nice = field[1];
        t.system = field[2] + field[5] + field[6] + field[7];
        t.idle = field[3] + field[4];
        out.push_back(t);
    }
    return true;
}

// The change of a cumulative counter, negative when it went backwards (iowait can).
double delta(uint64_t now, uint64_t before) { return static_cast<double>(static_cast<int64_t>(now - before)); }

double clampFraction(double v) { return std::clamp(v, 0.0, 1.0); }

std::optional<std::string_view> cpuinfoValue(std::string_view cpuinfo, std::string_view key) {
    std::size_t pos = 0;
    while (pos < cpuinfo.size()) {
        std::size_t end = cpuinfo.find('\n', pos);
        if (end == std::string_view::npos) end = cpuinfo.size();
        const std::string_view line = cpuinfo.substr(pos, end - pos);
        pos = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (trim(line.substr(0, colon)) == key) return line.substr(colon + 1);
    }
    return std::nullopt;
}

std::string readChipName(const SysRoot& root) {
    const auto cpuinfo = root.readFile("/proc/cpuinfo");
    if (cpuinfo) {
        if (const auto model = cpuinfoValue(*cpuinfo, "model name")) {
            const std::string name(trim(toValidUTF8(*model)));
            return name.empty() ? kFallbackChipName : name;
        }
    }
    // Boards without a "model name" line (most ARM ones) name themselves in the device tree.
    if (const auto model = root.readFile("/sys/firmware/devicetree/base/model", nullptr, 4096)) {
        std::string_view bytes(*model);
        if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
        return toValidUTF8(bytes);
    }
    return kFallbackChipName;
}

std::optional<std::vector<int64_t>> readCPUList(const SysRoot& root, std::string_view path) {
    const auto line = root.readLine(path);
    if (!line) return std::nullopt;
    return parseCPUList(*line);
}

}  // namespace

std::optional<std::vector<int64_t>> parseCPUList(std::string_view text) {
    text = trim(text);
    std::vector<int64_t> cpus;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const auto dash = item.find('-');
        int64_t first = 0;
        int64_t last = 0;
        if (dash == std::string_view::npos) {
            if (!parseNumber(item, first)) return std::nullopt;
            last = first;
        } else if (!parseNumber(item.substr(0, dash), first) || !parseNumber(item.substr(dash + 1), last)) {
            return std::nullopt;
        }
        if (first < 0 || last < first || last - first >= kMaxListedCPUs ||
            static_cast<int64_t>(cpus.size()) + (last - first) >= kMaxListedCPUs) {
            return std::nullopt;
        }
        for (int64_t c = first; c <= last; ++c) cpus.push_back(c);
    }
    return cpus;
}

CPUMonitor::CoreSplit CPUMonitor::coreSplitForProcessorCount(int64_t n) {
    if (n == 12) return {8, 4};
    if (n == 10) return {6, 4};
    if (n == 8) return {4, 4};
    const int64_t efficiency = std::max<int64_t>(n / 2, 1);
    return {std::max<int64_t>(n - efficiency, 1), efficiency};
}

CPUMonitor::CPUMonitor(std::shared_ptr<const SysRoot> root)
    : root_(root ? std::move(root) : std::make_shared<SysRoot>("/")) {
    chipModelName_ = readChipName(*root_);

    // The configured processors: those present, else those online, else those in /proc/stat.
    std::vector<int64_t> present;
    if (auto list = readCPUList(*root_, "/sys/devices/system/cpu/present"); list && !list->empty()) {
        present = std::move(*list);
    } else if (auto online = readCPUList(*root_, "/sys/devices/system/cpu/online"); online && !online->empty()) {
        present = std::move(*online);
    } else if (const auto stat = root_->readFile("/proc/stat")) {
        std::vector<CoreTicks> ticks;
        if (parseProcStat(*stat, ticks)) {
            for (const auto& t : ticks) present.push_back(t.cpu);
        }
    }
    const auto n = static_cast<int64_t>(present.size());

    const auto markKinds = [&](const std::vector<int64_t>& cpus, bool performance) {
        for (const int64_t cpu : cpus) {
            if (cpu < 0 || cpu >= kMaxListedCPUs) continue;
            if (cpu >= static_cast<int64_t>(performanceByCPU_.size())) {
                performanceByCPU_.resize(static_cast<std::size_t>(cpu) + 1);
            }
            performanceByCPU_[static_cast<std::size_t>(cpu)] = performance;
        }
    };

    // Intel hybrid processors have one PMU per core kind, each listing its processors.
    const auto big = readCPUList(*root_, "/sys/devices/cpu_core/cpus");
    const auto small = readCPUList(*root_, "/sys/devices/cpu_atom/cpus");
    if (big && small && n > 0 && static_cast<int64_t>(big->size() + small->size()) == n) {
        performanceCoreCount_ = static_cast<int64_t>(big->size());
        efficiencyCoreCount_ = static_cast<int64_t>(small->size());
        markKinds(*big, true);
        markKinds(*small, false);
        return;
    }

    // Asymmetric ARM systems give each processor a relative capacity: the lowest ones are the
    // efficiency cores. Equal capacities mean one kind of core.
    std::vector<int64_t> lowest;
    std::vector<int64_t> higher;
    std::optional<uint64_t> minCapacity;
    bool allCapacities = n > 0;
    std::vector<std::pair<int64_t, uint64_t>> capacities;
    for (const int64_t cpu : present) {
        const auto capacity =
            root_->readUInt("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpu_capacity");
        if (!capacity) {
            allCapacities = false;
            break;
        }
        capacities.emplace_back(cpu, *capacity);
        minCapacity = std::min(minCapacity.value_or(*capacity), *capacity);
    }
    if (allCapacities) {
        for (const auto& [cpu, capacity] : capacities) (capacity == *minCapacity ? lowest : higher).push_back(cpu);
        if (higher.empty()) {
            performanceCoreCount_ = n;
            efficiencyCoreCount_ = 0;
        } else {
            performanceCoreCount_ = static_cast<int64_t>(higher.size());
            efficiencyCoreCount_ = static_cast<int64_t>(lowest.size());
            markKinds(higher, true);
            markKinds(lowest, false);
        }
        return;
    }

    // x86 processors other than Intel hybrid ones have one kind of core.
    if (const auto cpuinfo = root_->readFile("/proc/cpuinfo"); cpuinfo && cpuinfoValue(*cpuinfo, "vendor_id") && n > 0) {
        performanceCoreCount_ = n;
        efficiencyCoreCount_ = 0;
        return;
    }

    const CoreSplit split = coreSplitForProcessorCount(n);
    performanceCoreCount_ = split.performance;
    efficiencyCoreCount_ = split.efficiency;
}

bool CPUMonitor::isPerformance(int64_t cpu) const {
    if (cpu >= 0 && cpu < static_cast<int64_t>(performanceByCPU_.size())) {
        if (const auto known = performanceByCPU_[static_cast<std::size_t>(cpu)]) return *known;
    }
    // Nothing known of this processor: the lowest numbers count as the efficiency cores.
    return cpu >= efficiencyCoreCount_;
}

CPUMetrics CPUMonitor::read() {
    int err = 0;
    const auto stat = root_->readFile("/proc/stat", &err);
    currentCoreTicks_.clear();
    if (!stat || !parseProcStat(*stat, currentCoreTicks_) || currentCoreTicks_.empty()) {
        // A file without readable per-processor lines is reported with errno 0.
        HeltorLog::cpu().error("/proc/stat could not be read: errno=%{public}d", stat ? 0 : err);
        return CPUMetrics::empty();
    }

    const auto& now = currentCoreTicks_;
    const auto& before = previousCoreTicks_;
    const bool comparable = now.size() == before.size() &&
                            std::equal(now.begin(), now.end(), before.begin(),
                                       [](const CoreTicks& a, const CoreTicks& b) { return a.cpu == b.cpu; });

    CPUMetrics m;
    m.cores.reserve(now.size());
    double sumUser = 0;
    double sumSystem = 0;
    double sumIdle = 0;
    double sumNice = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        double usage = 0;
        if (comparable) {
            const double du = delta(now[i].user, before[i].user);
            const double ds = delta(now[i].system, before[i].system);
            const double di = delta(now[i].idle, before[i].idle);
            const double dn = delta(now[i].nice, before[i].nice);
            sumUser += du;
            sumSystem += ds;
            sumIdle += di;
            sumNice += dn;
            const double sum = du + ds + di + dn;
            if (sum > 0) usage = clampFraction(1.0 - di / sum);
        }
        m.cores.push_back(CoreMetric{now[i].cpu, isPerformance(now[i].cpu), usage});
    }
    std::swap(previousCoreTicks_, currentCoreTicks_);

    const double total = sumUser + sumSystem + sumIdle + sumNice;
    if (total > 0) {
        // Every fraction is clamped: a counter that went backwards can push any of them out of 0…1.
        m.idleUsage = clampFraction(sumIdle / total);
        m.totalUsage = clampFraction(1.0 - sumIdle / total);
        m.userUsage = clampFraction((sumUser + sumNice) / total);
        m.systemUsage = clampFraction(sumSystem / total);
    } else {
        m.idleUsage = 1;
    }

    if (const auto loadavg = root_->readLine("/proc/loadavg")) {
        std::string_view rest(*loadavg);
        double load[3] = {0, 0, 0};
        bool ok = true;
        for (double& l : load) ok = ok && parseNumber(nextWord(rest), l);
        if (ok) {
            m.loadAverage1Min = load[0];
            m.loadAverage5Min = load[1];
            m.loadAverage15Min = load[2];
        }
    }

    const auto online = readCPUList(*root_, "/sys/devices/system/cpu/online");
    m.activeCores = online && !online->empty() ? static_cast<int64_t>(online->size())
                                               : static_cast<int64_t>(m.cores.size());
    m.totalCores = static_cast<int64_t>(m.cores.size());
    m.efficiencyCoreCount = efficiencyCoreCount_;
    m.performanceCoreCount = performanceCoreCount_;
    m.chipModel = chipModelName_;
    return m;
}

}  // namespace heltor
