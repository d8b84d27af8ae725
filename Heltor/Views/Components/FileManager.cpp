#include "Heltor/Views/Components/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "Shared/HeltorLog.h"

namespace heltor {

void showInFileManager(const QString& path, QDBusConnection bus) {
    if (!QDir::isAbsolutePath(path)) return;
    // The path is handed over as a file URL: whatever its characters, it names that one item.
    const QUrl item = QUrl::fromLocalFile(QDir::cleanPath(path));
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(path)).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            HeltorLog::app().info("FileManager1.ShowItems failed (%{public}s); opening the folder instead",
                                  reply.error().name().toStdString());
            QDesktopServices::openUrl(folder);
        }
        w->deleteLater();
    });
}

}  // namespace heltor
