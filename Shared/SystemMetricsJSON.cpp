#include "Shared/SystemMetricsJSON.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------------------------------------
// Encoding

// nlohmann writes NaN and infinities as null, which no reader could decode back; the first
// such value makes the whole reading fail instead.
class Encoder {
public:
    explicit Encoder(JSONDateStyle dates) : dates_(dates) {}

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    json reading(const SystemMetrics& m) {
        json o = json::object();
        date(o, "timestamp", m.timestamp);
        o["cpu"] = cpu(m.cpu);
        o["memory"] = memory(m.memory);
        o["network"] = network(m.network);
        if (m.battery) o["battery"] = battery(*m.battery);
        o["disk"] = disk(m.disk);
        o["thermal"] = thermal(m.thermal);
        o["wifi"] = wifi(m.wifi);
        o["gpu"] = gpu(m.gpu);
        o["systemInfo"] = systemInfo(m.systemInfo);
        real(o, "uptime", m.uptime, "uptime");
        return o;
    }

private:
    void real(json& o, const char* key, double v, const std::string& path) {
        if (!std::isfinite(v)) {
            if (!failed()) failure_ = path + " is not a finite number";
            return;
        }
        o[key] = v;
    }
    // Outside texts (a network name, a host name) may hold bytes that are not UTF-8; dumping
    // them would throw, so they are written with U+FFFD in place of the broken bytes.
    static void text(json& o, const char* key, const std::string& s) { o[key] = toValidUTF8(s); }

    void date(json& o, const char* key, Date d) {
        if (!std::isfinite(d.secondsSinceReferenceDate)) {
            if (!failed()) failure_ = std::string(key) + " is not a finite number";
            return;
        }
        if (dates_ == JSONDateStyle::iso8601) o[key] = iso8601(d);
        else o[key] = d.secondsSinceReferenceDate;
    }

    void optReal(json& o, const char* key, const std::optional<double>& v, const std::string& prefix) {
        if (v) real(o, key, *v, prefix + key);
    }
    template <class I>
    static void optInt(json& o, const char* key, const std::optional<I>& v) {
        if (v) o[key] = *v;
    }
    static void optText(json& o, const char* key, const std::optional<std::string>& v) {
        if (v) text(o, key, *v);
    }

    json cpu(const CPUMetrics& c) {
        json o = json::object();
        real(o, "totalUsage", c.totalUsage, "cpu.totalUsage");
        real(o, "userUsage", c.userUsage, "cpu.userUsage");
        real(o, "systemUsage", c.systemUsage, "cpu.systemUsage");
        real(o, "idleUsage", c.idleUsage, "cpu.idleUsage");
        o["activeCores"] = c.activeCores;
        o["totalCores"] = c.totalCores;
        json cores = json::array();
        for (std::size_t i = 0; i < c.cores.size(); ++i) {
            const CoreMetric& core = c.cores[i];
            json e = json::object();
            e["id"] = core.id;
            e["isPerformance"] = core.isPerformance;
            real(e, "usage", core.usage, fmt::format("cpu.cores[{}].usage", i));
            cores.push_back(std::move(e));
        }
        o["cores"] = std::move(cores);
        o["efficiencyCoreCount"] = c.efficiencyCoreCount;
        o["performanceCoreCount"] = c.performanceCoreCount;
        real(o, "loadAverage1Min", c.loadAverage1Min, "cpu.loadAverage1Min");
        real(o, "loadAverage5Min", c.loadAverage5Min, "cpu.loadAverage5Min");
        real(o, "loadAverage15Min", c.loadAverage15Min, "cpu.loadAverage15Min");
        text(o, "chipModel", c.chipModel);
        return o;
    }

    static json memory(const MemoryMetrics& m) {
        json o = json::object();
        o["total"] = m.total;
        o["used"] = m.used;
        o["free"] = m.free;
        o["active"] = m.active;
        o["inactive"] = m.inactive;
        o["wired"] = m.wired;
        o["compressed"] = m.compressed;
        o["appMemory"] = m.appMemory;
        o["cachedMemory"] = m.cachedMemory;
        o["swapUsed"] = m.swapUsed;
        o["swapTotal"] = m.swapTotal;
        o["pressure"] = rawValue(m.pressure);
        o["pressurePercent"] = m.pressurePercent;
        text(o, "pressureDescription", m.pressureDescription);
        o["unusedPages"] = m.unusedPages;
        return o;
    }

