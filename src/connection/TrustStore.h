#pragma once
// Certificates the user chose to trust although they failed verification,
// each for one host and port, as SSH keeps its known hosts. The file holds
// one line per host, port and SHA-256 fingerprint, blank-separated:
//   home.example 3036 AB:CD:...:EF
// It is read at every look-up (it is small, and may have been edited by hand)
// and replaced whole on every change, never truncated in place.
#include <QString>

class TrustStore {
public:
    explicit TrustStore(const QString& path) : path_(path) {}

    // The fingerprint trusted for host and port; empty when there is none.
    QString Find(const QString& host, quint16 port) const;
    // Trusts `fingerprint` for host and port, replacing what was trusted there
    // before. Empty text on success, else a one-line message naming the file.
    QString Trust(const QString& host, quint16 port, const QString& fingerprint) const;

private:
    QString path_;
};
