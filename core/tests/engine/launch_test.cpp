#include "../support/engine_fixture.hpp"

#include "parvex_core/demo/demo.hpp"

#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/schema.hpp>
#include <parvex_store/sqlite.hpp>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace engine_launch_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::TempDir;
namespace async = parvex_base::async;

constexpr int kCreate = 0x2 | 0x4;  // read-write, create

struct LaunchTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<async::Runtime> rt =
        std::make_unique<async::Runtime>(async::RuntimeOptions{2, 2});

    void TearDown() override { rt->shutdown(); }

    EngineResult<std::shared_ptr<Engine>> launch(bool product, bool second = false) {
        LaunchSettings s;
        s.data_dir = dir.data_dir();
        s.product = product;
        s.background = !product;
        s.second_demo_account = second;
        return parvex_core::testing::run_on(*rt, Engine::open_for_launch(*rt, s, EngineConfig::defaults()));
    }

    void make_database(const std::string& name, const std::string& sql) {
        std::filesystem::create_directories(dir.data_dir());
        auto db = parvex_store::Connection::open(dir.data_dir() + "/" + name, kCreate);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->exec(sql).ok());
    }

    template <typename F>
    auto on_writer(const std::shared_ptr<Engine>& e, F f) {
        return e->store().blocking_with(std::move(f));
    }
};

TEST_F(LaunchTest, DemoLaunchOnAnEmptyDirectorySeedsTheDemoMailbox) {
    auto opened = launch(false);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto e = *opened;
    EXPECT_EQ(e->accounts(), std::vector<std::string>{"demo"});
    auto s = *e->session("demo");
    EXPECT_EQ(s->email, demo::kPrimaryAddress);
    EXPECT_EQ(s->mode, "demo");

    auto threads = parvex_core::testing::run_on(*rt, e->threads("demo"));
    ASSERT_TRUE(threads.ok());
    EXPECT_EQ(threads->size(), 18u);
    auto labels = on_writer(e, [](parvex_store::Connection& db) {
        return parvex_store::cache::mail_labels(db, "demo");
    });
    EXPECT_EQ(*labels, demo::demo_labels());
    auto identities = on_writer(e, [](parvex_store::Connection& db) {
        return parvex_store::budget::preference(db, "send-identities:demo");
    });
    EXPECT_EQ(identities->value(), demo::send_identities_json());
    auto name = on_writer(e, [](parvex_store::Connection& db) {
        return parvex_store::budget::preference(db, "account-full-name:demo");
    });
    EXPECT_EQ(name->value(), demo::kUserName);
    auto parts = on_writer(e, [](parvex_store::Connection& db) {
        return db.query_int("SELECT COUNT(*) FROM message_parts WHERE account_id = 'demo'");
    });
    EXPECT_EQ(parts->value_or(0), 2);
    // The full read of the invitation gives its calendar attachment back.
    auto invite = parvex_core::testing::run_on(*rt, e->thread("demo", "demo-calendar"));
    ASSERT_TRUE(invite.ok());
    ASSERT_TRUE(invite->has_value());
    EXPECT_EQ((*invite)->messages[0].attachments.at(0).name, "invite.ics");
}

TEST_F(LaunchTest, ASecondLaunchSeedsNothingAndTheSecondAccountOnce) {
    {
        auto first = launch(false);
        ASSERT_TRUE(first.ok());
        // Local changes must survive later launches.
        auto dropped = on_writer(*first, [](parvex_store::Connection& db) {
            return parvex_store::mailbox::delete_thread(db, "demo", "demo-note");
        });
        ASSERT_TRUE(dropped.ok());
    }
    auto second = launch(false, true);
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ((*second)->accounts(), (std::vector<std::string>{"demo", "demo-2"}));
    auto demo = parvex_core::testing::run_on(*rt, (*second)->threads("demo"));
    EXPECT_EQ(demo->size(), 17u);
    auto arrivals = parvex_core::testing::run_on(*rt, (*second)->threads("demo-2"));
    ASSERT_EQ(arrivals->size(), 3u);
    EXPECT_EQ((*arrivals)[0].id, "demo-second-0");
    EXPECT_EQ((*second)->session("demo-2").value()->email, demo::kSecondAddress);
    second = EngineResult<std::shared_ptr<Engine>>(parvex_base::Err{EngineError::unknown_account()});

    auto third = launch(false, true);
    ASSERT_TRUE(third.ok());
    auto again = parvex_core::testing::run_on(*rt, (*third)->threads("demo-2"));
    EXPECT_EQ(again->size(), 3u);
}

