#pragma once
// Connects to whichever of a host's addresses answers first, in the manner of
// dual-stack clients (RFC 8305, "Happy Eyeballs"): the addresses are tried in
// the order the resolver gave them; the next one starts when the one before
// fails or after a short stagger without an answer, so a dead address costs a
// quarter of a second instead of the system's whole connect timeout. The first
// connection made wins and every other attempt is dropped.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QTcpSocket;

class ConnectRace : public QObject {
    Q_OBJECT
public:
    // How long an attempt may go unanswered before the next address starts.
    static constexpr int kStaggerMs = 250;

    // Makes the socket for one attempt (a QTcpSocket, or a QSslSocket for TLS).
    using SocketFactory = std::function<QTcpSocket*()>;

    ConnectRace(const QList<QHostAddress>& targets, quint16 port, SocketFactory make, QObject* parent = nullptr);
    ~ConnectRace() override;

    // Starts the first attempt. The outcome always comes later, from the
    // event loop: exactly one of the two callbacks, once.
    void Start();

    // The winning socket, connected and no longer watched by the race: the
    // receiver owns it from then on.
    std::function<void(QTcpSocket* socket, const QHostAddress& address)> OnWon;
    // Every address failed; the error is the first address's, since that is
    // the one a user would look into.
    std::function<void(int socketError, const QString& detail)> OnFailed;

private:
    struct Attempt {
        QTcpSocket* socket;
        QHostAddress address;
    };
    void StartNext();
    void Won(QTcpSocket* socket);
    void Failed(QTcpSocket* socket, int error);
    void Drop(QTcpSocket* socket);

    QList<QHostAddress> waiting_;
    quint16 port_;
    SocketFactory make_;
    std::vector<Attempt> running_;
    QTimer stagger_;
    bool firstSeen_ = false;  // the first address has failed and its error is kept
    bool over_ = false;
    int firstError_ = -1;
    QString firstDetail_;
    QHostAddress firstAddress_;
};
