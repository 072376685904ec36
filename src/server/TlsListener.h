#pragma once
// The server's ways of listening beyond plain IPv4: any address of either
// family ("::" for both at once where the system allows), and TLS with a
// certificate and key read from PEM files. A TLS connection is handed on
// only once its handshake is done, so the rest of the server never sees a
// client that cannot be spoken to.
#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

#include "server/Listener.h"

namespace listenaddress {
// The address named by `text`: an IPv4 or IPv6 address, where "::" stands
// for every address of both families. Null when the text is no address.
QHostAddress Parse(const QString& text);
} // namespace listenaddress

class TlsListener : public Listener {
    Q_OBJECT
public:
    // How long a client may take over its handshake before it is dropped.
    static constexpr int kHandshakeMs = 30000;

    // Reads the certificate chain (the server's first) and its private key;
    // nullptr and a one-line message when either cannot be used.
    static TlsListener* FromFiles(const QString& certFile, const QString& keyFile, QString* error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    explicit TlsListener(const QSslConfiguration& config) : config_(config) {}
    QSslConfiguration config_;
};