TEST_F(LaunchTest, EarlierDatabasesAreCheckedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(LaunchTest&)> prepare;
        std::string error;  // empty: opens
    };
    const std::string accounts = "CREATE TABLE accounts (id TEXT, email TEXT, mode TEXT);";
    const Case cases[] = {
        {"journal without its database",
         [](LaunchTest& t) {
             std::filesystem::create_directories(t.dir.data_dir());
             std::ofstream(t.dir.data_dir() + "/mail-v2.sqlite-wal") << "x";
         },
         "The existing mailbox schema is not recognized. Its data was preserved."},
        {"v1 without accounts table",
         [](LaunchTest& t) { t.make_database("mail-v1.sqlite", "CREATE TABLE other (x);"); },
         "The existing mailbox schema is not recognized. Its data was preserved."},
        {"v1 holding a Gmail account",
         [accounts](LaunchTest& t) {
             t.make_database("mail-v1.sqlite",
                             accounts + "INSERT INTO accounts VALUES ('gmail:a@b.c', 'a@b.c', "
                                        "'gmail');");
         },
         "The native preview requires a demo-only database. Its data was preserved."},
        {"v1 demo only",
         [accounts](LaunchTest& t) {
             t.make_database("mail-v1.sqlite",
                             accounts + "INSERT INTO accounts VALUES ('demo', 'x', 'demo'), "
                                        "('demo-2', 'y', 'demo');");
         },
         ""},
        {"newer schema",
         [](LaunchTest& t) { t.make_database("mail-v2.sqlite", "PRAGMA user_version = 99;"); },
         "This mailbox needs a newer version of Parvex."},
        {"v2 with a table of its own and no accounts",
         [](LaunchTest& t) { t.make_database("mail-v2.sqlite", "CREATE TABLE notes (x);"); },
         "The existing mailbox schema is not recognized. Its data was preserved."},
        {"v2 with only a view",
         [](LaunchTest& t) { t.make_database("mail-v2.sqlite", "CREATE VIEW v AS SELECT 1;"); },
         "The existing mailbox schema is not recognized. Its data was preserved."},
        {"v2 without any schema", [](LaunchTest& t) { t.make_database("mail-v2.sqlite", ""); }, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.data_dir());
        c.prepare(*this);
        std::map<std::string, std::uintmax_t> before;
        for (const auto& f : std::filesystem::directory_iterator(dir.data_dir()))
            before[f.path().filename().string()] = std::filesystem::file_size(f.path());
        auto r = launch(false);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
        // Nothing was created or changed.
        std::map<std::string, std::uintmax_t> after;
        for (const auto& f : std::filesystem::directory_iterator(dir.data_dir()))
            after[f.path().filename().string()] = std::filesystem::file_size(f.path());
        EXPECT_EQ(before, after) << c.name;
    }
    // The newer schema's error keeps its store kind (the engine exits with code 4).
    std::filesystem::remove_all(dir.data_dir());
    make_database("mail-v2.sqlite", "PRAGMA user_version = 99;");
    EXPECT_EQ(launch(false).error().error_kind(), "store.too_new");
}

// Stops the process as a kill would in the middle of a first launch of a build that migrated a
// new database in place: the database is in write-ahead-log mode and its schema is written but
// not committed. (The store now makes a new database under a staging name; folders left this
// way by earlier builds must still open.)
[[noreturn]] void first_launch_killed_mid_migration(const std::string& data_dir) {
    std::filesystem::create_directories(data_dir);
    auto db = parvex_store::Connection::open(data_dir + "/mail-v2.sqlite", kCreate);
    if (!db.ok() || !db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;").ok())
        std::_Exit(1);
    auto steps = parvex_store::schema::migrations();
    steps.push_back({"SELECT 1;", [](parvex_store::Connection&) -> parvex_store::StoreResult<void> {
                         ::kill(::getpid(), SIGKILL);
                         return {};
                     }});
    (void)parvex_store::schema::migrate(*db, steps);
    std::_Exit(1);
}

TEST(FirstLaunchTest, AKillBeforeTheSchemaCommittedLeavesAFolderThatOpens) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again from the top; the folder reaches it through
    // its environment.
    constexpr const char* kDirVariable = "PARVEX_TEST_KILLED_LAUNCH_DIR";
    const char* child_dir = std::getenv(kDirVariable);
    std::optional<TempDir> dir;
    if (child_dir == nullptr) {
        dir.emplace();
        ::setenv(kDirVariable, dir->data_dir().c_str(), 1);
    }
    const std::string data_dir = child_dir != nullptr ? child_dir : dir->data_dir();
    EXPECT_EXIT(first_launch_killed_mid_migration(data_dir), ::testing::KilledBySignal(SIGKILL),
                "");
    ::unsetenv(kDirVariable);

    // What the kill left: a database file without the schema.
    const std::string db_path = data_dir + "/mail-v2.sqlite";
    ASSERT_TRUE(std::filesystem::exists(db_path));
    {
        auto left = parvex_store::Connection::open(db_path, 0x1 /* read-only */);
        ASSERT_TRUE(left.ok());
        auto tables = left->query_int("SELECT count(*) FROM sqlite_master");
        ASSERT_TRUE(tables.ok());
        EXPECT_EQ(tables->value_or(-1), 0);
    }

    // Every later launch opens it whole, with the demo mailbox.
    async::Runtime rt(async::RuntimeOptions{2, 2});
    for (int launch = 0; launch < 2; ++launch) {
        LaunchSettings s;
        s.data_dir = data_dir;
        s.background = true;
        auto opened = parvex_core::testing::run_on(
            rt, Engine::open_for_launch(rt, s, EngineConfig::defaults()));
        ASSERT_TRUE(opened.ok()) << launch << ": " << opened.error().message();
        EXPECT_EQ((*opened)->accounts(), std::vector<std::string>{"demo"});
        auto threads = parvex_core::testing::run_on(rt, (*opened)->threads("demo"));
        ASSERT_TRUE(threads.ok());
        EXPECT_EQ(threads->size(), 18u);
    }
    rt.shutdown();
}

