#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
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

// A child's environment for Qt's xcb platform on `display`.
inline void useX11(QProcessEnvironment& env, const QString& display) {
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup atom names that end at the length, not at a NUL (which strndup
    // allows); AddressSanitizer's strict string checks read on to a NUL and report the X11 library.
    if (env.contains("ASAN_OPTIONS")) env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
}

// The offscreen platform has no X11: an X11 test runs again in a child with Qt's xcb platform, on
// `display` of an Xvfb of its own. `test` is its full name, "Suite.Name".
inline void runAgainOnX11(const QString& display, const QString& test) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    useX11(env, display);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace heltor::testing
