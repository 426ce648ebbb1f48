#include "parvex_store/cache_budget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"

namespace parvex_store {
namespace {

using testing::message;
using testing::thread;

std::optional<std::uint64_t> no_free_space(const std::string&) {
    return 1024;
}

class CacheBudgetTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    void TearDown() override { cache_budget::set_free_space_probe(nullptr); }
    StoreResult<void> put(const parvex_model::mail::Thread& t) {
        return store().merge_threads("a", {t}).get();
    }
};

TEST(CacheLimitTextTest, StoredLimitsAreCheckedStrictly) {
    EXPECT_EQ(cache_budget::parse_byte_limit("+67108864"), std::optional<std::uint64_t>(67108864));
    EXPECT_EQ(cache_budget::parse_byte_limit("1073741824"),
              std::optional<std::uint64_t>(1073741824));
    for (const char* bad : {"67108863", "1073741825", "-67108864", " 67108864", "abc", ""}) {
        EXPECT_EQ(cache_budget::parse_byte_limit(bad), std::nullopt) << bad;
    }
}

TEST_F(CacheBudgetTest, UsageCountsRowsAndRefusesBadAccounting) {
    auto empty = ok(store().cache_usage().get());
    EXPECT_EQ(empty.byte_limit, cache_budget::kDefaultByteLimit);
    EXPECT_EQ(empty.thread_limit, 10000);
    ASSERT_TRUE(put(thread("t", {message("m", 1)})).ok());
    auto usage = ok(store().cache_usage().get());
    EXPECT_EQ(usage.threads, 1);
    EXPECT_GT(usage.bytes, 0);
    // A stored limit that does not read counts as the default instead of stopping every read
    // and write that weighs the cache.
    for (const char* stored : {"5", "1073741825", "-1", "lots"}) {
        ASSERT_TRUE(store().set_preference("cache-byte-limit", stored).get().ok());
        auto unreadable = store().cache_usage().get();
        ASSERT_TRUE(unreadable.ok()) << stored << ": " << unreadable.error().message();
        EXPECT_EQ(unreadable->byte_limit, cache_budget::kDefaultByteLimit) << stored;
        EXPECT_EQ(unreadable->threads, 1) << stored;
        EXPECT_TRUE(put(thread("t", {message("m", 2)})).ok()) << stored;
    }
}

TEST_F(CacheBudgetTest, AnOutOfRangeLimitIsRefusedBeforeAnythingIsWritten) {
    ASSERT_TRUE(put(thread("t", {message("m", 1)})).ok());
    const std::uint64_t refused[] = {0, 67108863, 1073741825, 18446744073709551615ULL};
    // With no limit stored, and with an accepted one stored: neither is touched.
    for (const std::optional<std::string>& before :
         {std::optional<std::string>{}, std::optional<std::string>{"134217728"}}) {
        if (before) {
            ASSERT_TRUE(store().set_cache_byte_limit(134217728).get().ok());
        }
        for (std::uint64_t limit : refused) {
            auto r = store().set_cache_byte_limit(limit).get();
            ASSERT_FALSE(r.ok()) << limit;
            EXPECT_EQ(r.error(), StoreError{StoreError::Config{
                                     "Downloaded email limit must be between 64 MiB and 1 GiB."}})
                << limit;
            EXPECT_EQ(ok(store().preference("cache-byte-limit").get()), before) << limit;
        }
        auto usage = ok(store().cache_usage().get());
        EXPECT_EQ(usage.byte_limit, before ? 134217728u : cache_budget::kDefaultByteLimit);
        EXPECT_EQ(ok(store().known_ids("a").get()).first, std::vector<std::string>{"t"});
    }
    // The bounds themselves are accepted.
    for (std::uint64_t limit : {67108864ULL, 1073741824ULL}) {
        ASSERT_TRUE(store().set_cache_byte_limit(limit).get().ok()) << limit;
        EXPECT_EQ(ok(store().preference("cache-byte-limit").get()), std::to_string(limit));
    }
}

TEST_F(CacheBudgetTest, OnAFullDiskWritesStopButLoweringTheLimitStillFreesSpace) {
    for (int i = 0; i < 4; ++i) {
        auto t = thread("t" + std::to_string(i),
                        {message("m" + std::to_string(i), i, std::string(3000, 'x'))});
        if (i == 0)
            t.muted = true;  // never deleted by the budget
        ASSERT_TRUE(put(t).ok());
    }
    cache_budget::set_free_space_probe(no_free_space);
    auto refused = put(thread("new", {message("n", 99)}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), StoreError{StoreError::CacheLimit{
                                   "Mail downloads paused because free disk space is low."}});
    EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);

