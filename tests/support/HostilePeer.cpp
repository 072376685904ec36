/*
 * Runs a TCP listener on its own thread and lets the test thread script what its connections do.
 * Calls such as Send, Flood and Close append an Item to the newest connection and wake the thread;
 * Run then polls the sockets, ReadFrom collects input and Pump works the items off front to back.
 * The connections and their queues are guarded by mutex_, which Run lets go of while it polls;
 * flags and counters are atomics. Actions are dropped while there is no connection, so a test
 * waits for one first.
 */
#include "support/HostilePeer.h"

#include <algorithm>
#include <stdexcept>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/WaitFor.h"

namespace {

// A flood is generated and written in blocks of about this size, so that it
// adds nothing to the test's memory that grows with its length.
constexpr qsizetype kBlockBytes = 64 * 1024;
// What one pass writes before it lets the test thread look at the state.
constexpr qint64 kPassBytes = 1024 * 1024;

} // namespace

// One queued action. In a flood, `written` == block.size() means that the next block is due, which
// also holds for a fresh item, where both are 0.
struct HostilePeer::Item {
    enum class Kind { Bytes, Flood, Lines, Close, Reset };
    Kind kind = Kind::Bytes;
    QByteArray bytes;   // Bytes: the bytes; Flood: the pattern; Lines: the prefix
    QByteArray suffix;  // Lines: what follows the number
    qint64 total = 0;   // Flood: bytes, Lines: lines; below 0 for no end
    qint64 made = 0;    // Flood: bytes made so far; Lines: the next number
    bool started = false;
    QByteArray block;      // the block being written
    qsizetype written = 0; // of `block`, or of `bytes` for Bytes
    qint64 blockLines = 0; // whole lines in `block`
};

// Stays on the heap until the peer is destroyed, so indexes remain valid and Run can keep raw
// pointers while the vector grows. Once `ended` is set, fd is -1 and items is empty.
struct HostilePeer::Connection {
    int fd = -1;
    QByteArray received;
    std::deque<std::unique_ptr<Item>> items;
    bool finSent = false;  // our side is shut; we read on until the client closes
    bool ended = false;
};

HostilePeer::HostilePeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("hostile peer cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error("hostile peer cannot make its wake-up descriptor");
    // Started last, since Run uses both descriptors from its first pass on.
    thread_ = std::thread([this] { Run(); });
}

HostilePeer::~HostilePeer() {
    // The flag is set before the wake-up, or the thread could go back to an endless poll. The
    // descriptors are closed after the join because Run uses them until it returns.
    stop_ = true;
    Wake();
    thread_.join();
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    ::close(listenFd_);
    ::close(wakeFd_);
}

