/*
 * Writes history samples as JSON lines and reads them back, and manages the shared memory their
 * texts and app lists live in. Writing goes straight into the caller's string, and a line with a
 * bad number is taken back whole. Reading fills a sample key by key and moves its apps into a
 * shared block only once the required keys are all there. Decoders meet in one locked text pool,
 * but a decoder has no lock itself, so one thread at a time may use it.
 */
#include "Heltor/Services/Stores/HistoryRecords.h"

#include <simdjson.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Shared/JSONString.h"
#include "Shared/NameOrder.h"

namespace heltor {

// ---------------------------------------------------------------------------------------------
// Shared texts

namespace {

// Owns one heap string per distinct text and never removes one, so an address handed out stays
// good for the rest of the process. Comparing SharedText by pointer rests on this.
class TextPool {
public:
    // Lookup and insertion share one lock: if they were split, two threads meeting a new name
    // together could each make a string for it, and equal texts would compare unequal.
    const std::string* intern(std::string_view text) {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(text);
        if (it != texts_.end()) return it->second.get();
        auto owned = std::make_unique<std::string>(text);
        const std::string* address = owned.get();
        // The key views the owned string, not the caller's text, which may be gone after the call.
        // The string object sits on the heap, so a rehash moves neither it nor its characters.
        texts_.emplace(std::string_view(*address), std::move(owned));
        return address;
    }

    static TextPool& shared() {
        // Never destroyed: texts may be read by static objects while the process ends.
        static TextPool* pool = new TextPool;
        return *pool;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string_view, std::unique_ptr<std::string>> texts_;
};

const std::string* emptyText() {
    static const std::string* empty = TextPool::shared().intern({});
    return empty;
}

}  // namespace

// The public constructors never leave the pointer null: an empty text is a pooled string too, so
// SharedText() equals SharedText("").
SharedText::SharedText() : text_(emptyText()) {}
SharedText::SharedText(std::string_view text) : text_(text.empty() ? emptyText() : TextPool::shared().intern(text)) {}

// ---------------------------------------------------------------------------------------------
// List blocks

std::shared_ptr<void> allocateListBlock(std::size_t bytes) {
    constexpr std::size_t hugePage = 2 << 20;
    if (bytes < hugePage) return std::shared_ptr<void>(::operator new(bytes), [](void* p) { ::operator delete(p); });
    // Mapped on their own and unmapped when their last list goes: a load that condenses a
    // year of minutes passes gigabytes of lists through these blocks, and memory a heap kept
    // after freeing them (one per loading thread) would stay with the process.
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    // One huge page more than needed is mapped, because mmap promises only ordinary page
    // alignment. A request for 5 MiB is rounded to 6 MiB and maps 8 MiB, which must contain an
    // aligned run of 6 MiB.
    void* raw = ::mmap(nullptr, rounded + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    // Aligned to a huge page, so the kernel may back it with huge pages; the rest goes back.
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // If the mapping starts 0.5 MiB past a huge page boundary, 1.5 MiB is unmapped in front and
    // 0.5 MiB behind. If it starts on a boundary, the whole spare 2 MiB goes behind.
    const uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) ::munmap(raw, aligned - start);
    if (const std::size_t after = start + rounded + hugePage - (aligned + rounded); after > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + rounded), after);
    }
    void* p = reinterpret_cast<void*>(aligned);
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; without it the block works all the same
    return std::shared_ptr<void>(p, [rounded](void* q) { ::munmap(q, rounded); });
}

// ---------------------------------------------------------------------------------------------
// Encoding

void appendJSONNumber(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars picks the shorter of plain and exponent form, so 2^64 comes out as
    // 18446744073709551616, 20 characters against 22. Such a run of digits is written again as
    // 1.8446744073709552e+19, which reads back as a double.
    if (std::fabs(v) >= 9223372036854775808.0 && std::string_view(buf, r.ptr).find_first_of(".e") == std::string_view::npos) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    }
    out.append(buf, r.ptr);
}

namespace {

// Remembers the first failure instead of stopping, so the code that lists the keys needs no check
// after each one. Once failed() is true the text is incomplete and the caller must discard it.
class LineWriter {
public:
    explicit LineWriter(std::string& out) : out_(out) {}

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    void raw(std::string_view s) { out_.append(s); }