    static json network(const NetworkMetrics& n) {
        json o = json::object();
        o["uploadSpeed"] = n.uploadSpeed;
        o["downloadSpeed"] = n.downloadSpeed;
        o["totalUploaded"] = n.totalUploaded;
        o["totalDownloaded"] = n.totalDownloaded;
        o["todayUploaded"] = n.todayUploaded;
        o["todayDownloaded"] = n.todayDownloaded;
        optText(o, "primaryInterface", n.primaryInterface);
        json names = json::array();
        for (const auto& name : n.activeInterfaces) names.push_back(toValidUTF8(name));
        o["activeInterfaces"] = std::move(names);
        return o;
    }

    json battery(const BatteryMetrics& b) {
        json o = json::object();
        o["percentage"] = b.percentage;
        o["isCharging"] = b.isCharging;
        o["isPluggedIn"] = b.isPluggedIn;
        optReal(o, "timeRemaining", b.timeRemaining, "battery.");
        optInt(o, "cycleCount", b.cycleCount);
        optInt(o, "maxCapacity", b.maxCapacity);
        optInt(o, "designCapacity", b.designCapacity);
        optReal(o, "powerWatts", b.powerWatts, "battery.");
        optInt(o, "adapterWatts", b.adapterWatts);
        optText(o, "adapterName", b.adapterName);
        optReal(o, "temperature", b.temperature, "battery.");
        o["isFullyCharged"] = b.isFullyCharged;
        return o;
    }

    static json disk(const DiskMetrics& d) {
        json o = json::object();
        o["totalSpace"] = d.totalSpace;
        o["usedSpace"] = d.usedSpace;
        o["freeSpace"] = d.freeSpace;
        o["readSpeed"] = d.readSpeed;
        o["writeSpeed"] = d.writeSpeed;
        o["readToday"] = d.readToday;
        o["writtenToday"] = d.writtenToday;
        text(o, "busiestWriterApp", d.busiestWriterApp);
        o["busiestWriterSpeed"] = d.busiestWriterSpeed;
        return o;
    }

    json thermal(const ThermalMetrics& t) {
        json o = json::object();
        text(o, "stateLabel", t.stateLabel);
        real(o, "level", t.level, "thermal.level");
        optReal(o, "cpuTemperature", t.cpuTemperature, "thermal.");
        optReal(o, "gpuTemperature", t.gpuTemperature, "thermal.");
        optInt(o, "fanRPM", t.fanRPM);
        optReal(o, "batteryTemperature", t.batteryTemperature, "thermal.");
        optReal(o, "ssdTemperature", t.ssdTemperature, "thermal.");
        optReal(o, "systemPower", t.systemPower, "thermal.");
        optReal(o, "hottestTemperature", t.hottestTemperature, "thermal.");
        optInt(o, "fanMaxRPM", t.fanMaxRPM);
        return o;
    }

    static json wifi(const WiFiMetrics& w) {
        json o = json::object();
        optText(o, "ssid", w.ssid);
        optInt(o, "rssi", w.rssi);
        optInt(o, "noise", w.noise);
        optInt(o, "txRate", w.txRate);
        optText(o, "channel", w.channel);
        optText(o, "localIP", w.localIP);
        optText(o, "publicIP", w.publicIP);
        return o;
    }

    json gpu(const GPUMetrics& g) {
        json o = json::object();
        optReal(o, "utilization", g.utilization, "gpu.");
        optInt(o, "vramUsed", g.vramUsed);
        optInt(o, "vramTotal", g.vramTotal);
        optReal(o, "temperature", g.temperature, "gpu.");
        optText(o, "model", g.model);
        optInt(o, "coreCount", g.coreCount);
        return o;
    }

    json systemInfo(const SystemInfoMetrics& s) {
        json o = json::object();
        text(o, "hostname", s.hostname);
        text(o, "username", s.username);
        text(o, "osVersion", s.osVersion);
        text(o, "modelName", s.modelName);
        real(o, "uptime", s.uptime, "systemInfo.uptime");
        return o;
    }

    JSONDateStyle dates_;
    std::string failure_;
};

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeError {
    std::string reason;
};

