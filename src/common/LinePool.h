#pragma once
// Buffers of received lines that have served their turn, kept for the next
// lines. A flood allocates a buffer for every line the framer cuts and frees
// thousands at once when the display drops them; the allocator's per-thread
// cache holds a handful of blocks, so every one of those allocations and frees
// took its slow path. A buffer comes back only when nothing else holds it,
// and only a short one; the spares are freed when the window idles.
#include <QByteArray>
#include <vector>

class LinePool {
public:
    static constexpr size_t kMaxSpare = 16384;
    static constexpr qsizetype kMaxCapacity = 1024;

    // A buffer of `size` bytes that nothing else holds, its bytes to be written.
    QByteArray Take(qsizetype size);
    // Keeps `line` for a later Take when nothing else holds it.
    void Give(QByteArray&& line);
    size_t Spare() const { return spare_.size(); }
    void Clear();

private:
    std::vector<QByteArray> spare_;
};