    void real(double v, const char* what) {
        if (!std::isfinite(v)) {
            fail(std::string(what) + " is not a finite number");
            return;
        }
        appendJSONNumber(out_, v);
    }

    template <class I>
    void integer(I v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
    }

    // Stored names read back as they were: only what JSON requires is escaped ("/" stays).
    void text(std::string_view s) { appendJSONString(out_, s, JSONStringStyle::stored()); }

    void fail(std::string why) {
        if (!failed()) failure_ = std::move(why);
    }

private:
    std::string& out_;
    std::string failure_;
};

// Keys go out in ascending order, so a new key has to be placed by its name. The optional
// bundleIdentifier brings its comma behind it, the later ones in front, which works because
// cpuPercent is always written.
void writeApp(LineWriter& w, const HistoricalAppMetric& a) {
    w.raw("{");
    if (a.bundleIdentifier) {
        w.raw("\"bundleIdentifier\":");
        w.text(a.bundleIdentifier->view());
        w.raw(",");
    }
    w.raw("\"cpuPercent\":");
    w.real(a.cpuPercent, "apps.cpuPercent");
    w.raw(",\"diskReadBytesPerSecond\":");
    w.integer(a.diskReadBytesPerSecond);
    w.raw(",\"diskWriteBytesPerSecond\":");
    w.integer(a.diskWriteBytesPerSecond);
    if (a.energyMilliwattHours) {
        w.raw(",\"energyMilliwattHours\":");
        w.real(*a.energyMilliwattHours, "apps.energyMilliwattHours");
    }
    w.raw(",\"memoryBytes\":");
    w.integer(a.memoryBytes);
    w.raw(",\"name\":");
    w.text(a.name.view());
    if (a.powerMilliwatts) {
        w.raw(",\"powerMilliwatts\":");
        w.real(*a.powerMilliwatts, "apps.powerMilliwatts");
    }
    w.raw("}");
}

}  // namespace

bool appendHistoryLine(std::string& out, const HistoricalMetricSample& s, std::string* error) {
    const std::size_t start = out.size();
    LineWriter w(out);
    w.raw("{\"apps\":[");
    bool first = true;
    for (const auto& app : s.apps) {
        if (!first) w.raw(",");
        first = false;
        writeApp(w, app);
    }
    w.raw("]");
    if (s.batteryPercent) {
        w.raw(",\"batteryPercent\":");
        w.integer(*s.batteryPercent);
    }
    w.raw(",\"cpuUsage\":");
    w.real(s.cpuUsage, "cpuUsage");
    w.raw(",\"diskUsage\":");
    w.real(s.diskUsage, "diskUsage");
    w.raw(",\"downloadBytesPerSecond\":");
    w.integer(s.downloadBytesPerSecond);
    if (s.gpuUsage) {
        w.raw(",\"gpuUsage\":");
        w.real(*s.gpuUsage, "gpuUsage");
    }
    w.raw(",\"memoryUsage\":");
    w.real(s.memoryUsage, "memoryUsage");
    if (s.systemPowerWatts) {
        w.raw(",\"systemPowerWatts\":");
        w.real(*s.systemPowerWatts, "systemPowerWatts");
    }
    w.raw(",\"timestamp\":");
    const double t = s.timestamp.secondsSinceReferenceDate;
    // An infinite or NaN time is left for real() to refuse: only the first reason is kept, and it
    // should name the right fault. Exactly 1e11 either way is still accepted, as in decoding.
    if (std::isfinite(t) && std::fabs(t) > kHistoryTimestampLimit) w.fail("timestamp is out of range");
    w.real(t, "timestamp");
    w.raw(",\"uploadBytesPerSecond\":");
    w.integer(s.uploadBytesPerSecond);
    w.raw("}\n");
    if (w.failed()) {
        if (error) *error = w.failure();
        out.resize(start);
        return false;
    }
    return true;
}

