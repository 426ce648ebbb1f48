// A conversation prepared away from the writer is stored exactly as the plain write stores it,
// and a write that updates rows only where they change leaves the rows a write of the same
// conversation into an empty store makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "../support/threads.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/store.hpp"

namespace parvex_store {
namespace prepared_writes_test {

using parvex_model::mail::Attachment;
using parvex_model::mail::ContentState;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

// A store of its own with accounts "a" and "b".
struct OwnStore {
    testing::TempDir dir;
    std::optional<Store> store;

    OwnStore() {
        auto opened = Store::open(dir.data_dir());
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message());
        store.emplace(std::move(opened).value());
        for (const char* id : {"a", "b"})
            EXPECT_TRUE(store->ensure_account(id, std::string(id) + "@example.com", "gmail")
                            .get()
                            .ok());
    }

    // The outcome of a write: empty when it succeeded, its error text otherwise.
    std::string put(const Thread& t) {
        auto r = store->blocking_atomic(
            [t](Connection& db) { return mailbox::put_thread(db, "a", t); });
        return r.ok() ? std::string() : r.error().message();
    }
    std::string put_prepared(const Thread& t) {
        auto prepared = mailbox::prepare_thread(t);
        auto r = store->blocking_atomic([prepared](Connection& db) {
            return mailbox::put_thread(db, "a", prepared);
        });
        return r.ok() ? std::string() : r.error().message();
    }

    // Every row of the tables a conversation write touches, as text, table by table. Labels
    // rows are listed per conversation in their stored order (what reading them gives) unless
    // `label_rowids`; tables and columns named in `skipped` are left out.
    std::map<std::string, std::vector<std::string>> rows(bool label_rowids,
                                                         const std::set<std::string>& skipped) {
        static const std::vector<std::pair<std::string, bool>> kTables = {
            {"main.threads", true},
            {"main.messages", true},
            {"main.labels", true},
            {"main.thread_list", false},
            {"main.thread_list_tally", false},
            {"main.thread_active_labels", false},
            {"main.sent_addresses", false},
            {"main.contact_threads", false},
            {"main.contact_dirty", false},
            {"main.message_parts", false},
            {"main.message_inline_data", true},
            {"main.attachment_blobs", false},
            {"temp.conversation_marks", false},
            {"main.cache_totals", false}};
        auto answer = store->blocking_with(
            [&](Connection& db) -> StoreResult<std::map<std::string, std::vector<std::string>>> {
                std::map<std::string, std::vector<std::string>> out;
                for (const auto& [table, has_rowid] : kTables) {
                    if (skipped.count(table) != 0)
                        continue;
                    const auto dot = table.find('.');
                    const std::string schema = table.substr(0, dot);
                    const std::string name = table.substr(dot + 1);
                    std::vector<std::string> columns;
                    {
                        PARVEX_TRY(info, db.prepare_uncached("SELECT name FROM pragma_table_info(?1, "
                                                             "?2) ORDER BY cid"));
                        PARVEX_TRY_VOID(info.bind_all(name, schema));
                        for (;;) {
                            PARVEX_TRY(row, info.step());
                            if (!row)
                                break;
                            if (skipped.count(info.text(0)) == 0)
                                columns.push_back("quote(" + info.text(0) + ")");
                        }
                    }
                    const bool labels = name == "labels";
                    if (has_rowid && (!labels || label_rowids))
                        columns.insert(columns.begin(), "quote(rowid)");
                    std::string expr;
                    for (const auto& c : columns)
                        expr += (expr.empty() ? "" : " || ',' || ") + c;
                    const std::string order =
                        labels && !label_rowids ? "account_id, thread_id, rowid" : "1";
                    PARVEX_TRY(stmt, db.prepare_uncached("SELECT " + expr + " FROM " + table +
                                                         " ORDER BY " + order));
                    auto& list = out[table];
                    for (;;) {
                        PARVEX_TRY(row, stmt.step());
                        if (!row)
                            break;
                        list.push_back(stmt.text(0));
                    }
                }
                return out;
            });
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().message());
        return answer.ok() ? std::move(answer).value()
                           : std::map<std::string, std::vector<std::string>>{};
    }
};

Message sent_message(std::string id, std::int64_t date) {
    Message m = message(std::move(id), date, "Thanks, see you then", {{"SENT"}});
    m.from = "Me";
    m.email = "a@example.com";
    m.to = "Bob <bob@example.com>, carol@example.com";
    m.cc = "Dan <dan@example.com>";
    return m;
}

Message with_attachment(Message m) {
    Attachment a;
    a.id = "att-" + m.id;
    a.message_id = m.id;
    a.name = "plan.pdf";
    a.size = 4;
    a.inline_data = "AAAA";
    m.attachments.push_back(std::move(a));
    return m;
}

Thread stored_conversation() {
    return thread("t", {with_attachment(message("m1", 10)), sent_message("m2", 20)},
                  {"INBOX", "UNREAD", "Label_1"});
}

// A conversation too large to store whole.
Thread oversized() {
    const std::size_t body = mailbox::kThreadByteLimit / 2 + 1000;
    return thread("big", {message("b1", 1, std::string(body, 'x')),
                          message("b2", 2, std::string(body, 'y'))});
}

