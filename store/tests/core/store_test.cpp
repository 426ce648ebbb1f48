#include "parvex_store/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "parvex_store/schema.hpp"

namespace parvex_store {
namespace {

using testing::TempDir;

int mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Store open_ok(const std::string& dir) {
    auto s = Store::open(dir);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
    return std::move(s).value();
}

TEST(StoreOpenTest, RefusesRelativeDirectoryBeforeCreatingAnything) {
    for (const char* dir : {"", "relative/dir", "./x"}) {
        auto s = Store::open(dir);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(
            s.error(),
            StoreError{StoreError::Config{"An absolute mailbox data directory is required."}});
    }
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST(StoreOpenTest, CreatesPrivateDirectoryAndFiles) {
    TempDir tmp;
    const std::string dir = tmp.path() + "/a/b/data";
    {
        Store store = open_ok(dir);
        EXPECT_EQ(mode_of(dir), 0700);
        EXPECT_EQ(mode_of(dir + "/mail-v2.sqlite"), 0600);
        EXPECT_EQ(mode_of(dir + "/mail-engine-owner.sqlite"), 0600);
        EXPECT_EQ(mode_of(dir + "/mail-v2.sqlite-wal"), 0600);
        EXPECT_EQ(mode_of(dir + "/mail-v2.sqlite-shm"), 0600);
        auto page = store.blocking_with([](Connection& db) -> StoreResult<std::int64_t> {
            PARVEX_TRY(size, db.query_int("PRAGMA page_size"));
            PARVEX_TRY(max, db.query_int("PRAGMA max_page_count"));
            return *max * *size;
        });
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(*page, 4294967296LL);
    }
    // Only what the store creates is chmod-ed: the parent keeps its mode.
    EXPECT_NE(mode_of(tmp.path() + "/a"), -1);
}

// A new database is made under a staging name and renamed into place whole. What a creation
// stopped part-way left behind (the staging file, maybe with a hot journal) is removed by the
// next opening, which makes the database afresh.
TEST(StoreOpenTest, ANewDatabaseAppearsWholeAndStagingLeftoversGo) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.data_dir());
    const std::string db_path = tmp.data_dir() + "/mail-v2.sqlite";
    {
        std::ofstream(db_path + ".new", std::ios::binary)
            << "SQLite format 3" << '\0' << std::string(4080, 'x');
        std::ofstream(db_path + ".new-journal", std::ios::binary) << std::string(512, 'j');
        std::ofstream(db_path + ".new-wal", std::ios::binary) << std::string(64, 'w');
    }
    {
        Store store = open_ok(tmp.data_dir());
        auto made = store.blocking_with([](Connection& db) -> StoreResult<bool> {
            PARVEX_TRY(version, db.query_int("PRAGMA user_version"));
            PARVEX_TRY(accounts, db.query_int("SELECT count(*) FROM accounts"));
            return version.value_or(-1) == static_cast<std::int64_t>(schema::migrations().size()) &&
                   accounts.value_or(-1) == 0;
        });
        ASSERT_TRUE(made.ok()) << made.error().message();
        EXPECT_TRUE(*made);
    }
    for (const char* suffix : {".new", ".new-journal", ".new-wal", ".new-shm"})
        EXPECT_FALSE(std::filesystem::exists(db_path + suffix)) << suffix;
    // Without the store running, the file alone is a whole database in write-ahead-log mode.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

TEST(StoreOpenTest, SecondOpenIsBusyUntilTheFirstCloses) {
    TempDir tmp;
    {
        Store first = open_ok(tmp.data_dir());
        auto second = Store::open(tmp.data_dir());
        ASSERT_FALSE(second.ok());
        EXPECT_TRUE(second.error().is<StoreError::DirectoryBusy>()) << second.error().message();
    }
    Store again = open_ok(tmp.data_dir());
}

TEST(StoreOpenTest, DamagedOwnerLockIsAPlainFailureNotBusy) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.data_dir());
    {
        std::ofstream out(tmp.data_dir() + "/mail-engine-owner.sqlite", std::ios::binary);
        out << std::string(4096, 'x');
    }
    auto s = Store::open(tmp.data_dir());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is<StoreError::Sqlite>()) << s.error().message();
}

