#include "parvex_gmail/quota.hpp"

#include <gtest/gtest.h>

namespace {

using parvex_gmail::quota::Bucket;

TEST(QuotaBucketTest, LevelAndRefill) {
    Bucket b(0);
    EXPECT_EQ(b.delay(1000, 0), 0);
    b.take(1000, 0);
    EXPECT_EQ(b.delay(40, 0), 500);
    // A clock behind the last refill waits for it to catch up and leaves refilled_at alone.
    Bucket c(1000);
    EXPECT_GE(c.delay(1, 900), 100);
    EXPECT_EQ(c.refilled_at, 1000);
}

TEST(QuotaBucketTest, RateLimitsBackOffAndRecovery) {
    Bucket b(0);
    EXPECT_EQ(b.limited(0, 0.5), 1000);
    EXPECT_EQ(b.rate, 40);
    EXPECT_EQ(b.level, 0);
    EXPECT_EQ(b.delay(10, 0), 250);

    Bucket s(0);
    const double expected[] = {2000, 4000, 8000, 16000, 32000, 64000, 120000};
    for (double e : expected)
        EXPECT_EQ(s.limited(0, 1.0), e);
    EXPECT_EQ(s.rate, 5);
    // Several raise marks passed without a call apply at once.
    s.delay(1, 150000);
    EXPECT_EQ(s.rate, 21);
    EXPECT_EQ(*s.raise_at, 180000);

    Bucket j(0);
    EXPECT_EQ(j.limited(0, 0.0), 0);
    EXPECT_EQ(j.strikes, 1u);
    EXPECT_EQ(j.rate, 40);

    // Back at 80 after five minutes: strikes start again.
    Bucket r(0);
    r.limited(0, 1.0);
    r.delay(1, 300000);
    EXPECT_EQ(r.rate, 80);
    EXPECT_EQ(r.strikes, 0u);
    EXPECT_EQ(r.limited(300000, 1.0), 2000);
}

TEST(QuotaBucketTest, MinuteWindows) {
    Bucket b(0);
    b.take(10, 1234.5);
    b.take(10, 1800);
    ASSERT_EQ(b.windows.size(), 1u);
    EXPECT_EQ(b.windows[0].until, 62000);
    EXPECT_EQ(b.windows[0].units, 20u);

    Bucket w(0);
    w.level = 1000;
    w.add(10000, 3000);
    w.add(20000, 2990);
    // 5990 units spent: a 20-unit request waits until the first window has expired.
    EXPECT_EQ(w.delay(20, 0), 10000);
    EXPECT_EQ(w.delay(20, 10000), 0);
}

}  // namespace
