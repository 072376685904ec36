#include "common/LinePool.h"

QByteArray LinePool::Take(qsizetype size) {
    if (spare_.empty()) {
        // Room rounded up, so that the buffer fits more of the lines it may
        // carry later.
        QByteArray fresh;
        fresh.reserve(size <= kMaxCapacity ? (size + 63) / 64 * 64 : size);
        fresh.resize(size);
        return fresh;
    }
    QByteArray line = std::move(spare_.back());
    spare_.pop_back();
    line.resize(size);  // in place when the room is there
    return line;
}

void LinePool::Give(QByteArray&& line) {
    // isDetached is false for a buffer that someone else shares, and for one
    // that holds no block of its own.
    if (!line.isDetached() || line.capacity() > kMaxCapacity || spare_.size() >= kMaxSpare) return;
    spare_.push_back(std::move(line));
}

void LinePool::Clear() {
    if (spare_.capacity() > 0) std::vector<QByteArray>().swap(spare_);
}
