// orvix-server: the chat server bundled with the client, so that a newcomer can
// chat at once and the tests have a faithful peer.
//
//   orvix-server [--address A] [--port P] [--tls-cert FILE --tls-key FILE]
//                [--max-per-address N] [--idle-timeout S] [--stall-timeout S]
//                [--memory-limit MB] [--redis redis://HOST:PORT/CHANNEL]
//
// Listens on 127.0.0.1:3036 unless told otherwise; with port 0 the system picks
// one. An IPv6 address works as well, and "::" listens on both families. With
// a certificate and key (PEM files) it speaks TLS instead of plain TCP. Once it
// listens it prints "listening on <address>:<port>", which is how a test learns
// the port. With --redis it joins the room of every server on that Redis
// channel. SIGTERM and SIGINT end it cleanly.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <memory>
#include <optional>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "server/ChatServer.h"
#include "server/RedisRoom.h"
#include "server/TlsListener.h"

namespace {

// How long a stopping server waits for Redis to take its goodbye.
constexpr int kLeaveWaitMs = 2000;

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the pipe.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

bool InstallStopSignals() {
    if (::pipe(signalPipe) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// Every connection takes a descriptor, and the usual soft limit of 1,024 is
// far below what the machine allows: take all the system grants.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::perror("orvix-server: open-file limit");
}

// A whole number from `min` to `max`, or nothing.
std::optional<qint64> Number(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < min || n > max) return std::nullopt;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    // A client that vanishes while we write to it must cost an error on that
    // socket, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvix-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Chat server for Orvix Client"));
    parser.addHelpOption();
    const ServerOptions defaults;
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                           QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on, 0 for any free one (default 3036)."),
                                        QStringLiteral("port"), QStringLiteral("3036"));
    const QCommandLineOption perAddressOption(
        QStringLiteral("max-per-address"),
        QStringLiteral("Connections allowed from one address at a time, 0 for no limit (default %1).")
            .arg(defaults.maxPerAddress),
        QStringLiteral("count"), QString::number(defaults.maxPerAddress));
    const QCommandLineOption idleOption(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds after which a connection that has sent nothing is closed (default %1).")
            .arg(defaults.idleSeconds),
        QStringLiteral("seconds"), QString::number(defaults.idleSeconds));
    const QCommandLineOption stallOption(
        QStringLiteral("stall-timeout"),
        QStringLiteral("Seconds a client may leave lines waiting without taking any before it is disconnected "
                       "(default %1).")
            .arg(defaults.stallSeconds),
        QStringLiteral("seconds"), QString::number(defaults.stallSeconds));
    const QCommandLineOption memoryOption(
        QStringLiteral("memory-limit"),
        QStringLiteral("Memory the whole server may use, in MB, at least 64 (default %1).")
            .arg(defaults.memoryLimit / (1024 * 1024)),
        QStringLiteral("MB"), QString::number(defaults.memoryLimit / (1024 * 1024)));
    const QCommandLineOption certOption(QStringLiteral("tls-cert"),
                                        QStringLiteral("Serve TLS with this certificate (PEM, chain allowed)."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("The certificate's private key (PEM, unencrypted)."),
                                       QStringLiteral("file"));
    const QCommandLineOption redisOption(
        QStringLiteral("redis"),
        QStringLiteral("Join the servers on this Redis channel into one room: redis://HOST[:PORT]/CHANNEL."),
        QStringLiteral("url"));
    parser.addOptions({addressOption, portOption, certOption, keyOption, perAddressOption, idleOption, stallOption,
                       memoryOption, redisOption});
    parser.process(app);

    auto fail = [](const char* what, const QString& value) {
        std::fprintf(stderr, "orvix-server: not %s: %s\n", what, qPrintable(value));
        return 2;
    };
    const QHostAddress address = listenaddress::Parse(parser.value(addressOption));
    if (address.isNull()) return fail("an address", parser.value(addressOption));
    const auto port = Number(parser.value(portOption), 0, 65535);
    if (!port) return fail("a port", parser.value(portOption));
    ServerOptions options;
    const auto perAddress = Number(parser.value(perAddressOption), 0, 1 << 30);
    if (!perAddress) return fail("a connection count", parser.value(perAddressOption));
    options.maxPerAddress = int(*perAddress);
    const auto idle = Number(parser.value(idleOption), 1, 1 << 24);
    if (!idle) return fail("a number of seconds", parser.value(idleOption));
    options.idleSeconds = int(*idle);
    const auto stall = Number(parser.value(stallOption), 1, 1 << 24);
    if (!stall) return fail("a number of seconds", parser.value(stallOption));
    options.stallSeconds = int(*stall);
    const auto memory = Number(parser.value(memoryOption), 64, 1 << 24);
    if (!memory) return fail("a memory limit in MB (64 or more)", parser.value(memoryOption));
    options.memoryLimit = *memory * 1024 * 1024;
    std::optional<room::Place> place;
    if (parser.isSet(redisOption)) {
        place = room::ParsePlace(parser.value(redisOption));
        if (!place) return fail("a Redis channel (redis://HOST[:PORT]/CHANNEL)", parser.value(redisOption));
    }

    if (!InstallStopSignals()) {
        std::perror("orvix-server: signals");
        return 1;
    }
    // The room outlives the server that uses it.
    std::unique_ptr<RedisRoom> room;
    if (place) room = std::make_unique<RedisRoom>(*place);

    // Asked to stop, a server in a room says goodbye first, waiting for Redis
    // a little while at most.
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&room, &stopNotifier] {
        stopNotifier.setEnabled(false);
        if (!room) {
            QCoreApplication::quit();
            return;
        }
        QObject::connect(room.get(), &RedisRoom::Left, qApp, &QCoreApplication::quit);
        QTimer::singleShot(kLeaveWaitMs, qApp, &QCoreApplication::quit);
        room->Leave();
    });
    ChatServer server(options);
    if (parser.isSet(certOption) || parser.isSet(keyOption)) {
        if (!parser.isSet(certOption) || !parser.isSet(keyOption)) {
            std::fprintf(stderr, "orvix-server: --tls-cert and --tls-key go together\n");
            return 2;
        }
        QString error;
        TlsListener* tls = TlsListener::FromFiles(parser.value(certOption), parser.value(keyOption), &error);
        if (!tls) {
            std::fprintf(stderr, "orvix-server: %s\n", qPrintable(error));
            return 2;
        }
        server.UseListener(tls);
    }
    if (!server.Listen(address, quint16(*port))) {
        std::fprintf(stderr, "orvix-server: cannot listen on %s:%u: %s\n", qPrintable(address.toString()),
                     unsigned(*port), qPrintable(server.ErrorString()));
        return 1;
    }
    if (room) {
        server.JoinRoom(room.get());
        room->Start();
    }
    // Both families at once reads as "::", the way it was asked for.
    const QHostAddress bound = server.Address();
    const QString shown = bound == QHostAddress(QHostAddress::Any) ? QStringLiteral("::") : bound.toString();
    std::printf("listening on %s:%u\n", qPrintable(shown), unsigned(server.Port()));
    std::fflush(stdout);
    return app.exec();
}
