#pragma once
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <optional>

namespace heltor {

// The icon of an app, found once per key and kept for the life of the program; keys for which
// nothing was found are remembered and never looked up again. The system group never gets one.
// A group with neither a bundle identifier nor a bundle path (a loose program) has nothing to
// look up and leaves no key behind: such groups come and go with every build. Main thread only.
//
// Here a bundle path is a desktop entry (a .desktop file): its Icon= names a themed icon or an
// absolute image path. A bundle identifier is a desktop-entry id, looked up in the applications
// folders of the XDG data directories.
class AppIconCache {
public:
    // The one the screens use; tests make their own.
    static AppIconCache& shared();

    // A 32 × 32 icon, or none. The key alone decides identity: a later call with the same key
    // returns the first result whatever else it passes.
    std::optional<QPixmap> icon(const QString& key, const std::optional<QString>& bundleId, bool isSystem,
                                const std::optional<QString>& bundlePath);

    static constexpr int kIconSize = 32;
    // The keys kept, found or not.
    std::size_t keptKeys() const { return static_cast<std::size_t>(cache_.size() + misses_.size()); }

private:
    std::optional<QPixmap> lookUp(const std::optional<QString>& bundleId, const std::optional<QString>& bundlePath) const;

    QHash<QString, QPixmap> cache_;
    QSet<QString> misses_;
};

struct AppGroup;

// What the icon of one app group is asked with: the group's id, bundle identifier, whether it is
// the system group, and its bundle path. Icons are images, which the core's records cannot hold,
// so screens ask through this.
struct AppIconQuery {
    QString id;
    std::optional<QString> bundleId;
    bool isSystem = false;
    std::optional<QString> bundlePath;

    static AppIconQuery of(const AppGroup& group);

    std::optional<QPixmap> icon() const { return AppIconCache::shared().icon(id, bundleId, isSystem, bundlePath); }
    bool operator==(const AppIconQuery&) const = default;
};

// Reads the Icon= value of a desktop entry's [Desktop Entry] group; none when the file cannot be
// read, is not one, or has no such key.
std::optional<QString> desktopEntryIcon(const QString& path);

}  // namespace heltor
