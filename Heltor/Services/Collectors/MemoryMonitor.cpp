/*
 * Derives memory use, swap use and a pressure level from /proc/meminfo, /proc/pressure/memory and
 * the mm_stat files of zram devices. read() turns the meminfo fields into byte counts, lets
 * breakdown() form the app, wired, compressed and cached parts, and judges pressure separately
 * from the stall shares. Only a missing MemTotal makes the whole result empty; other absent fields
 * count as zero, and absent stall data gives the level "unavailable". Sums and products saturate,
 * so an absurd figure cannot wrap round to a small one.
 */
#include "Heltor/Services/Collectors/MemoryMonitor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

// Switches off one column of a threshold row, since no finite share reaches infinity.
constexpr double kNever = std::numeric_limits<double>::infinity();

// The operands are separate kernel figures that need not agree; an unsigned difference below zero
// would wrap to a huge value.
uint64_t subtractOrZero(uint64_t a, uint64_t b) { return b > a ? 0 : a - b; }

// Thresholds on the stall shares of /proc/pressure/memory, most severe first. Tasks waiting for
// memory a tenth of the time is elevated; every runnable task waiting a tenth of the time means
// the machine is thrashing.
constexpr std::array<MemoryMonitor::PressureThreshold, 2> kPressureThresholds{{
    {MemoryPressureLevel::critical, kNever, 10.0},
    {MemoryPressureLevel::warning, 10.0, kNever},
}};

// The /proc/meminfo fields this monitor uses, in bytes.
struct MemInfo {
    std::optional<uint64_t> memTotal, memFree, memAvailable, active, inactive, activeFile, inactiveFile,
        anonPages, shmem, sUnreclaim, kernelStack, pageTables, percpu, zswap, swapTotal, swapFree;
};

// "Key:   12345 kB" lines; values in kB become bytes.
MemInfo parseMemInfo(std::string_view text) {
    MemInfo info;
    // Keys are compared whole, so "Active" does not also pick up "Active(file)". A new field needs
    // a member in MemInfo and a row here.
    const std::pair<std::string_view, std::optional<uint64_t> MemInfo::*> fields[] = {
        {"MemTotal", &MemInfo::memTotal},       {"MemFree", &MemInfo::memFree},
        {"MemAvailable", &MemInfo::memAvailable}, {"Active", &MemInfo::active},
        {"Inactive", &MemInfo::inactive},       {"Active(file)", &MemInfo::activeFile},
        {"Inactive(file)", &MemInfo::inactiveFile}, {"AnonPages", &MemInfo::anonPages},
        {"Shmem", &MemInfo::shmem},             {"SUnreclaim", &MemInfo::sUnreclaim},
        {"KernelStack", &MemInfo::kernelStack}, {"PageTables", &MemInfo::pageTables},
        {"Percpu", &MemInfo::percpu},           {"Zswap", &MemInfo::zswap},
        {"SwapTotal", &MemInfo::swapTotal},     {"SwapFree", &MemInfo::swapFree},
    };
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        for (const auto& [name, member] : fields) {
            if (key != name) continue;
            std::string_view value = trimSpaces(line.substr(colon + 1));
            // A value without the "kB" ending is taken as it stands.
            uint64_t scale = 1;
            if (value.size() >= 2 && value.substr(value.size() - 2) == "kB") {
                scale = 1024;
                value = trimSpaces(value.substr(0, value.size() - 2));
            }
            // An unparsable number leaves the field unset, which read() can tell from a real zero.
            if (const auto number = parseNumber<uint64_t>(value)) info.*member = saturatingMultiply(*number, scale);
            break;
        }
    }
    return info;
}

}  // namespace

MemoryMonitor::MemoryMonitor(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock)
    : root_(root ? std::move(root) : std::make_shared<SysRoot>("/")),
      clock_(clock ? std::move(clock) : SystemClock::shared()),
      files_(root_) {}

