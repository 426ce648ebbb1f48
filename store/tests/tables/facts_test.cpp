#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_model/triage.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Attachment;
using parvex_model::mail::FactMessage;
using parvex_model::mail::LabelIds;
using parvex_model::mail::ListFact;
using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

Attachment attachment(std::string id, bool embedded) {
    Attachment a;
    a.id = std::move(id);
    a.message_id = "m";
    a.name = embedded ? "logo.png" : "plan.pdf";
    a.size = 10;
    a.embedded = embedded;
    return a;
}

class FactsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
    }
    void put(const Thread& t, const std::string& account = "a") {
        auto r = store().blocking_atomic(
            [t, account](Connection& db) { return mailbox::put_thread(db, account, t); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    // Runs one statement on the writer, with text arguments.
    template <typename... Args>
    void sql(std::string text, Args... args) {
        auto r = store().blocking_atomic(
            [text, args...](Connection& db) { return db.execute(text, args...); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    StoreResult<std::vector<ListFact>> facts(const std::string& account = "a") {
        return store()
            .read([account](Connection& db) { return mailbox::read_facts(db, account); })
            .get();
    }
    std::vector<std::string> ids(const std::vector<ListFact>& list) {
        std::vector<std::string> out;
        for (const auto& f : list)
            out.push_back(f.id);
        return out;
    }
    std::int64_t rowid_of(const std::string& id) {
        auto r = store().blocking_with([id](Connection& db) {
            return db.query_int("SELECT rowid FROM threads WHERE id = ?1", id);
        });
        return r.ok() && *r ? **r : -1;
    }
};

TEST_F(FactsTest, InboxConversationsNewestFirstWithTheirLabelsAndMessages) {
    EXPECT_TRUE(ok(facts()).empty());

    put(thread("older", {message("o1", 100)}, {"INBOX", "UNREAD"}));
    // Same sort date: the later row comes first.
    put(thread("tie-first", {message("t1", 200)}));
    put(thread("tie-second", {message("t2", 200)}));
    // Inbox by its messages' own labels only: no label rows of its own.
    put(thread("own-labels",
               {message("w1", 300, "x", LabelIds{"INBOX", "STARRED"}), message("w2", 50)}, {}));
    put(thread("archived", {message("x1", 400)}, {"Label_1"}));
    put(thread("trashed", {message("x2", 500)}, {"INBOX", "TRASH"}));
    put(thread("no-list-row", {message("x3", 600)}));
    sql("DELETE FROM thread_list WHERE thread_id = 'no-list-row'");
    put(thread("other-account", {message("x4", 700)}), "b");

    const auto list = ok(facts());
    EXPECT_EQ(ids(list),
              (std::vector<std::string>{"own-labels", "tie-second", "tie-first", "older"}));
    ASSERT_EQ(list.size(), 4u);

    const ListFact& own = list[0];
    EXPECT_EQ(own.row_id, rowid_of("own-labels"));
    EXPECT_EQ(own.sort_date, 300);
    EXPECT_TRUE(own.labels.empty());
    // Messages in row order, each with its own labels or none.
    EXPECT_EQ(own.messages, (std::vector<FactMessage>{{300, LabelIds{"INBOX", "STARRED"}, false},
                                                      {50, std::nullopt, false}}));
    EXPECT_TRUE(own.has_label("INBOX"));

    const ListFact& older = list[3];
    EXPECT_EQ(older.row_id, rowid_of("older"));
    EXPECT_EQ(older.labels, (LabelIds{"INBOX", "UNREAD"}));
    EXPECT_EQ(older.messages, (std::vector<FactMessage>{{100, std::nullopt, false}}));

    EXPECT_EQ(ids(ok(facts("b"))), std::vector<std::string>{"other-account"});
    EXPECT_TRUE(ok(facts("nobody")).empty());
}

TEST_F(FactsTest, ConversationFlagsComeFromTheStoredConversation) {
    Thread t = thread("t", {message("m1", 10)});
    t.body_hydrated = false;
    t.metadata_incomplete = true;
    t.reminded_at = 800;
    t.muted = false;
    put(t);
    auto list = ok(facts());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].body_hydrated, std::optional(false));
    EXPECT_EQ(list[0].metadata_unavailable, std::nullopt);
    EXPECT_EQ(list[0].metadata_incomplete, std::optional(true));
    EXPECT_EQ(list[0].muted, std::optional(false));
    EXPECT_EQ(list[0].snoozed_until, std::nullopt);
    EXPECT_EQ(list[0].reminded_at, std::optional<std::int64_t>(800));
    EXPECT_FALSE(list[0].has_reminder);

    // The reader takes only its own keys from whatever the row holds.
    struct Case {
        const char* data;
        std::optional<bool> muted;
        bool has_reminder;
        std::optional<std::int64_t> snoozed_until;
        std::optional<bool> metadata_unavailable;
    };
    const Case cases[] = {
        {"{}", std::nullopt, false, std::nullopt, std::nullopt},
        {R"({"muted":true,"reminder":null})", true, false, std::nullopt, std::nullopt},
        {R"({"reminder":{}})", std::nullopt, true, std::nullopt, std::nullopt},
        {R"({"reminder":"anything","muted":null,"snoozedUntil":null})", std::nullopt, true,
         std::nullopt, std::nullopt},
        {R"( {"metadataUnavailable":true,"snoozedUntil":-5,"other":[1,{"x":2}]} )", std::nullopt,
         false, -5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        sql("UPDATE threads SET data = ?1 WHERE id = 't'", std::string(c.data));
        auto read = ok(facts());
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].muted, c.muted);
        EXPECT_EQ(read[0].has_reminder, c.has_reminder);
        EXPECT_EQ(read[0].snoozed_until, c.snoozed_until);
        EXPECT_EQ(read[0].metadata_unavailable, c.metadata_unavailable);
        EXPECT_EQ(read[0].body_hydrated, std::nullopt);
        EXPECT_EQ(read[0].messages.size(), 1u);
    }
}

TEST_F(FactsTest, AttachmentPresenceSkipsEmbeddedImages) {
    auto with = [](std::string id, std::vector<Attachment> list) {
        auto m = message(std::move(id), 10);
        m.attachments = std::move(list);
        return m;
    };
    put(thread("t", {with("none", {}), with("inline", {attachment("i", true)}),
                     with("file", {attachment("i", true), attachment("f", false)}),
                     with("content-file", {}), with("content-inline", {}), with("content-none", {}),
                     with("content-null", {})}));
    // Header rows without an attachment list: the content column answers.
    sql("UPDATE messages SET data = json_remove(data, '$.attachments') WHERE id LIKE 'content-%'");
    sql("UPDATE messages SET content = '{\"attachments\":[{\"id\":\"f\"}]}' WHERE id = "
        "'content-file'");
    sql("UPDATE messages SET content = '{\"attachments\":[{\"embedded\":true}]}' WHERE id = "
        "'content-inline'");
    sql("UPDATE messages SET content = '{\"body\":\"x\"}' WHERE id = 'content-none'");
    sql("UPDATE messages SET content = NULL WHERE id = 'content-null'");
    // An attachment without the key is not embedded.
    sql("UPDATE messages SET data = json_set(data, '$.attachments', json('[{}]')) WHERE id = "
        "'none'");

    auto list = ok(facts());
    ASSERT_EQ(list.size(), 1u);
    std::vector<bool> flags;
    for (const auto& m : list[0].messages)
        flags.push_back(m.has_attachment);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true, true, false, false, false}));

    // A header list, even an empty one, is trusted over the content column.
    sql("UPDATE messages SET data = json_set(data, '$.attachments', json('[]')) WHERE id = "
        "'content-file'");
    list = ok(facts());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].messages[3].has_attachment);

    // Content that is not JSON is an SQLite failure of the fallback query.
    sql("UPDATE messages SET content = 'not json' WHERE id = 'content-inline'");
    auto failed = facts();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), "store.sqlite");
}

