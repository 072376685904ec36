#pragma once
// What the server holds for delivery, and what it costs.
//
// A relayed line is kept once, however many clients it goes to: each client's
// outlet holds a pointer to it until the client's socket takes it. The line's
// cost is charged to its sender's account while any outlet still holds it,
// and to the server's whole budget. The server stops reading from a sender
// whose account passes its bound (TCP then slows the sender down), and from
// everyone while the whole budget is spent; so a flooder slows only itself,
// and memory stays bounded whatever the number of clients. A reader that
// takes nothing is not dropped for it; only one that leaves lines waiting for
// a long while is (see ChatServer::Sweep).
#include <QByteArray>
#include <deque>
#include <memory>

class QTcpSocket;

// Rough costs in bytes of what the server keeps, so that the budget follows
// the memory really used.
namespace cost {
constexpr qint64 kLine = 96;          // a relayed line's bookkeeping and allocations
constexpr qint64 kEntry = 16;         // a line's place in one outlet
constexpr qint64 kClient = 16 * 1024; // a connection: socket objects, read buffer, partial line
constexpr qint64 kBase = 32LL * 1024 * 1024;  // the program itself
} // namespace cost

struct SenderAccount {
    // A sender is held back while more than this waits on its behalf.
    static constexpr qint64 kBound = 2 * 1024 * 1024;

    qint64 outstanding = 0;         // cost of its lines that still wait somewhere
    bool held = false;              // not read from until `outstanding` falls
    QTcpSocket* socket = nullptr;   // the client it belongs to, while connected
    bool Over() const { return outstanding > kBound; }
    bool MayResume() const { return outstanding <= kBound / 2; }
};

// The whole server's memory, as far as it can be counted.
class OutputBudget {
public:
    void SetLimit(qint64 limit) { limit_ = limit; }
    qint64 Limit() const { return limit_; }
    qint64 Used() const { return used_; }
    void Add(qint64 n) { used_ += n; }
    void Sub(qint64 n);
    bool Over() const { return used_ > limit_; }
    bool MayResume() const { return used_ <= limit_ - limit_ / 8; }
    // Set when something that was held back may go on; the server clears it.
    bool wake = false;

private:
    qint64 limit_ = 0;
    qint64 used_ = 0;
};

struct Relayed {
    QByteArray body;  // parenthesised address and text, without terminator
    std::shared_ptr<SenderAccount> sender;
    qint32 holders = 0;
};

// Creates a relayed line charged to `sender`, to be handed to `holders` outlets.
Relayed* NewRelayed(QByteArray body, std::shared_ptr<SenderAccount> sender, int holders, OutputBudget& budget);

// One client's queue of lines on their way into its socket.
class Outlet {
public:
    // Bytes handed to the socket beyond which further lines wait here.
    static constexpr qint64 kSocketCap = 8 * 1024;

    // Queues `line`, which arrived at `now`.
    void Push(Relayed* line, OutputBudget& budget, qint64 now);
    // Hands waiting lines to the socket, each followed by `terminator`, while
    // it holds fewer than kSocketCap unsent bytes.
    void Flush(QTcpSocket* socket, const QByteArray& terminator, OutputBudget& budget);
    // The socket took `bytes` of what it was handed.
    void Written(qint64 bytes, OutputBudget& budget, qint64 now);
    // Lets go of everything, as the client leaves.
    void Clear(OutputBudget& budget);

    bool Waiting() const { return !lines_.empty(); }
    // Whether lines wait here and the client has taken nothing for
    // `stallMs`: since it last took something, or since it was last given
    // something after having taken all, whichever is later.
    bool Stalled(qint64 now, qint64 stallMs) const { return Waiting() && now - stuckSince_ >= stallMs; }

private:
    std::deque<Relayed*> lines_;
    qint64 inSocket_ = 0;
    qint64 stuckSince_ = 0;
};

// One outlet lets go of `line`; the last one frees it.
void Release(Relayed* line, OutputBudget& budget);
