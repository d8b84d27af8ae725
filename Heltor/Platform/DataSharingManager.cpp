#include "Heltor/Platform/DataSharingManager.h"

#include <cerrno>
#include <cstring>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Shared/Constants.h"
#include "Shared/HeltorLog.h"
#include "Shared/SystemMetricsJSON.h"

namespace heltor::DataSharingManager {

namespace {

constexpr const char* kFileName = "metrics.json";

std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The writer: the application's worker of this name, one write at a time, each with its own copy
// of the reading.
constexpr const char* kWriterName = "vexlor-sharing";

void writeOnWorker(const SystemMetrics& metrics, const std::string& location) {
    // The folder made last: the writer's own, touched only by its jobs on its one thread.
    thread_local std::string ensuredFolder;
    std::string reason;
    const auto bytes = encodeSharedMetrics(metrics, &reason);
    if (!bytes) {
        HeltorLog::sharing().error("writeMetrics failed: %s", "cannot encode the reading: " + reason);
        return;
    }
    const std::string folder = parentFolder(location);
    // The folder is made once while that keeps working. The runtime folder may be emptied
    // behind our back (at logout, by a cleaner): a folder found missing is made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ensuredFolder != folder) {
            if (const int err = createDirectories(folder, 0700); err != 0) {
                HeltorLog::sharing().error("writeMetrics failed: %s",
                                           "cannot create the folder: " + std::string(std::strerror(err)));
                return;
            }
            ensuredFolder = folder;
        }
        // Still replaced whole, as the widgets read it, but not flushed to disk: it is only
        // the latest reading, rewritten every 15 s, and harmless to lose in a crash.
        const int err = writeFileAtomically(location, *bytes, 0600, Durability::unflushed);
        if (err == 0) return;
        if (err == ENOENT && attempt == 0) {
            ensuredFolder.clear();
            continue;
        }
        HeltorLog::sharing().error("writeMetrics failed: %s", "cannot write the file: " + std::string(std::strerror(err)));
        return;
    }
}

}  // namespace

std::optional<std::string> sharedFileLocation(std::string_view groupID) {
    // The group id names one folder: it can never lead elsewhere.
    if (groupID.empty() || groupID == "." || groupID == ".." || groupID.find('/') != std::string_view::npos ||
        groupID.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string tail = "/" + std::string(groupID) + "/" + kFileName;
    if (const auto runtime = runtimeFolder()) return *runtime + tail;
    const std::string cache = cacheHome();
    if (cache.empty()) return std::nullopt;
    return cache + tail;
}

std::optional<std::string> sharedFileLocation() { return sharedFileLocation(AppConstants::kAppGroupID); }

std::optional<std::string> encodeSharedMetrics(const SystemMetrics& metrics, std::string* error) {
    const auto json = encodeSystemMetrics(metrics, JSONDateStyle::referenceSeconds, error);
    if (!json) return std::nullopt;
    return json->dump();
}

void writeMetrics(const SystemMetrics& metrics) {
    auto location = sharedFileLocation();
    if (!location) {
        HeltorLog::sharing().error("writeMetrics: no container URL");
        return;
    }
    Background::applicationWorker(kWriterName).post([metrics, location = std::move(*location)] { writeOnWorker(metrics, location); });
}

void refreshWidgetsIfNeeded() {}

void waitForPendingWrites() { Background::applicationWorker(kWriterName).waitUntilIdle(); }

std::optional<SystemMetrics> readMetrics() { return readMetrics(sharedFileLocation()); }

std::optional<SystemMetrics> readMetrics(const std::optional<std::string>& location) {
    const Logger& log = HeltorLog::sharing();
    if (!location) {
        log.error("readMetrics: no container URL");
        return std::nullopt;
    }
    int err = 0;
    const auto data = readRegularFile(*location, kMaxSharedFileBytes, &err);
    if (!data) {
        if (err == ENOENT) {
            log.error("readMetrics: file does not exist at %s", *location);
        } else {
            const std::string reason = err == EINVAL ? std::string("not a regular file")
                                       : err == EFBIG ? std::string("larger than 4 MiB")
                                                      : std::string(std::strerror(err));
            log.error("readMetrics failed: %s", reason);
        }
        return std::nullopt;
    }
    if (data->empty()) {
        log.error("readMetrics: file is empty");
        return std::nullopt;
    }
    log.debug("readMetrics: read %{public}ld bytes", data->size());
    std::string reason;
    auto metrics = decodeSystemMetrics(std::string_view(*data), &reason);
    if (!metrics) {
        log.error("readMetrics failed: %s", reason);
        return std::nullopt;
    }
    log.debug("readMetrics: decoded OK, cpu=%{public}f", metrics->cpu.totalUsage);
    return metrics;
}

}  // namespace heltor::DataSharingManager