TEST_F(LaunchTest, AProductLaunchChecksNothingAndSeedsNothing) {
    {
        auto demo = launch(false);
        ASSERT_TRUE(demo.ok());
    }
    make_database("mail-v1.sqlite",
                  "CREATE TABLE accounts (id TEXT, email TEXT, mode TEXT); INSERT INTO accounts "
                  "VALUES ('gmail:a@b.c', 'a@b.c', 'gmail');");
    auto product = launch(true);
    ASSERT_TRUE(product.ok()) << product.error().message();
    EXPECT_EQ((*product)->accounts(), std::vector<std::string>{"demo"});
    product = EngineResult<std::shared_ptr<Engine>>(parvex_base::Err{EngineError::unknown_account()});

    // An empty directory opened for a product launch stays empty of accounts.
    std::filesystem::remove_all(dir.data_dir());
    auto empty = launch(true);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE((*empty)->accounts().empty());
}

TEST_F(LaunchTest, AFailedSeedingLeavesNothingAndTheNextLaunchSeedsWhole) {
    // A trigger makes the kept-parts write fail, late in the seeding.
    {
        auto s = parvex_store::Store::open(dir.data_dir());
        ASSERT_TRUE(s.ok());
        auto r = s->blocking_with([](parvex_store::Connection& db) {
            return db.exec("CREATE TRIGGER fail_parts BEFORE INSERT ON message_parts BEGIN "
                           "SELECT RAISE(ABORT, 'disk trouble'); END;");
        });
        ASSERT_TRUE(r.ok());
    }
    auto failed = launch(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().error_kind(), "store.sqlite");
    {
        auto s = parvex_store::Store::open(dir.data_dir());
        ASSERT_TRUE(s.ok());
        auto counts = s->blocking_with([](parvex_store::Connection& db)
                                           -> parvex_store::StoreResult<std::int64_t> {
            PARVEX_TRY(a, db.query_int("SELECT COUNT(*) FROM accounts"));
            PARVEX_TRY(t, db.query_int("SELECT COUNT(*) FROM threads"));
            PARVEX_TRY(m, db.query_int("SELECT COUNT(*) FROM metadata WHERE key LIKE '%demo'"));
            return a.value_or(0) + t.value_or(0) + m.value_or(0);
        });
        EXPECT_EQ(counts.value(), 0);
        ASSERT_TRUE(s->blocking_with([](parvex_store::Connection& db) {
                         return db.exec("DROP TRIGGER fail_parts;");
                     }).ok());
    }
    auto retried = launch(false);
    ASSERT_TRUE(retried.ok()) << retried.error().message();
    auto threads = parvex_core::testing::run_on(*rt, (*retried)->threads("demo"));
    EXPECT_EQ(threads->size(), 18u);
}

TEST_F(LaunchTest, OpeningSettlesInterruptedSendsAndSurvivesAnUnreadablePayload) {
    {
        auto first = launch(false);
        ASSERT_TRUE(first.ok());
        auto r = on_writer(*first, [](parvex_store::Connection& db) {
            return db.exec(
                "INSERT INTO operations (account_id, id, kind, state, draft_id, message_id, "
                "payload) VALUES ('demo', 'op-cut', 'send', 'sending', 'd1', NULL, '{}'), "
                "('demo', 'op-bad', 'send', 'confirmed', 'd2', NULL, '{not json'), "
                "('demo', 'op-odd', 'send', 'confirmed', 'd3', NULL, '{\"x\":1}');");
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    auto opened = launch(false);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto states = on_writer(*opened, [](parvex_store::Connection& db)
                                         -> parvex_store::StoreResult<std::string> {
        PARVEX_TRY(a, db.query_text("SELECT state FROM operations WHERE id = 'op-cut'"));
        PARVEX_TRY(b, db.query_text("SELECT state FROM operations WHERE id = 'op-bad'"));
        PARVEX_TRY(c, db.query_text("SELECT state FROM operations WHERE id = 'op-odd'"));
        return a.value_or("") + "," + b.value_or("") + "," + c.value_or("");
    });
    EXPECT_EQ(states.value(), "outcome-unknown,failed,failed");
}

TEST_F(LaunchTest, ARelativeDirectoryAndABusyDirectoryAreRefused) {
    LaunchSettings s;
    s.data_dir = "relative/dir";
    s.product = true;
    auto r = parvex_core::testing::run_on(*rt, Engine::open_for_launch(*rt, s, EngineConfig::defaults()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "An absolute mailbox data directory is required.");
    EXPECT_FALSE(std::filesystem::exists("relative"));

    auto first = launch(true);
    ASSERT_TRUE(first.ok());
    auto busy = launch(true);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().error_kind(), "store.directory_busy");
}

}  // namespace engine_launch_test
