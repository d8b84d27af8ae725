#pragma once
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QString>

namespace heltor {

// Shows a file or folder selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus); when no file manager answers,
// opens the folder that holds it instead. The item need not exist; a path that is not absolute
// is ignored. Returns at once: the main
// thread never waits on the bus.
void showInFileManager(const std::string& path);

// The same on a given connection, with what to do in place of opening the holding folder.
void showInFileManager(const std::string& path, const QDBusConnection& bus,
                       std::function<void(const QString& folder)> openFolder);

}  // namespace heltor
