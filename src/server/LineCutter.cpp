#include "server/LineCutter.h"

#include <cstring>

namespace {

constexpr char kEor[] = "<EOR>";
constexpr qsizetype kEorSize = 5;

// Where the first line end starts among the first `n` bytes, and how long it
// is; -1 when none starts there. An "<EOR>" counts only when all five bytes
// are there; `more` says whether bytes past `n` may still complete one.
struct End {
    qsizetype at = -1;
    qsizetype size = 0;
    bool eor = false;
};

End FindEnd(const char* p, qsizetype n, qsizetype avail) {
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n' || c == '\0') return {i, 1, false};
        if (c == '\r') return {i, (i + 1 < avail && p[i + 1] == '\n') ? 2 : 1, false};
        if (c == '<' && i + kEorSize <= avail && std::memcmp(p + i, kEor, kEorSize) == 0) return {i, kEorSize, true};
    }
    return {};
}

} // namespace

void LineCutter::Append(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (start_ > 0 && start_ >= pending_.size() - start_) {
        // Drop what was handed out once it outweighs what is left, so the
        // buffer holds about one read and one partial line.
        pending_.remove(0, start_);
        start_ = 0;
    }
    pending_.append(bytes);
}

std::optional<LineCutter::Line> LineCutter::Next() {
    const char* base = pending_.constData() + start_;
    qsizetype avail = pending_.size() - start_;
    if (skipLf_ && avail > 0) {
        skipLf_ = false;
        if (*base == '\n') {
            ++base;
            ++start_;
            --avail;
        }
    }
    // A line of maxLine_ bytes may still be followed by its end, so ends that
    // start up to there count.
    const qsizetype window = std::min(avail, maxLine_ + 1);
    const End end = FindEnd(base, window, avail);

    Line line;
    qsizetype consume = 0;
    if (end.at >= 0) {
        line.text = QByteArray(base, end.at);
        line.eor = end.eor;
        consume = end.at + end.size;
        // A CR that ends the bytes so far: its LF may come with the next read.
        skipLf_ = end.size == 1 && base[end.at] == '\r';
    } else {
        // No end among the first maxLine_ + 1 bytes: cut, unless an "<EOR>"
        // starting within the limit may still be completed by bytes to come.
        if (avail < maxLine_ + kEorSize) return std::nullopt;
        line.text = QByteArray(base, maxLine_);
        consume = maxLine_;
    }
    start_ += consume;
    if (start_ == pending_.size()) {
        pending_.clear();
        start_ = 0;
    }
    return line;
}