TEST_F(FactsTest, UnreadableRowsFailTheWholeRead) {
    put(thread("good", {message("g1", 20)}));
    put(thread("t", {message("m1", 10)}));
    struct Case {
        const char* table;
        const char* data;
    };
    const Case cases[] = {
        {"threads", "[]"},
        {"threads", "\"text\""},
        {"threads", R"({"muted":"yes"})"},
        {"threads", R"({"snoozedUntil":1.5})"},
        {"threads", "{} x"},
        {"threads", R"({"muted":true,"muted":false})"},
        {"threads", R"({"reminder":{"at":1,"at":2}})"},
        {"threads", "{broken"},
        {"messages", R"({"id":"m1"})"},
        {"messages", R"({"date":null})"},
        {"messages", R"({"date":"10"})"},
        {"messages", R"({"date":10,"labels":"INBOX"})"},
        {"messages", R"({"date":10,"attachments":[[]]})"},
        {"messages", R"({"date":10,"attachments":[{"embedded":"no"}]})"},
        {"messages", R"({"date":10,"date":11})"},
        {"messages", "[10]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + ": " + c.data);
        const std::string column = std::string(c.table) == "threads" ? "id" : "thread_id";
        sql("UPDATE " + std::string(c.table) + " SET data = ?1 WHERE " + column + " = 't'",
            std::string(c.data));
        auto r = facts();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), "store.json");
        EXPECT_TRUE(r.error().message().starts_with("Stored JSON is invalid: "))
            << r.error().message();
        put(thread("t", {message("m1", 10)}));  // restore
    }
    // The missing date is named.
    sql("UPDATE messages SET data = '{\"labels\":[]}' WHERE id = 'm1'");
    auto r = facts();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find("date"), std::string::npos) << r.error().message();
}