    // Force the byte limit below usage through the stored value the budget reads.
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute("UPDATE threads SET cache_bytes = 30000000");
                    })
                    .ok());
    ASSERT_TRUE(store().set_cache_byte_limit(67108864).get().ok());
    auto ids = ok(store().known_ids("a").get()).first;
    // Oldest deletable conversations went until usage fit; the muted one stayed.
    EXPECT_EQ(ids, (std::vector<std::string>{"t3", "t0"}));
    auto usage = ok(store().cache_usage().get());
    EXPECT_LE(usage.bytes, 67108864);
}

// Low free disk stops the cache from growing, not the user's own changes to what is stored.
TEST_F(CacheBudgetTest, OnAFullDiskOnlyWritesThatGrowTheCacheAreRefused) {
    auto stored = [] {
        return thread("t", {message("m", 1, std::string(3000, 'x'), {{"INBOX", "UNREAD"}})},
                      {"INBOX", "UNREAD"}, "aaaa");
    };
    struct Case {
        const char* name;
        parvex_model::mail::Thread written;
        bool refused;
    };
    auto read = stored();
    read.labels = {"INBOX"};
    read.messages[0].labels = std::vector<std::string>{"INBOX"};
    auto smaller = stored();
    smaller.messages[0].body = std::string(1000, 'x');
    auto same_size = stored();
    same_size.subject = "bbbb";
    auto larger = stored();
    larger.messages[0].body = std::string(5000, 'x');
    const Case cases[] = {
        {"marked read", read, false},
        {"rewritten smaller", smaller, false},
        {"rewritten at the same size", same_size, false},
        {"rewritten larger", larger, true},
        {"a new conversation", thread("new", {message("n", 2)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache_budget::set_free_space_probe(nullptr);
        ASSERT_TRUE(put(stored()).ok());
        cache_budget::set_free_space_probe(no_free_space);
        auto r = put(c.written);
        if (c.refused) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), StoreError{StoreError::CacheLimit{
                                     "Mail downloads paused because free disk space is low."}});
        } else {
            ASSERT_TRUE(r.ok()) << r.error().message();
            EXPECT_EQ(ok(store().thread("a", c.written.id).get()),
                      std::optional<parvex_model::mail::Thread>(c.written));
        }
        EXPECT_EQ(store().accounting()->reserved_bytes.load(), 0);
    }
}

// Lowering the limit queues its steps and returns: a writer job may do it (and drop the answer)
// without waiting for jobs that can only run after it. A deadlock fails the bounded wait; the
// stuck store is then leaked so that the test fails instead of hanging in its teardown.
TEST_F(CacheBudgetTest, LoweringTheLimitFromInsideAWriterJobDoesNotDeadlock) {
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            put(thread("t" + std::to_string(i), {message("m" + std::to_string(i), i)})).ok());
    }
    sql("UPDATE threads SET cache_bytes = 30000000");
    auto inside = store().with([s = store()](Connection&) -> StoreResult<void> {
        (void)s.set_cache_byte_limit(67108864);
        return {};
    });
    if (inside.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        [[maybe_unused]] static auto* stuck = new Store(store());
        FAIL() << "the writer job never returned";
    }
    ASSERT_TRUE(inside.get().ok());
    // A second call from outside answers once usage fits, whichever call's step evicted.
    auto again = store().set_cache_byte_limit(67108864);
    ASSERT_EQ(again.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(again.get().ok());
    EXPECT_LE(ok(store().cache_usage().get()).bytes, 67108864);
    EXPECT_EQ(ok(store().known_ids("a").get()).first, (std::vector<std::string>{"t3", "t2"}));
}

TEST_F(CacheBudgetTest, AConversationOlderThanEverythingEvictableIsNotStored) {
    ASSERT_TRUE(store().set_preference("cache-byte-limit", "67108864").get().ok());
    ASSERT_TRUE(put(thread("newer", {message("m1", 500)})).ok());
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute("UPDATE threads SET cache_bytes = 67000000");
                    })
                    .ok());
    // Writing an older conversation that does not fit evicts nothing and stores nothing.
    ASSERT_TRUE(put(thread("older", {message("m0", 100, std::string(600000, 'y'))})).ok());
    EXPECT_EQ(ok(store().thread("a", "older").get()), std::nullopt);
    EXPECT_TRUE(ok(store().thread("a", "newer").get()).has_value());
}

