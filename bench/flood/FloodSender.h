#pragma once
// The far end of the flood: a loopback listener on a thread of its own that
// accepts one connection and writes a generated stream of chat lines to it.
// Lines are made in small blocks as they go out, so the sender adds nothing to
// the process's memory that grows with the number of lines.
#include <QByteArray>
#include <atomic>
#include <chrono>
#include <thread>

struct FloodStream {
    qint64 lines = 1000000;
    int termMode = 0;  // 0 CR LF, 1 CR, 2 "<EOR>"

    // Line i without its terminator: a chat line as a server relays it, with
    // the sender's parenthesised address in front.
    static QByteArray Line(qint64 i);
    QByteArray Terminator() const;
    qint64 TotalBytes() const;
};

class FloodSender {
public:
    using Clock = std::chrono::steady_clock;

    explicit FloodSender(const FloodStream& stream);
    ~FloodSender();
    FloodSender(const FloodSender&) = delete;
    FloodSender& operator=(const FloodSender&) = delete;

    // Binds 127.0.0.1 on a free port; returns it, 0 on failure.
    quint16 Listen();
    // Starts the thread: accept one connection, send the stream. With
    // closeWhenSent the connection closes after the last byte (a reader that
    // waits for the end needs that); otherwise it stays open until Release.
    void Start(bool closeWhenSent);
    void Release();

    std::atomic<bool> sent{false};    // the whole stream has been written
    std::atomic<bool> failed{false};  // no connection came, or a send failed
    Clock::time_point firstByte;      // valid once the first block went out
    Clock::time_point lastByte;       // valid once `sent`
    double cpuSeconds = 0;            // the sender thread's own CPU time, valid once `sent`

private:
    void Run(bool closeWhenSent);

    FloodStream stream_;
    int listenFd_ = -1;
    std::atomic<bool> released_{false};
    std::thread thread_;
};
