#include <gtest/gtest.h>

#include <QByteArray>

#include "common/LinePool.h"

namespace {

// A buffer given back is the next one taken, resized and still nobody else's;
// a buffer that someone else shares, a long one, or one beyond the count is
// not kept, and whoever shares it keeps its bytes.
TEST(LinePool, KeepsOnlyShortBuffersThatNobodyElseHolds) {
    LinePool pool;
    QByteArray line = pool.Take(78);
    ASSERT_EQ(line.size(), 78);
    line.fill('a');
    const char* block = line.constData();
    pool.Give(std::move(line));
    ASSERT_EQ(pool.Spare(), 1u);
    QByteArray again = pool.Take(40);
    EXPECT_EQ(again.size(), 40);
    EXPECT_EQ(again.constData(), block);  // the same block, no new allocation
    EXPECT_TRUE(again.isDetached());
    EXPECT_EQ(pool.Spare(), 0u);

    QByteArray shared = pool.Take(10);
    shared.fill('s');
    const QByteArray holder = shared;  // the display still shows it, say
    pool.Give(std::move(shared));
    EXPECT_EQ(pool.Spare(), 0u);
    QByteArray next = pool.Take(10);
    next.fill('x');
    EXPECT_EQ(holder, QByteArray(10, 's'));

    pool.Give(QByteArray(LinePool::kMaxCapacity + 1, 'l'));
    pool.Give(QByteArray());
    pool.Give(QByteArray::fromRawData("raw", 3));
    EXPECT_EQ(pool.Spare(), 0u);

    for (size_t i = 0; i < LinePool::kMaxSpare + 5; ++i) pool.Give(QByteArray(8, 'c'));
    EXPECT_EQ(pool.Spare(), LinePool::kMaxSpare);
    pool.Clear();
    EXPECT_EQ(pool.Spare(), 0u);
    EXPECT_EQ(pool.Take(5).size(), 5);
}

} // namespace
