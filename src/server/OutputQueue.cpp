/*
 * Keeps the accounts of lines on their way out. NewRelayed charges a line to its sender and the
 * budget, Push adds the price of a queue entry, and Flush refunds both as lines leave the queue.
 * Bytes handed to the socket then count in the budget alone, until Written or Clear gives them
 * back.
 */
#include "server/OutputQueue.h"

#include <QTcpSocket>

namespace {

qint64 LineCost(const Relayed* line) { return cost::kLine + line->body.size(); }

void Charge(SenderAccount& sender, OutputBudget& budget, qint64 n) {
    sender.outstanding += n;
    budget.Add(n);
}

void Refund(SenderAccount& sender, OutputBudget& budget, qint64 n) {
    sender.outstanding -= n;
    budget.Sub(n);
    if (sender.held && sender.MayResume()) budget.wake = true;
}

} // namespace

void OutputBudget::Sub(qint64 n) {
    // Wakes only on the crossing: with a limit of 80, falling from 71 to 70 sets wake, falling on
    // to 60 does not.
    const bool wasOver = !MayResume();
    used_ -= n;
    if (wasOver && MayResume()) wake = true;
}

// `holders` must match the Release calls to come, or the line leaks or goes too early. A 100-byte
// body pushed to three outlets costs 96 + 100 + 3 * 16 = 244.
Relayed* NewRelayed(QByteArray body, std::shared_ptr<SenderAccount> sender, int holders, OutputBudget& budget) {
    auto* line = new Relayed{std::move(body), std::move(sender), holders};
    Charge(*line->sender, budget, LineCost(line));
    return line;
}

void Release(Relayed* line, OutputBudget& budget) {
    if (--line->holders > 0) return;
    Refund(*line->sender, budget, LineCost(line));
    delete line;
}

void Outlet::Push(Relayed* line, OutputBudget& budget, qint64 now) {
    // A client that had taken everything starts waiting now, not when it
    // last took something.
    if (lines_.empty() && inSocket_ == 0) stuckSince_ = now;
    Charge(*line->sender, budget, cost::kEntry);
    lines_.push_back(line);
}

void Outlet::Flush(QTcpSocket* socket, const QByteArray& terminator, OutputBudget& budget) {
    // One write for as many lines as fit: a crowd means a write per client.
    QByteArray chunk;
    // The cap is tested before a line is added, so the last one may overshoot it: at 8191 bytes
    // one more whole line still goes.
    while (!lines_.empty() && inSocket_ + chunk.size() < kSocketCap) {
        Relayed* line = lines_.front();
        lines_.pop_front();
        chunk.append(line->body).append(terminator);
        // Must precede Release, which may delete the line and with it the way to its sender.
        Refund(*line->sender, budget, cost::kEntry);
        Release(line, budget);
    }
    if (!chunk.isEmpty()) {
        socket->write(chunk);
        inSocket_ += chunk.size();
        budget.Add(chunk.size());
    }
}

void Outlet::Written(qint64 bytes, OutputBudget& budget, qint64 now) {
    bytes = std::min(bytes, inSocket_);
    inSocket_ -= bytes;
    budget.Sub(bytes);
    stuckSince_ = now;
}

void Outlet::Clear(OutputBudget& budget) {
    for (Relayed* line : lines_) {
        Refund(*line->sender, budget, cost::kEntry);
        Release(line, budget);
    }
    lines_.clear();
    budget.Sub(inSocket_);
    inSocket_ = 0;
}
