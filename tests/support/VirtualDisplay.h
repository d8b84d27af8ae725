#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

#include "support/MainThreadPump.h"

namespace heltor::testing {

// An X server of our own (Xvfb) on a free display number; empty display when none could start.
// The server picks the number itself and writes it out once it listens (-displayfd), so tests
// that run side by side never share one. `screens` X screens (":N.0", ":N.1", ...), the first
// 1600 × 1000, the others 800 × 600.
struct VirtualDisplay {
    QProcess server;
    QString display;
    explicit VirtualDisplay(int screens = 1) {
        QStringList arguments{"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
        for (int n = 1; n < screens; ++n) arguments << "-screen" << QString::number(n) << "800x600x24";
        server.start("/usr/bin/Xvfb", arguments);
        if (!server.waitForStarted(3000)) return;
        QByteArray number;
        pumpMainThreadUntil(
            [&] {
                server.waitForReadyRead(50);
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() != QProcess::Running;
            },
            std::chrono::seconds(10));
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        if (ok && server.state() == QProcess::Running) display = QString(":%1").arg(n);
    }
    ~VirtualDisplay() {
        server.terminate();
        if (!server.waitForFinished(3000)) server.kill();
    }
};

}  // namespace heltor::testing
