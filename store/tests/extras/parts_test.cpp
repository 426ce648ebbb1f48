#include "parvex_store/parts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../support/fixture.hpp"
#include "../support/free_space.hpp"
#include "../support/threads.hpp"
#include "parvex_store/cache_budget.hpp"

namespace parvex_store {
namespace {

using parts::Bytes;
using parts::KeptPart;
using parvex_model::mail::Attachment;
using testing::full_disk;
using testing::message;
using testing::plenty_of_space;
using testing::thread;

constexpr std::int64_t kLimit = 67108864;  // the smallest byte budget

Attachment attachment(std::string message_id, std::optional<std::string> part_id) {
    Attachment a;
    a.id = "gmail-id";
    a.message_id = std::move(message_id);
    a.name = "photo.png";
    a.part_id = std::move(part_id);
    return a;
}

KeptPart part(std::optional<std::string> part_id, Bytes bytes, std::string message_id = "m1") {
    return {attachment(std::move(message_id), std::move(part_id)), std::move(bytes)};
}

class PartsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        cache_budget::set_free_space_probe(plenty_of_space);
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
    }
    void TearDown() override { cache_budget::set_free_space_probe(nullptr); }

    void put(const std::string& account, const std::string& thread_id,
             const std::string& message_id, std::int64_t sort_date) {
        ASSERT_TRUE(
            store()
                .merge_threads(account, {thread(thread_id, {message(message_id, sort_date)})})
                .get()
                .ok());
        sql("UPDATE threads SET sort_date = " + std::to_string(sort_date) + " WHERE id = '" +
            thread_id + "'");
    }
    // Makes the stored usage exactly `bytes` under the smallest budget, counting the difference
    // against one conversation.
    void fill_cache_to(std::int64_t bytes, const std::string& thread_id = "t1") {
        sql("INSERT INTO metadata (key, value) VALUES ('cache-byte-limit', '67108864')");
        const std::int64_t usage = ok(store().cache_usage().get()).bytes;
        const std::int64_t current = number("SELECT sum(cache_bytes) FROM threads");
        sql("UPDATE threads SET cache_bytes = cache_bytes + " + std::to_string(bytes - usage) +
            " WHERE id = '" + thread_id + "'");
        ASSERT_EQ(number("SELECT sum(cache_bytes) FROM threads"), current + bytes - usage);
        ASSERT_EQ(ok(store().cache_usage().get()).bytes, bytes);
    }
    bool save(std::vector<KeptPart> list, bool make_room = true, std::string message_id = "m1",
              std::string account = "a") {
        return ok(store()
                      .save_keyed_parts(std::move(account), std::move(message_id), std::move(list),
                                        make_room)
                      .get());
    }
    std::optional<Bytes> read(std::optional<std::string> part_id, std::string account = "a",
                              std::string message_id = "m1") {
        return ok(store()
                      .read_kept_part(std::move(account),
                                      attachment(std::move(message_id), std::move(part_id)))
                      .get());
    }
};

TEST_F(PartsTest, SavesReplacesListsAndReadsParts) {
    put("a", "t1", "m1", 100);
    ASSERT_TRUE(ok(store()
                       .save_parts("a", "m1",
                                   {part("2", {1, 2, 3}), part("10", {4}), part("", {5}),
                                    part(std::nullopt, {6}), part("empty", {}),
                                    part("\xc3\xa9", {7}), part("z", {8})})
                       .get()));
    // Byte order: "é" (0xc3 0xa9) sorts after every ASCII key.
    const auto keys = ok(store().kept_part_keys("a", "m1").get());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
              (std::vector<std::string>{"10", "2", "empty", "z", "\xc3\xa9"}));
    EXPECT_EQ(read("2"), (Bytes{1, 2, 3}));
    EXPECT_EQ(read("empty"), Bytes{});
    EXPECT_EQ(number("SELECT count(*) FROM message_parts WHERE thread_id = 't1'"), 5);

    // Saving a part again replaces its size and bytes in one row.
    ASSERT_TRUE(ok(store().save_parts_in_spare_room("a", "m1", {part("2", {9, 9})}).get()));
    EXPECT_EQ(read("2"), (Bytes{9, 9}));
    EXPECT_EQ(number("SELECT count(*) FROM message_parts WHERE part = '2'"), 1);
    EXPECT_EQ(number("SELECT size FROM message_parts WHERE part = '2'"), 2);
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);

    // Keys and reads stay within their account and message.
    EXPECT_TRUE(ok(store().kept_part_keys("b", "m1").get()).empty());
    EXPECT_EQ(read("2", "b"), std::nullopt);
    EXPECT_EQ(read("2", "a", "m2"), std::nullopt);
    EXPECT_EQ(read(std::nullopt), std::nullopt);
    EXPECT_EQ(read(""), std::nullopt);

    // The parts go with their conversation.
    sql("DELETE FROM threads WHERE id = 't1'");
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 0);
}