// Adds 1 to the eventfd counter, which makes the poll in Run return. Several wake-ups may be taken
// by one read, so callers change the state first and wake afterwards.
void HostilePeer::Wake() {
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

int HostilePeer::connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

bool HostilePeer::WaitForConnections(int n, int timeoutMs) {
    return WaitFor([&] { return connections() >= n; }, timeoutMs);
}

QByteArray HostilePeer::Received(int i) const {
    std::lock_guard lock(mutex_);
    if (i < 0 || i >= static_cast<int>(connections_.size())) return {};
    return connections_[static_cast<size_t>(i)]->received;
}

bool HostilePeer::WaitForText(int i, const QByteArray& part, int timeoutMs) {
    return WaitFor([&] { return Received(i).contains(part); }, timeoutMs);
}

bool HostilePeer::Ended(int i) const {
    std::lock_guard lock(mutex_);
    if (i < 0 || i >= static_cast<int>(connections_.size())) return false;
    return connections_[static_cast<size_t>(i)]->ended;
}

bool HostilePeer::WaitForEnd(int i, int timeoutMs) {
    return WaitFor([&] { return Ended(i); }, timeoutMs);
}

bool HostilePeer::WaitForFloodBytes(qint64 n, int timeoutMs) {
    return WaitFor([&] { return FloodBytes() >= n; }, timeoutMs);
}

void HostilePeer::Queue(std::unique_ptr<Item> item) {
    {
        std::lock_guard lock(mutex_);
        // Only the newest connection counts: if connection 1 has ended while 0 is still open, the
        // item is dropped, not passed to 0.
        if (connections_.empty() || connections_.back()->ended) return;
        connections_.back()->items.push_back(std::move(item));
    }
    Wake();
}

void HostilePeer::Send(const QByteArray& bytes) {
    auto item = std::make_unique<Item>();
    item->bytes = bytes;
    Queue(std::move(item));
}

void HostilePeer::Flood(const QByteArray& pattern, qint64 total) {
    // Pump takes positions modulo the pattern's size, which must not be 0.
    if (pattern.isEmpty()) return;
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Flood;
    item->bytes = pattern;
    item->total = total;
    Queue(std::move(item));
}

void HostilePeer::FloodLines(const QByteArray& prefix, const QByteArray& suffix, qint64 count) {
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Lines;
    item->bytes = prefix;
    item->suffix = suffix;
    item->total = count;
    Queue(std::move(item));
}

void HostilePeer::StopFlood() {
    stopFlood_ = true;
    Wake();
}

void HostilePeer::StopReading() {
    deaf_ = true;
    Wake();
}

void HostilePeer::ResumeReading() {
    deaf_ = false;
    Wake();
}

void HostilePeer::LimitReceiveBuffer(int bytes) {
    // Accepted sockets take the listening socket's buffer size.
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void HostilePeer::Close() {
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Close;
    Queue(std::move(item));
}

void HostilePeer::Reset() {
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Reset;
    Queue(std::move(item));
}

// Needs mutex_ held. Clearing the queue destroys the item Pump is working on, so Pump returns
// right after this call.
void HostilePeer::End(Connection& c, bool reset) {
    if (c.fd >= 0) {
        if (reset) {
            // A zero linger time makes the close send RST instead of FIN.
            linger l{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(c.fd);
        c.fd = -1;
    }
    // A flood still waiting in this queue leaves the flag alone, since the flag may stand for one
    // running on another connection.
    for (const auto& item : c.items)
        if (item->started && (item->kind == Item::Kind::Flood || item->kind == Item::Kind::Lines)) flooding_ = false;
    c.items.clear();
    c.ended = true;
}

// Reads until the socket would block. A result of 0, the client's FIN, matches none of the checks
// and so ends the connection.
void HostilePeer::ReadFrom(Connection& c) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.received.append(buf, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        End(c, false);  // the client closed, or the connection broke
        return;
    }
}

void HostilePeer::Pump(Connection& c) {
    qint64 pass = 0;
    // The byte limit makes Run release mutex_ now and then even if the client keeps up with a
    // flood. Items queued behind a Close stay unsent.
    while (!c.ended && !c.finSent && !c.items.empty() && pass < kPassBytes) {
        Item& it = *c.items.front();
        switch (it.kind) {
        case Item::Kind::Close:
            ::shutdown(c.fd, SHUT_WR);
            c.finSent = true;
            c.items.pop_front();
            continue;
        case Item::Kind::Reset:
            End(c, true);
            return;
        case Item::Kind::Bytes:
            break;
        case Item::Kind::Flood:
        case Item::Kind::Lines:
            if (!it.started) {
                it.started = true;
                // Forgets a StopFlood made before this flood began, so that it does not cut this
                // one short.
                stopFlood_ = false;
                flooding_ = true;
            }
            // Lines are counted here, once their block has gone out whole, so floodLines_ can
            // trail floodBytes_ by a block.
            if (it.written == it.block.size()) {
                floodLines_ += it.blockLines;
                it.block.clear();
                it.written = 0;
                it.blockLines = 0;
                // Tested between blocks only, so a stopped line flood still ends with a whole
                // line. A total of 0 ends at once with nothing sent.
                const bool done = stopFlood_ || (it.total >= 0 && it.made >= it.total);
                if (done) {
                    stopFlood_ = false;
                    flooding_ = false;
                    c.items.pop_front();
                    continue;
                }
                if (it.kind == Item::Kind::Flood) {
                    qint64 want = kBlockBytes;
                    if (it.total >= 0) want = std::min(want, it.total - it.made);
                    const qsizetype k = it.bytes.size();
                    it.block.reserve(want);
                    // made + i is the position in the whole flood, so the pattern runs on across
                    // blocks. With "abc" and a total of 100000, the first block has 65536 bytes;
                    // the second has 34464 and starts with 'b', as 65536 % 3 is 1.
                    for (qint64 i = 0; i < want; ++i) it.block.append(it.bytes[static_cast<qsizetype>((it.made + i) % k)]);
                    it.made += want;
                } else {
                    // Lines are added whole, so a block may pass kBlockBytes by less than one
                    // line. Prefix "m", suffix "!" and count 3 give the single block "m0!m1!m2!".
                    while (it.block.size() < kBlockBytes && (it.total < 0 || it.made < it.total)) {
                        it.block += it.bytes + QByteArray::number(it.made) + it.suffix;
                        ++it.made;
                        ++it.blockLines;
                    }
                }
            }
            break;
        }

        const QByteArray& data = it.kind == Item::Kind::Bytes ? it.bytes : it.block;
        // The kernel may take only part; `written` keeps the place for the next try. MSG_NOSIGNAL
        // makes a broken connection an error here instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(c.fd, data.constData() + it.written, static_cast<size_t>(data.size() - it.written),
                                 MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            End(c, false);
            return;
        }
        it.written += n;
        pass += n;
        if (it.kind != Item::Kind::Bytes) floodBytes_ += n;
        if (it.kind == Item::Kind::Bytes && it.written == it.bytes.size()) c.items.pop_front();
    }
}

void HostilePeer::Run() {
    while (!stop_) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        std::vector<Connection*> owners{nullptr, nullptr};
        {
            std::lock_guard lock(mutex_);
            for (auto& c : connections_) {
                if (c->ended) continue;
                short events = deaf_ ? 0 : POLLIN;
                // Asked for only when something is queued: an idle socket is writable, so poll
                // would return at once, over and over.
                if (!c->items.empty() && !c->finSent) events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                owners.push_back(c.get());
            }
        }
        // The collected descriptors stay valid without the lock, since only this thread closes
        // connections while it runs.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;

        std::lock_guard lock(mutex_);
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            for (int fd; (fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                connections_.push_back(std::move(c));
            }
        }
        // Entries 0 and 1 have no owner. deaf_ is read again because it may have changed during
        // the poll.
        for (size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *owners[i];
            if (!c.ended && !deaf_ && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) ReadFrom(c);
        }
        // Connections accepted just now are pumped too, though they had no entry in fds; a full
        // socket merely answers EAGAIN.
        for (auto& c : connections_)
            if (!c->ended) Pump(*c);
    }
}
