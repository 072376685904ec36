#pragma once
// A loopback chat peer that misbehaves on cue: it floods, stops mid-line,
// closes, resets, or accepts and stays silent. It runs on a thread of its own,
// so that what it does (a flood above all) goes on whatever the client's event
// loop is busy with, as a real server would. Every wait is a condition-wait
// with a generous bound; the client's event loop runs meanwhile.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HostilePeer {
public:
    static constexpr int kWaitMs = 30000;

    // Listens on 127.0.0.1 at a port the system picks and accepts every
    // connection that comes.
    HostilePeer();
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    quint16 port() const { return port_; }
    QString portText() const { return QString::number(port_); }

    // Connections accepted so far, in order (ended ones included).
    int connections() const;
    bool WaitForConnections(int n, int timeoutMs = kWaitMs);
    // Everything connection i has sent us so far.
    QByteArray Received(int i) const;
    bool WaitForText(int i, const QByteArray& part, int timeoutMs = kWaitMs);
    // True once connection i has ended: the client closed it, or we did.
    bool Ended(int i) const;
    bool WaitForEnd(int i, int timeoutMs = kWaitMs);

    // Actions on the newest connection, carried out in the order given.
    void Send(const QByteArray& bytes);
    // `pattern` repeated until `total` bytes have gone out; a total below 0
    // floods until StopFlood.
    void Flood(const QByteArray& pattern, qint64 total);
    // Numbered lines: `prefix` + number + `suffix` (number from 0 up), until
    // `count` lines have gone out; a count below 0 floods until StopFlood.
    void FloodLines(const QByteArray& prefix, const QByteArray& suffix, qint64 count);
    // Ends the running flood after the block being written.
    void StopFlood();
    // An orderly close (FIN) once what was queued before it has gone out.
    void Close();
    // A reset (RST) once what was queued before it has been handed to the
    // kernel; bytes the client has not read yet may be lost with it.
    void Reset();

    // From now on nothing more is read from any connection: what the client
    // sends piles up in the kernel's buffers until they are full.
    void StopReading();
    // Reads again, as fast as the client sends.
    void ResumeReading();
    // Connections accepted from now on get a kernel receive buffer of about
    // this size (no automatic growth), so that a peer that stops reading
    // holds back the client after a few kilobytes instead of megabytes.
    void LimitReceiveBuffer(int bytes);

    // Bytes written by floods so far, on all connections.
    qint64 FloodBytes() const { return floodBytes_.load(); }
    // Lines written by line floods so far (whole lines only).
    qint64 FloodLinesSent() const { return floodLines_.load(); }
    // True while a flood is being written.
    bool Flooding() const { return flooding_.load(); }
    bool WaitForFloodBytes(qint64 n, int timeoutMs = kWaitMs);

private:
    struct Item;
    struct Connection;
    void Queue(std::unique_ptr<Item> item);
    void Run();
    void Wake();
    // Carries out queued items while the socket takes them.
    void Pump(Connection& c);
    void ReadFrom(Connection& c);
    void End(Connection& c, bool reset);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> deaf_{false};
    std::atomic<bool> stopFlood_{false};
    std::atomic<bool> flooding_{false};
    std::atomic<qint64> floodBytes_{0};
    std::atomic<qint64> floodLines_{0};
    std::thread thread_;
};
