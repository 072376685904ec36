#pragma once
// TLS in front of a plain flood sender, for the flood over TLS: ncat ends the
// TLS connection with a certificate made by openssl for this run and relays
// the sender's stream to the one client it accepts. The client trusts the
// certificate the way the test harness does, through Qt's default TLS
// configuration; nothing in the product is switched off.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TlsFront {
public:
    ~TlsFront();
    // Makes the certificate for "localhost"; false when openssl failed.
    bool MakeCertificate();
    // Has the client trust it from now on.
    void TrustCertificate() const;
    // Starts ncat on a free loopback port, relaying to 127.0.0.1:plainPort;
    // returns its port once it listens, 0 on failure.
    quint16 Start(quint16 plainPort);
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess ncat_;
    QString error_;
};
