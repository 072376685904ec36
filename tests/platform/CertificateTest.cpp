// What the user is told about a refused certificate.
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslError>

#include "platform/Certificate.h"
#include "support/TestAuthority.h"

namespace {

TEST(Certificate, ReasonsInPlainWordsEachOnce) {
    // A null certificate carries no names, so the host mismatch below is worded without the names
    // in brackets that the next test expects.
    const QSslCertificate none;
    struct Case {
        QList<QSslError::SslError> errors;
        QStringList reasons;
    } cases[] = {
        {{QSslError::CertificateExpired}, {"it has expired"}},
        {{QSslError::CertificateNotYetValid}, {"it is not valid yet"}},
        {{QSslError::SelfSignedCertificate, QSslError::HostNameMismatch},
         {"it is self-signed", "it was issued for another host name"}},
        {{QSslError::SelfSignedCertificateInChain}, {"it is self-signed"}},
        // Several ways of saying "unknown issuer" are said once.
        {{QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToVerifyFirstCertificate,
          QSslError::CertificateUntrusted},
         {"it was issued by an unknown authority"}},
        {{QSslError::CertificateRevoked}, {"it has been revoked"}},
        {{}, {}},
    };
    // Reasons come in the order of the errors, and errors that share a wording give one entry:
    // three kinds of unknown issuer become a single reason. No errors give an empty list.
    for (const auto& c : cases) {
        QList<QSslError> errors;
        for (QSslError::SslError e : c.errors) errors << QSslError(e, none);
        EXPECT_EQ(certificate::Reasons(errors), c.reasons) << c.reasons.join('|').toStdString();
    }
}

TEST(Certificate, WrongHostNamesTheCertificatesOwnNames) {
    TestAuthority authority;
    ASSERT_TRUE(authority.ok()) << authority.error().toStdString();
    // The certificate is issued for chat.example, so that name, and not the host one tried to
    // reach, has to appear in the reason.
    const TestAuthority::Pair pair = authority.Issue(QStringLiteral("s"), QStringLiteral("chat.example"));
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(pair.cert);
    ASSERT_EQ(certs.size(), 1);
    EXPECT_EQ(certificate::Reasons({QSslError(QSslError::HostNameMismatch, certs.first())}),
              QStringList{QStringLiteral("it was issued for another host name (chat.example)")});
    // The fingerprint is the one openssl computes, in the same notation.
    EXPECT_EQ(certificate::Fingerprint(certs.first()), authority.Fingerprint(pair.cert));
    // A null certificate has no fingerprint, and the result is empty instead of a digest of no
    // data.
    EXPECT_EQ(certificate::Fingerprint(QSslCertificate()), QString());
}

TEST(Certificate, ProtocolNames) {
    EXPECT_EQ(certificate::ProtocolName(QSsl::TlsV1_3), QStringLiteral("TLS 1.3"));
    EXPECT_EQ(certificate::ProtocolName(QSsl::TlsV1_2), QStringLiteral("TLS 1.2"));
    // A protocol that is not known gives empty text, so a caller can tell that there is no name to
    // show.
    EXPECT_EQ(certificate::ProtocolName(QSsl::UnknownProtocol), QString());
}

} // namespace
