/*
 * Asks the desktop's file manager over D-Bus to show an item, and opens the folder holding it when
 * that call cannot be made or fails. The short overload hands the session bus and a desktop folder
 * opener to the full one, which does the work; showInFiles adds a message on failure. The call is
 * asynchronous, so its outcome arrives in the watcher's finished handler.
 */
#include "Heltor/Views/Components/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <utility>

#include "Heltor/Platform/Background.h"
#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

namespace {

// With no reply in this time the call ends in an error, which opens the folder instead.
constexpr int kTimeoutMilliseconds = 5000;

}  // namespace

void showInFileManager(const QObject* receiver, const std::string& path, std::function<void(DesktopOpenResult)> done) {
    showInFileManager(
        receiver, path, QDBusConnection::sessionBus(),
        [](const QString& folder, std::function<void(DesktopOpenResult)> told) {
            openOnDesktop(nullptr, QUrl::fromLocalFile(folder), std::move(told));
        },
        std::move(done));
}

void showInFileManager(const QObject* receiver, const std::string& path, const QDBusConnection& bus,
                       FolderOpener openFolder, std::function<void(DesktopOpenResult)> done) {
    // Only absolute paths are shown: a relative one would be read against whatever the file
    // manager's working folder happens to be.
    if (path.empty() || path.front() != '/') return;
    std::function<void(DesktopOpenResult)> tell;
    // Wrapped once here, so the bus reply and the folder opener share one guarded callback.
    if (done && receiver) {
        tell = Background::whileAlive(receiver, std::move(done));
    } else {
        tell = std::move(done);
    }
    const QString item = QString::fromStdString(path);
    const QString folder = QFileInfo(item).absolutePath();
    // Takes a copy of tell, since the reply handler needs its own for success.
    auto openHolder = [folder, openFolder = std::move(openFolder), tell]() mutable {
        if (openFolder) {
            openFolder(folder, tell);
        } else if (tell) {
            tell({DesktopOpenResult::Outcome::noApplication});
        }
    };
    if (!bus.isConnected()) {
        openHolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent, so it outlives the receiver and must delete itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, openHolder = std::move(openHolder), tell]() mutable {
                         if (watcher->isError()) {
                             openHolder();
                         } else if (tell) {
                             tell({DesktopOpenResult::Outcome::opened});
                         }
                         // Deferred, because this handler belongs to a connection of the watcher
                         // itself.
                         watcher->deleteLater();
                     });
}

void showInFiles(QWidget* near, const std::string& path) {
    showInFileManager(near, path, [near, path](DesktopOpenResult result) {
        if (!result.opened()) tellResult(near, couldNotShowText(QString::fromStdString(path), result));
    });
}

}  // namespace heltor
