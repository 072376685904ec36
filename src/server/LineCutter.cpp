#include "server/LineCutter.h"

#include <algorithm>
#include <cstring>

std::optional<QByteArray> LineCutter::Next() {
    const qsizetype avail = pending_.size() - start_;
    // A line of kMaxLine bytes may still be followed by its CR LF, so look that
    // far before deciding to cut.
    const qsizetype window = std::min(avail, kMaxLine + 2);
    const char* base = pending_.constData() + start_;
    const void* lf = window > 0 ? memchr(base, '\n', size_t(window)) : nullptr;

    qsizetype take = 0;      // bytes of line content
    qsizetype consume = 0;   // bytes removed from the stream
    if (lf) {
        const qsizetype at = static_cast<const char*>(lf) - base;
        take = (at > 0 && base[at - 1] == '\r') ? at - 1 : at;
        consume = at + 1;
        if (take > kMaxLine) take = consume = kMaxLine;
    } else {
        const bool mayStillEnd = avail == kMaxLine + 1 && base[kMaxLine] == '\r';
        if (avail <= kMaxLine || mayStillEnd) {
            // Partial line: compact once the consumed head outweighs the rest,
            // so the buffer never holds more than about two lines' worth.
            if (start_ > 0 && start_ >= avail) {
                pending_.remove(0, start_);
                start_ = 0;
            }
            return std::nullopt;
        }
        take = consume = kMaxLine;
    }
    QByteArray line(base, take);
    start_ += consume;
    if (start_ == pending_.size()) {
        pending_.clear();
        start_ = 0;
    }
    return line;
}
