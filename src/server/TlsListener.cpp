/*
 * Parses listening addresses and accepts TLS clients. FromFiles loads the certificate chain and
 * key into the configuration that incomingConnection gives each socket. A socket then waits for
 * one of three ends: the handshake completes and it joins the pending connections, an error
 * occurs, or the deadline passes; the last two delete it.
 */
#include "server/TlsListener.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

QHostAddress listenaddress::Parse(const QString& text) {
    const QString t = text.trimmed();
    // Bound to "::" with the system's default, a socket takes IPv4 clients too.
    if (t == QLatin1String("::") || t == QLatin1String("[::]")) return QHostAddress(QHostAddress::Any);
    QString inner = t;
    // Brackets are optional: "[::1]" and "::1" give the same address.
    if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']'))) inner = inner.mid(1, inner.size() - 2);
    return QHostAddress(inner);
}

TlsListener* TlsListener::FromFiles(const QString& certFile, const QString& keyFile, QString* error) {
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is not available (no TLS library found)");
        return nullptr;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *error = QStringLiteral("no PEM certificate in %1").arg(certFile);
        return nullptr;
    }
    QFile keyIn(keyFile);
    if (!keyIn.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(keyFile, keyIn.errorString());
        return nullptr;
    }
    const QByteArray pem = keyIn.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    // The key's type is not known beforehand, so RSA is tried, then EC. No passphrase is given, so
    // an encrypted key stays null both times.
    if (key.isNull()) key = QSslKey(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull()) {
        *error = QStringLiteral("no unencrypted RSA or EC private key in %1").arg(keyFile);
        return nullptr;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Clients are not asked for certificates of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The listener has no parent, so the caller takes ownership.
    return new TlsListener(config);
}

void TlsListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(config_);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, deadline] {
        deadline->stop();
        // Cuts the error handler below as well; left connected, it would delete the socket on a
        // later error, when others already use it.
        socket->disconnect(this);
        addPendingConnection(socket);
        // The handshake ends after incomingConnection has returned, so the signal is emitted here,
        // once the socket can be fetched.
        Q_EMIT newConnection();
    });
    // A client that gives up, or speaks no TLS, is dropped before anyone sees it.
    connect(socket, &QAbstractSocket::errorOccurred, this, [socket] {
        // Signals are cut first so that abort cannot call back in here; deletion waits because the
        // socket is still emitting.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(kHandshakeMs);
    socket->startServerEncryption();
}