TEST_F(FactsTest, SplitRulesAnswerTheSameOnFactsAsOnWholeConversations) {
    using parvex_model::triage::split_fact_matcher;
    using parvex_model::triage::split_matcher;
    auto file_in = [](parvex_model::mail::Message m, bool embedded) {
        m.attachments = {attachment("a-" + m.id, embedded)};
        return m;
    };
    put(thread("plain", {message("p1", 100)}, {"INBOX", "UNREAD"}));
    put(thread("filed", {message("f1", 200), file_in(message("f2", 210), false)}, {"INBOX"}));
    put(thread("inline", {file_in(message("i1", 300), true)}, {"INBOX", "UNREAD"}));
    put(thread("trashed-file",
               {message("r1", 400, "b", LabelIds{"INBOX", "UNREAD", "Label_7"}),
                file_in(message("r2", 50, "b", LabelIds{"TRASH", "STARRED"}), false)},
               {"INBOX", "UNREAD", "Label_7", "TRASH", "STARRED"}));

    const auto facts_list = ok(facts());
    const auto threads = ok(store().threads("a", false).get());
    const parvex_model::search::LabelDirectory directory;
    const std::int64_t now = 1000;
    ASSERT_EQ(facts_list.size(), 4u);
    std::set<std::string> listed;
    for (const auto& f : facts_list)
        listed.insert(f.id);
    const std::vector<std::string> queries = {"has:attachment",    "has:attachment is:unread",
                                              "is:starred",        "label:label_7",
                                              "is:unread after:0", "has:attachment before:0"};
    for (const auto& query : queries) {
        SCOPED_TRACE(query);
        const auto on_facts = split_fact_matcher(query, directory, now);
        ASSERT_TRUE(on_facts.has_value());
        const auto on_threads = split_matcher(query, directory, now);
        std::set<std::string> by_facts;
        std::set<std::string> by_threads;
        for (const auto& f : facts_list) {
            if (on_facts->matches(f))
                by_facts.insert(f.id);
        }
        for (const auto& t : threads) {
            if (listed.count(t.id) != 0 && on_threads.matches(t))
                by_threads.insert(t.id);
        }
        EXPECT_EQ(by_facts, by_threads);
    }
    // Spot check: the attachment in Trash counts, the inline image does not.
    const auto attached = *split_fact_matcher("has:attachment", directory, now);
    std::set<std::string> matched;
    for (const auto& f : facts_list) {
        if (attached(f))
            matched.insert(f.id);
    }
    EXPECT_EQ(matched, (std::set<std::string>{"filed", "trashed-file"}));
}

}  // namespace
}  // namespace parvex_store
