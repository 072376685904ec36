#pragma once
// Cuts a client's byte stream into lines. A line ends at LF; a CR right before
// the LF belongs to the terminator and is dropped. No line grows past
// kMaxLine bytes: a longer one is cut there and its remainder starts the next
// line, so a client that never sends LF costs at most kMaxLine bytes of buffer
// and nothing it sent is lost.
#include <QByteArray>
#include <optional>

class LineCutter {
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;

    void Append(const QByteArray& bytes) { pending_.append(bytes); }
    // The next complete line, or nothing while the rest is still partial.
    std::optional<QByteArray> Next();
    qsizetype Pending() const { return pending_.size() - start_; }

private:
    QByteArray pending_;
    qsizetype start_ = 0;  // bytes before start_ were already handed out
};
