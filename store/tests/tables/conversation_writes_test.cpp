#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_model/unicode_text.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/lookups.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::ContentState;
using parvex_model::mail::LabelIds;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using testing::message;
using testing::thread;

constexpr std::string_view kNotice =
    "This conversation exceeds the safe download limit. Read its full contents in Gmail.";

// `count` characters, each the UTF-8 text `letter`.
std::string repeated(std::string_view letter, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += letter;
    return out;
}

// A conversation of `count` messages whose content together passes the offline limit.
Thread oversized(const std::string& id, std::size_t count) {
    std::vector<Message> messages;
    const std::size_t body = mailbox::kThreadByteLimit / count + 1000;
    for (std::size_t i = 0; i < count; ++i) {
        Message m = message("m" + std::to_string(i), static_cast<std::int64_t>(1000 + i),
                            std::string(body, 'x'));
        m.html = "<p>big</p>";
        m.content_version = 2;
        m.message_id = "<" + std::to_string(i) + "@example.com>";
        parvex_model::mail::Attachment a;
        a.id = "a" + std::to_string(i);
        a.message_id = m.id;
        a.name = "plan.pdf";
        a.size = 5;
        a.inline_data = "AAAA";
        m.attachments.push_back(a);
        messages.push_back(std::move(m));
    }
    return thread(id, std::move(messages), {"INBOX", "UNREAD"});
}

class ConversationWritesTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        add_account("a");
        add_account("b");
    }
    StoreResult<void> put(const Thread& t, const std::string& account = "a") {
        return store().blocking_atomic(
            [t, account](Connection& db) { return mailbox::put_thread(db, account, t); });
    }
    // put_remote_thread the way the batch writers call it: the stored copy read in the same
    // transaction.
    StoreResult<Thread> remote(const Thread& fetched, std::vector<Operation> pending = {},
                               mailbox::Overlay overlay = {}) {
        if (!overlay)
            overlay = store().overlay();
        return store().blocking_atomic([=](Connection& db) -> StoreResult<Thread> {
            PARVEX_TRY(stored, mailbox::read_thread(db, "a", fetched.id));
            return mailbox::put_remote_thread(db, "a", fetched, stored, pending, overlay);
        });
    }
    std::optional<Thread> stored(const std::string& id) {
        return ok(store().thread("a", id).get());
    }
    StoreResult<std::set<std::string>> sent_from(const std::string& account) {
        return store()
            .read([account](Connection& db) {
                return list_rows::read_sent_from_addresses(db, account);
            })
            .get();
    }
};

// Checks the reduction every placeholder message gets.
void expect_reduced(const Message& m) {
    EXPECT_EQ(m.body, kNotice);
    EXPECT_EQ(m.html, std::nullopt);
    EXPECT_TRUE(m.attachments.empty());
    EXPECT_EQ(m.content_version, std::optional<std::uint8_t>(3));
    EXPECT_EQ(m.content_state, ContentState::Oversized);
}

TEST_F(ConversationWritesTest, AnOversizedConversationKeepsItsNewest100MessagesReduced) {
    const Thread fetched = oversized("big", 150);
    const auto written = ok(remote(fetched));

    ASSERT_EQ(written.messages.size(), 100u);
    EXPECT_EQ(written.messages.front().id, "m50");
    EXPECT_EQ(written.messages.back().id, "m149");
    for (std::size_t i = 0; i < written.messages.size(); ++i) {
        SCOPED_TRACE(i);
        const Message& m = written.messages[i];
        EXPECT_EQ(m.date, fetched.messages[i + 50].date);
        EXPECT_EQ(m.message_id, fetched.messages[i + 50].message_id);
        expect_reduced(m);
    }
    EXPECT_EQ(written.metadata_incomplete, std::optional(true));
    EXPECT_EQ(written.body_hydrated, std::optional(true));
    EXPECT_EQ(written.labels, fetched.labels);
    // What was answered is what the store holds, list rows included.
    EXPECT_EQ(stored("big"), std::optional(written));
    EXPECT_EQ(number("SELECT incomplete FROM thread_list WHERE thread_id = 'big'"), 1);
}

