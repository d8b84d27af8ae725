#include "Heltor/Services/Collectors/CPUMonitor.h"

#include <algorithm>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/HeltorLog.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// The name used when the machine names no processor model.
const std::string& fallbackChipName() {
    static const std::string name = platformText("Apple Silicon");
    return name;
}

// Far beyond any kernel's processor limit; keeps a corrupt list from allocating without bound.
constexpr int64_t kMaxListedCPUs = 1 << 16;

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
    while (!text.empty()) {
        std::string_view line = takeLine(text);
        if (line.size() < 4 || line.substr(0, 3) != "cpu") continue;
        if (line[3] < '0' || line[3] > '9') continue;  // the "cpu " line sums all processors
        line.remove_prefix(3);
        Ticks t;
        const auto cpu = parseNumber<int64_t>(nextWord(line));
        if (!cpu || *cpu < 0) return false;
        t.cpu = *cpu;
        uint64_t field[8] = {};
        int count = 0;
        for (; count < 8; ++count) {
            const std::string_view word = nextWord(line);
            if (word.empty()) break;
            const auto value = parseNumber<uint64_t>(word);
            if (!value) return false;
            field[count] = *value;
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
    while (!cpuinfo.empty()) {
        const std::string_view line = takeLine(cpuinfo);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (trimASCIIWhitespace(line.substr(0, colon)) == key) return line.substr(colon + 1);
    }
    return std::nullopt;
}

std::string readChipName(const SysRoot& root) {
    const auto cpuinfo = root.readFile("/proc/cpuinfo");
    if (cpuinfo) {
        if (const auto model = cpuinfoValue(*cpuinfo, "model name")) {
            const std::string name(trimASCIIWhitespace(toValidUTF8(*model)));
            return name.empty() ? fallbackChipName() : name;
        }
    }
    // Boards without a "model name" line (most ARM ones) name themselves in the device tree.
    if (const auto model = root.readFile("/sys/firmware/devicetree/base/model", nullptr, 4096)) {
        std::string_view bytes(*model);
        if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
        return toValidUTF8(bytes);
    }
    return fallbackChipName();
}

// No machine has more runnable tasks than the kernel has process ids (PID_MAX_LIMIT).
constexpr double kMaxLoadAverage = 4'194'304;

// One load average as the kernel writes it: plain decimal digits with a fraction, no sign or
// exponent. Anything else, or a value beyond any machine (NaN, infinity, 1e308, negatives), is no
// load average.
std::optional<double> loadAverage(std::string_view word) {
    if (word.empty() || word.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    const auto value = parseNumber<double>(word);
    if (!value || !(*value >= 0 && *value <= kMaxLoadAverage)) return std::nullopt;
    return value;
}

std::optional<std::vector<int64_t>> readCPUList(const SysRoot& root, std::string_view path) {
    const auto line = root.readLine(path);
    if (!line) return std::nullopt;
    return parseCPUList(*line);
}

}  // namespace

std::optional<std::vector<int64_t>> parseCPUList(std::string_view text) {
    text = trimASCIIWhitespace(text);
    std::vector<int64_t> cpus;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const auto dash = item.find('-');
        const auto first = parseNumber<int64_t>(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parseNumber<int64_t>(item.substr(dash + 1));
        if (!first || !last) return std::nullopt;
        if (*first < 0 || *last < *first || *last - *first >= kMaxListedCPUs ||
            static_cast<int64_t>(cpus.size()) + (*last - *first) >= kMaxListedCPUs) {
            return std::nullopt;
        }
        for (int64_t c = *first; c <= *last; ++c) cpus.push_back(c);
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
    : root_(root ? std::move(root) : std::make_shared<SysRoot>("/")), files_(root_) {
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
    const auto stat = files_.readRecord("/proc/stat", &err);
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
    m.hasInterval = comparable && total > 0;
    if (total > 0) {
        // Every fraction is clamped: a counter that went backwards can push any of them out of 0…1.
        m.idleUsage = clampFraction(sumIdle / total);
        m.totalUsage = clampFraction(1.0 - sumIdle / total);
        m.userUsage = clampFraction((sumUser + sumNice) / total);
        m.systemUsage = clampFraction(sumSystem / total);
    } else {
        m.idleUsage = 1;
    }

    if (const auto loadavg = files_.readLine("/proc/loadavg")) {
        std::string_view rest(*loadavg);
        std::optional<double> load[3];
        for (auto& l : load) l = loadAverage(nextWord(rest));
        if (load[0] && load[1] && load[2]) {
            m.loadAverage1Min = *load[0];
            m.loadAverage5Min = *load[1];
            m.loadAverage15Min = *load[2];
        }
    }

    const auto onlineLine = files_.readLine("/sys/devices/system/cpu/online");
    const auto online = onlineLine ? parseCPUList(*onlineLine) : std::nullopt;
    m.totalCores = static_cast<int64_t>(m.cores.size());
    // The active processors are some of all of them, whatever the two files say.
    m.activeCores = online && !online->empty() ? std::min(static_cast<int64_t>(online->size()), m.totalCores)
                                               : m.totalCores;
    m.efficiencyCoreCount = efficiencyCoreCount_;
    m.performanceCoreCount = performanceCoreCount_;
    m.chipModel = chipModelName_;
    return m;
}

}  // namespace heltor
