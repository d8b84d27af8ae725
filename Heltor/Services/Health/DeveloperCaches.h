#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Date.h"

namespace heltor {

struct DeveloperCacheReport {
    struct Entry {
        std::string label;
        std::string path;  // the cache folder's full path
        uint64_t bytes = 0;  // allocated size of its regular files

        const std::string& id() const { return path; }
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;  // in table order

    uint64_t total() const;
    bool operator==(const DeveloperCacheReport&) const = default;
};

// Where the caches and the Trash lie for one user: the home folder, the XDG base folders and
// Cargo's folder as the variables hold them, put through the home-folder module's rule (empty or
// relative values fall back to their defaults under the home folder).
struct DeveloperCacheLocations {
    std::string home;
    std::string xdgCacheHome;
    std::string xdgDataHome;
    std::string cargoHome;

    // The running user's: homeFolder(), $XDG_CACHE_HOME, $XDG_DATA_HOME and $CARGO_HOME.
    static DeveloperCacheLocations current();

    std::string cacheHome() const;  // $XDG_CACHE_HOME, else home/.cache
    std::string dataHome() const;   // $XDG_DATA_HOME, else home/.local/share
    std::string cargoFolder() const;  // $CARGO_HOME, else home/.cargo
    std::string trashFolder() const;  // dataHome/Trash
};

// The five known caches, in their fixed order: (label, full path).
std::vector<std::pair<std::string, std::string>> developerCacheTable(const DeveloperCacheLocations& where);

// Allocated bytes (blocks × 512) of the regular files under `folder`; links are never followed,
// unreadable items are skipped, and a folder that cannot be opened is 0.
uint64_t allocatedSize(const std::string& folder);

// Every table row that exists and holds more than 0 bytes, in table order. Reads every file.
DeveloperCacheReport measureDeveloperCaches(const DeveloperCacheLocations& where);

struct DeveloperCacheTrashResult {
    uint64_t freed = 0;  // bytes of the entries that ended in the Trash
    std::vector<std::string> failures;  // "label: error", one per failed move
    bool operator==(const DeveloperCacheTrashResult&) const = default;
};

// Moves each entry whose path is exactly one of the table's to the freedesktop Trash
// (files/ and info/<name>.trashinfo); any other entry is skipped silently.
DeveloperCacheTrashResult trashDeveloperCaches(const std::vector<DeveloperCacheReport::Entry>& entries,
                                               const DeveloperCacheLocations& where, Date now);

}  // namespace heltor