TEST_F(PartsTest, NothingIsWrittenWithoutAKeyOrAStoredMessage) {
    put("a", "t1", "m1", 100);
    const struct {
        const char* what;
        std::string account;
        std::string message_id;
        std::vector<KeptPart> list;
    } cases[] = {
        {"no partIds", "a", "m1", {part(std::nullopt, {1}), part("", {2})}},
        {"empty list", "a", "m1", {}},
        {"message not stored", "a", "m404", {part("1", {1})}},
        {"message of another account", "b", "m1", {part("1", {1})}},
    };
    for (const auto& c : cases) {
        for (bool make_room : {true, false}) {
            EXPECT_FALSE(save(c.list, make_room, c.message_id, c.account)) << c.what;
        }
    }
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 0);
    auto found =
        store().blocking_with([](Connection& db) { return parts::stored_message(db, "b", "m1"); });
    EXPECT_EQ(ok(std::move(found)), std::nullopt);
    found =
        store().blocking_with([](Connection& db) { return parts::stored_message(db, "a", "m1"); });
    EXPECT_EQ(ok(std::move(found)), (parts::StoredMessage{"t1", 100}));
}

TEST_F(PartsTest, SpareRoomCountsOnlyTheGrowthOfAReplacedPart) {
    put("a", "t1", "m1", 100);
    ASSERT_TRUE(save({part("1", Bytes(1000, 1))}, false));
    fill_cache_to(kLimit);
    // The cache is exactly full: replacing the part with as many bytes or fewer still fits.
    EXPECT_TRUE(save({part("1", Bytes(1000, 2))}, false));
    EXPECT_TRUE(save({part("1", Bytes(600, 3))}, false));
    EXPECT_EQ(ok(store().cache_usage().get()).bytes, kLimit - 400);
    EXPECT_TRUE(save({part("1", Bytes(1000, 4))}, false));
    EXPECT_FALSE(save({part("1", Bytes(1001, 5))}, false));
    EXPECT_FALSE(save({part("2", Bytes(1, 5))}, false));
    EXPECT_EQ(read("1"), Bytes(1000, 4));

    EXPECT_TRUE(ok(store().part_fits(0).get()));
    EXPECT_FALSE(ok(store().part_fits(1).get()));
    EXPECT_FALSE(ok(store().part_fits(UINT64_MAX).get()));
}

TEST_F(PartsTest, MakingRoomEvictsOlderConversationsNeverTheMessagesOwn) {
    put("a", "old", "m-old", 10);
    put("a", "mine", "m1", 20);
    put("a", "newer", "m-new", 30);
    fill_cache_to(kLimit - 100, "newer");
    const std::int64_t old_bytes = number("SELECT cache_bytes FROM threads WHERE id = 'old'");
    ASSERT_GT(old_bytes, 50);

    // Without making room a full cache refuses and evicts nothing.
    EXPECT_FALSE(save({part("1", Bytes(150, 1))}, false));
    EXPECT_EQ(number("SELECT count(*) FROM threads"), 3);

    // The older conversation goes; this message's and the newer one stay.
    EXPECT_TRUE(save({part("1", Bytes(150, 1))}, true));
    EXPECT_EQ(number("SELECT count(*) FROM threads WHERE id = 'old'"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM threads WHERE id IN ('mine', 'newer')"), 2);
    EXPECT_EQ(read("1"), Bytes(150, 1));
    EXPECT_EQ(ok(store().cache_usage().get()).bytes, kLimit - 100 - old_bytes + 150);
}

TEST_F(PartsTest, TheOldestConversationIsNotEvictedForItsOwnParts) {
    put("a", "mine", "m1", 10);
    put("a", "newer", "m-new", 20);
    fill_cache_to(kLimit, "newer");
    EXPECT_FALSE(save({part("1", Bytes(500, 1))}, true));
    EXPECT_EQ(number("SELECT count(*) FROM threads"), 2);
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 0);
}

TEST_F(PartsTest, AFullDiskFailsSavesAndAnswersNoFit) {
    put("a", "t1", "m1", 100);
    cache_budget::set_free_space_probe(full_disk);
    auto r = store().save_parts("a", "m1", {part("1", {1})}).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::CacheLimit{
                             "Mail downloads paused because free disk space is low."}});
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
    EXPECT_FALSE(ok(store().part_fits(0).get()));
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 0);
}