[[noreturn]] void fail(const std::string& path, std::string_view problem) {
    throw DecodeError{path + ": " + std::string(problem)};
}

// 2^63 and 2^64, exact as doubles.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// nlohmann's get<>() converts between number kinds silently (a negative number read as
// unsigned wraps, 1.5 read as an integer becomes 1); every kind is checked here instead.
template <class T>
T convert(const json& v, const std::string& path) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) fail(path, "expected true or false");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) fail(path, "expected text");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) fail(path, "expected a number");
        const double d = v.get<double>();
        if (!std::isfinite(d)) fail(path, "expected a finite number");
        return d;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail(path, "integer out of range");
            return static_cast<int64_t>(u);
        }
        if (v.is_number_integer()) return v.get<int64_t>();
        if (v.is_number_float()) {
            // A whole number written with a fraction part (5.0, 1e3) is still that integer.
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) fail(path, "expected an integer, found a fraction");
            if (d < -kTwoPow63 || d >= kTwoPow63) fail(path, "integer out of range");
            return *saturatingTruncate<int64_t>(d);
        }
        fail(path, "expected an integer");
    } else {
        static_assert(std::is_same_v<T, uint64_t>);
        if (v.is_number_unsigned()) return v.get<uint64_t>();
        if (v.is_number_integer()) {
            const int64_t i = v.get<int64_t>();
            if (i < 0) fail(path, "expected an unsigned integer, found a negative number");
            return static_cast<uint64_t>(i);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) fail(path, "expected an unsigned integer, found a fraction");
            if (d < 0) fail(path, "expected an unsigned integer, found a negative number");
            if (d >= kTwoPow64) fail(path, "unsigned integer out of range");
            return *saturatingTruncate<uint64_t>(d);
        }
        fail(path, "expected an unsigned integer");
    }
}

// One JSON object being read, with its path for the failure reason.
class Obj {
public:
    Obj(const json& v, std::string path) : v_(v), path_(std::move(path)) {
        if (!v_.is_object()) fail(path_.empty() ? "reading" : path_, "expected an object");
    }

