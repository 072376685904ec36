#pragma once
// Cases that need name resolution of their own run in a private network: the
// test program starts itself again in a new mount and network namespace that
// has only a loopback interface, its own /etc/hosts, and a resolver that asks
// a name server on 127.0.0.1, which the cases may run themselves
// (SlowNameServer). The machine's own files are never touched: the private
// copies are bind-mounted inside the namespace only.
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <functional>
#include <memory>

namespace privatenet {

constexpr char kMarker[] = "ORVIX_PRIVATE_NETWORK";

// True inside the private network.
inline bool Inside() { return qEnvironmentVariableIsSet(kMarker); }

struct Outcome {
    bool available = false;  // false: the system gives us no namespaces (not root, say)
    int exitCode = -1;
    QString output;
};

// Runs the cases of this program that `filter` names inside a private network
// whose /etc/hosts holds `hosts`.
inline Outcome Run(const QString& filter, const QByteArray& hosts) {
    Outcome out;
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    if (!write("hosts", hosts) || !write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n") ||
        !write("nsswitch.conf", "hosts: files dns\n"))
        return out;
    // Exit code 77 and a message when the namespace cannot be set up.
    static const char* script =
        "fail() { echo \"private network unavailable: $1\"; exit 77; }\n"
        "ip link set lo up || fail 'no loopback'\n"
        // A non-loopback address of each family, so the resolver returns both.
        "ip addr add 10.14.0.1/32 dev lo || fail 'cannot add an address'\n"
        "ip -6 addr add fd14::1/128 dev lo 2>/dev/null\n"
        "mount --bind \"$1/hosts\" /etc/hosts || fail 'cannot mount hosts'\n"
        "mount --bind \"$1/resolv.conf\" /etc/resolv.conf || fail 'cannot mount resolv.conf'\n"
        "mount --bind \"$1/nsswitch.conf\" /etc/nsswitch.conf || fail 'cannot mount nsswitch.conf'\n"
        "exec \"$2\" \"--gtest_filter=$3\"\n";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--net"), QStringLiteral("sh"),
                                        QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"),
                                        dir.path(), QCoreApplication::applicationFilePath(), filter});
    if (!p.waitForStarted(15000)) {
        out.output = QStringLiteral("unshare cannot be started");
        return out;
    }
    p.waitForFinished(300000);
    out.output = QString::fromLocal8Bit(p.readAll());
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.available = !(out.exitCode == 77 || out.output.startsWith(QStringLiteral("unshare:")));
    return out;
}

// A name server on 127.0.0.1:53 of the private network that answers A and
// AAAA questions for the names it was given, each after `delayMs`, and says
// a name it does not know does not exist.
class SlowNameServer {
public:
    explicit SlowNameServer(int delayMs) : delayMs_(delayMs) {
        QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { Read(); });
        listening_ = socket_.bind(QHostAddress::LocalHost, 53);
    }
    bool listening() const { return listening_; }
    void Add(const QByteArray& name, const QHostAddress& address) { names_[name.toLower()].append(address); }
    int answered = 0;  // answers sent so far
    std::function<void()> onQuestion;  // runs when a question arrives, before it is answered

private:
    void Read() {
        while (socket_.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray q(int(socket_.pendingDatagramSize()), '\0');
            socket_.readDatagram(q.data(), q.size(), &from, &port);
            const QByteArray answer = Answer(q);
            if (answer.isEmpty()) continue;
            if (onQuestion) onQuestion();
            QTimer::singleShot(delayMs_, &socket_, [this, answer, from, port] {
                socket_.writeDatagram(answer, from, port);
                ++answered;
            });
        }
    }
    QByteArray Answer(const QByteArray& q) const {
        if (q.size() < 17) return {};
        qsizetype at = 12;
        QByteArrayList labels;
        while (at < q.size() && q[at] != 0) {
            const int len = quint8(q[at]);
            labels << q.mid(at + 1, len);
            at += len + 1;
        }
        if (at + 5 > q.size()) return {};
        const quint16 type = qFromBigEndian<quint16>(q.constData() + at + 1);
        const QByteArray question = q.mid(12, at + 5 - 12);
        const QByteArray name = labels.join('.').toLower();
        QList<QByteArray> records;
        for (const QHostAddress& a : names_.value(name)) {
            QByteArray rr("\xC0\x0C", 2);
            if (type == 1 && a.protocol() == QAbstractSocket::IPv4Protocol) {
                rr += QByteArray("\x00\x01\x00\x01\x00\x00\x00\x00\x00\x04", 10);
                quint32 v4 = qToBigEndian(a.toIPv4Address());
                rr += QByteArray(reinterpret_cast<const char*>(&v4), 4);
            } else if (type == 28 && a.protocol() == QAbstractSocket::IPv6Protocol) {
                rr += QByteArray("\x00\x1C\x00\x01\x00\x00\x00\x00\x00\x10", 10);
                const Q_IPV6ADDR v6 = a.toIPv6Address();
                rr += QByteArray(reinterpret_cast<const char*>(v6.c), 16);
            } else {
                continue;
            }
            records << rr;
        }
        QByteArray r = q.left(2);
        r += names_.contains(name) ? QByteArray("\x81\x80", 2) : QByteArray("\x81\x83", 2);
        r += QByteArray("\x00\x01", 2);
        r += char(0);
        r += char(records.size());
        r += QByteArray(4, '\0');
        r += question;
        for (const QByteArray& rr : records) r += rr;
        return r;
    }

    QUdpSocket socket_;
    int delayMs_;
    bool listening_ = false;
    QMap<QByteArray, QList<QHostAddress>> names_;
};

} // namespace privatenet