TEST_F(PartsTest, ARowWhoseSizeDisagreesWithItsBytesReadsAsNone) {
    put("a", "t1", "m1", 100);
    ASSERT_TRUE(save({part("1", {1, 2}), part("2", {3, 4}), part("3", {5})}));
    sql("UPDATE message_parts SET size = 3 WHERE part = '1'");
    sql("UPDATE message_parts SET size = -2 WHERE part = '2'");
    EXPECT_EQ(read("1"), std::nullopt);
    EXPECT_EQ(read("2"), std::nullopt);
    EXPECT_EQ(read("3"), Bytes{5});
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 3);
}

TEST_F(PartsTest, AFailedSaveRollsBackItsEvictionsAndReservation) {
    put("a", "old", "m-old", 10);
    put("a", "mine", "m1", 20);
    put("a", "newer", "m-new", 30);
    fill_cache_to(kLimit - 100, "newer");
    sql("CREATE TRIGGER refuse_part BEFORE INSERT ON message_parts WHEN NEW.part = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // The first part needs the old conversation evicted; the second part's insert fails.
    auto r = store().save_parts("a", "m1", {part("1", Bytes(150, 1)), part("boom", {2})}).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.sqlite");
    EXPECT_EQ(number("SELECT count(*) FROM threads WHERE id = 'old'"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 0);
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
    EXPECT_EQ(ok(store().cache_usage().get()).bytes, kLimit - 100);
}

TEST_F(PartsTest, KeptPartsAreReadFromTheLastCommitWithoutWaitingForWrites) {
    put("a", "t1", "m1", 100);
    ASSERT_TRUE(save({part("1", {1})}));

    // A writer job holds a transaction open that replaces the part's bytes.
    std::promise<void> written;
    std::future<void> in_transaction = written.get_future();
    std::promise<void> release;
    auto writer = store().with(
        [&written, go = release.get_future().share()](Connection& db) -> StoreResult<void> {
            PARVEX_TRY_VOID(db.exec("BEGIN IMMEDIATE"));
            PARVEX_TRY_VOID(db.exec("UPDATE message_parts SET data = x'0909', size = 2"));
            written.set_value();
            go.wait();
            return db.exec("COMMIT");
        });
    in_transaction.wait();
    auto during = store().read_kept_part("a", attachment("m1", "1"));
    const bool answered = during.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    ASSERT_TRUE(answered) << "the read waited behind the writer";
    EXPECT_EQ(ok(during.get()), Bytes{1});
    ASSERT_TRUE(writer.get().ok());
    EXPECT_EQ(read("1"), (Bytes{9, 9}));
}

TEST_F(PartsTest, PendingBodiesAreTheFiveNewestUnhydrated) {
    for (int i = 0; i < 7; ++i)
        put("a", "p" + std::to_string(i), "mp" + std::to_string(i), 100 + i);
    put("a", "hydrated", "mh", 999);
    put("b", "other", "mo", 998);
    sql("UPDATE threads SET body_hydrated = 0 WHERE id != 'hydrated'");
    EXPECT_EQ(ok(store().pending_body_ids("a").get()),
              (std::vector<std::string>{"p6", "p5", "p4", "p3", "p2"}));
}

}  // namespace
}  // namespace parvex_store