// One conversation whose stored JSON cannot be read is no candidate; eviction goes on past it
// in the same order (oldest first, muted ones keep their row and lose only their parts).
TEST_F(CacheBudgetTest, EvictionSkipsUnreadableRowsAndKeepsItsOrder) {
    for (int i = 0; i < 5; ++i) {
        auto t = thread("t" + std::to_string(i), {message("m" + std::to_string(i), i)});
        if (i == 1)
            t.muted = true;
        ASSERT_TRUE(put(t).ok());
    }
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) -> StoreResult<void> {
                        PARVEX_TRY_VOID(
                            db.execute("UPDATE threads SET data = '{broken' WHERE id = 't0'"));
                        return db.execute(
                            "INSERT INTO message_parts VALUES ('a', 't1', 'm1', '1', 900, x'00')");
                    })
                    .ok());
    auto all = store().blocking_with(
        [](Connection& db) { return cache_budget::candidates(db, false, 100); });
    ASSERT_TRUE(all.ok()) << all.error().message();
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& c : *all)
        seen.emplace_back(c.id, c.deletable);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"t1", false}, {"t2", true}, {"t3", true}, {"t4", true}}));
    EXPECT_EQ((*all)[0].bytes, 900);
    auto deletable =
        store().blocking_with([](Connection& db) { return cache_budget::candidates(db, true, 2); });
    ASSERT_TRUE(deletable.ok());
    ASSERT_EQ(deletable->size(), 2u);
    EXPECT_EQ((*deletable)[0].id, "t2");
    EXPECT_EQ((*deletable)[1].id, "t3");
}

// The log cap weighs a transaction's reservation against what the log held before it: neither
// the transaction's own pages already in the log file, nor pages a checkpoint already copied.
TEST_F(CacheBudgetTest, TheLogCapCountsOnlyWhatTheLogHeldBeforeTheTransaction) {
    constexpr std::int64_t kMiB = 1048576;
    // Writes 16 MiB of pages into the log inside the running transaction, then answers whether
    // 9 MiB (4 x 9 = 36 MiB reserved) and 12 MiB + 1 byte (over 48 MiB alone) may be written.
    auto big_transaction = [&] {
        return store().blocking_atomic([](Connection& db) -> StoreResult<std::pair<bool, bool>> {
            PARVEX_TRY_VOID(db.exec("PRAGMA cache_size=16"));
            PARVEX_TRY_VOID(
                db.execute("INSERT OR REPLACE INTO metadata(key, value) VALUES "
                           "('filler', ?1)",
                           std::string(16 * kMiB, 'f')));
            CacheAccounting* acc = cache_budget::current_accounting();
            EXPECT_GT(std::filesystem::file_size(acc->data_dir + "/mail-v2.sqlite-wal"),
                      static_cast<std::uintmax_t>(16 * kMiB));
            const bool fits = cache_budget::assert_disk_capacity(db, *acc, 9 * kMiB).ok();
            const bool too_much = cache_budget::assert_disk_capacity(db, *acc, 12 * kMiB + 1).ok();
            PARVEX_TRY_VOID(db.exec("PRAGMA cache_size=-32768"));
            return std::pair{fits, too_much};
        });
    };
    auto first = big_transaction();
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(*first, std::pair(true, false));
    // The commit's checkpoint copied everything (no reader holds the log): the 16 MiB still in
    // the log file count no more. The checkpoint runs on its own thread once the commit made it
    // due.
    ASSERT_TRUE(store().checkpoints_done().get().ok());
    EXPECT_EQ(store().accounting()->log_pending.load(), 0);
    auto second = big_transaction();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, std::pair(true, false));
}

// Holds the log's checkpointer before each checkpoint while `held`, and counts what it is told.
struct CheckpointGate {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool held = false;
    static inline int started = 0;
    static inline int writer_waits = 0;
    static inline int stops = 0;

    static void observe(cache_budget::CheckpointEvent event) {
        std::unique_lock lock(mutex);
        switch (event) {
            case cache_budget::CheckpointEvent::Starting:
                ++started;
                changed.notify_all();
                changed.wait(lock, [] { return !held; });
                return;
            case cache_budget::CheckpointEvent::WriterWaits:
                ++writer_waits;
                break;
            case cache_budget::CheckpointEvent::Stopping:
                ++stops;
                break;
        }
        changed.notify_all();
    }
    static void reset() {
        std::lock_guard lock(mutex);
        held = false;
        started = writer_waits = stops = 0;
    }
    static void hold(bool on) {
        std::lock_guard lock(mutex);
        held = on;
        changed.notify_all();
    }
    // False when it never came (a generous bound, so a missing event fails instead of hanging).
    template <typename Pred>
    [[nodiscard]] static bool wait_until(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(2), pred);
    }
    static int count(const int& counter) {
        std::lock_guard lock(mutex);
        return counter;
    }
};

