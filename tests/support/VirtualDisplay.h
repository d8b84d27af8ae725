#pragma once
#include <QFile>
#include <QProcess>
#include <QString>

#include <chrono>

#include "support/MainThreadPump.h"

namespace heltor::testing {

// An X server of our own (Xvfb) on a free display number, from `first` on; empty display when
// none could start. Tests run side by side start from different numbers.
struct VirtualDisplay {
    QProcess server;
    QString display;
    explicit VirtualDisplay(int first = 180) {
        for (int n = first; n < first + 20 && display.isEmpty(); ++n) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n))) continue;
            server.start("/usr/bin/Xvfb", {QString(":%1").arg(n), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
            if (!server.waitForStarted(3000)) return;
            const QString socket = QString("/tmp/.X11-unix/X%1").arg(n);
            if (pumpMainThreadUntil([&] { return QFile::exists(socket) || server.state() != QProcess::Running; },
                                    std::chrono::seconds(10)) &&
                server.state() == QProcess::Running) {
                display = QString(":%1").arg(n);
            }
        }
    }
    ~VirtualDisplay() {
        server.terminate();
        if (!server.waitForFinished(3000)) server.kill();
    }
};

}  // namespace heltor::testing
