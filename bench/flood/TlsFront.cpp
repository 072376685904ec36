/*
 * Puts a TLS listener in front of a plain local port by running two external tools.
 * MakeCertificate has openssl write a key and a self-signed certificate into the temporary
 * directory; TrustCertificate and Start both read from there, so it has to succeed first. Start
 * then keeps ncat running until the destructor stops it.
 */
#include "TlsFront.h"

#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>

TlsFront::~TlsFront() {
    if (ncat_.state() != QProcess::NotRunning) {
        ncat_.terminate();
        if (!ncat_.waitForFinished(5000)) ncat_.kill();
        ncat_.waitForFinished(5000);
    }
}

bool TlsFront::MakeCertificate() {
    QProcess p;
    // Merged, so that readAll below also returns what openssl wrote to stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), dir_.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
             dir_.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"), QStringLiteral("1"),
             QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        error_ = QStringLiteral("openssl: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

void TlsFront::TrustCertificate() const {
    // This is a copy, so it must be set back to take effect. The certificate is self-signed and so
    // serves as its own CA.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificates(QSslCertificate::fromPath(dir_.filePath(QStringLiteral("cert.pem"))));
    QSslConfiguration::setDefaultConfiguration(c);
}

quint16 TlsFront::Start(quint16 plainPort) {
    const QString ncat = QStandardPaths::findExecutable(QStringLiteral("ncat"));
    if (ncat.isEmpty()) {
        error_ = QStringLiteral("ncat not found");
        return 0;
    }
    quint16 port = 0;
    {
        // Listening on port 0 finds a free port; the end of the scope closes the probe so that
        // ncat can bind that number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
        port = probe.serverPort();
    }
    ncat_.setProcessChannelMode(QProcess::SeparateChannels);
    // The inner ncat starts only when a client has connected, so the plain sender sees its
    // connection no earlier than that. Its output goes back to the client encrypted.
    ncat_.start(ncat, {QStringLiteral("-v"), QStringLiteral("--ssl"), QStringLiteral("--ssl-cert"),
                       dir_.filePath(QStringLiteral("cert.pem")), QStringLiteral("--ssl-key"),
                       dir_.filePath(QStringLiteral("key.pem")), QStringLiteral("-l"), QStringLiteral("127.0.0.1"),
                       QString::number(port), QStringLiteral("--sh-exec"),
                       QStringLiteral("exec ncat --recv-only 127.0.0.1 %1").arg(plainPort)});
    if (!ncat_.waitForStarted(15000)) return 0;
    // ncat says when it listens; a probe connection would take the one it accepts.
    QByteArray said;
    QDeadlineTimer deadline(15000);
    // The output is accumulated because the message may arrive in pieces; the short waits let the
    // loop notice an ncat that has exited.
    while (!said.contains("Listening on") && !deadline.hasExpired() && ncat_.state() == QProcess::Running) {
        ncat_.waitForReadyRead(100);
        said += ncat_.readAllStandardError();
    }
    if (!said.contains("Listening on")) {
        error_ = QStringLiteral("ncat did not listen: ") + QString::fromLocal8Bit(said);
        return 0;
    }
    return port;
}
