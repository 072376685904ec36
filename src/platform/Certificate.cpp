/*
 * Turns Qt's certificate, TLS error and protocol values into display text, keeping no state
 * between calls. ClientSocket compares the fingerprint with the one the user trusted and, on a
 * mismatch, stores it beside the reasons for its failure message.
 */
#include "platform/Certificate.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslError>

namespace certificate {

QString Fingerprint(const QSslCertificate& cert) {
    // The empty result matters to callers: HandleSslErrors never matches it with a trusted
    // fingerprint, and CertificateProblem::IsSet() stays false.
    if (cert.isNull()) return {};
    return QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

QStringList Reasons(const QList<QSslError>& errors) {
    QStringList out;
    for (const QSslError& e : errors) {
        QString r;
        switch (e.error()) {
        case QSslError::CertificateExpired: r = QStringLiteral("it has expired"); break;
        case QSslError::CertificateNotYetValid: r = QStringLiteral("it is not valid yet"); break;
        case QSslError::HostNameMismatch: {
            // The common name is a fallback for certificates that list no DNS names; with neither,
            // the brackets are left out.
            QStringList names = e.certificate().subjectAlternativeNames().values(QSsl::DnsEntry);
            if (names.isEmpty()) names = e.certificate().subjectInfo(QSslCertificate::CommonName);
            r = QStringLiteral("it was issued for another host name");
            if (!names.isEmpty()) r += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
            break;
        }
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain: r = QStringLiteral("it is self-signed"); break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected: r = QStringLiteral("it was issued by an unknown authority"); break;
        case QSslError::CertificateRevoked: r = QStringLiteral("it has been revoked"); break;
        case QSslError::NoPeerCertificate: r = QStringLiteral("the server showed no certificate"); break;
        default: r = e.errorString(); break;
        }
        // Compared by text, not code: UnableToGetLocalIssuerCertificate followed by
        // UnableToVerifyFirstCertificate gives one entry, at the first one's place.
        if (!out.contains(r)) out << r;
    }
    return out;
}

QString ProtocolName(QSsl::SslProtocol protocol) {
    switch (protocol) {
    case QSsl::TlsV1_3: return QStringLiteral("TLS 1.3");
    case QSsl::TlsV1_2: return QStringLiteral("TLS 1.2");
    // Qt marks the TLS 1.0 and 1.1 names deprecated; the warning is silenced for these two cases
    // alone.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    case QSsl::TlsV1_1: return QStringLiteral("TLS 1.1");
    case QSsl::TlsV1_0: return QStringLiteral("TLS 1.0");
    QT_WARNING_POP
    default: return {};
    }
}

} // namespace certificate