std::optional<std::string> encodeHistoryLine(const HistoricalMetricSample& sample, std::string* error) {
    std::string line;
    line.reserve(256 + 200 * sample.apps.size());
    if (!appendHistoryLine(line, sample, error)) return std::nullopt;
    return line;
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Also accepts a number without a fraction: the encoder writes 0.0 as "0", and simdjson converts
// such an integer to a double.
bool readReal(element e, double& out) {
    return e.get_double().get(out) == simdjson::SUCCESS;
}
// Takes whole numbers from 0 to 2^64 - 1. A negative one, or one with a fraction or exponent such
// as 5.0, is refused rather than converted.
bool readUnsigned(element e, uint64_t& out) {
    return e.get_uint64().get(out) == simdjson::SUCCESS;
}
bool readSigned(element e, int64_t& out) {
    return e.get_int64().get(out) == simdjson::SUCCESS;
}
bool isNull(element e) { return e.type() == element_type::NULL_VALUE; }

// An optional value: a missing key never gets here; null is absent.
bool readOptionalReal(element e, OptionalDouble& out) {
    if (isNull(e)) {
        out.reset();
        return true;
    }
    double v;
    if (!readReal(e, v)) return false;
    out = v;
    return true;
}

}  // namespace

// What one decoder reuses from line to line. The next parse overwrites the parser's elements, so
// what a sample keeps is copied out first: texts into the pool, apps into blocks.
struct HistoryLineDecoder::Impl {
    simdjson::dom::parser parser;
    std::string buffer;  // the line, followed by the padding the parser reads past its end
    std::vector<HistoricalAppMetric> apps;
    SharedListBlocks<HistoricalAppMetric> blocks;
    // Texts seen by this decoder, to skip the shared pool's lock for names already met.
    std::unordered_map<std::string_view, SharedText> seen;

    // The table's key views the pooled text and not `s`, which lies in the parser's memory and is
    // overwritten by a later line.
    SharedText intern(std::string_view s) {
        auto it = seen.find(s);
        if (it != seen.end()) return it->second;
        SharedText t(s);
        seen.emplace(t.view(), t);
        return t;
    }

    bool readText(element e, SharedText& out) {
        std::string_view s;
        if (e.get_string().get(s) != simdjson::SUCCESS) return false;
        out = intern(s);
        return true;
    }

    // False refuses the whole line, since sample() does not skip a bad app. A mistyped required
    // key ends the loop at once, a missing one shows up in the final test, and of a repeated key
    // the last value stands.
    bool app(element e, HistoricalAppMetric& a) {
        simdjson::dom::object o;
        if (e.get_object().get(o) != simdjson::SUCCESS) return false;
        bool name = false, cpu = false, mem = false, rd = false, wr = false;
        for (const auto field : o) {
            const std::string_view k = field.key;
            const element v = field.value;
            if (k == "name") {
                if (!(name = readText(v, a.name))) return false;
            } else if (k == "cpuPercent") {
                if (!(cpu = readReal(v, a.cpuPercent))) return false;
            } else if (k == "memoryBytes") {
                if (!(mem = readUnsigned(v, a.memoryBytes))) return false;
            } else if (k == "diskReadBytesPerSecond") {
                if (!(rd = readUnsigned(v, a.diskReadBytesPerSecond))) return false;
            } else if (k == "diskWriteBytesPerSecond") {
                if (!(wr = readUnsigned(v, a.diskWriteBytesPerSecond))) return false;
            } else if (k == "bundleIdentifier") {
                if (isNull(v)) {
                    a.bundleIdentifier.reset();
                } else {
                    SharedText t;
                    if (!readText(v, t)) return false;
                    a.bundleIdentifier = t;
                }
            } else if (k == "powerMilliwatts") {
                if (!readOptionalReal(v, a.powerMilliwatts)) return false;
            } else if (k == "energyMilliwattHours") {
                if (!readOptionalReal(v, a.energyMilliwattHours)) return false;
            }
        }
        return name && cpu && mem && rd && wr;
    }