TEST_F(ConversationWritesTest, AnOversizedConversationOf40MessagesKeepsThemAll) {
    Thread fetched = oversized("big", 40);
    // Without a stored copy to fall back on, unavailable metadata gets the placeholder too.
    fetched.metadata_unavailable = true;
    const auto written = ok(remote(fetched));
    ASSERT_EQ(written.messages.size(), 40u);
    EXPECT_EQ(written.messages.front().id, "m0");
    for (const auto& m : written.messages)
        expect_reduced(m);
    EXPECT_EQ(written.metadata_incomplete, std::nullopt);
    EXPECT_EQ(written.metadata_unavailable, std::optional(true));
    EXPECT_EQ(written.body_hydrated, std::optional(true));
    EXPECT_EQ(stored("big"), std::optional(written));
}

TEST_F(ConversationWritesTest, PlaceholderTextsAreCutByCharactersNotBytes) {
    namespace ut = parvex_model::unicode_text;
    Thread fetched = oversized("big", 1);
    Message& m = fetched.messages[0];
    m.from = repeated("é", 300);
    m.email = repeated("日", 300);
    m.to = std::string(300, 't');
    m.cc = repeated("😀", 257);
    m.list_id = repeated("ü", 256);  // at the limit: unchanged
    m.reply_addresses.reset();
    m.image_sender = std::string(400, 'i');  // kept whole
    m.history_id = "99";
    m.labels = LabelIds{};
    for (int i = 0; i < 25; ++i)
        m.labels->push_back("Label_" + std::to_string(i));
    (*m.labels)[0] = repeated("ß", 300);
    fetched.subject = repeated("é", 300);
    fetched.snippet = repeated("ü", 1200);
    fetched.metadata_unavailable = false;
    // The engine's own state comes from the stored copy through the merge.
    Thread before = thread("big", {message("m0", 1)});
    before.snoozed_until = 5000;
    before.reminded_at = 4000;
    before.muted = false;
    before.reminder = parvex_model::mail::Reminder{6000};
    ASSERT_TRUE(put(before).ok());

    const auto written = ok(remote(fetched));
    ASSERT_EQ(written.messages.size(), 1u);
    const Message& w = written.messages[0];
    EXPECT_EQ(w.from, repeated("é", 256));
    EXPECT_EQ(w.email, repeated("日", 256));
    EXPECT_EQ(w.to, std::string(256, 't'));
    EXPECT_EQ(w.cc, repeated("😀", 256));
    EXPECT_EQ(w.list_id, m.list_id);
    EXPECT_EQ(w.reply_addresses, std::nullopt);
    EXPECT_EQ(w.list_unsubscribe, std::nullopt);
    EXPECT_EQ(w.image_sender, m.image_sender);
    EXPECT_EQ(w.history_id, m.history_id);
    ASSERT_TRUE(w.labels.has_value());
    ASSERT_EQ(w.labels->size(), 20u);
    EXPECT_EQ((*w.labels)[0], repeated("ß", 256));
    EXPECT_EQ((*w.labels)[19], "Label_19");
    expect_reduced(w);
    EXPECT_EQ(ut::char_count(written.subject), 256u);
    EXPECT_EQ(written.subject, repeated("é", 256));
    EXPECT_EQ(written.snippet, repeated("ü", 1000));
    EXPECT_EQ(written.snoozed_until, before.snoozed_until);
    EXPECT_EQ(written.reminded_at, before.reminded_at);
    EXPECT_EQ(written.muted, std::optional(false));
    EXPECT_EQ(written.reminder, before.reminder);
    EXPECT_EQ(written.metadata_unavailable, std::optional(false));
    EXPECT_EQ(written.labels, fetched.labels);
    EXPECT_EQ(stored("big"), std::optional(written));
}

