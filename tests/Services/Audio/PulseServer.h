#pragma once
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <string>

namespace heltor::testing {

// A sound server of the test's own: a PulseAudio daemon with one null sink, its runtime folder,
// home and configuration in a temporary folder, its socket there too, anonymous clients
// allowed (the test's clients hold no cookie of it). Works as root and without a session:
// nothing of the user's or the machine's sound set-up is used. Stopped with the object.
class PulseServer {
public:
    PulseServer() {
        const QString base = dir_.path();
        const QString runtime = base + "/runtime";
        QDir().mkpath(runtime);
        ::chmod(runtime.toLocal8Bit().constData(), 0700);
        socket_ = (runtime + "/native").toStdString();

        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", base);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_STATE_HOME", base + "/state");
        env.insert("XDG_CACHE_HOME", base + "/cache");
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.setStandardOutputFile(QProcess::nullDevice());
        daemon_.start("/usr/bin/pulseaudio",
                      {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--realtime=no",
                       "--high-priority=no", "--no-cpu-limit=yes", "--disable-shm=yes", "--log-target=stderr",
                       "--log-level=error", "--load=module-null-sink",
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native"});
        if (!daemon_.waitForStarted(5000)) return;
        // The socket appears before the server listens and serves: ready once a client is served.
        QElapsedTimer t;
        t.start();
        while (!ready_ && t.elapsed() < 20000 && daemon_.state() == QProcess::Running) {
            if (QFileInfo::exists(QString::fromStdString(socket_))) {
                QProcess probe;
                probe.setProcessEnvironment(clientEnvironment());
                probe.setStandardOutputFile(QProcess::nullDevice());
                probe.setStandardErrorFile(QProcess::nullDevice());
                probe.start("pactl", {"info"});
                ready_ = probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
                         probe.exitCode() == 0;
            }
            if (!ready_) QThread::msleep(20);
        }
    }
    ~PulseServer() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return ready_; }
    // The server as PULSE_SERVER names it.
    std::string address() const { return "unix:" + socket_; }
    const std::string& socketPath() const { return socket_; }

    // Runs a PulseAudio command-line client against this server; its standard output.
    QString runClient(const QString& program, const QStringList& arguments) const {
        QProcess p;
        p.setProcessEnvironment(clientEnvironment());
        p.start(program, arguments);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", QString::fromStdString(address()));
        return env;
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    std::string socket_;
    bool ready_ = false;
};

}  // namespace heltor::testing