TEST(StoreOpenTest, NewerDatabaseIsRefusedAndLeftUntouched) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.data_dir());
    const std::string db_path = tmp.data_dir() + "/mail-v2.sqlite";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db_path.c_str(), &raw), SQLITE_OK);
        const std::string future = "CREATE TABLE future(x); PRAGMA user_version=" +
                                   std::to_string(parvex_store::schema::kSchemaVersion + 1) + ";";
        ASSERT_EQ(sqlite3_exec(raw, future.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    const std::string before = slurp(db_path);
    auto s = Store::open(tmp.data_dir());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is<StoreError::TooNew>());
    EXPECT_EQ(s.error().message(), "This mailbox needs a newer version of Parvex.");
    EXPECT_EQ(slurp(db_path), before);
    EXPECT_FALSE(std::filesystem::exists(db_path + "-wal"));
}

TEST(StoreJobsTest, JobsRunInOrderOnTheWriterThread) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    std::vector<std::future<StoreResult<int>>> futures;
    auto order = std::make_shared<std::vector<int>>();
    for (int i = 0; i < 50; ++i) {
        futures.push_back(store.with([order, i](Connection&) -> StoreResult<int> {
            order->push_back(i);
            return i;
        }));
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(*futures[static_cast<std::size_t>(i)].get(), i);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(*order, expected);

    // The callback form answers on the writer thread.
    std::promise<bool> on_writer;
    store.with([](Connection&) -> StoreResult<int> { return 1; },
               [&](StoreResult<int>) {
                   on_writer.set_value(cache_budget::current_accounting() != nullptr);
               });
    EXPECT_TRUE(on_writer.get_future().get());
    EXPECT_EQ(cache_budget::current_accounting(), nullptr);
}

// A job's answer goes to its future, or, once routed with then(), to the callback: at once when
// it is already there, else on the store thread that delivers it; Closed when none will come.
TEST(StoreJobsTest, AnAnswerGoesToItsFutureOrToTheCallbackItWasRoutedTo) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    auto here = store.with([](Connection&) -> StoreResult<int> { return 1; });
    here.wait();
    std::optional<int> got;
    std::move(here).then([&](StoreResult<int> r) { got = r.value(); });
    EXPECT_EQ(got, std::optional<int>(1));
    EXPECT_FALSE(here.valid());

    std::promise<void> gate;
    auto opened = gate.get_future().share();
    auto later = store.with([opened](Connection&) -> StoreResult<int> {
        opened.wait();
        return 2;
    });
    std::promise<std::pair<int, bool>> routed;
    std::move(later).then([&](StoreResult<int> r) {
        routed.set_value({r.value(), cache_budget::current_accounting() != nullptr});
    });
    gate.set_value();
    EXPECT_EQ(routed.get_future().get(), (std::pair<int, bool>{2, true}));

    auto [deliver, orphan] = jobs::promise_pair<StoreResult<int>>();
    std::optional<StoreError> closed;
    std::move(orphan).then([&](StoreResult<int> r) { closed = r.error(); });
    deliver = nullptr;
    EXPECT_EQ(closed, std::optional<StoreError>(StoreError{StoreError::Closed{}}));
}

TEST(StoreJobsTest, AtomicRollsBackFailuresAndRestoresTheReservation) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    auto put = [](std::string key) {
        return [key](Connection& db) -> StoreResult<void> {
            return db.execute("INSERT INTO metadata (key, value) VALUES (?1, 'v')", key);
        };
    };
    ASSERT_TRUE(store.blocking_atomic(put("kept")).ok());
    auto failed = store.blocking_atomic([](Connection& db) -> StoreResult<void> {
        cache_budget::current_accounting()->reserved_bytes += 400;
        PARVEX_TRY_VOID(db.execute("INSERT INTO metadata (key, value) VALUES ('gone', 'v')"));
        return parvex_base::Err{StoreError{StoreError::Refused{"no"}}};
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), StoreError{StoreError::Refused{"no"}});
    EXPECT_EQ(store.accounting()->reserved_bytes.load(), 0);

    // A failing statement inside the body rolls back the earlier ones too.
    auto sql_fail = store.blocking_atomic([](Connection& db) -> StoreResult<void> {
        PARVEX_TRY_VOID(db.execute("INSERT INTO metadata (key, value) VALUES ('gone2', 'v')"));
        return db.execute("INSERT INTO metadata (key, value) VALUES ('kept', 'dup')");
    });
    ASSERT_FALSE(sql_fail.ok());
    EXPECT_TRUE(sql_fail.error().is<StoreError::Sqlite>());

    // A committed reservation is cleared.
    ASSERT_TRUE(store
                    .blocking_atomic([](Connection&) -> StoreResult<void> {
                        cache_budget::current_accounting()->reserved_bytes += 400;
                        return {};
                    })
                    .ok());
    EXPECT_EQ(store.accounting()->reserved_bytes.load(), 0);

    auto keys = store.blocking_with([](Connection& db) -> StoreResult<std::string> {
        PARVEX_TRY(
            stmt,
            db.prepare("SELECT group_concat(key) FROM metadata WHERE key != 'list-rules-version'"));
        PARVEX_TRY(row, stmt.step());
        return row ? stmt.text(0) : std::string();
    });
    EXPECT_EQ(*keys, "kept");
    // The connection stays usable and outside any transaction.
    EXPECT_TRUE(
        store.blocking_with([](Connection& db) -> StoreResult<bool> { return db.in_transaction(); })
            .value() == false);
}

