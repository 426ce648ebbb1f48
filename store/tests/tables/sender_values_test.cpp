// The stored copies of each message's sender values that the sender lookup's index orders and
// returns: kept equal to what the message's JSON says through every kind of write, filled in when
// an earlier mailbox opens, and a label change that leaves them as they were does not write them.
#include <gtest/gtest.h>

#include <functional>

#include "../support/fixture.hpp"
#include "../support/sender_printer.hpp"
#include "../support/threads.hpp"
#include "parvex_store/lookups.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store::tables_sender_values {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using search::Sender;
using search::Senders;
using testing::thread;

Message sender_message(std::string id, std::int64_t date, std::string name, std::string email,
                       std::optional<std::vector<std::string>> labels) {
    Message m = testing::message(std::move(id), date, "body", std::move(labels));
    m.from = std::move(name);
    m.email = std::move(email);
    return m;
}

using Inbox = std::vector<std::string>;

class SenderValuesTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        add_account("a");
        ASSERT_TRUE(store().merge_threads("a", {conversation(), other()}).get().ok());
    }

    static Thread conversation() {
        return thread("t1", {sender_message("m1", 100, "Bob", "bob@example.com", Inbox{"INBOX"}),
                             sender_message("m2", 200, "Carol", "Carol@Example.com",
                                            Inbox{"INBOX", "UNREAD"}),
                             sender_message("m3", 300, "Bob B.", " bob@example.com ", {})});
    }
    static Thread other() {
        return thread("t2", {sender_message("m4", 400, "Dave", "dave@example.com", Inbox{"INBOX"})});
    }

    void put(const Thread& t) {
        auto r = store().blocking_atomic(
            [t](Connection& db) { return mailbox::put_thread(db, "a", t); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    // Every message's stored values and stamp, exactly (type included).
    std::vector<std::string> stored(bool with_stamp) {
        auto r = store().blocking_with(
            [with_stamp](Connection& db) -> StoreResult<std::vector<std::string>> {
                PARVEX_TRY(stmt,
                           db.prepare(std::string("SELECT id || ' ' || quote(sender_key) || ' ' || "
                                                  "quote(sender_date) || ' ' || "
                                                  "quote(sender_from) || ' ' || "
                                                  "quote(sender_email) || ' ' || "
                                                  "quote(sender_own)") +
                                      (with_stamp ? " || ' ' || quote(sender_stamp)" : "") +
                                      " FROM messages ORDER BY id"));
                std::vector<std::string> out;
                while (true) {
                    PARVEX_TRY(row, stmt.step());
                    if (!row)
                        break;
                    out.push_back(stmt.text(0));
                }
                return out;
            });
        return ok(std::move(r));
    }

    // The stored values equal what a write of the JSON as it stands computes again.
    void expect_current(const std::string& label) {
        const auto before = stored(false);
        sql("UPDATE messages SET data = data");
        EXPECT_EQ(stored(false), before) << label;
    }

    std::vector<Sender> senders(Senders what) {
        return ok(store().senders(0, "a", "me@example.com", 100, 10, std::move(what)).get());
    }
};

TEST_F(SenderValuesTest, EveryKindOfWriteKeepsTheStoredValuesCurrent) {
    struct Case {
        std::string label;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"label change", [&] { put(parvex_model::labels::change_labels(conversation(), {}, {"INBOX"})); }},
        {"moved to Trash",
         [&] { put(parvex_model::labels::change_labels(conversation(), {"TRASH"}, {"INBOX"})); }},
        {"back from Trash", [&] { put(conversation()); }},
        {"name, address and date",
         [&] {
             Thread t = conversation();
             t.messages[0].from = "Robert";
             t.messages[1].email = "carol@example.org";
             t.messages[2].date = 350;
             put(t);
         }},
        {"a label text with escapes",
         [&] {
             Thread t = conversation();
             t.messages[0].labels = std::vector<std::string>{"INBOX", "Quote\"d\\"};
             put(t);
         }},
        {"labels gone",
         [&] {
             Thread t = conversation();
             t.messages[0].labels.reset();
             put(t);
         }},
        {"raw JSON edits",
         [&] {
             sql("UPDATE messages SET data = json_remove(data, '$.email') WHERE id = 'm1';"
                 "UPDATE messages SET data = json_set(data, '$.labels', json('null')) WHERE id = "
                 "'m2';"
                 "UPDATE messages SET data = json_set(data, '$.labels', json('[\"SPAM\"]')) WHERE "
                 "id = 'm4';");
         }},
        {"message moved to another conversation",
         [&] {
             put(thread("t2", {sender_message("m4", 400, "Dave", "dave@example.com", Inbox{"INBOX"}),
                               sender_message("m3", 300, "Bob C.", "bob@example.com", {})}));
         }},
        {"raw insert", [&] {
             sql("INSERT INTO messages (account_id, id, thread_id, data) VALUES ('a', 'm9', 't2', "
                 "'{\"email\":\"eve@example.com\",\"from\":\"Eve\",\"date\":5,\"labels\":[]}')");
         }},
    };
    for (const auto& c : cases) {
        c.write();
        expect_current(c.label);
    }
}

TEST_F(SenderValuesTest, ALabelChangeLeavesTheValuesUnwrittenAndLookupsFollowTheLabels) {
    const auto values = stored(false);
    const auto stamps = stored(true);
    put(parvex_model::labels::change_labels(conversation(), {}, {"INBOX", "UNREAD"}));
    const auto values_after = stored(false);
    const auto stamps_after = stored(true);
    ASSERT_EQ(values.size(), 4u);
    ASSERT_EQ(values_after.size(), 4u);
    // m1 and m2 lost labels that the index does not look at: their rows were written with the
    // stamp flipped and their values left as they were. m4 (another conversation) was not written.
    for (std::size_t i : {0, 1}) {
        EXPECT_EQ(values_after[i], values[i]);
        EXPECT_NE(stamps_after[i], stamps[i]);
    }
    EXPECT_EQ(stamps_after[3], stamps[3]);
    expect_current("archived");
    const Sender bob{"Bob B.", "bob@example.com", 1};
    EXPECT_EQ(senders(Senders{Senders::Addresses{{"bob@example.com"}}}), std::vector<Sender>{bob});

    // Moving the conversation to the Trash changes what the index says of its messages.
    put(parvex_model::labels::change_labels(conversation(), {"TRASH"}, {"INBOX"}));
    expect_current("trashed");
    EXPECT_EQ(senders(Senders{Senders::Addresses{{"bob@example.com"}}}), std::vector<Sender>{});
    EXPECT_EQ(senders(Senders{Senders::Matching{"example"}}),
              (std::vector<Sender>{{"Dave", "dave@example.com", 1}}));
}

TEST(SenderValuesOpenTest, AnEarlierMailboxIsFilledInWhenItOpens) {
    testing::TempDir tmp;
    std::vector<Sender> expected;
    {
        auto opened = Store::open(tmp.data_dir());
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        Store store = std::move(opened).value();
        ASSERT_TRUE(store.ensure_account("a", "a@example.com", "gmail").get().ok());
        ASSERT_TRUE(
            store
                .merge_threads(
                    "a", {thread("t1", {sender_message("m1", 100, "Bob", "bob@example.com",
                                                       Inbox{"INBOX"}),
                                        sender_message("m2", 200, "Carol", "carol@example.com",
                                                       Inbox{"TRASH"})}),
                          thread("t2", {sender_message("m3", 300, "Bob B.", "BOB@example.com",
                                                       {})})})
                .get()
                .ok());
        auto found =
            store.senders(0, "a", "me@example.com", 100, 10, Senders{Senders::Matching{""}}).get();
        ASSERT_TRUE(found.ok());
        expected = *found;
        ASSERT_EQ(expected.size(), 1u);
        // What an earlier build left: no stored values, and its index over the JSON.
        auto downgraded = store.blocking_atomic([](Connection& db) {
            return db.exec(
                "DROP TRIGGER messages_sender_insert; DROP TRIGGER messages_sender_update;"
                "DROP INDEX messages_by_sender_values;"
                "ALTER TABLE messages DROP COLUMN sender_key;"
                "ALTER TABLE messages DROP COLUMN sender_date;"
                "ALTER TABLE messages DROP COLUMN sender_from;"
                "ALTER TABLE messages DROP COLUMN sender_email;"
                "ALTER TABLE messages DROP COLUMN sender_own;"
                "ALTER TABLE messages DROP COLUMN sender_stamp;"
                "CREATE INDEX messages_by_sender ON messages(account_id, "
                "json_extract(data,'$.email'));");
        });
        ASSERT_TRUE(downgraded.ok()) << downgraded.error().message();
    }
    auto reopened = Store::open(tmp.data_dir());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    Store store = std::move(reopened).value();
    auto schema = store.blocking_with([](Connection& db) -> StoreResult<std::vector<std::int64_t>> {
        std::vector<std::int64_t> out;
        for (const char* q :
             {"SELECT count(*) FROM sqlite_schema WHERE name = 'messages_by_sender'",
              "SELECT count(*) FROM sqlite_schema WHERE name IN ('messages_by_sender_values', "
              "'messages_sender_insert', 'messages_sender_update')",
              "SELECT count(*) FROM messages WHERE sender_key IS NULL OR sender_own IS NULL",
              "SELECT count(*) FROM messages WHERE sender_key = 'bob@example.com'"}) {
            PARVEX_TRY(n, db.query_int(q));
            out.push_back(n.value_or(-1));
        }
        return out;
    });
    ASSERT_TRUE(schema.ok()) << schema.error().message();
    EXPECT_EQ(*schema, (std::vector<std::int64_t>{0, 3, 0, 2}));
    auto found =
        store.senders(0, "a", "me@example.com", 100, 10, Senders{Senders::Matching{""}}).get();
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, expected);
}

}  // namespace parvex_store::tables_sender_values
