#pragma once
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QString>

#include "Heltor/Views/Presenters/DesktopOpener.h"

class QObject;
class QWidget;

namespace heltor {

// Shows a file or folder selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus); when no file manager answers,
// opens the folder that holds it instead (openOnDesktop). The item need not exist; a path that
// is not absolute is ignored, and nothing is told of it. Returns at once: the main thread never
// waits on the bus or the opener. `done` (may be empty) gets how it went, on the main thread,
// only while `receiver` lives (always, without a receiver).
void showInFileManager(const QObject* receiver, const std::string& path,
                       std::function<void(DesktopOpenResult)> done = {});

// What opens the folder holding the item when no file manager answers: openOnDesktop in use.
using FolderOpener = std::function<void(const QString& folder, std::function<void(DesktopOpenResult)> done)>;
// The same on a given connection, with a folder opener of its own.
void showInFileManager(const QObject* receiver, const std::string& path, const QDBusConnection& bus,
                       FolderOpener openFolder, std::function<void(DesktopOpenResult)> done = {});

// Show in Files from a control of the main window: a failure is said where the user is, naming
// the item (couldNotShowText), while `near` lives.
void showInFiles(QWidget* near, const std::string& path);

}  // namespace heltor