TEST(StoreJobsTest, AbandonedJobStillRunsAndDroppingTheLastHandleInsideAJobIsSafe) {
    TempDir tmp;
    std::future<StoreResult<int>> last;
    {
        auto store = std::make_shared<std::optional<Store>>(open_ok(tmp.data_dir()));
        WeakStore weak = (*store)->downgrade();
        EXPECT_TRUE(weak.upgrade().has_value());
        // Nobody waits for this answer; its write must still happen.
        (void)(*store)->atomic([](Connection& db) -> StoreResult<void> {
            return db.execute("INSERT INTO metadata (key, value) VALUES ('abandoned', '1')");
        });
        // The last handle goes inside a job on the writer thread: the writer detaches itself,
        // finishes what is queued and ends.
        std::promise<void> dropped;
        (*store)->with(
            [store](Connection&) -> StoreResult<int> {
                store->reset();
                return 0;
            },
            [&](StoreResult<int>) { dropped.set_value(); });
        Store* raw = &store->value();
        last = raw->with([](Connection& db) -> StoreResult<int> {
            PARVEX_TRY(n, db.query_int("SELECT count(*) FROM metadata WHERE key = 'abandoned'"));
            return static_cast<int>(n.value_or(0));
        });
        store.reset();
        dropped.get_future().get();
        EXPECT_FALSE(weak.upgrade().has_value());
        EXPECT_FALSE(WeakStore{}.upgrade().has_value());
    }
    auto answer = last.get();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, 1);
    // The directory is released once the detached writer has ended.
    for (int i = 0; i < 200; ++i) {
        auto again = Store::open(tmp.data_dir());
        if (again.ok())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the data directory was never released";
}

// What a job captured may be the last handle on objects its caller tears down once the answer
// arrives; it must be released before the answer is sent, on every thread of the store.
TEST(StoreJobsTest, AJobsCapturesAreReleasedBeforeItsAnswerIsSent) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    struct Capture {
        std::shared_ptr<std::atomic<bool>> answered;
        std::shared_ptr<std::atomic<int>> released_early;
        ~Capture() {
            if (answered && !answered->load())
                released_early->fetch_add(1);
        }
    };
    const auto released_early = std::make_shared<std::atomic<int>>(0);
    const auto run = [&](auto submit) {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        std::promise<void> done;
        {
            // The job holds the only handle: a copy kept here could outlive the job's and be
            // dropped after the answer on a slow test thread.
            auto capture = std::make_shared<Capture>(answered, released_early);
            submit([capture = std::move(capture)](Connection&) -> StoreResult<int> { return 1; },
                   [&, answered](StoreResult<int>) {
                       answered->store(true);
                       done.set_value();
                   });
        }
        done.get_future().get();
    };
    run([&](auto job, auto done) { store.with(std::move(job), std::move(done)); });
    run([&](auto job, auto done) { store.read(std::move(job), std::move(done)); });
    run([&](auto job, auto done) { store.lookup(0, std::move(job), std::move(done)); });
    EXPECT_EQ(released_early->load(), 3);
}

