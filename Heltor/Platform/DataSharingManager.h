#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/SystemMetrics.h"

namespace heltor {

// Hands the latest reading from the application to the widget executable: the reading as the JSON
// file "metrics.json" in the folder of the shared application group. The file lives in the user's
// runtime folder ($XDG_RUNTIME_DIR, a per-user tmpfs, so the write every 15 s wears no disk),
// else in the user's cache folder. The folder is made 0700 and the file 0600, replaced whole.
namespace DataSharingManager {

// Where the shared file of `groupID` lives: $XDG_RUNTIME_DIR/<group>/metrics.json when that
// variable names an absolute folder; otherwise $XDG_CACHE_HOME/<group>/metrics.json (absolute
// only), else ~/.cache/<group>/metrics.json. Nothing for an empty group id or without any home.
std::optional<std::string> sharedFileLocation(std::string_view groupID);
// The location for the application's own group (AppConstants::kAppGroupID).
std::optional<std::string> sharedFileLocation();

// The file's bytes: the reading as compact JSON with dates in seconds since 2001-01-01 UTC.
// Nothing (with the reason in *error) when the reading cannot be encoded.
std::optional<std::string> encodeSharedMetrics(const SystemMetrics& metrics, std::string* error = nullptr);

// Starts writing one reading in the background and returns at once; the writes run one at a
// time on the application's worker "vexlor-sharing", joined when the application ends, and
// failures are logged. Without a location it logs "writeMetrics: no container URL" and writes
// nothing. Call on the main thread while the application object lives.
void writeMetrics(const SystemMetrics& metrics);
// Asks the widgets to reload their timelines. The widget executable watches the file's folder
// and reloads when the file changes, so there is nothing to ask on this platform.
void refreshWidgetsIfNeeded();

// Blocks until every write started before the call has finished. For tests and shutdown.
void waitForPendingWrites();

// The widget executable's side. One reading is a few kilobytes: anything above this is not ours.
inline constexpr std::size_t kMaxSharedFileBytes = 4 << 20;

// The latest reading in the shared file at `location` (the application group's location when
// none is given), read afresh at every call, or nothing with the reason logged (category
// "sharing"). A file that is not a regular file or is larger than kMaxSharedFileBytes is
// refused, and decoding is strict: a reading with one damaged field is refused whole. No
// freshness rule: the caller decides how old a reading may be.
std::optional<SystemMetrics> readMetrics();
std::optional<SystemMetrics> readMetrics(const std::optional<std::string>& location);

}  // namespace DataSharingManager

}  // namespace heltor
