#pragma once
// TLS certificates made by openssl at test time, in a temporary directory: a
// test authority, server certificates it signs, and self-signed ones. While a
// TrustAuthority object lives, the client trusts the authority the way it
// trusts the system's own: through Qt's default TLS configuration, which the
// test harness owns. Nothing in the product is switched off.
#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestAuthority {
public:
    struct Pair {
        QString cert, key;
    };

    explicit TestAuthority(const QString& name = QStringLiteral("Orvix Test Authority")) {
        ok_ = Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", Path("ca.key"), "-out", Path("ca.pem"), "-days", "2", "-subj", "/CN=" + name});
    }
    bool ok() const { return ok_; }
    QString error() const { return error_; }
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }

    // A certificate for the DNS name `host`, signed by this authority.
    Pair Issue(const QString& file, const QString& host) {
        const Pair p{Path(file + ".pem"), Path(file + ".key")};
        QFile ext(Path(file + ".ext"));
        if (!ext.open(QIODevice::WriteOnly)) return {};
        ext.write("subjectAltName=DNS:" + host.toLatin1() +
                  "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ext.close();
        const bool made =
            Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     p.key, "-out", Path(file + ".csr"), "-subj", "/CN=" + host}) &&
            Openssl({"x509", "-req", "-in", Path(file + ".csr"), "-CA", caFile(), "-CAkey", Path("ca.key"),
                     "-CAcreateserial", "-out", p.cert, "-days", "2", "-extfile", Path(file + ".ext")});
        return made ? p : Pair{};
    }

    // A certificate for `host` that vouches for itself.
    Pair SelfSigned(const QString& file, const QString& host) {
        const Pair p{Path(file + ".pem"), Path(file + ".key")};
        const bool made = Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", p.key, "-out", p.cert, "-days", "2", "-subj", "/CN=" + host,
                                   "-addext", "subjectAltName=DNS:" + host});
        return made ? p : Pair{};
    }

    // The SHA-256 fingerprint as openssl prints it: "AB:CD:...".
    QString Fingerprint(const QString& certFile) {
        QProcess p;
        p.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), certFile,
                                            QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                            QStringLiteral("-sha256")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
        const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        return out.mid(out.indexOf(QLatin1Char('=')) + 1);
    }

private:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    bool Openssl(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error_ = QStringLiteral("openssl ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir dir_;
    bool ok_ = false;
    QString error_;
};

// The client trusts `authority` besides the system's authorities while this lives.
class TrustAuthority {
public:
    explicit TrustAuthority(const TestAuthority& authority) : saved_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration c = saved_;
        c.addCaCertificates(QSslCertificate::fromPath(authority.caFile()));
        QSslConfiguration::setDefaultConfiguration(c);
    }
    ~TrustAuthority() { QSslConfiguration::setDefaultConfiguration(saved_); }
    TrustAuthority(const TrustAuthority&) = delete;
    TrustAuthority& operator=(const TrustAuthority&) = delete;

private:
    QSslConfiguration saved_;
};
