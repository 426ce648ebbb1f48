#include "parvex_store/avatars.hpp"

#include <gtest/gtest.h>

#include <set>

#include "../support/fixture.hpp"
#include "../support/free_space.hpp"
#include "parvex_store/cache_budget.hpp"

namespace parvex_store {
namespace {

using avatars::AvatarEntry;
using avatars::Bytes;
using testing::full_disk;
using testing::plenty_of_space;

constexpr std::int64_t kNow = 1'000'000;
constexpr std::int64_t kLater = 2'000'000;

class AvatarsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        cache_budget::set_free_space_probe(plenty_of_space);
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    }
    void TearDown() override { cache_budget::set_free_space_probe(nullptr); }

    bool save(std::string key, std::optional<Bytes> png, std::int64_t now = kNow,
              std::int64_t until = kLater) {
        return ok(store().save_avatar_until(std::move(key), std::move(png), now, until).get());
    }
    std::optional<AvatarEntry> get(std::string key, std::int64_t now = kNow) {
        return ok(store().avatar(std::move(key), now).get());
    }
    std::int64_t count(const std::string& where = "1") {
        auto r = store().blocking_with([where](Connection& db) {
            return db.query_int("SELECT count(*) FROM avatars WHERE " + where);
        });
        return ok(std::move(r)).value_or(-1);
    }
    // 9,999 live account entries and one live sender picture: the table is at its row limit.
    void fill_to_row_limit() {
        fill(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9998) "
            "SELECT 'account:' || i, NULL, " +
            std::to_string(kLater) + " FROM n");
        fill("VALUES ('sender:pic', x'01', " + std::to_string(kLater) + ")");
    }
    // Fills the table in one statement; `select` yields (key, png, expires_at) rows.
    void fill(const std::string& select) {
        auto r = store().blocking_atomic([select](Connection& db) {
            return db.exec("INSERT INTO avatars (key, png, expires_at) " + select);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
};

TEST_F(AvatarsTest, EntryLimitsAreInclusive) {
    const struct {
        std::size_t key_bytes;
        std::size_t png_bytes;
        bool stored;
    } cases[] = {
        {600, 262144, true},
        {601, 10, false},
        {10, 262145, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string key = "account:" + std::to_string(i++);
        key.resize(c.key_bytes, 'k');
        EXPECT_EQ(save(key, Bytes(c.png_bytes, 7)), c.stored) << c.key_bytes << "/" << c.png_bytes;
        auto entry = get(key);
        EXPECT_EQ(entry.has_value(), c.stored);
        if (entry) {
            EXPECT_EQ(entry->png->size(), c.png_bytes);
            EXPECT_EQ(entry->expires_at, kLater);
        }
    }
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
}

TEST_F(AvatarsTest, ExpiryMissesAndEmptyPictures) {
    ASSERT_TRUE(save("sender:miss", std::nullopt));
    ASSERT_TRUE(save("sender:empty", Bytes{}));
    ASSERT_TRUE(save("sender:short", Bytes{1, 2, 3}, kNow, kNow + 10));

    // A remembered miss is an entry without a picture; an empty picture stays a picture.
    EXPECT_EQ(get("sender:miss"), (AvatarEntry{std::nullopt, kLater}));
    EXPECT_EQ(get("sender:empty"), (AvatarEntry{Bytes{}, kLater}));
    EXPECT_EQ(get("sender:nothing"), std::nullopt);

    // The same rows read on the read connection.
    auto on_reads =
        store().read([](Connection& db) { return avatars::avatar(db, "sender:miss", kNow); }).get();
    EXPECT_EQ(ok(std::move(on_reads)), (AvatarEntry{std::nullopt, kLater}));

    // Expiry is exclusive: at expires_at the entry is gone for reads.
    EXPECT_EQ(get("sender:short", kNow + 9)->png, (Bytes{1, 2, 3}));
    EXPECT_EQ(get("sender:short", kNow + 10), std::nullopt);
    auto known = ok(store()
                        .known_avatars({"sender:miss", "sender:short", "sender:nothing",
                                        "sender:miss", "sender:empty"},
                                       kNow + 10)
                        .get());
    EXPECT_EQ(known, (std::set<std::string>{"sender:empty", "sender:miss"}));

    // The next save sweeps expired rows.
    EXPECT_EQ(count("key = 'sender:short'"), 1);
    ASSERT_TRUE(save("account:me", Bytes{9}, kNow + 10));
    EXPECT_EQ(count("key = 'sender:short'"), 0);
}

TEST_F(AvatarsTest, PictureOfAnotherTypeIsAStorageError) {
    fill("VALUES ('sender:text', 'not bytes', " + std::to_string(kLater) + ")");
    auto r = store().avatar("sender:text", kNow).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.sqlite");
}

TEST_F(AvatarsTest, SenderLogosSwitch) {
    EXPECT_TRUE(ok(store().sender_logos().get()));
    ASSERT_TRUE(save("sender:a", Bytes{1}));
    ASSERT_TRUE(save("sender:b", std::nullopt));
    ASSERT_TRUE(save("account:me", Bytes{2}));

    ASSERT_TRUE(store().set_sender_logos(false).get().ok());
    EXPECT_FALSE(ok(store().sender_logos().get()));
    EXPECT_FALSE(ok(store().read([](Connection& db) { return avatars::sender_logos(db); }).get()));
    EXPECT_EQ(count("key LIKE 'sender:%'"), 0);
    EXPECT_FALSE(save("sender:c", Bytes{3}));
    EXPECT_TRUE(save("account:other", Bytes{4}));
    EXPECT_EQ(count(), 2);

    // Turning logos back on restores nothing but allows sender entries again.
    ASSERT_TRUE(store().set_sender_logos(true).get().ok());
    EXPECT_EQ(get("sender:a"), std::nullopt);
    EXPECT_TRUE(save("sender:c", Bytes{3}));

    // Only the exact text "false" turns them off.
    ASSERT_TRUE(store().set_preference("sender-logos", "FALSE").get().ok());
    EXPECT_TRUE(ok(store().sender_logos().get()));
}

TEST_F(AvatarsTest, RowLimitEvictsOneSenderEntryMissesFirst) {
    const std::string later = std::to_string(kLater);
    // 9,990 account entries, 5 sender pictures expiring soonest, 5 sender misses.
    fill(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9989) "
        "SELECT 'account:' || i, NULL, " +
        later + " FROM n");
    fill(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
        "SELECT 'sender:pic' || i, x'01', " +
        std::to_string(kNow + 1) + " FROM n");
    fill(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
        "SELECT 'sender:miss' || i, NULL, " +
        later + " - i FROM n");
    ASSERT_EQ(count(), 10000);

    // Replacing a stored key does not count its own row.
    EXPECT_TRUE(save("account:5", Bytes{1}));
    EXPECT_EQ(count(), 10000);

    // A new key evicts exactly one entry: the soonest-expiring remembered miss.
    EXPECT_TRUE(save("account:new", Bytes{1}));
    EXPECT_EQ(count(), 10000);
    EXPECT_EQ(count("key = 'sender:miss4'"), 0);
    EXPECT_EQ(count("key LIKE 'sender:pic%'"), 5);
}

// The writer connection marks every changed row, also through the save's upsert and its
// evictions, so the avatar worker can read only what changed since its last look.
TEST_F(AvatarsTest, ChangeMarksFollowInsertsReplacementsAndEvictions) {
    auto marks = [&](std::int64_t after) {
        auto r = store().blocking_with(
            [after](Connection& db) { return avatars::changes_since(db, "a", 0, after); });
        return ok(std::move(r));
    };
    const std::int64_t start = marks(0).seq;
    EXPECT_TRUE(save("sender:one", Bytes{1}));
    EXPECT_TRUE(save("sender:two", std::nullopt));
    auto first = marks(start);
    EXPECT_EQ(std::set<std::string>(first.avatar_keys.begin(), first.avatar_keys.end()),
              (std::set<std::string>{"sender:one", "sender:two"}));
    // Replacing a stored key is one more change of that key alone.
    EXPECT_TRUE(save("sender:one", Bytes{2}));
    auto second = marks(first.seq);
    EXPECT_EQ(second.avatar_keys, std::vector<std::string>{"sender:one"});
    EXPECT_GT(second.seq, first.seq);
    // An expired row swept by the next save is marked too.
    EXPECT_TRUE(save("sender:three", Bytes{3}, kLater + 1, kLater + 10));
    auto third = marks(second.seq);
    EXPECT_EQ(std::set<std::string>(third.avatar_keys.begin(), third.avatar_keys.end()),
              (std::set<std::string>{"sender:one", "sender:two", "sender:three"}));
    EXPECT_TRUE(marks(third.seq).avatar_keys.empty());
}

TEST_F(AvatarsTest, AccountEntriesAreNeverEvicted) {
    fill(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "SELECT 'account:' || i, NULL, " +
        std::to_string(kLater) + " FROM n");
    EXPECT_FALSE(save("sender:new", std::nullopt));
    EXPECT_FALSE(save("account:new", Bytes{1}));
    EXPECT_EQ(count(), 10000);
    EXPECT_EQ(get("account:new"), std::nullopt);
}

TEST_F(AvatarsTest, ByteLimitEvictsPicturesSoonestFirstAndKeepsMisses) {
    const std::string later = std::to_string(kLater);
    // 255 sender pictures and 2 account pictures of 256 KiB each, plus sender misses that
    // expire before every picture.
    fill(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 254) "
        "SELECT printf('sender:pic%03d', i), zeroblob(262144), " +
        later + " - i FROM n");
    fill("VALUES ('account:a', zeroblob(262144), " + later +
         "), ('account:b', "
         "zeroblob(262144), " +
         later + ")");
    fill(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
        "SELECT 'sender:miss' || i, NULL, " +
        std::to_string(kNow + 1) + " FROM n");

    // 257 pictures plus the new one are two pictures over 64 MiB.
    EXPECT_TRUE(save("sender:new", Bytes(262144, 1)));
    EXPECT_EQ(count("key LIKE 'sender:miss%'"), 10);
    EXPECT_EQ(count("key IN ('sender:pic254', 'sender:pic253')"), 0);
    EXPECT_EQ(count("key LIKE 'sender:pic%'"), 253);
    EXPECT_EQ(count("png IS NOT NULL"), 256);
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
}

TEST_F(AvatarsTest, ABudgetRefusalEvictsNothingButKeepsTheExpirySweep) {
    fill_to_row_limit();
    fill("VALUES ('sender:old', x'02', " + std::to_string(kNow) + ")");
    cache_budget::set_free_space_probe(full_disk);
    EXPECT_FALSE(save("account:new", Bytes{1}));
    EXPECT_EQ(count("key = 'sender:old'"), 0);
    EXPECT_EQ(count("key = 'sender:pic'"), 1);
    EXPECT_EQ(count("key = 'account:new'"), 0);
    EXPECT_EQ(count(), 10000);
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
}

TEST_F(AvatarsTest, AFailedStoreRollsBackEvictionsAndTheSweep) {
    fill_to_row_limit();
    fill("VALUES ('sender:old', x'02', " + std::to_string(kNow) + ")");
    sql("CREATE TRIGGER refuse_avatar BEFORE INSERT ON avatars WHEN NEW.key = 'account:boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = store().save_avatar_until("account:boom", Bytes{1}, kNow, kLater).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.sqlite");
    EXPECT_EQ(count("key IN ('sender:old', 'sender:pic')"), 2);
    EXPECT_EQ(count(), 10001);
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
}

}  // namespace
}  // namespace parvex_store
