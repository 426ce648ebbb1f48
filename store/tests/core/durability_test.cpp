// Opening old mailboxes and surviving a process killed mid-write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/schema.hpp"

namespace parvex_store {
namespace {

using testing::message;
using testing::thread;

// A version-2 mailbox in the folder: migrations 1 and 2 only, so message_parts and the tables of
// later migrations do not exist yet.
Connection version_two_mailbox(const testing::TempDir& tmp) {
    std::filesystem::create_directories(tmp.data_dir());
    auto db = Connection::open(tmp.data_dir() + "/mail-v2.sqlite",
                               sql::kOpenReadWrite | sql::kOpenCreate)
                  .value();
    std::vector<schema::MigrationStep> first_two(schema::migrations().begin(),
                                                 schema::migrations().begin() + 2);
    EXPECT_TRUE(schema::migrate(db, first_two).ok());
    return db;
}

TEST(DurabilityTest, AnOldMailboxWithStoredDraftsOpensAndLosesOnlyTheDrafts) {
    testing::TempDir tmp;
    {
        auto db = version_two_mailbox(tmp);
        ASSERT_TRUE(db.exec(R"sql(
            INSERT INTO accounts (id, email, mode) VALUES ('a', 'a@x', 'gmail');
            INSERT INTO threads (account_id, id, data, search_text) VALUES
                ('a', 'only-drafts', '{"id":"only-drafts","subject":"s","snippet":""}', 'draft text'),
                ('a', 'mixed', '{"id":"mixed","subject":"s","snippet":"old"}', 'mixed');
            INSERT INTO messages (account_id, id, thread_id, data, content) VALUES
                ('a', 'd1', 'only-drafts', '{"id":"d1","from":"","email":"","to":"","date":1,"labels":["DRAFT"],"attachments":[]}', '{"body":"x","attachments":[]}'),
                ('a', 'm1', 'mixed', '{"id":"m1","from":"A","email":"a@x","to":"","date":1,"labels":["INBOX"],"attachments":[]}', '{"body":"kept   mail body","attachments":[]}'),
                ('a', 'd2', 'mixed', '{"id":"d2","from":"","email":"","to":"","date":2,"labels":["DRAFT"],"attachments":[]}', '{"body":"draft","attachments":[]}');
            INSERT INTO labels VALUES ('a', 'mixed', 'INBOX'), ('a', 'mixed', 'DRAFT');
        )sql")
                        .ok());
    }
    auto opened = Store::open(tmp.data_dir());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    Store store = std::move(opened).value();
    EXPECT_EQ(store.thread("a", "only-drafts").get().value(), std::nullopt);
    auto mixed = store.thread("a", "mixed").get().value();
    ASSERT_TRUE(mixed.has_value());
    ASSERT_EQ(mixed->messages.size(), 1u);
    EXPECT_EQ(mixed->messages[0].id, "m1");
    EXPECT_EQ(mixed->labels, std::vector<std::string>{"INBOX"});
    EXPECT_EQ(mixed->snippet, "kept mail body");
    // The list rows were built for it on opening.
    EXPECT_EQ(store.badge_count("a", true).get().value(), 0u);
    auto listed = store.read_listed("a", {}, 0, std::nullopt).get().value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].thread_id, "mixed");
}