TEST(PreparedWritesTest, APreparedConversationIsStoredAsThePlainWriteStoresIt) {
    struct Case {
        std::string name;
        std::vector<Thread> before;  // written first, the plain way, into both stores
        Thread written;
        bool fails = false;
    };
    Thread deferred = stored_conversation();
    deferred.messages[0].content_state = ContentState::Deferred;
    deferred.messages[0].body.clear();
    deferred.messages[0].attachments[0].inline_data.reset();
    Thread unknown_deferred = thread("new", {message("n1", 5)});
    unknown_deferred.messages[0].content_state = ContentState::Deferred;
    Thread hostile = thread("bad", {message("b1", 2, "caf\xc3 au lait \xff")}, {"INBOX"},
                            "Re: \xed\xa0\x80 offer");
    hostile.messages[0].from = "Ann \xfe";
    hostile.messages[0].html = "<p>\xc0\xaf</p>";
    Thread moved = thread("t2", {stored_conversation().messages[1], message("m3", 30)});
    Thread emptied = thread("t3", stored_conversation().messages);
    Thread snoozed = stored_conversation();
    snoozed.snoozed_until = 5000;
    Thread invalid = stored_conversation();
    invalid.id.clear();

    const std::vector<Case> cases = {
        {"new conversation", {}, stored_conversation()},
        {"same conversation again", {stored_conversation()}, stored_conversation()},
        {"label change",
         {stored_conversation()},
         parvex_model::labels::change_labels(stored_conversation(), {"STARRED"}, {"INBOX"})},
        {"snoozed", {stored_conversation()}, snoozed},
        {"invalid UTF-8", {}, hostile},
        {"invalid UTF-8 over a stored copy", {hostile}, hostile},
        {"deferred content", {stored_conversation()}, deferred},
        {"deferred content without a stored copy", {}, unknown_deferred, true},
        {"a message moved from another conversation", {stored_conversation()}, moved},
        {"every message moved away", {stored_conversation()}, emptied},
        {"oversized", {}, oversized(), true},
        {"invalid", {stored_conversation()}, invalid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnStore plain;
        OwnStore prepared;
        for (const auto& t : c.before) {
            ASSERT_EQ(plain.put(t), "");
            ASSERT_EQ(prepared.put(t), "");
        }
        const std::string plain_error = plain.put(c.written);
        const std::string prepared_error = prepared.put_prepared(c.written);
        EXPECT_EQ(prepared_error, plain_error);
        EXPECT_EQ(!plain_error.empty(), c.fails) << plain_error;
        EXPECT_EQ(prepared.rows(true, {}), plain.rows(true, {}));
    }
}

// Writing a changed conversation over its stored copy keeps the rows that stay and updates the
// values that change; what is stored must be what writing the changed conversation afresh
// stores. (The sender stamp only flips on updates, addresses left to settle include the ones
// the update dropped, and labels rows are compared in their stored order, which is what reading
// them gives.)
TEST(PreparedWritesTest, UpdatingAStoredConversationLeavesTheRowsOfAFreshWrite) {
    using Change = std::function<Thread(Thread)>;
    auto labels = [](std::vector<std::string> add, std::vector<std::string> remove) -> Change {
        return [add, remove](Thread t) { return parvex_model::labels::change_labels(t, add, remove); };
    };
    struct Case {
        std::string name;
        Change change;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](Thread t) { return t; }},
        {"archived", labels({}, {"INBOX"})},
        {"starred", labels({"STARRED"}, {})},
        {"read", labels({}, {"UNREAD"})},
        {"label swapped", labels({"Label_2"}, {"INBOX"})},
        {"trashed", labels({"TRASH"}, {"INBOX"})},
        {"labels reordered",
         [](Thread t) {
             std::reverse(t.labels.begin(), t.labels.end());
             return t;
         }},
        {"first label dropped, one added",
         [](Thread t) {
             t.labels = {"UNREAD", "Label_1", "IMPORTANT"};
             return t;
         }},
        {"snoozed",
         [](Thread t) {
             t.snoozed_until = 9000;
             return t;
         }},
        {"body hydration pending",
         [](Thread t) {
             t.body_hydrated = false;
             return t;
         }},
        {"subject and a message header changed",
         [](Thread t) {
             t.subject = "Another Subject";
             t.messages[0].to = "Erin <erin@example.com>";
             t.messages[1].date = 25;
             return t;
         }},
    };
    // Message-level labels, as Gmail conversations carry them.
    Thread base = stored_conversation();
    base.messages[0].labels = std::vector<std::string>{"INBOX", "UNREAD", "Label_1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Thread changed = c.change(base);
        OwnStore updated;
        OwnStore fresh;
        ASSERT_EQ(updated.put(base), "");
        ASSERT_EQ(updated.put_prepared(changed), "");
        ASSERT_EQ(fresh.put_prepared(changed), "");
        const std::set<std::string> skipped = {"sender_stamp", "seq", "main.contact_dirty"};
        EXPECT_EQ(updated.rows(false, skipped), fresh.rows(false, skipped));
        EXPECT_EQ(updated.store->thread("a", "t").get().value(),
                  fresh.store->thread("a", "t").get().value());
    }
}

}  // namespace prepared_writes_test
}  // namespace parvex_store
