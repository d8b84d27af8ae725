#include "Heltor/Views/Presenters/DesktopOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

// xdg-open's own exit status for "no method available for opening" the target.
constexpr int kNoMethodAvailable = 3;

// xdg-open run for the URL and waited for; none when no xdg-open is installed. On a worker.
std::optional<DesktopOpenResult> runXdgOpen(const std::string& target) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return std::nullopt;
    ChildProcessRequest request;
    request.program = QFile::encodeName(opener).toStdString();
    request.arguments = {target};
    request.timeout = kDesktopOpenerWait;
    request.atTimeout = ChildProcessRequest::AtTimeout::leaveRunning;
    const ChildProcessResult run = runChildProcess(request);
    using Outcome = DesktopOpenResult::Outcome;
    if (!run.started) {
        HeltorLog::app().error("xdg-open could not be started: %{public}s", std::strerror(run.errorNumber));
        return DesktopOpenResult{Outcome::failed};
    }
    // Still running: it found an application and runs it.
    if (run.timedOut || run.exitStatus == 0) return DesktopOpenResult{Outcome::opened};
    if (run.exitStatus) {
        HeltorLog::app().error("xdg-open could not open %s: exit status %{public}d", target, *run.exitStatus);
        return DesktopOpenResult{*run.exitStatus == kNoMethodAvailable ? Outcome::noApplication : Outcome::failed};
    }
    HeltorLog::app().error("xdg-open could not open %s: ended by signal %{public}d", target, run.signal.value_or(0));
    return DesktopOpenResult{Outcome::failed};
}

// Where no xdg-open is installed: Qt's opener, which looks for one of the desktop's own (and
// says on standard error what it missed). On the main thread.
DesktopOpenResult openWithQt(const QUrl& url) {
    if (QDesktopServices::openUrl(url)) return {DesktopOpenResult::Outcome::opened};
    HeltorLog::app().error("QDesktopServices::openUrl could not open %s: no xdg-open and no opener of the desktop's",
                           url.toString().toStdString());
    return {DesktopOpenResult::Outcome::noApplication};
}

// Inside a sentence: a path is the user's, and isolated; a web address is shown as it is.
QString shownTarget(const QUrl& url) {
    return url.isLocalFile() ? PlainText::isolated(url.toLocalFile()) : PlainText::shown(url.toDisplayString());
}

}  // namespace

void openOnDesktop(const QObject* receiver, const QUrl& url, std::function<void(DesktopOpenResult)> done) {
    // The open goes on whoever is left to hear how it went.
    std::function<void(DesktopOpenResult)> tell;
    if (done && receiver) {
        tell = Background::whileAlive(receiver, std::move(done));
    } else {
        tell = std::move(done);
    }
    const std::string target = url.toEncoded().toStdString();
    Background::run(
        "vexlor-open", [target] { return runXdgOpen(target); },
        [url, tell = std::move(tell)](std::optional<DesktopOpenResult> result) mutable {
            const DesktopOpenResult outcome = result ? *result : openWithQt(url);
            if (tell) tell(outcome);
        });
}

QString couldNotOpenText(const QUrl& url, DesktopOpenResult result) {
    using Outcome = DesktopOpenResult::Outcome;
    const bool web = url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https");
    QString why;
    switch (result.outcome) {
        case Outcome::opened: return {};
        case Outcome::noApplication:
            why = web ? QStringLiteral("no web browser was found") : QStringLiteral("no application for it was found");
            break;
        case Outcome::failed: why = QStringLiteral("the desktop's opener failed"); break;
    }
    return QStringLiteral("Could not open %1: %2.").arg(shownTarget(url), why);
}

QString couldNotShowText(const QString& path, DesktopOpenResult result) {
    using Outcome = DesktopOpenResult::Outcome;
    QString why;
    switch (result.outcome) {
        case Outcome::opened: return {};
        case Outcome::noApplication: why = QStringLiteral("no file manager was found"); break;
        case Outcome::failed: why = QStringLiteral("the desktop's opener failed"); break;
    }
    return QStringLiteral("Could not show %1: %2.").arg(PlainText::isolated(path), why);
}

}  // namespace heltor