    std::string pathOf(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    const json& required(std::string_view key) const {
        const auto it = v_.find(key);
        if (it == v_.end()) fail(pathOf(key), "missing");
        if (it->is_null()) fail(pathOf(key), "null where a value is required");
        return *it;
    }
    // A missing key and a null read alike as absent.
    const json* optional(std::string_view key) const {
        const auto it = v_.find(key);
        if (it == v_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    template <class T>
    T req(std::string_view key) const { return convert<T>(required(key), pathOf(key)); }
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        const json* v = optional(key);
        if (!v) return std::nullopt;
        return convert<T>(*v, pathOf(key));
    }
    Obj child(std::string_view key) const { return Obj(required(key), pathOf(key)); }

private:
    const json& v_;
    std::string path_;
};

const json& requiredArray(const Obj& o, std::string_view key) {
    const json& v = o.required(key);
    if (!v.is_array()) fail(o.pathOf(key), "expected an array");
    return v;
}

CPUMetrics decodeCPU(const Obj& o) {
    CPUMetrics c;
    c.totalUsage = o.req<double>("totalUsage");
    c.userUsage = o.req<double>("userUsage");
    c.systemUsage = o.req<double>("systemUsage");
    c.idleUsage = o.req<double>("idleUsage");
    c.activeCores = o.req<int64_t>("activeCores");
    c.totalCores = o.req<int64_t>("totalCores");
    const json& cores = requiredArray(o, "cores");
    c.cores.reserve(cores.size());
    for (std::size_t i = 0; i < cores.size(); ++i) {
        const Obj e(cores[i], fmt::format("{}[{}]", o.pathOf("cores"), i));
        c.cores.push_back(CoreMetric{e.req<int64_t>("id"), e.req<bool>("isPerformance"), e.req<double>("usage")});
    }
    c.efficiencyCoreCount = o.req<int64_t>("efficiencyCoreCount");
    c.performanceCoreCount = o.req<int64_t>("performanceCoreCount");
    c.loadAverage1Min = o.req<double>("loadAverage1Min");
    c.loadAverage5Min = o.req<double>("loadAverage5Min");
    c.loadAverage15Min = o.req<double>("loadAverage15Min");
    c.chipModel = o.req<std::string>("chipModel");
    return c;
}

// Field by field, never through MemoryMetrics::make: a stored appMemory of 0 stays 0.
MemoryMetrics decodeMemory(const Obj& o) {
    MemoryMetrics m;
    m.total = o.req<uint64_t>("total");
    m.used = o.req<uint64_t>("used");
    m.free = o.req<uint64_t>("free");
    m.active = o.req<uint64_t>("active");
    m.inactive = o.req<uint64_t>("inactive");
    m.wired = o.req<uint64_t>("wired");
    m.compressed = o.req<uint64_t>("compressed");
    m.appMemory = o.req<uint64_t>("appMemory");
    m.cachedMemory = o.req<uint64_t>("cachedMemory");
    m.swapUsed = o.req<uint64_t>("swapUsed");
    m.swapTotal = o.req<uint64_t>("swapTotal");
    const std::string pressure = o.req<std::string>("pressure");
    const auto level = memoryPressureLevelFromRaw(pressure);
    if (!level) fail(o.pathOf("pressure"), "unknown pressure level");
    m.pressure = *level;
    m.pressurePercent = o.req<int64_t>("pressurePercent");
    m.pressureDescription = o.req<std::string>("pressureDescription");
    m.unusedPages = o.req<uint64_t>("unusedPages");
    return m;
}

NetworkMetrics decodeNetwork(const Obj& o) {
    NetworkMetrics n;
    n.uploadSpeed = o.req<uint64_t>("uploadSpeed");
    n.downloadSpeed = o.req<uint64_t>("downloadSpeed");
    n.totalUploaded = o.req<uint64_t>("totalUploaded");
    n.totalDownloaded = o.req<uint64_t>("totalDownloaded");
    n.todayUploaded = o.req<uint64_t>("todayUploaded");
    n.todayDownloaded = o.req<uint64_t>("todayDownloaded");
    n.primaryInterface = o.opt<std::string>("primaryInterface");
    const json& names = requiredArray(o, "activeInterfaces");
    n.activeInterfaces.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        n.activeInterfaces.push_back(convert<std::string>(names[i], fmt::format("{}[{}]", o.pathOf("activeInterfaces"), i)));
    }
    return n;
}

BatteryMetrics decodeBattery(const Obj& o) {
    BatteryMetrics b;
    b.percentage = o.req<int64_t>("percentage");
    b.isCharging = o.req<bool>("isCharging");
    b.isPluggedIn = o.req<bool>("isPluggedIn");
    b.timeRemaining = o.opt<double>("timeRemaining");
    b.cycleCount = o.opt<int64_t>("cycleCount");
    b.maxCapacity = o.opt<int64_t>("maxCapacity");
    b.designCapacity = o.opt<int64_t>("designCapacity");
    b.powerWatts = o.opt<double>("powerWatts");
    b.adapterWatts = o.opt<int64_t>("adapterWatts");
    b.adapterName = o.opt<std::string>("adapterName");
    b.temperature = o.opt<double>("temperature");
    b.isFullyCharged = o.req<bool>("isFullyCharged");
    return b;
}

DiskMetrics decodeDisk(const Obj& o) {
    DiskMetrics d;
    d.totalSpace = o.req<uint64_t>("totalSpace");
    d.usedSpace = o.req<uint64_t>("usedSpace");
    d.freeSpace = o.req<uint64_t>("freeSpace");
    d.readSpeed = o.req<uint64_t>("readSpeed");
    d.writeSpeed = o.req<uint64_t>("writeSpeed");
    d.readToday = o.req<uint64_t>("readToday");
    d.writtenToday = o.req<uint64_t>("writtenToday");
    d.busiestWriterApp = o.req<std::string>("busiestWriterApp");
    d.busiestWriterSpeed = o.req<uint64_t>("busiestWriterSpeed");
    return d;
}

ThermalMetrics decodeThermal(const Obj& o) {
    ThermalMetrics t;
    t.stateLabel = o.req<std::string>("stateLabel");
    t.level = o.req<double>("level");
    t.cpuTemperature = o.opt<double>("cpuTemperature");
    t.gpuTemperature = o.opt<double>("gpuTemperature");
    t.fanRPM = o.opt<int64_t>("fanRPM");
    t.batteryTemperature = o.opt<double>("batteryTemperature");
    t.ssdTemperature = o.opt<double>("ssdTemperature");
    t.systemPower = o.opt<double>("systemPower");
    t.hottestTemperature = o.opt<double>("hottestTemperature");
    t.fanMaxRPM = o.opt<int64_t>("fanMaxRPM");
    return t;
}

WiFiMetrics decodeWiFi(const Obj& o) {
    WiFiMetrics w;
    w.ssid = o.opt<std::string>("ssid");
    w.rssi = o.opt<int64_t>("rssi");
    w.noise = o.opt<int64_t>("noise");
    w.txRate = o.opt<int64_t>("txRate");
    w.channel = o.opt<std::string>("channel");
    w.localIP = o.opt<std::string>("localIP");
    w.publicIP = o.opt<std::string>("publicIP");
    return w;
}

GPUMetrics decodeGPU(const Obj& o) {
    GPUMetrics g;
    g.utilization = o.opt<double>("utilization");
    g.vramUsed = o.opt<uint64_t>("vramUsed");
    g.vramTotal = o.opt<uint64_t>("vramTotal");
    g.temperature = o.opt<double>("temperature");
    g.model = o.opt<std::string>("model");
    g.coreCount = o.opt<int64_t>("coreCount");
    return g;
}

SystemInfoMetrics decodeSystemInfo(const Obj& o) {
    SystemInfoMetrics s;
    s.hostname = o.req<std::string>("hostname");
    s.username = o.req<std::string>("username");
    s.osVersion = o.req<std::string>("osVersion");
    s.modelName = o.req<std::string>("modelName");
    s.uptime = o.req<double>("uptime");
    return s;
}

SystemMetrics decodeReading(const json& v) {
    const Obj o(v, "");
    SystemMetrics m;
    m.timestamp = Date::fromReference(o.req<double>("timestamp"));
    m.cpu = decodeCPU(o.child("cpu"));
    m.memory = decodeMemory(o.child("memory"));
    m.network = decodeNetwork(o.child("network"));
    if (o.optional("battery")) m.battery = decodeBattery(o.child("battery"));
    m.disk = decodeDisk(o.child("disk"));
    m.thermal = decodeThermal(o.child("thermal"));
    m.wifi = decodeWiFi(o.child("wifi"));
    m.gpu = decodeGPU(o.child("gpu"));
    m.systemInfo = decodeSystemInfo(o.child("systemInfo"));
    m.uptime = o.req<double>("uptime");
    return m;
}

}  // namespace

