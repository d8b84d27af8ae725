#include "Heltor/Views/Presenters/DesktopOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <cstring>

#include "Heltor/Platform/ChildProcess.h"
#include "Shared/HeltorLog.h"

namespace heltor {

bool openOnDesktop(const QUrl& url) {
    // The opener Qt would start itself, where it starts it, but with this process's ignored
    // signals (SIGXFSZ) left behind.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return QDesktopServices::openUrl(url);
    const int error = startDetachedProcess(QFile::encodeName(opener).toStdString(), {url.toEncoded().toStdString()});
    if (error != 0) HeltorLog::app().error("xdg-open could not be started: %{public}s", std::strerror(error));
    return error == 0;
}

}  // namespace heltor
