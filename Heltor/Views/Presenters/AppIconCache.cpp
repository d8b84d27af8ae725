/*
 * Finds an app's icon through its desktop entry and remembers the outcome by key. A query checks
 * the stored pixmaps and the known misses first, and only then reads files: the entry yields an
 * icon name, the name resolves to an icon, and the icon is rendered at the cache's size. Failed
 * searches are recorded as well, so an app without an icon does not cost disk access on each
 * request.
 */
#include "Heltor/Views/Presenters/AppIconCache.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QStandardPaths>

#include <algorithm>

#include "Heltor/Services/Processes/ProcessRecords.h"

namespace heltor {

namespace {

// A desktop entry is a small text file; anything larger is not read.
constexpr qint64 kMaximumEntrySize = 256 * 1024;

// Turns "My\sApp" into "My App". A lone backslash at the very end has nothing to escape and is
// kept.
QString unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's') out += u' ';
        else if (next == u'\\') out += u'\\';
        else out += next;  // \n, \t and \r have no place in an icon name
    }
    return out;
}

// Takes an absolute path as a file, and any other name first from the icon theme and then from the
// pixmaps folders. An empty name gives nothing.
std::optional<QIcon> resolveIcon(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    if (QFileInfo(name).isAbsolute()) {
        if (!QFileInfo(name).isFile()) return std::nullopt;
        QIcon icon(name);
        // A QIcon made from a path can be non-null although no image loads. An icon that lists no
        // sizes gets a second chance by being rendered.
        if (icon.availableSizes().isEmpty() && icon.pixmap(AppIconCache::kIconSize).isNull()) return std::nullopt;
        return icon;
    }
    // A relative path is neither a themed name nor a file we may guess at.
    if (name.contains(u'/')) return std::nullopt;
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) return icon;
    // Icons outside any theme sit in the data directories' pixmaps folders.
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            const QString path = dir + QStringLiteral("/pixmaps/") + name + QLatin1String(suffix);
            if (QFileInfo(path).isFile()) return QIcon(path);
        }
    }
    return std::nullopt;
}

std::optional<QPixmap> sized(const std::optional<QIcon>& icon) {
    if (!icon) return std::nullopt;
    // Asks for enough pixels for the screen: at a ratio of 2 the pixmap has twice the pixels along
    // each side. Without an application object the ratio is 1.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap = icon->pixmap(QSize(AppIconCache::kIconSize, AppIconCache::kIconSize), dpr);
    if (pixmap.isNull()) return std::nullopt;
    return pixmap;
}

}  // namespace

// Returns the first plain Icon value in the [Desktop Entry] group; other groups, such as those for
// actions, can carry an Icon of their own. "Icon = foo" gives "foo". A key like "IconTheme" also
// passes the prefix test but is dropped, as no equals sign follows the first four letters.
std::optional<QString> desktopEntryIcon(const QString& path) {
    QFile file(path);
    if (file.size() > kMaximumEntrySize || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(file.read(kMaximumEntrySize));
    bool inEntry = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.startsWith(u"Icon")) continue;
        const QStringView rest = line.mid(4).trimmed();
        if (!rest.startsWith(u'=')) continue;  // Icon[de]= and the like
        return unescape(rest.mid(1).trimmed().toString());
    }
    return std::nullopt;
}

// An absent value stays absent and does not become an empty string, so icon() can tell that there
// is nothing to look up.
AppIconQuery AppIconQuery::of(const AppGroup& group) {
    const auto text = [](const std::optional<std::string>& s) -> std::optional<QString> {
        if (!s) return std::nullopt;
        return QString::fromStdString(*s);
    };
    return {QString::fromStdString(group.id), text(group.bundleId), group.isSystem(), text(group.bundlePath)};
}

AppIconCache& AppIconCache::shared() {
    static AppIconCache cache;
    return cache;
}

// The group's own entry file is tried before the identifier.
std::optional<QPixmap> AppIconCache::lookUp(const std::optional<QString>& bundleId,
                                             const std::optional<QString>& bundlePath) const {
    // An entry that exists but names no usable icon still leaves the identifier to try.
    if (bundlePath && bundlePath->endsWith(QLatin1String(".desktop")) && QFileInfo(*bundlePath).isFile()) {
        if (const auto name = desktopEntryIcon(*bundlePath)) {
            if (auto icon = sized(resolveIcon(*name))) return icon;
        }
    }
    // An identifier with a slash is refused, since it becomes a file name and could otherwise lead
    // out of the applications folders.
    if (bundleId && !bundleId->isEmpty() && !bundleId->contains(u'/')) {
        const QString entry =
            QStandardPaths::locate(QStandardPaths::ApplicationsLocation, *bundleId + QStringLiteral(".desktop"));
        if (!entry.isEmpty()) {
            if (const auto name = desktopEntryIcon(entry)) return sized(resolveIcon(*name));
        }
    }
    return std::nullopt;
}

// A stored pixmap wins even over `isSystem`. System groups are noted as misses without touching
// the disk.
std::optional<QPixmap> AppIconCache::icon(const QString& key, const std::optional<QString>& bundleId, bool isSystem,
                                          const std::optional<QString>& bundlePath) {
    if (const auto it = cache_.constFind(key); it != cache_.constEnd()) return *it;
    if (misses_.contains(key)) return std::nullopt;
    if (isSystem) {
        misses_.insert(key);
        return std::nullopt;
    }
    // Not recorded as a miss, so a later query with the same key that does bring an identifier or
    // a path is still looked up.
    if (!bundleId && !bundlePath) return std::nullopt;
    const auto found = lookUp(bundleId, bundlePath);
    if (!found) {
        misses_.insert(key);
        return std::nullopt;
    }
    cache_.insert(key, *found);
    return *found;
}

}  // namespace heltor