// Threads of this process carrying the checkpointer's name.
int checkpointer_threads() {
    int found = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found += name == "parvex-ckpt" ? 1 : 0;
    }
    return found;
}

// Whether a store answer arrived; a writer stuck behind a held checkpoint never answers.
template <typename F>
bool answered(F& future) {
    return future.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
}

class LogCheckpointTest : public CacheBudgetTest {
  protected:
    static constexpr std::int64_t kMiB = 1048576;
    void SetUp() override {
        CheckpointGate::reset();
        cache_budget::set_checkpoint_observer(&CheckpointGate::observe);
        ASSERT_NO_FATAL_FAILURE(CacheBudgetTest::SetUp());
    }
    void TearDown() override {
        CheckpointGate::hold(false);
        cache_budget::set_checkpoint_observer(nullptr);
        CacheBudgetTest::TearDown();
    }
    // Commits `bytes` of pages to the log in one transaction.
    void fill_log(std::int64_t bytes) {
        auto r = store().blocking_atomic([bytes](Connection& db) {
            return db.execute("INSERT OR REPLACE INTO metadata(key, value) VALUES ('filler', ?1)",
                              std::string(static_cast<std::size_t>(bytes), 'f'));
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
};

TEST_F(LogCheckpointTest, TheWriterGoesOnWhileACheckpointRuns) {
    CheckpointGate::hold(true);
    ASSERT_NO_FATAL_FAILURE(fill_log(2 * kMiB));
    ASSERT_TRUE(CheckpointGate::wait_until([] { return CheckpointGate::started >= 1; }));
    // The checkpoint is held; jobs and their commits go on without it.
    for (int i = 0; i < 3; ++i) {
        auto written = store().merge_threads(
            "a", {thread("t" + std::to_string(i), {message("m" + std::to_string(i), i)})});
        ASSERT_TRUE(answered(written)) << "a write waited behind the checkpoint";
        ASSERT_TRUE(written.get().ok());
    }
    auto usage = store().cache_usage();
    ASSERT_TRUE(answered(usage));
    EXPECT_EQ(ok(usage.get()).threads, 3);
    // Until the checkpoint has run, the log figure counts everything written since it restarted.
    EXPECT_GE(store().accounting()->log_pending.load(), 2 * kMiB);
    EXPECT_EQ(CheckpointGate::count(CheckpointGate::writer_waits), 0);

    CheckpointGate::hold(false);
    ASSERT_TRUE(store().checkpoints_done().get().ok());
    EXPECT_EQ(store().accounting()->log_pending.load(), 0);
    EXPECT_EQ(CheckpointGate::count(CheckpointGate::writer_waits), 0);
}

TEST_F(LogCheckpointTest, AWriteNearTheLogCapWaitsForALaggingCheckpointInsteadOfFailing) {
    CheckpointGate::hold(true);
    ASSERT_NO_FATAL_FAILURE(fill_log(6 * kMiB));
    ASSERT_TRUE(CheckpointGate::wait_until([] { return CheckpointGate::started >= 1; }));
    ASSERT_GT(store().accounting()->log_pending.load(), 6 * kMiB);
    // 4 x 11 MiB with the 6 MiB not yet copied is over the 48 MiB cap, within it once they are;
    // 12 MiB + 1 byte is over the cap alone and is refused whatever the log holds.
    auto near_cap = store().atomic([](Connection& db) -> StoreResult<std::pair<bool, bool>> {
        CacheAccounting* acc = cache_budget::current_accounting();
        const bool fits = cache_budget::assert_disk_capacity(db, *acc, 11 * kMiB).ok();
        const bool too_much = cache_budget::assert_disk_capacity(db, *acc, 12 * kMiB + 1).ok();
        return std::pair{fits, too_much};
    });
    ASSERT_TRUE(CheckpointGate::wait_until([] { return CheckpointGate::writer_waits >= 1; }));
    CheckpointGate::hold(false);
    ASSERT_TRUE(answered(near_cap));
    auto decided = near_cap.get();
    ASSERT_TRUE(decided.ok()) << decided.error().message();
    EXPECT_EQ(*decided, std::pair(true, false));
    EXPECT_EQ(CheckpointGate::count(CheckpointGate::writer_waits), 1);
}

// A writer that keeps committing while checkpoints run never lets the log restart; once the log
// reaches its size limit, the writer waits between jobs (its job already answered) for a
// checkpoint of all of it, so the next write restarts the log and cuts the file to the limit.
TEST_F(LogCheckpointTest, ALogAtItsSizeLimitIsCopiedBetweenJobsAndThenCut) {
    const std::string log_file = tmp_.data_dir() + "/mail-v2.sqlite-wal";
    CheckpointGate::hold(true);
    auto big = store().atomic([](Connection& db) {
        return db.execute("INSERT OR REPLACE INTO metadata(key, value) VALUES ('filler', ?1)",
                          std::string(12 * kMiB, 'f'));
    });
    ASSERT_TRUE(answered(big));
    ASSERT_TRUE(big.get().ok());
    ASSERT_TRUE(CheckpointGate::wait_until([] { return CheckpointGate::writer_waits >= 1; }));
    EXPECT_GT(std::filesystem::file_size(log_file), static_cast<std::uintmax_t>(12 * kMiB));
    CheckpointGate::hold(false);
    // A small write of another row (replacing the big one would free, and so rewrite, its pages).
    ASSERT_NO_FATAL_FAILURE(sql("INSERT INTO metadata(key, value) VALUES ('small', 'x')"));
    EXPECT_LE(std::filesystem::file_size(log_file), static_cast<std::uintmax_t>(8 * kMiB));
    EXPECT_EQ(CheckpointGate::count(CheckpointGate::writer_waits), 1);
}

TEST_F(LogCheckpointTest, ClosingWithACheckpointDueRunsItAndLeavesNothingRunning) {
    const int before = checkpointer_threads();
    ASSERT_GE(before, 1);
    CheckpointGate::hold(true);
    ASSERT_NO_FATAL_FAILURE(fill_log(2 * kMiB));
    ASSERT_TRUE(CheckpointGate::wait_until([] { return CheckpointGate::started >= 1; }));
    std::thread closer([this] { store_.reset(); });
    const bool stopping = CheckpointGate::wait_until([] { return CheckpointGate::stops >= 1; });
    CheckpointGate::hold(false);
    closer.join();
    ASSERT_TRUE(stopping);
    EXPECT_EQ(checkpointer_threads(), before - 1);
    // The last connection closed on a copied log and removed it.
    EXPECT_FALSE(std::filesystem::exists(tmp_.data_dir() + "/mail-v2.sqlite-wal"));
    auto reopened = Store::open(tmp_.data_dir());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    store_.emplace(std::move(reopened).value());
    EXPECT_EQ(number("SELECT length(value) FROM metadata WHERE key = 'filler'"), 2 * kMiB);
}

}  // namespace
}  // namespace parvex_store

namespace parvex_store {
namespace {

class RunningTotalsTest : public testing::StoreFixture {};

TEST_F(RunningTotalsTest, WriterFiguresMatchAFullMeasureAfterWritesDeletesAndRollbacks) {
    add_account("a");
    auto same = [&] {
        auto kept =
            store().blocking_with([](Connection& db) { return cache_budget::cache_usage(db); });
        auto measured = store().cache_usage().get();  // read connection: measured from the rows
        ASSERT_TRUE(kept.ok());
        ASSERT_TRUE(measured.ok());
        EXPECT_EQ(kept->bytes, measured->bytes);
        EXPECT_EQ(kept->threads, measured->threads);
    };
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(store()
                        .merge_threads(
                            "a", {testing::thread("t" + std::to_string(i),
                                                  {testing::message("m" + std::to_string(i), i)})})
                        .get()
                        .ok());
    }
    same();
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) -> StoreResult<void> {
                        PARVEX_TRY_VOID(mailbox::delete_thread(db, "a", "t1"));
                        PARVEX_TRY_VOID(db.execute(
                            "INSERT INTO message_parts VALUES ('a', 't2', 'm2', '1', 500, x'00')"));
                        // A replaced row leaves the totals through the delete trigger.
                        return db.execute(
                            "INSERT OR REPLACE INTO message_parts VALUES ('a', 't2', "
                            "'m2', '1', 700, x'00')");
                    })
                    .ok());
    same();
    auto rolled_back = store().blocking_atomic([](Connection& db) -> StoreResult<void> {
        PARVEX_TRY_VOID(db.execute("UPDATE threads SET cache_bytes = cache_bytes + 100000"));
        return parvex_base::Err{StoreError{StoreError::Refused{"undo"}}};
    });
    ASSERT_FALSE(rolled_back.ok());
    same();
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute("UPDATE threads SET cache_bytes = -1 WHERE id = 't3'");
                    })
                    .ok());
    auto bad = store().blocking_with([](Connection& db) { return cache_budget::cache_usage(db); });
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "Invalid saved cache accounting.");
}

}  // namespace
}  // namespace parvex_store
