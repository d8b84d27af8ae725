#include "Heltor/Views/Components/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

#include "Heltor/Views/Presenters/DesktopOpener.h"

namespace heltor {

namespace {

constexpr int kTimeoutMilliseconds = 5000;

}  // namespace

void showInFileManager(const std::string& path) {
    showInFileManager(path, QDBusConnection::sessionBus(),
                      [](const QString& folder) { openOnDesktop(QUrl::fromLocalFile(folder)); });
}

void showInFileManager(const std::string& path, const QDBusConnection& bus,
                       std::function<void(const QString& folder)> openFolder) {
    // Only absolute paths are shown: a relative one would be read against whatever the file
    // manager's working folder happens to be.
    if (path.empty() || path.front() != '/') return;
    const QString item = QString::fromStdString(path);
    const QString folder = QFileInfo(item).absolutePath();
    if (!bus.isConnected()) {
        if (openFolder) openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder = std::move(openFolder)] {
                         if (watcher->isError() && openFolder) openFolder(folder);
                         watcher->deleteLater();
                     });
}

}  // namespace heltor