TEST_F(ConversationWritesTest, APlaceholderStillTooLargeFailsAndStoresNothing) {
    Thread fetched = oversized("big", 1);
    // A kept field alone passes the limit.
    fetched.messages[0].message_id = std::string(mailbox::kThreadByteLimit + 1, 'i');
    auto r = remote(fetched);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::ThreadTooLarge{}});
    EXPECT_EQ(stored("big"), std::nullopt);
}

TEST_F(ConversationWritesTest, UnavailableMetadataKeepsTheStoredCopyAndSkipsTheOverlay) {
    auto calls = std::make_shared<int>(0);
    const mailbox::Overlay counting = [calls](const std::vector<Operation>&, const Thread& in) {
        ++*calls;
        Thread out = in;
        out.labels.push_back("STARRED");
        return out;
    };
    Operation op;
    op.id = "op";
    op.account_id = "a";
    op.kind = parvex_model::operation::OperationKind::Labels;
    const std::vector<Operation> pending = {op};

    // A stored copy right at the limit: marking it unavailable makes it too large.
    Thread full = thread("full", {message("m1", 1, "")});
    full.messages[0].body.assign(
        mailbox::kThreadByteLimit - parvex_base::json::to_text(full).size(), 'x');
    ASSERT_TRUE(put(full).ok());
    Thread small = thread("small", {message("s1", 2, "kept body")});
    ASSERT_TRUE(put(small).ok());

    Thread fetched_full = thread("full", {message("m1", 1, "new")}, {"Label_new"});
    fetched_full.metadata_unavailable = true;
    auto kept = ok(remote(fetched_full, pending, counting));
    EXPECT_EQ(kept, full);
    EXPECT_EQ(stored("full"), std::optional(full));

    // Small enough: the stored copy is written back marked, still without the overlay.
    Thread fetched_small = thread("small", {message("s1", 2, "")}, {"Label_new"});
    fetched_small.metadata_unavailable = true;
    auto marked = ok(remote(fetched_small, pending, counting));
    Thread expected = small;
    expected.metadata_unavailable = true;
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(stored("small"), std::optional(expected));
    EXPECT_EQ(*calls, 0);

    // Available metadata with pending operations goes through the overlay.
    auto overlaid = ok(remote(thread("small", {message("s1", 2, "kept body")}), pending, counting));
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(overlaid.labels, (LabelIds{"INBOX", "STARRED"}));
}

TEST_F(ConversationWritesTest, PendingChangesOfAConversationSurviveASyncOfGmailsCopy) {
    // The engine's hook lays each operation on the conversation it names.
    store().set_overlay([](const std::vector<Operation>& ops, const Thread& in) {
        Thread out = in;
        for (const auto& op : ops) {
            if (op.payload.value("threadId", "") == in.id)
                out.labels.push_back(op.payload.value("add", ""));
        }
        return out;
    });
    ASSERT_TRUE(put(thread("t1", {message("m1", 1)})).ok());
    sql("INSERT INTO operations VALUES ('a', 'op1', 'labels', 'pending', NULL, NULL, "
        "'{\"threadId\":\"t1\",\"add\":\"STARRED\"}')");
    sql("INSERT INTO operations VALUES ('a', 'op2', 'labels', 'outcome-unknown', NULL, NULL, "
        "'{\"threadId\":\"t2\",\"add\":\"Label_2\"}')");
    // Settled operations are Gmail's to report.
    sql("INSERT INTO operations VALUES ('a', 'op3', 'labels', 'confirmed', NULL, NULL, "
        "'{\"threadId\":\"t1\",\"add\":\"Label_done\"}')");
    sql("INSERT INTO operations VALUES ('b', 'op4', 'labels', 'pending', NULL, NULL, "
        "'{\"threadId\":\"t1\",\"add\":\"Label_b\"}')");

    parvex_model::sync::SyncCursor cursor;
    cursor.history_id = "7";
    auto delta = ok(store()
                        .apply_sync("a",
                                    {thread("t1", {message("m1", 1)}, {"INBOX", "UNREAD"}),
                                     thread("t3", {message("m3", 3)})},
                                    {}, cursor, 1)
                        .get());
    ASSERT_EQ(delta.threads.size(), 2u);
    EXPECT_EQ(delta.threads[0].labels, (LabelIds{"INBOX", "UNREAD", "STARRED"}));
    EXPECT_EQ(stored("t1")->labels, (LabelIds{"INBOX", "UNREAD", "STARRED"}));
    EXPECT_EQ(stored("t3")->labels, (LabelIds{"INBOX"}));
    EXPECT_EQ(number("SELECT count(*) FROM thread_active_labels WHERE thread_id = 't1' AND "
                     "label_id = 'STARRED'"),
              1);
}

