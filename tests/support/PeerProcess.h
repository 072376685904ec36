#pragma once
// Peer programs for tests that talk over loopback: the bundled orvix-server and
// Debian's ncat and redis-server, each started on a free port and stopped with
// the object.
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include "support/WaitFor.h"

// A loopback port that was free a moment ago (the system's pick for port 0).
inline quint16 FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// True once something accepts connections on 127.0.0.1:port.
inline bool WaitForListener(quint16 port, int timeoutMs = 15000) {
    return WaitFor([port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        const bool up = probe.waitForConnected(1000);
        probe.abort();
        return up;
    }, timeoutMs);
}

class PeerProcess {
public:
    PeerProcess() { process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The bundled server on a port of its own choosing; false when it did not
    // report that it listens.
    bool StartServer(const QStringList& extraArgs = {}) {
        process.start(QStringLiteral(ORVIX_PROGRAM_DIR "/orvix-server"),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extraArgs);
        if (!process.waitForStarted(15000)) return false;
        static const QRegularExpression ready(QStringLiteral("listening on (\\S+):(\\d+)\\n"));
        QByteArray out;
        const bool up = WaitFor([&] {
            out += process.readAllStandardOutput();
            const auto m = ready.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                address = m.captured(1);
                port = quint16(m.captured(2).toUInt());
            }
            return m.hasMatch() || process.state() == QProcess::NotRunning;
        });
        return up && port != 0;
    }

    // A program found on PATH, on a free port that `args` names as %PORT%.
    bool StartOnFreePort(const QString& program, QStringList args) {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) return false;
        port = FreeLoopbackPort();
        for (QString& a : args) a.replace(QStringLiteral("%PORT%"), QString::number(port));
        process.start(path, args);
        return process.waitForStarted(15000) && WaitForListener(port);
    }

    void Stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(15000);
        }
    }

    QProcess process;
    QString address;  // as the server reported it
    quint16 port = 0;
};
