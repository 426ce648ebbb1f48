#include "parvex_store/schema.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"

namespace parvex_store {
namespace {

using testing::StoreFixture;

StoreResult<std::int64_t> count(Connection& db, const std::string& sql) {
    PARVEX_TRY(v, db.query_int(sql));
    return v.value_or(0);
}

class SchemaTest : public StoreFixture {};

TEST_F(SchemaTest, FreshDatabaseHasEveryObjectAtVersion13) {
    auto r = on_writer([](Connection& db) -> StoreResult<std::vector<std::string>> {
        std::vector<std::string> missing;
        for (const char* name : {"accounts",
                                 "threads",
                                 "messages",
                                 "labels",
                                 "drafts",
                                 "sync_cursors",
                                 "operations",
                                 "scheduled_sends",
                                 "attachment_blobs",
                                 "metadata",
                                 "avatars",
                                 "thread_search",
                                 "client_draft_ids",
                                 "message_parts",
                                 "cloud_sync_state",
                                 "cloud_accounts",
                                 "cloud_records",
                                 "cloud_first_sync_items",
                                 "cloud_outbox",
                                 "attachment_tombstones",
                                 "expired_schedule_notices",
                                 "thread_list",
                                 "thread_active_labels",
                                 "sent_addresses",
                                 "threads_by_date",
                                 "messages_by_thread",
                                 "send_per_draft",
                                 "send_in_flight",
                                 "message_parts_by_thread",
                                 "thread_list_inbox",
                                 "thread_list_date",
                                 "thread_list_timer",
                                 "thread_active_labels_by_label",
                                 "sent_addresses_by_address",
                                 "thread_search_insert",
                                 "thread_search_delete",
                                 "thread_search_update",
                                 "contact_threads",
                                 "contact_list",
                                 "contact_dirty",
                                 "contact_threads_by_thread",
                                 "contact_threads_in_order",
                                 "contact_list_by_use",
                                 "contact_threads_added",
                                 "contact_threads_removed",
                                 "thread_list_tally",
                                 "thread_list_tally_insert",
                                 "thread_list_tally_delete",
                                 "thread_list_tally_update",
                                 "cache_totals",
                                 "cache_totals_thread_insert",
                                 "cache_totals_thread_delete",
                                 "cache_totals_thread_update",
                                 "cache_totals_part_insert",
                                 "cache_totals_part_delete",
                                 "cache_totals_part_update",
                                 "message_inline_data",
                                 "thread_summaries"}) {
            PARVEX_TRY(n, db.query_int("SELECT count(*) FROM sqlite_schema WHERE name = ?1", name));
            if (n.value_or(0) != 1)
                missing.push_back(name);
        }
        PARVEX_TRY(budget,
                   count(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'request_budget'"));
        if (budget != 0)
            missing.push_back("request_budget should be gone");
        PARVEX_TRY(cloud, count(db, "SELECT count(*) FROM cloud_sync_state WHERE id = 1"));
        if (cloud != 1)
            missing.push_back("cloud_sync_state row");
        PARVEX_TRY(version, schema::user_version(db));
        if (version != 13)
            missing.push_back("version");
        return missing;
    });
    EXPECT_EQ(r.value(), std::vector<std::string>{});
}

TEST_F(SchemaTest, CascadesTriggersAndConstraints) {
    add_account("a");
    auto r = on_writer([](Connection& db) -> StoreResult<std::vector<std::int64_t>> {
        PARVEX_TRY_VOID(db.exec(R"sql(
            INSERT INTO threads (account_id, id, data, search_text) VALUES ('a', 't', '{}', 'hello world');
            INSERT INTO messages (account_id, id, thread_id, data) VALUES ('a', 'm', 't', '{}');
            INSERT INTO message_inline_data VALUES ('a', 'm', 0, 'AAAA');
            INSERT INTO labels VALUES ('a', 't', 'INBOX');
            INSERT INTO message_parts VALUES ('a', 't', 'm', '1', 3, x'010203');
            INSERT INTO thread_list VALUES ('a', 't', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, NULL);
            INSERT INTO thread_active_labels VALUES ('a', 'INBOX', 't');
            INSERT INTO sent_addresses VALUES ('a', 't', 'm', 'me@x');
            INSERT INTO contact_threads VALUES ('a', 'k@x', 't', 0, 1, 5, 'K@x', NULL, '', '');
            INSERT INTO drafts VALUES ('a', 'd', '{}');
            INSERT INTO expired_schedule_notices VALUES ('a', 'd', 'n');
            INSERT INTO operations VALUES ('a', 'o1', 'send', 'pending', 'd', NULL, '{}');
            INSERT INTO operations VALUES ('a', 'o2', 'labels', 'pending', 'd', NULL, '{}');
            INSERT INTO operations VALUES ('a', 'o3', 'labels', 'pending', 'd', NULL, '{}');
        )sql"));
        std::vector<std::int64_t> out;
        PARVEX_TRY(
            found,
            count(db, "SELECT count(*) FROM thread_search WHERE thread_search MATCH 'world'"));
        out.push_back(found);
        // An update that leaves search_text alone does not touch the index.
        PARVEX_TRY_VOID(db.exec("UPDATE threads SET data = '{\"x\":1}'"));
        PARVEX_TRY(
            still,
            count(db, "SELECT count(*) FROM thread_search WHERE thread_search MATCH 'world'"));
        out.push_back(still);
        auto dup = db.exec(
            "INSERT INTO operations VALUES ('a', 'o4', 'send', 'pending', 'd', NULL, '{}')");
        out.push_back(dup.ok() ? 1 : 0);
        PARVEX_TRY_VOID(db.exec("DELETE FROM threads; DELETE FROM drafts;"));
        for (const char* table :
             {"messages", "labels", "message_parts", "thread_list", "thread_active_labels",
              "sent_addresses", "expired_schedule_notices", "contact_threads",
              "message_inline_data", "thread_list_tally"}) {
            PARVEX_TRY(n, count(db, std::string("SELECT count(*) FROM ") + table));
            out.push_back(n);
        }
        PARVEX_TRY(
            gone,
            count(db, "SELECT count(*) FROM thread_search WHERE thread_search MATCH 'world'"));
        out.push_back(gone);
        // The correspondents index learns of rows that went with their conversation.
        PARVEX_TRY(dirty,
                   count(db, "SELECT count(*) FROM contact_dirty WHERE address_key = 'k@x'"));
        out.push_back(dirty);
        // The cache's running totals follow the rows that went.
        PARVEX_TRY(totals,
                   count(db, "SELECT thread_bytes + threads + part_bytes FROM cache_totals"));
        out.push_back(totals);
        return out;
    });
    EXPECT_EQ(r.value(),
              (std::vector<std::int64_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(SchemaMigrateTest, AFailingMigrationLeavesTheOldVersionAndContent) {
    testing::TempDir tmp;
    auto db =
        Connection::open(tmp.path() + "/m.sqlite", sql::kOpenReadWrite | sql::kOpenCreate).value();
    std::vector<schema::MigrationStep> steps = {
        {"CREATE TABLE one(x);", {}},
    };
    ASSERT_TRUE(schema::migrate(db, steps).ok());
    steps.push_back({"CREATE TABLE two(x);", {}});
    steps.push_back({"CREATE TABLE three(x);", [](Connection&) -> StoreResult<void> {
                         return parvex_base::Err{StoreError{StoreError::Config{"hook failed"}}};
                     }});
    auto r = schema::migrate(db, steps);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::Migration{"hook failed"}});
    EXPECT_EQ(schema::user_version(db).value(), 1);
    EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_schema WHERE name = 'two'").value(),
              std::optional<std::int64_t>(0));
    // A database ahead of the list is refused as too new.
    ASSERT_TRUE(db.exec("PRAGMA user_version=5").ok());
    auto ahead = schema::migrate(db, steps);
    ASSERT_FALSE(ahead.ok());
    EXPECT_TRUE(ahead.error().is<StoreError::TooNew>());
}

}  // namespace
}  // namespace parvex_store
