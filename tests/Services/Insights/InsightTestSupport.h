#pragma once
#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Heltor/Platform/DesktopNotifications.h"
#include "Heltor/Services/Insights/InsightEngine.h"
#include "support/AppGroups.h"

namespace heltor::testing {

// A point in reading time: 2023-03-08 00:00 UTC plus `seconds`.
inline Date at(double seconds) { return Date::fromReference(699'926'400 + seconds); }

// A finding last seen at `lastSeen`, first seen seven minutes before.
inline Insight finding(InsightKind kind, std::optional<std::string> subject, std::string title, std::string detail,
                       Date lastSeen, bool active = true) {
    Insight i;
    i.id = newInsightID();
    i.kind = kind;
    i.subjectID = std::move(subject);
    i.title = std::move(title);
    i.detail = std::move(detail);
    i.firstSeen = lastSeen.addingSeconds(-420);
    i.lastSeen = lastSeen;
    i.isActive = active;
    return i;
}

// Remembers every request instead of showing it; answers with `failure` when set.
class RecordingCenter final : public NotificationCenter {
public:
    void add(const NotificationRequest& request, NotificationCompletion done) override {
        posted.push_back(request);
        if (done) done(failure);
    }
    std::vector<NotificationRequest> posted;
    std::optional<std::string> failure;
};

// A reading that holds no finding: 8 cores at 10 %, nominal pressure, a half-empty disk, cool.
inline SystemMetrics calmReading() {
    SystemMetrics m;
    m.cpu.totalUsage = 0.10;
    m.cpu.totalCores = 8;
    m.memory.total = 16ULL << 30;
    m.memory.used = 8ULL << 30;
    m.memory.pressure = MemoryPressureLevel::nominal;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.usedSpace = 250'000'000'000;
    m.disk.freeSpace = 250'000'000'000;
    m.thermal.stateLabel = "Nominal";
    m.thermal.level = 0;
    return m;
}

inline ThermalMetrics thermalState(const char* label, double level, std::optional<double> cpu = std::nullopt,
                                   std::optional<int64_t> fan = std::nullopt) {
    ThermalMetrics t;
    t.stateLabel = label;
    t.level = level;
    t.cpuTemperature = cpu;
    t.fanRPM = fan;
    return t;
}

inline SystemMetrics busyReading(double totalUsage) {
    SystemMetrics m = calmReading();
    m.cpu.totalUsage = totalUsage;
    return m;
}

// An engine with its file in a temporary folder (not created yet), a fake clock and a
// recording notification centre.
struct EngineHarness {
    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();

    std::string folder() const { return dir.path().toStdString() + "/Vexlor"; }
    std::string path() const { return folder() + "/insights.json"; }

    // `dataFolder`: the application's hold on the folder; none: the list is always written.
    std::unique_ptr<InsightEngine> make(bool withFile = true, std::shared_ptr<DataFolderHold> dataFolder = nullptr) {
        InsightEngine::Options options;
        options.filePath = withFile ? std::optional<std::string>(path()) : std::nullopt;
        options.clock = clock;
        options.notifications = center;
        options.dataFolder = std::move(dataFolder);
        return std::make_unique<InsightEngine>(std::move(options));
    }

    // The file's text; nothing when there is no file.
    std::optional<std::string> file() const {
        std::ifstream in(path(), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How many records the file holds; -1 without a readable file.
    int storedCount() const {
        const auto text = file();
        if (!text) return -1;
        const auto list = decodeInsights(*text);
        return list ? static_cast<int>(list->size()) : -1;
    }
    void writeFile(const std::string& text) {
        QDir().mkpath(dir.path() + "/Vexlor");
        std::ofstream(path(), std::ios::binary) << text;
    }
};

}  // namespace heltor::testing
