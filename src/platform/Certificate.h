#pragma once
// What a user is told about a server's TLS certificate: why it was not
// accepted, in plain words, and its SHA-256 fingerprint, by which the user
// recognises it and may choose to trust it.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtNetwork/qssl.h>

class QSslCertificate;
class QSslError;

// A certificate the client would not accept for host:port.
struct CertificateProblem {
    QString host;
    quint16 port = 0;
    QString fingerprint;        // of the certificate the server showed
    QStringList reasons;        // plain words, one per fault
    QString trustedFingerprint; // set when the user had trusted another certificate here
    bool IsSet() const { return !fingerprint.isEmpty(); }
    bool Changed() const { return !trustedFingerprint.isEmpty(); }
};

namespace certificate {

// "AB:CD:..." over the certificate's DER bytes, 32 pairs.
QString Fingerprint(const QSslCertificate& cert);

// Each fault once, as a user would say it ("it has expired", "it is
// self-signed", "it was issued for another host name (a.example)").
QStringList Reasons(const QList<QSslError>& errors);

// "TLS 1.3", "TLS 1.2", ...; empty for anything else.
QString ProtocolName(QSsl::SslProtocol protocol);

} // namespace certificate