// Memory held by zram devices for their compressed pages (mm_stat's mem_used_total), in bytes.
uint64_t MemoryMonitor::zramMemoryUsed() {
    const double now = clock_->monotonicSeconds();
    // An unset time forces the first listing. The time is stored before the folder is read, so a
    // failed listing is not retried until the interval has passed either.
    if (!zramListedAt_ || now - *zramListedAt_ >= kHardwareLayoutMaxAge) {
        zramListedAt_ = now;
        // Must run before the list is cleared, because the names are what leads to the open files.
        // A device that returns under the same name is then opened anew.
        for (const auto& name : zramDevices_) files_.close("/sys/block/" + name);
        zramDevices_.clear();
        if (const auto devices = root_->listDir("/sys/block")) {
            for (const auto& name : *devices) {
                if (name.rfind("zram", 0) == 0) zramDevices_.push_back(name);
            }
        }
    }
    uint64_t sum = 0;
    for (const auto& name : zramDevices_) {
        const auto line = files_.readLine("/sys/block/" + name + "/mm_stat");
        if (!line) continue;
        std::string_view rest(*line);
        uint64_t value = 0;
        bool ok = true;
        // Each pass overwrites value, so after three passes it holds the third column: "40960 9000
        // 12288 0" gives 12288. from_chars does not skip blanks, hence the loop before it. A line
        // with fewer than three numbers adds nothing to the sum.
        for (int field = 0; field < 3 && ok; ++field) {
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            ok = ec == std::errc();
            rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
        }
        if (ok) sum = saturatingAdd(sum, value);
    }
    return sum;
}

MemoryMonitor::Breakdown MemoryMonitor::breakdown(const PageCounts& c, uint64_t p, uint64_t total) {
    Breakdown b;
    // Purgeable pages move from the app part to the cached part, so they are not counted twice.
    b.app = subtractOrZero(saturatingMultiply(c.internalPages, p), saturatingMultiply(c.purgeablePages, p));
    b.wired = saturatingMultiply(c.wiredPages, p);
    b.compressed = saturatingMultiply(c.compressorPages, p);
    b.cached = saturatingMultiply(saturatingAdd(c.externalPages, c.purgeablePages), p);
    // Cached memory is not part of used and so falls under available. The cap at total keeps the
    // next subtraction from wrapping: with total 16, app 6, wired 2 and compressed 1, used is 9
    // and available 7.
    b.used = std::min(total, saturatingAdd(saturatingAdd(b.app, b.wired), b.compressed));
    b.available = total - b.used;
    return b;
}

// Turns the available share into its complement: 30 becomes 70. Out-of-range input is clamped, so
// the result stays between 0 and 100.
int64_t MemoryMonitor::pressurePercent(int64_t v) {
    if (v <= 0) return 100;
    if (v > 100) return 0;
    return 100 - v;
}

std::optional<MemoryMonitor::PressureStall> MemoryMonitor::parsePressureStall(std::string_view text) {
    // Finds the line that begins with the given kind and returns its ten-second average; the
    // trailing space in the kind makes it match a whole word.
    const auto avg10 = [&](std::string_view kind) -> std::optional<double> {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::string_view line = takeLine(rest);
            if (line.substr(0, kind.size()) != kind) continue;
            const auto at = line.find("avg10=");
            if (at == std::string_view::npos) return std::nullopt;
            // Starts after the six characters of "avg10=". This inner rest hides the outer one;
            // from_chars stops at the blank after the number, so "avg10=1.25 avg60=0.80" yields
            // 1.25.
            const std::string_view rest = line.substr(at + 6);
            double value = 0;
            const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            // Written as a negation so that NaN, which from_chars accepts, is refused along with
            // negative numbers.
            if (ec != std::errc() || !(value >= 0)) return std::nullopt;
            return value;
        }
        return std::nullopt;
    };
    const auto some = avg10("some ");
    if (!some) return std::nullopt;
    // The "some" line is required, while a missing "full" line counts as no full stall.
    return PressureStall{*some, avg10("full ").value_or(0)};
}

std::span<const MemoryMonitor::PressureThreshold> MemoryMonitor::pressureThresholds() {
    return kPressureThresholds;
}

