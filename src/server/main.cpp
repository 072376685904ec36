// orvix-server: the chat server bundled with the client, so that a newcomer can
// chat at once and the tests have a faithful peer.
//
//   orvix-server [--address A] [--port P] [--tls-cert FILE --tls-key FILE]
//
// Listens on 127.0.0.1:3036 unless told otherwise; with port 0 the system picks
// one. An IPv6 address works as well, and "::" listens on both families. With
// a certificate and key (PEM files) it speaks TLS instead of plain TCP. Once it listens it prints "listening on <address>:<port>", which is how
// a test learns the port. SIGTERM and SIGINT end it cleanly.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "server/ChatServer.h"
#include "server/TlsListener.h"

namespace {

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

} // namespace

int main(int argc, char** argv) {
    // A client that vanishes while we write to it must cost an error on that
    // socket, not the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvix-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Chat server for Orvix Client"));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                           QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on, 0 for any free one (default 3036)."),
                                        QStringLiteral("port"), QStringLiteral("3036"));
    const QCommandLineOption certOption(QStringLiteral("tls-cert"),
                                        QStringLiteral("Serve TLS with this certificate (PEM, chain allowed)."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("The certificate's private key (PEM, unencrypted)."),
                                       QStringLiteral("file"));
    parser.addOption(addressOption);
    parser.addOption(portOption);
    parser.addOption(certOption);
    parser.addOption(keyOption);
    parser.process(app);

    const QHostAddress address = listenaddress::Parse(parser.value(addressOption));
    if (address.isNull()) {
        std::fprintf(stderr, "orvix-server: not an address: %s\n", qPrintable(parser.value(addressOption)));
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "orvix-server: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    if (!InstallStopSignals()) {
        std::perror("orvix-server: signals");
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    ChatServer server;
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
    if (!server.Listen(address, quint16(port))) {
        std::fprintf(stderr, "orvix-server: cannot listen on %s:%u: %s\n", qPrintable(address.toString()), port,
                     qPrintable(server.ErrorString()));
        return 1;
    }
    std::printf("listening on %s:%u\n", qPrintable(server.Address().toString()), unsigned(server.Port()));
    std::fflush(stdout);
    return app.exec();
}