// Migration 3 runs before attachment_tombstones exists (migration 8): the draft repair must
// leave attachment bytes alone even where the drafts it drops name an unreferenced blob, both
// when a whole conversation goes and when one is rewritten without its draft.
TEST(DurabilityTest, TheDraftRepairOfAnOldMailboxLeavesAttachmentBytesAlone) {
    testing::TempDir tmp;
    {
        auto db = version_two_mailbox(tmp);
        ASSERT_TRUE(db.exec(R"sql(
            INSERT INTO accounts (id, email, mode) VALUES ('a', 'a@x', 'gmail');
            INSERT INTO threads (account_id, id, data, search_text) VALUES
                ('a', 'only-drafts', '{"id":"only-drafts","subject":"s","snippet":""}', 'draft'),
                ('a', 'mixed', '{"id":"mixed","subject":"s","snippet":"old"}', 'mixed');
            INSERT INTO messages (account_id, id, thread_id, data, content) VALUES
                ('a', 'd1', 'only-drafts', '{"id":"d1","from":"","email":"","to":"","date":1,"labels":["DRAFT"],"attachments":[{"id":"x1","messageId":"d1","name":"a.txt","size":3,"localId":"blob-1"}]}', '{"body":"x","attachments":[{"id":"x1","messageId":"d1","name":"a.txt","size":3,"localId":"blob-1"}]}'),
                ('a', 'm1', 'mixed', '{"id":"m1","from":"A","email":"a@x","to":"","date":1,"labels":["INBOX"],"attachments":[]}', '{"body":"mail","attachments":[]}'),
                ('a', 'd2', 'mixed', '{"id":"d2","from":"","email":"","to":"","date":2,"labels":["DRAFT"],"attachments":[{"id":"x2","messageId":"d2","name":"b.txt","size":3,"localId":"blob-2"}]}', '{"body":"draft","attachments":[{"id":"x2","messageId":"d2","name":"b.txt","size":3,"localId":"blob-2"}]}');
            INSERT INTO labels VALUES ('a', 'mixed', 'INBOX'), ('a', 'mixed', 'DRAFT'),
                ('a', 'only-drafts', 'DRAFT');
            INSERT INTO attachment_blobs (account_id, id, data, metadata) VALUES
                ('a', 'blob-1', x'616263', '{"id":"blob-1","name":"a.txt","size":3}'),
                ('a', 'blob-2', x'646566', '{"id":"blob-2","name":"b.txt","size":3}');
        )sql")
                        .ok());
    }
    auto opened = Store::open(tmp.data_dir());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    Store store = std::move(opened).value();
    EXPECT_EQ(store.thread("a", "only-drafts").get().value(), std::nullopt);
    auto mixed = store.thread("a", "mixed").get().value();
    ASSERT_TRUE(mixed.has_value());
    ASSERT_EQ(mixed->messages.size(), 1u);
    EXPECT_EQ(mixed->messages[0].id, "m1");
    auto count = [&](const char* query) {
        return store.blocking_with([query](Connection& db) { return db.query_int(query); })
            .value()
            .value_or(-1);
    };
    EXPECT_EQ(count("SELECT count(*) FROM attachment_blobs"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM attachment_tombstones"), 0);
    // The sweep of a running mailbox reclaims them, tombstones and all.
    EXPECT_EQ(store.reclaim_attachments("a", std::nullopt).get().value(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM attachment_blobs"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM attachment_tombstones"), 2);
}

TEST(DurabilityTest, AProcessKilledMidBatchLeavesThePreviousStateIntact) {
    testing::TempDir tmp;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto s = Store::open(tmp.data_dir());
        if (!s.ok())
            ::_exit(2);
        Store store = std::move(s).value();
        if (!store.ensure_account("a", "a@x", "gmail").get().ok())
            ::_exit(3);
        std::vector<parvex_model::mail::Thread> first;
        for (int i = 0; i < 20; ++i) {
            first.push_back(thread("c" + std::to_string(i), {message("m" + std::to_string(i), i)}));
        }
        if (!store.merge_threads("a", first).get().ok())
            ::_exit(4);
        // The second batch stops half-way inside its transaction and waits to be killed.
        const int fd = ready[1];
        (void)store.blocking_atomic([fd](Connection& db) -> StoreResult<void> {
            for (int i = 0; i < 10; ++i) {
                auto t = thread("c" + std::to_string(i),
                                {message("m" + std::to_string(i), i, "rewritten")}, {"TRASH"});
                PARVEX_TRY_VOID(mailbox::put_thread(db, "a", t));
            }
            PARVEX_TRY_VOID(db.execute("DELETE FROM threads WHERE id = 'c19'"));
            char byte = 1;
            if (::write(fd, &byte, 1) != 1)
                ::_exit(5);
            for (;;)
                ::pause();
        });
        ::_exit(6);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ::close(ready[0]);

    auto reopened = Store::open(tmp.data_dir());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    Store store = std::move(reopened).value();
    auto all = store.threads("a", false).get().value();
    ASSERT_EQ(all.size(), 20u);
    for (const auto& t : all) {
        EXPECT_EQ(t.labels, std::vector<std::string>{"INBOX"}) << t.id;
        EXPECT_EQ(t.messages.at(0).body, "Hello there") << t.id;
    }
    auto check =
        store.blocking_with([](Connection& db) { return db.query_text("PRAGMA integrity_check"); });
    EXPECT_EQ(check.value(), std::optional<std::string>("ok"));
    EXPECT_EQ(store.read_listed("a", {}, 0, std::nullopt).get().value().size(), 20u);
}

}  // namespace
}  // namespace parvex_store
