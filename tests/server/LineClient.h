#pragma once
// A chat client for the server tests: a real loopback connection that collects
// the lines the server sends, whole, and what ended each.
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <deque>
#include <sys/resource.h>

#include "support/WaitFor.h"

inline const QByteArray kLoop("(127.0.0.1)");
inline const QByteArray kNotice = kLoop + "<Unknown 127.0.0.1> Connected";

class LineClient {
public:
    // Connects to the server on 127.0.0.1:port, from `from` when given.
    explicit LineClient(quint16 port, const QHostAddress& from = {}) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { Take(); });
        if (!from.isNull()) socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool Connected() { return WaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    bool Closed(int timeoutMs = 15000) {
        return WaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    void Send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The next line, or a marker text when none came within the bound.
    QByteArray Next(int timeoutMs = 15000) {
        if (!WaitFor([this] { return !lines.empty(); }, timeoutMs)) return "<no line arrived>";
        QByteArray line = lines.front();
        lines.pop_front();
        return line;
    }

    QTcpSocket socket;
    std::deque<QByteArray> lines;  // without their ends
    QByteArray ends;               // one letter per line: 'n' CR LF, 'e' <EOR>, '?' anything else
    qint64 received = 0;           // bytes in all

private:
    // A line ends at LF (it must come as CR LF) or at "<EOR>".
    void Take() {
        const QByteArray bytes = socket.readAll();
        received += bytes.size();
        buffer_ += bytes;
        qsizetype from = 0;
        for (;;) {
            // "<EOR>" is looked for only before the next LF: the buffer may
            // hold thousands of lines.
            const qsizetype lf = buffer_.indexOf('\n', from);
            const QByteArrayView span = QByteArrayView(buffer_).sliced(from, (lf < 0 ? buffer_.size() : lf) - from);
            const qsizetype at = span.indexOf(QByteArrayView("<EOR>"));
            const qsizetype eor = at < 0 ? -1 : from + at;
            if (lf < 0 && eor < 0) break;
            if (eor >= 0 && (lf < 0 || eor < lf)) {
                lines.push_back(buffer_.mid(from, eor - from));
                ends += 'e';
                from = eor + 5;
                continue;
            }
            const bool crlf = lf > from && buffer_[lf - 1] == '\r';
            lines.push_back(buffer_.mid(from, lf - from - (crlf ? 1 : 0)));
            ends += crlf ? 'n' : '?';
            from = lf + 1;
        }
        buffer_.remove(0, from);
    }
    QByteArray buffer_;
};

inline qint64 PeakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Tests that open thousands of connections need more descriptors than the
// usual soft limit of 1,024; returns the limit now in force.
inline rlim_t RaiseOwnFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}