// The answer is the conversation as written: a deferred message carries the content the store
// kept for it, as the stored copy does.
TEST_F(ConversationWritesTest, PutRemoteThreadAnswersTheConversationAsWritten) {
    ASSERT_TRUE(put(thread("t", {message("m1", 1, "Stored body")})).ok());
    // A metadata-only fetch: the message's content stays with the stored copy.
    Thread fetched = thread("t", {message("m1", 1, "")}, {"INBOX", "UNREAD"});
    fetched.messages[0].content_state = ContentState::Deferred;
    auto written = ok(remote(fetched));
    EXPECT_EQ(written.labels, fetched.labels);
    EXPECT_EQ(written.messages[0].body, "Stored body");
    EXPECT_EQ(stored("t"), std::optional(written));
}

TEST_F(ConversationWritesTest, OneMessageReadsAsItsConversationHoldsIt) {
    Thread t = thread("t", {message("m1", 1, "First body"), message("m2", 2, "Second body")});
    t.messages[1].html = "<p>Second</p>";
    ASSERT_TRUE(put(t).ok());
    ASSERT_TRUE(put(thread("other", {message("m3", 3, "Elsewhere")})).ok());
    const auto whole = stored("t");
    ASSERT_TRUE(whole);
    auto one = [&](const std::string& thread_id, const std::string& message_id) {
        return ok(store().blocking_with([&](Connection& db) {
            return mailbox::read_thread_message(db, "a", thread_id, message_id);
        }));
    };
    EXPECT_EQ(one("t", "m2"), std::optional(whole->messages[1]));
    EXPECT_EQ(one("t", "m1"), std::optional(whole->messages[0]));
    EXPECT_EQ(one("t", "m3"), std::nullopt) << "a message of another conversation";
    EXPECT_EQ(one("t", "gone"), std::nullopt);
}

