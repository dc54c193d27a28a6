#include "spreadsheet/CStringPool.h"

#include <gtest/gtest.h>

namespace {

// Texts kept as UTF-8 until asked for read back the same, and interning finds them instead of
// adding a second copy.
TEST(StringPool, TextsKeptAsUtf8_readBackAndAreFoundByIntern) {
    CStringPool pool;
    const quint32 a = pool.appendUtf8("X軸(mm)");
    const quint32 empty = pool.appendUtf8("");
    const quint32 made = pool.append(QStringLiteral("開始"));
    const quint32 b = pool.appendUtf8("計測");
    ASSERT_EQ(pool.size(), 4u);
    EXPECT_EQ(pool.at(b), QStringLiteral("計測"));
    EXPECT_EQ(pool.at(made), QStringLiteral("開始"));
    EXPECT_TRUE(pool.at(empty).isEmpty());
    EXPECT_FALSE(pool.at(empty).isNull());
    // "X軸(mm)" was never asked for: interning it must still find it.
    EXPECT_EQ(pool.intern(QStringLiteral("X軸(mm)")), a);
    EXPECT_EQ(pool.intern(QStringLiteral("計測")), b);
    EXPECT_EQ(pool.size(), 4u);
    EXPECT_EQ(pool.intern(QStringLiteral("終了")), 4u);

    // Every text made: more UTF-8 texts after that still read right.
    const quint32 c = pool.appendUtf8("待機");
    const quint32 d = pool.appendUtf8("H");
    EXPECT_EQ(pool.at(d), QStringLiteral("H"));
    EXPECT_EQ(pool.at(c), QStringLiteral("待機"));
    EXPECT_EQ(pool.at(a), QStringLiteral("X軸(mm)"));
    EXPECT_EQ(pool.intern(QStringLiteral("待機")), c);

    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.at(pool.appendUtf8("新")), QStringLiteral("新"));
    EXPECT_EQ(pool.intern(QStringLiteral("新")), 0u);
}

} // namespace