std::optional<json> encodeSystemMetrics(const SystemMetrics& metrics, JSONDateStyle dates, std::string* error) {
    Encoder encoder(dates);
    json out = encoder.reading(metrics);
    if (encoder.failed()) {
        if (error) *error = encoder.failure();
        return std::nullopt;
    }
    return out;
}

std::optional<SystemMetrics> decodeSystemMetrics(const json& value, std::string* error) {
    try {
        return decodeReading(value);
    } catch (const DecodeError& e) {
        if (error) *error = e.reason;
        return std::nullopt;
    }
}

std::optional<SystemMetrics> decodeSystemMetrics(std::string_view text, std::string* error) {
    const json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        if (error) *error = "not valid JSON";
        return std::nullopt;
    }
    return decodeSystemMetrics(value, error);
}

std::optional<SystemMetrics> decodeSystemMetrics(const std::string& text, std::string* error) {
    return decodeSystemMetrics(std::string_view(text), error);
}

std::optional<SystemMetrics> decodeSystemMetrics(const char* text, std::string* error) {
    return decodeSystemMetrics(std::string_view(text ? text : ""), error);
}

std::string iso8601(Date date) {
    // A non-finite point in time has no calendar form; the encoder refuses it before asking.
    const double unixTime = date.unixSeconds();
    if (!std::isfinite(unixTime)) return {};
    const int64_t secs = *saturatingTruncate<int64_t>(std::floor(unixTime));
    // Floor division without multiplying back, which could overflow at the extremes.
    int64_t days = secs / 86400;
    int64_t sod = secs % 86400;
    if (sod < 0) {
        sod += 86400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, sod / 3600, (sod % 3600) / 60,
                       sod % 60);
}

}  // namespace heltor