MemoryPressureLevel MemoryMonitor::pressureLevel(const std::optional<PressureStall>& stall) {
    if (!stall) return MemoryPressureLevel::unavailable;
    // The first matching row wins, so the table must stay sorted from most to least severe. A some
    // share of 25 with a full share of 3 misses the critical row and gives warning; a full share
    // of 12 gives critical.
    for (const auto& t : kPressureThresholds) {
        if (stall->someAvg10 >= t.someAvg10 || stall->fullAvg10 >= t.fullAvg10) return t.level;
    }
    return MemoryPressureLevel::nominal;
}

const char* MemoryMonitor::pressureDescription(MemoryPressureLevel level) {
    switch (level) {
        case MemoryPressureLevel::nominal: return "Normal memory pressure";
        case MemoryPressureLevel::warning: return "Elevated memory pressure";
        case MemoryPressureLevel::critical: return "Critical memory pressure";
        case MemoryPressureLevel::unavailable: break;
    }
    return "Memory pressure state unavailable";
}

MemoryMetrics MemoryMonitor::read() {
    int err = 0;
    const auto text = files_.readRecord("/proc/meminfo", &err);
    const MemInfo info = text ? parseMemInfo(*text) : MemInfo{};
    if (!info.memTotal) {
        // A file without a MemTotal line is reported with errno 0.
        HeltorLog::memory().error("/proc/meminfo could not be read: errno=%{public}d", text ? 0 : err);
        return MemoryMetrics::empty();
    }
    const uint64_t total = *info.memTotal;
    const auto field = [](const std::optional<uint64_t>& v) { return v.value_or(0); };

    // Byte counts, fed to the breakdown with a page size of 1.
    PageCounts counts;
    // Shared memory counts as app memory. The kernel keeps it off the file lists summed on the
    // next line, so it does not appear in cached as well.
    counts.internalPages = saturatingAdd(field(info.anonPages), field(info.shmem));
    counts.externalPages = saturatingAdd(field(info.activeFile), field(info.inactiveFile));
    // Linux offers no such figure here, so the purgeable terms in breakdown() have no effect on
    // this reading.
    counts.purgeablePages = 0;
    counts.wiredPages = saturatingAdd(saturatingAdd(field(info.sUnreclaim), field(info.kernelStack)),
                                      saturatingAdd(field(info.pageTables), field(info.percpu)));
    // Counts the physical memory that holds compressed pages, not the larger size of their
    // contents.
    counts.compressorPages = saturatingAdd(zramMemoryUsed(), field(info.zswap));
    counts.freePages = field(info.memFree);
    counts.speculativePages = 0;
    counts.activePages = field(info.active);
    counts.inactivePages = field(info.inactive);
    const Breakdown b = breakdown(counts, 1, total);

    const uint64_t swapTotal = field(info.swapTotal);
    const uint64_t swapUsed = subtractOrZero(swapTotal, field(info.swapFree));

    // Stays 0 when MemAvailable is absent or the total is 0, which would otherwise be a divisor.
    // With a quarter of the memory available the share is 25 and the result 75.
    int64_t percent = 0;
    if (info.memAvailable && total > 0) {
        const double v = static_cast<double>(*info.memAvailable) * 100.0 / static_cast<double>(total);
        percent = pressurePercent(truncateOrZero<int64_t>(v));
    }

    std::optional<PressureStall> stall;
    // A kernel without pressure stall information has no such file; the level is then unavailable
    // while the other figures stand.
    if (const auto psi = files_.readRecord("/proc/pressure/memory")) stall = parsePressureStall(*psi);
    const MemoryPressureLevel level = pressureLevel(stall);

    // Every part is a share of the physical memory: a corrupt or hostile figure cannot make a
    // part larger than the whole.
    const auto part = [total](uint64_t v) { return std::min(v, total); };
    // The swap figures are passed without the cap, because swap lies outside physical memory and
    // may be larger than it.
    return MemoryMetrics::make(total, b.used, b.available, part(counts.activePages), part(counts.inactivePages),
                               part(b.wired), part(b.compressed), part(b.app), part(b.cached), swapUsed, swapTotal,
                               level, percent, pressureDescription(level),
                               part(saturatingAdd(counts.freePages, counts.speculativePages)));
}

}  // namespace heltor