TEST(StoreReadsTest, ReadJobSeesOneSnapshotWhileTheWriterCommits) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    ASSERT_TRUE(store
                    .blocking_atomic([](Connection& db) -> StoreResult<void> {
                        return db.execute("INSERT INTO metadata VALUES ('n', '1')");
                    })
                    .ok());
    std::promise<void> first_read_done;
    std::promise<void> write_done;
    auto write_done_future = write_done.get_future().share();
    auto result = store.read([&, write_done_future](Connection& db) -> StoreResult<std::string> {
        PARVEX_TRY(a, db.query_text("SELECT value FROM metadata WHERE key = 'n'"));
        first_read_done.set_value();
        write_done_future.wait();
        PARVEX_TRY(b, db.query_text("SELECT value FROM metadata WHERE key = 'n'"));
        return *a + *b;
    });
    first_read_done.get_future().wait();
    ASSERT_TRUE(store
                    .blocking_atomic([](Connection& db) -> StoreResult<void> {
                        return db.execute("UPDATE metadata SET value = '2' WHERE key = 'n'");
                    })
                    .ok());
    write_done.set_value();
    EXPECT_EQ(*result.get(), "11");
    auto after = store
                     .read([](Connection& db) -> StoreResult<std::optional<std::string>> {
                         return db.query_text("SELECT value FROM metadata WHERE key = 'n'");
                     })
                     .get();
    EXPECT_EQ(after.value(), std::optional<std::string>("2"));
    // The read connection refuses writes.
    auto write = store
                     .read([](Connection& db) -> StoreResult<void> {
                         return db.execute("INSERT INTO metadata VALUES ('x', 'y')");
                     })
                     .get();
    EXPECT_FALSE(write.ok());
}

TEST(StoreReadsTest, FoldLowercasesUnicodeAndRefusesNonText) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    auto folded = store
                      .read([](Connection& db) -> StoreResult<std::optional<std::string>> {
                          return db.query_text("SELECT fold('ÀÉÎ Straße ÖL ABC')");
                      })
                      .get();
    ASSERT_TRUE(folded.ok());
    EXPECT_EQ(*folded, std::optional<std::string>("àéî straße öl abc"));
    auto bad = store
                   .read([](Connection& db) -> StoreResult<std::optional<std::string>> {
                       return db.query_text("SELECT fold(NULL)");
                   })
                   .get();
    EXPECT_FALSE(bad.ok());
}

TEST(StoreLookupsTest, NewerLookupOnTheSameLaneReplacesAnOlderOne) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    // Hold the lookup thread so that the next lookups queue behind it.
    std::promise<void> release;
    std::promise<void> running;
    auto gate = release.get_future().share();
    auto blocker = store.lookup(1, [gate, &running](Connection&) -> StoreResult<int> {
        running.set_value();
        gate.wait();
        return 0;
    });
    running.get_future().wait();
    auto first = store.lookup(0, [](Connection&) -> StoreResult<int> { return 1; });
    auto other_lane = store.lookup(1, [](Connection&) -> StoreResult<int> { return 2; });
    auto second = store.lookup(0, [](Connection&) -> StoreResult<int> { return 3; });
    release.set_value();
    auto b = blocker.get();
    // The blocker finished successfully: a success stands even though lane 1 moved on.
    ASSERT_TRUE(b.ok());
    auto f = first.get();
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), StoreError{StoreError::Stale{"A newer lookup replaced this one."}});
    EXPECT_EQ(*other_lane.get(), 2);
    EXPECT_EQ(*second.get(), 3);
}

TEST(StoreLookupsTest, RunningLookupIsInterruptedByANewerOne) {
    TempDir tmp;
    Store store = open_ok(tmp.data_dir());
    std::promise<void> started;
    auto slow = store.lookup(0, [&](Connection& db) -> StoreResult<int> {
        started.set_value();
        // An endless recursive query: only the progress handler stops it.
        PARVEX_TRY(n, db.query_int("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
                                   " SELECT count(*) FROM c"));
        return static_cast<int>(n.value_or(0));
    });
    started.get_future().wait();
    auto fresh = store.lookup(0, [](Connection&) -> StoreResult<int> { return 7; });
    auto s = slow.get();
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is<StoreError::Stale>());
    EXPECT_EQ(*fresh.get(), 7);
}

}  // namespace
}  // namespace parvex_store