TEST_F(ConversationWritesTest, AConversationTheBudgetLeavesOutGetsNoListRows) {
    ASSERT_TRUE(store().set_preference("cache-byte-limit", "67108864").get().ok());
    ASSERT_TRUE(put(thread("newer", {message("m1", 500)})).ok());
    sql("UPDATE threads SET cache_bytes = 67000000");
    Thread older = thread("older", {message("m0", 100, std::string(600000, 'y'), LabelIds{"SENT"})},
                          {"SENT", "INBOX"});
    ASSERT_TRUE(put(older).ok());
    EXPECT_EQ(stored("older"), std::nullopt);
    for (const char* table : {"thread_list", "thread_active_labels", "sent_addresses"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(
            number(std::string("SELECT count(*) FROM ") + table + " WHERE thread_id = 'older'"), 0);
    }
    // put_remote_thread answers the conversation it handed over.
    auto answered = ok(remote(older));
    EXPECT_EQ(answered, older);
    EXPECT_EQ(stored("older"), std::nullopt);
}

TEST_F(ConversationWritesTest, SentFromAddressesAreDistinctSortedAndFollowRewrites) {
    EXPECT_TRUE(ok(sent_from("a")).empty());
    auto sent = [](std::string id, std::string email) {
        Message m = message(std::move(id), 10, "b", LabelIds{"SENT"});
        m.email = std::move(email);
        return m;
    };
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(
            put(thread("t" + n, {sent("s" + n, "Me@Example.com"), message("r" + n, 5)})).ok());
    }
    ASSERT_TRUE(
        put(thread("u", {sent("u1", "zed@example.com"), sent("u2", "amy@example.com")})).ok());
    // The conversation's labels do not make a message sent: only its own SENT label does.
    ASSERT_TRUE(put(thread("v", {message("v1", 10)}, {"SENT"})).ok());
    ASSERT_TRUE(put(thread("w", {sent("w1", "other@example.com")}), "b").ok());

    EXPECT_EQ(ok(sent_from("a")),
              (std::set<std::string>{"amy@example.com", "me@example.com", "zed@example.com"}));
    EXPECT_EQ(ok(sent_from("b")), std::set<std::string>{"other@example.com"});

    // Rewriting a conversation replaces its addresses; a rolled-back write leaves them.
    ASSERT_TRUE(put(thread("u", {sent("u1", "zed@example.com"), message("u2", 10)})).ok());
    auto rolled_back = store().blocking_atomic([](Connection& db) -> StoreResult<void> {
        PARVEX_TRY_VOID(mailbox::put_thread(db, "a", thread("u", {message("u1", 10)})));
        return parvex_base::Err{StoreError{StoreError::Config{"stop"}}};
    });
    ASSERT_FALSE(rolled_back.ok());
    EXPECT_EQ(ok(sent_from("a")), (std::set<std::string>{"me@example.com", "zed@example.com"}));
}

// A fetched copy equal to the stored one is not written again; a changed copy is, and so is an
// equal copy while the budget is over its limit (the write makes room).
TEST_F(ConversationWritesTest, AnUnchangedFetchWritesNothingUnlessTheBudgetMustMakeRoom) {
    // Rows the writer connection changed while putting `fetched` (read in the same job).
    auto changes = [&](const Thread& fetched) {
        auto r = store().blocking_atomic([=, this](Connection& db) -> StoreResult<std::int64_t> {
            PARVEX_TRY(before, db.query_int("SELECT total_changes()"));
            PARVEX_TRY(stored, mailbox::read_thread(db, "a", fetched.id));
            PARVEX_TRY(written,
                       mailbox::put_remote_thread(db, "a", fetched, stored, {}, store().overlay()));
            (void)written;
            PARVEX_TRY(after, db.query_int("SELECT total_changes()"));
            return after.value_or(0) - before.value_or(0);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : -1;
    };
    Thread t =
        thread("t", {message("m1", 1, "Hello"), message("m2", 2, "Again")}, {"INBOX", "UNREAD"});
    EXPECT_GT(changes(t), 0);
    EXPECT_EQ(changes(t), 0);
    Thread changed = t;
    changed.labels = {"INBOX"};
    EXPECT_GT(changes(changed), 0);
    EXPECT_EQ(stored("t")->labels, LabelIds{"INBOX"});
    EXPECT_EQ(changes(changed), 0);

    // Over the limit: the same copy goes through the write, which makes room by dropping the
    // kept parts of an older (muted, so kept) conversation.
    Thread old = thread("old", {message("o1", 0)});
    old.muted = true;
    ASSERT_TRUE(put(old).ok());
    ASSERT_TRUE(store().set_preference("cache-byte-limit", "67108864").get().ok());
    sql("INSERT INTO message_parts VALUES ('a', 'old', 'o1', '1', 70000000, x'00')");
    EXPECT_GT(changes(changed), 0);
    EXPECT_EQ(number("SELECT count(*) FROM message_parts"), 0);
    EXPECT_TRUE(stored("old").has_value());
    EXPECT_EQ(stored("t"), std::optional(changed));
}

}  // namespace
}  // namespace parvex_store