    std::optional<HistoricalMetricSample> sample(std::string_view line, bool padded) {
        const char* text = line.data();
        // simdjson may read past the end of the text, so a line without spare bytes behind it is
        // copied and padded first. The buffer keeps its capacity between lines.
        if (!padded) {
            buffer.assign(line);
            buffer.append(simdjson::SIMDJSON_PADDING, '\0');
            text = buffer.data();
        }
        element root;
        // `false` tells the parser not to make a padded copy of its own, as the padding is already
        // there. The length leaves the padding out, so it is not parsed as JSON.
        if (parser.parse(text, line.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
        simdjson::dom::object o;
        if (root.get_object().get(o) != simdjson::SUCCESS) return std::nullopt;

        HistoricalMetricSample s;
        apps.clear();
        bool hasApps = false, ts = false, cpu = false, mem = false, disk = false, down = false, up = false;
        for (const auto field : o) {
            const std::string_view k = field.key;
            const element v = field.value;
            if (k == "apps") {
                simdjson::dom::array list;
                if (v.get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
                apps.clear();
                for (const element item : list) {
                    HistoricalAppMetric a;
                    if (!app(item, a)) return std::nullopt;
                    apps.push_back(std::move(a));
                }
                hasApps = true;
            } else if (k == "timestamp") {
                double t;
                if (!readReal(v, t) || !std::isfinite(t) || std::fabs(t) > kHistoryTimestampLimit) return std::nullopt;
                s.timestamp = Date::fromReference(t);
                ts = true;
            } else if (k == "cpuUsage") {
                if (!(cpu = readReal(v, s.cpuUsage))) return std::nullopt;
            } else if (k == "memoryUsage") {
                if (!(mem = readReal(v, s.memoryUsage))) return std::nullopt;
            } else if (k == "diskUsage") {
                if (!(disk = readReal(v, s.diskUsage))) return std::nullopt;
            } else if (k == "downloadBytesPerSecond") {
                if (!(down = readUnsigned(v, s.downloadBytesPerSecond))) return std::nullopt;
            } else if (k == "uploadBytesPerSecond") {
                if (!(up = readUnsigned(v, s.uploadBytesPerSecond))) return std::nullopt;
            } else if (k == "gpuUsage") {
                if (!readOptionalReal(v, s.gpuUsage)) return std::nullopt;
            } else if (k == "systemPowerWatts") {
                if (!readOptionalReal(v, s.systemPowerWatts)) return std::nullopt;
            } else if (k == "batteryPercent") {
                if (isNull(v)) {
                    s.batteryPercent.reset();
                } else {
                    int64_t b;
                    if (!readSigned(v, b)) return std::nullopt;
                    s.batteryPercent = b;
                }
            }
        }
        if (!(hasApps && ts && cpu && mem && disk && down && up)) return std::nullopt;
        // Fractions from a damaged file are brought back into range, so that no average or
        // percentage made of them overflows or leaves 0...100 %.
        s.cpuUsage = std::clamp(s.cpuUsage, 0.0, 1.0);
        s.memoryUsage = std::clamp(s.memoryUsage, 0.0, 1.0);
        s.diskUsage = std::clamp(s.diskUsage, 0.0, 1.0);
        if (s.gpuUsage) s.gpuUsage = std::clamp(*s.gpuUsage, 0.0, 1.0);
        // Done last, so that a refused line takes no space in the shared block. The list keeps the
        // order the file had; nothing is sorted here.
        s.apps = blocks.make(apps);
        return s;
    }
};

HistoryLineDecoder::HistoryLineDecoder() : impl_(std::make_unique<Impl>()) {}
HistoryLineDecoder::~HistoryLineDecoder() = default;

// The header fixes its figure without including simdjson; this stops the build should the library
// need more room than callers are told to leave.
static_assert(HistoryLineDecoder::padding >= simdjson::SIMDJSON_PADDING);

std::optional<HistoricalMetricSample> HistoryLineDecoder::decode(std::string_view line) {
    return impl_->sample(line, false);
}

// Nothing checks the spare bytes at run time: with fewer than `padding` readable bytes after the
// line, the parser could read outside the caller's buffer.
std::optional<HistoricalMetricSample> HistoryLineDecoder::decodePadded(std::string_view line) {
    return impl_->sample(line, true);
}

// The key is a reference to the pooled string, reached through SharedText's conversion, so making
// it copies no name and it stays valid while the apps change places.
void sortByName(std::vector<HistoricalAppMetric>& apps, NameOrder& order) {
    order.sortHeld(apps, [](const HistoricalAppMetric& a) -> const std::string& { return a.name; });
}

}  // namespace heltor
