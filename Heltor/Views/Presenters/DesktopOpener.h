#pragma once
#include <QString>

#include <chrono>
#include <functional>

class QObject;
class QUrl;

namespace heltor {

// How an open went.
struct DesktopOpenResult {
    enum class Outcome {
        opened,
        noApplication,  // nothing on this desktop opens it (xdg-open exits 3; no opener at all)
        failed,         // the opener or the application it chose failed
    };
    Outcome outcome = Outcome::opened;
    bool opened() const { return outcome == Outcome::opened; }
    bool operator==(const DesktopOpenResult&) const = default;
};

// How long an opener is waited for. Still running then, it counts as opened: on a desktop
// without a tool of its own xdg-open runs the application it found until that ends.
inline constexpr std::chrono::milliseconds kDesktopOpenerWait{10'000};

// Opens a web address or a folder in the desktop's application for it, and tells how it went.
// xdg-open is run and its exit waited for on a worker (its exit status is the only word of whether
// an application was found: started on its own it would always seem to succeed), and left running
// after kDesktopOpenerWait; its streams are the null device, so what it starts outlives this
// process unharmed. Where no xdg-open is installed, Qt's own opener is asked on the main thread.
// Either way the child begins with the default signal dispositions (ChildProcess.h). A failure
// is logged, naming the call made. `done` (may be empty) runs on the main thread, only while
// `receiver` lives (always, without a receiver). Call on the main thread.
void openOnDesktop(const QObject* receiver, const QUrl& url, std::function<void(DesktopOpenResult)> done = {});

// What the user is told of a failed open, naming what was tried so it can be reached another
// way: "Could not open http://localhost:8765: no web browser was found."
QString couldNotOpenText(const QUrl& url, DesktopOpenResult result);
// The same for a file or folder shown in the file manager: "Could not show
// /home/al/.local/share/Vexlor: no file manager was found."
QString couldNotShowText(const QString& path, DesktopOpenResult result);

}  // namespace heltor
