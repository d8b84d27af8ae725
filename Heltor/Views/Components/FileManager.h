#pragma once
#include <QDBusConnection>
#include <QString>

namespace heltor {

// Shows an item selected in the desktop's file manager (org.freedesktop.FileManager1 ShowItems
// on the session bus), or opens its folder when no file manager answers. Returns at once: the
// bus call is asynchronous. A path that is not absolute is ignored.
void showInFileManager(const QString& path, QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace heltor
