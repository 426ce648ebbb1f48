#include "parvex_store/mailbox.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/avatars.hpp"
#include "parvex_store/list_rows.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::ContentState;
using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

class MailboxTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    StoreResult<void> put(const Thread& t) {
        return store().blocking_atomic(
            [t](Connection& db) { return mailbox::put_thread(db, "a", t); });
    }
    std::vector<std::int64_t> ints(const std::string& sql) {
        auto r =
            store().blocking_with([sql](Connection& db) -> StoreResult<std::vector<std::int64_t>> {
                PARVEX_TRY(stmt, db.prepare(sql));
                std::vector<std::int64_t> out;
                for (;;) {
                    PARVEX_TRY(row, stmt.step());
                    if (!row)
                        break;
                    out.push_back(stmt.int64(0));
                }
                return out;
            });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<std::int64_t>{};
    }
};

TEST_F(MailboxTest, WritesReadBackAndRewritesKeepRowsAndContent) {
    Thread t = thread("t1", {message("m1", 100, "First body"), message("m2", 200, "Second body")},
                      {"INBOX", "UNREAD", "INBOX"});
    t.messages[1].html = "<p>Second</p>";
    parvex_model::mail::Attachment att;
    att.id = "a1";
    att.message_id = "m2";
    att.name = "pic.png";
    att.size = 3;
    att.inline_data = "AAA";
    t.messages[1].attachments.push_back(att);
    ASSERT_TRUE(put(t).ok());

    Thread expected = t;
    expected.labels = {"INBOX", "UNREAD"};
    EXPECT_EQ(ok(store().thread("a", "t1").get()), std::optional(expected));

    // Metadata reads carry no bodies and mark messages deferred, without inline data.
    auto meta = ok(store().threads("a", true).get());
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].messages[1].content_state, ContentState::Deferred);
    EXPECT_EQ(meta[0].messages[1].body, "");
    ASSERT_EQ(meta[0].messages[1].attachments.size(), 1u);
    EXPECT_FALSE(meta[0].messages[1].attachments[0].inline_data.has_value());

    const auto rowids = ints("SELECT rowid FROM threads UNION ALL SELECT rowid FROM messages");
    const auto fts =
        ints("SELECT count(*) FROM thread_search WHERE thread_search MATCH 'second body'");
    EXPECT_EQ(fts, std::vector<std::int64_t>{1});
    ASSERT_TRUE(put(t).ok());
    EXPECT_EQ(ints("SELECT rowid FROM threads UNION ALL SELECT rowid FROM messages"), rowids);
    EXPECT_EQ(ints("SELECT count(*) FROM labels"), std::vector<std::int64_t>{2});

    // A deferred message takes its stored content; the incoming body is ignored.
    Thread deferred = t;
    deferred.messages[1].body = "ignored";
    deferred.messages[1].html.reset();
    deferred.messages[1].attachments[0].inline_data.reset();
    deferred.messages[1].content_state = ContentState::Deferred;
    ASSERT_TRUE(put(deferred).ok());
    EXPECT_EQ(ok(store().thread("a", "t1").get()), std::optional(expected));
}

TEST_F(MailboxTest, RefusedWritesChangeNothing) {
    Thread empty_id = thread("", {message("m1", 1)});
    Thread no_messages = thread("t", {});
    Thread bad_version = thread("t", {message("m1", 1)});
    bad_version.messages[0].content_version = 4;
    Thread deferred = thread("t", {message("m1", 1)});
    deferred.messages[0].content_state = ContentState::Deferred;
    struct Case {
        Thread t;
        StoreError error;
    };
    const Case cases[] = {
        {empty_id, StoreError::InvalidThread{}},
        {no_messages, StoreError::InvalidThread{}},
        {bad_version, StoreError::InvalidThread{}},
        {deferred, StoreError::DeferredWithoutContent{}},
    };
    for (const auto& c : cases) {
        auto r = put(c.t);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(ints("SELECT count(*) FROM threads"), std::vector<std::int64_t>{0});
}

TEST_F(MailboxTest, SizeLimitIsExactlyTwoMebibytes) {
    Thread t = thread("big", {message("m1", 1, "")});
    const std::size_t base = parvex_base::json::to_text(t).size();
    t.messages[0].body.assign(mailbox::kThreadByteLimit - base, 'x');
    ASSERT_EQ(parvex_base::json::to_text(t).size(), mailbox::kThreadByteLimit);
    EXPECT_TRUE(put(t).ok());
    t.messages[0].body.push_back('x');
    auto r = put(t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::ThreadTooLarge{}});
}

TEST_F(MailboxTest, AMessageMovingToAnotherConversationLeavesTheOldOneConsistent) {
    ASSERT_TRUE(
        put(thread("old", {message("m1", 100, "alpha"), message("m2", 200, "bravo")})).ok());
    ASSERT_TRUE(put(thread("lonely", {message("m3", 50, "charlie")})).ok());
    ASSERT_TRUE(
        put(thread("new", {message("m2", 200, "bravo"), message("m3", 300, "charlie")})).ok());

    auto old = ok(store().thread("a", "old").get());
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(old->messages.size(), 1u);
    EXPECT_EQ(old->messages[0].id, "m1");
    // The old conversation's derived rows follow its remaining messages.
    EXPECT_EQ(ints("SELECT sort_date FROM threads WHERE id = 'old'"),
              std::vector<std::int64_t>{100});
    EXPECT_EQ(ints("SELECT list_date FROM thread_list WHERE thread_id = 'old'"),
              std::vector<std::int64_t>{100});
    EXPECT_EQ(ints("SELECT count(*) FROM thread_search WHERE thread_search MATCH 'bravo'"),
              std::vector<std::int64_t>{1});
    // A conversation left without messages is removed.
    EXPECT_EQ(ok(store().thread("a", "lonely").get()), std::nullopt);
    EXPECT_EQ(ints("SELECT count(*) FROM thread_list"), std::vector<std::int64_t>{2});
}

// The writer connection marks the conversations a write touched, also a message moving from one
// conversation to another, so the avatar worker reads only those again.
TEST_F(MailboxTest, ChangeMarksNameEveryConversationAWriteTouched) {
    auto marked = [&](std::int64_t after) {
        auto r = store().blocking_with(
            [after](Connection& db) { return avatars::changes_since(db, "a", after, 0); });
        EXPECT_TRUE(r.ok());
        auto marks = r.ok() ? std::move(r).value() : avatars::ChangeMarks{};
        std::sort(marks.conversations.begin(), marks.conversations.end());
        return marks;
    };
    const std::int64_t start = marked(0).seq;
    ASSERT_TRUE(put(thread("old", {message("m1", 100), message("m2", 200)})).ok());
    ASSERT_TRUE(put(thread("other", {message("m3", 50)})).ok());
    auto first = marked(start);
    EXPECT_EQ(first.conversations, (std::vector<std::string>{"old", "other"}));
    ASSERT_TRUE(put(thread("new", {message("m2", 200)})).ok());
    EXPECT_EQ(marked(first.seq).conversations, (std::vector<std::string>{"new", "old"}));
    EXPECT_TRUE(marked(marked(0).seq).conversations.empty());
}

// A rewrite that changes only messages' labels (a triage action) marks nothing, since the avatar
// worker reads no labels; every rewrite that may change what it reads, a labels change that
// comes with one, and a write from another path still marks its conversation.
TEST_F(MailboxTest, ChangeMarksSkipOnlyRewritesThatChangeNothingButLabels) {
    auto marked_since = [&](std::int64_t after) {
        auto r = store().blocking_with(
            [after](Connection& db) { return avatars::changes_since(db, "a", after, 0); });
        EXPECT_TRUE(r.ok());
        return r.ok() ? std::move(r).value() : avatars::ChangeMarks{};
    };
    using Labels = std::vector<std::string>;
    auto base = [](Labels labels) {
        return thread("t", {message("m1", 100, "Hello there", labels),
                            message("m2", 200, "Hello there", labels)},
                      labels);
    };
    ASSERT_TRUE(put(base({"INBOX", "UNREAD"})).ok());

    struct Case {
        const char* what;
        Thread next;
        bool marks;
    };
    auto with = [&](Labels labels, auto change) {
        Thread t = base(std::move(labels));
        change(t.messages[1]);
        return t;
    };
    auto same = [](parvex_model::mail::Message&) {};
    const std::vector<Case> cases = {
        {"labels only", base({"INBOX"}), false},
        {"labels back", base({"INBOX", "UNREAD"}), false},
        {"the same conversation again", base({"INBOX", "UNREAD"}), false},
        {"the body only", with({"INBOX", "UNREAD"}, [](auto& m) { m.body = "Changed"; }), false},
        {"labels and the sender's address",
         with({"INBOX"}, [](auto& m) { m.email = "bob@example.org"; }), true},
        {"labels and a list header",
         with({"INBOX"}, [](auto& m) { m.list_id = "<news.example.org>"; }), true},
        {"labels and the stored image sender",
         with({"INBOX"}, [](auto& m) { m.image_sender = "news@example.org"; }), true},
        {"labels and the date", with({"INBOX"}, [](auto& m) { m.date = 300; }), true},
        {"labels and the date back", with({"INBOX", "UNREAD"}, same), true},
        {"labels only after that", base({"INBOX"}), false},
    };
    for (const auto& c : cases) {
        const std::int64_t before = marked_since(0).seq;
        ASSERT_TRUE(put(c.next).ok()) << c.what;
        const auto marks = marked_since(before);
        EXPECT_EQ(marks.conversations, c.marks ? std::vector<std::string>{"t"}
                                               : std::vector<std::string>{})
            << c.what;
    }

    // Another writer's rewrite of a message's JSON, which flips no stamp, marks it.
    const std::int64_t before = marked_since(0).seq;
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute("UPDATE messages SET data = json_set(data, '$.email', "
                                          "'carol@example.net') WHERE id = 'm1'");
                    })
                    .ok());
    EXPECT_EQ(marked_since(before).conversations, std::vector<std::string>{"t"});
}

TEST_F(MailboxTest, ACorruptRowFailsOnlyWhatReadsIt) {
    ASSERT_TRUE(put(thread("good", {message("m1", 100)})).ok());
    ASSERT_TRUE(put(thread("bad", {message("m2", 200)})).ok());
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute("UPDATE threads SET data = '{broken' WHERE id = 'bad'");
                    })
                    .ok());
    auto all = ok(store().threads("a", false).get());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "good");
    auto one = store().thread("a", "bad").get();
    ASSERT_FALSE(one.ok());
    EXPECT_TRUE(one.error().is<StoreError::Json>());
    EXPECT_TRUE(ok(store().thread("a", "good").get()).has_value());
}

TEST_F(MailboxTest, ListRowsFollowTheFolderRules) {
    using parvex_model::triage::LIST_FOLDERS;
    auto bits = [](std::initializer_list<const char*> names) {
        std::uint64_t out = 0;
        for (const char* n : names) {
            for (const auto& f : LIST_FOLDERS) {
                if (f.name == n)
                    out |= f.bit;
            }
        }
        return out;
    };
    Thread spam_trash =
        thread("x", {message("m", 5, "b", std::vector<std::string>{"SPAM", "TRASH"})}, {});
    Thread spam = thread("x", {message("m", 5, "b", std::vector<std::string>{"SPAM"})}, {});
    Thread muted_inbox = thread("x", {message("m", 5)}, {"INBOX"});
    muted_inbox.muted = true;
    Thread muted_received = thread("x", {message("m", 5)}, {});
    muted_received.muted = true;
    Thread snoozed = thread("x", {message("m", 5)}, {"INBOX"});
    snoozed.snoozed_until = 900;
    snoozed.reminder = parvex_model::mail::Reminder{700};
    Thread sent = thread("x", {message("m", 5, "b", std::vector<std::string>{"SENT"})}, {});
    struct Case {
        const char* name;
        Thread t;
        std::uint64_t folders;
        std::optional<std::int64_t> timer;
    };
    const Case cases[] = {
        {"spam and trash", spam_trash, bits({"Trash"}), std::nullopt},
        {"spam", spam, bits({"Spam"}), std::nullopt},
        {"muted inbox", muted_inbox, bits({"Muted", "All Mail"}), std::nullopt},
        {"muted received", muted_received, bits({"Muted", "All Mail", "Archive"}), std::nullopt},
        {"snoozed", snoozed, bits({"Snoozed", "Reminders", "All Mail"}), 700},
        {"sent", sent, bits({"Sent", "All Mail"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = list_rows::derive_list_row(c.t);
        EXPECT_EQ(row.folders, c.folders);
        EXPECT_EQ(row.timer_at, c.timer);
    }
    auto s = list_rows::derive_list_row(sent);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0].second, "ann@example.com");
    EXPECT_TRUE(list_rows::derive_list_row(spam_trash).active_labels.empty());

    Thread unread = thread("u", {message("m9", 10)}, {"INBOX", "UNREAD", "IMPORTANT"});
    ASSERT_TRUE(put(unread).ok());
    EXPECT_EQ(ok(store().badge_count("a", false).get()), 1u);
    EXPECT_EQ(ok(store().badge_count("a", true).get()), 1u);
    auto counts = on_writer([](Connection& db) { return list_rows::list_counts(db, "a"); });
    EXPECT_EQ(counts->of(parvex_model::triage::Folder::Inbox),
              (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
    EXPECT_EQ(counts->of(parvex_model::triage::Folder::of_label("X")),
              (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST_F(MailboxTest, ApplySyncIsAllOrNothing) {
    parvex_model::sync::SyncCursor cursor;
    cursor.history_id = "42";
    auto unknown =
        store().apply_sync("nobody", {thread("t", {message("m", 1)})}, {}, cursor, 5).get();
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "Unknown sync account.");

    parvex_model::sync::SyncCursor bad = cursor;
    bad.pending = parvex_model::sync::PendingSync{};
    ASSERT_TRUE(put(thread("keep", {message("k", 1)})).ok());
    auto refused = store().apply_sync("a", {}, {"keep"}, bad, 5).get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), StoreError{StoreError::Model{"Invalid sync cursor."}});
    EXPECT_TRUE(ok(store().thread("a", "keep").get()).has_value());

    // One invalid conversation fails the whole turn.
    auto failed = store()
                      .apply_sync("a", {thread("n1", {message("x1", 1)}), thread("n2", {})},
                                  {"keep"}, cursor, 5)
                      .get();
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(ok(store().thread("a", "keep").get()).has_value());
    EXPECT_EQ(ok(store().thread("a", "n1").get()), std::nullopt);

    auto delta =
        ok(store()
               .apply_sync("a", {thread("n1", {message("x1", 1)})}, {"keep", "ghost"}, cursor, 77)
               .get());
    EXPECT_EQ(delta.last_sync, std::optional<std::int64_t>(77));
    EXPECT_EQ(delta.removed, (std::vector<std::string>{"keep", "ghost"}));
    ASSERT_EQ(delta.threads.size(), 1u);
    auto again = ok(store().apply_sync("a", {}, {}, cursor, std::nullopt).get());
    EXPECT_EQ(again.last_sync, std::optional<std::int64_t>(77));
    EXPECT_EQ(ok(store().known_ids("a").get()).first, std::vector<std::string>{"n1"});
}

// A conversation both removed and fetched in one turn is removed, then written: the answer and
// what is stored afterwards are the same conversation, whether or not the fetched copy differs
// from the stored one.
TEST_F(MailboxTest, ApplySyncAnswersWhatItStoresForAnIdBothRemovedAndFetched) {
    parvex_model::sync::SyncCursor cursor;
    cursor.history_id = "42";
    Thread stored = thread("c", {message("m", 1)});
    stored.muted = true;  // local state the merge keeps
    Thread same = thread("c", {message("m", 1)});
    Thread changed = thread("c", {message("m", 1), message("m2", 2, "a reply")});
    struct Case {
        const char* name;
        Thread fetched;
    };
    for (const Case& c : {Case{"unchanged", same}, Case{"changed", changed}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(put(stored).ok());
        auto delta = ok(store().apply_sync("a", {c.fetched}, {"c"}, cursor, 5).get());
        ASSERT_EQ(delta.threads.size(), 1u);
        auto now = ok(store().thread("a", "c").get());
        ASSERT_TRUE(now.has_value()) << "answered as written but not stored";
        EXPECT_EQ(*now, delta.threads[0]);
        EXPECT_EQ(now->muted, std::optional<bool>(true));
        EXPECT_EQ(now->messages.size(), c.fetched.messages.size());
        EXPECT_EQ(ints("SELECT count(*) FROM thread_list WHERE thread_id = 'c'"),
                  std::vector<std::int64_t>{1});
    }
    // The same id fetched twice: the later copy is written last, and it is what is stored.
    ASSERT_TRUE(put(stored).ok());
    auto twice = ok(store().apply_sync("a", {changed, same}, {}, cursor, 5).get());
    ASSERT_EQ(twice.threads.size(), 2u);
    EXPECT_EQ(ok(store().thread("a", "c").get()), std::optional<Thread>(twice.threads[1]));
}

// Hostile mail can carry bytes that are not UTF-8. They are stored as U+FFFD, so one such
// conversation neither fails its batch nor keeps the others out, and the answer is what is
// stored.
TEST_F(MailboxTest, InvalidUtf8IsStoredAsReplacementCharactersWithoutFailingTheBatch) {
    parvex_model::sync::SyncCursor cursor;
    cursor.history_id = "42";
    Thread bad = thread("bad", {message("b1", 2, "caf\xc3 au lait \xff")}, {"INBOX"},
                        "Re: \xed\xa0\x80 offer");
    bad.messages[0].from = "Ann \xfe";
    bad.messages[0].html = "<p>\xc0\xaf</p>";
    const Thread good1 = thread("good1", {message("g1", 1)});
    const Thread good2 = thread("good2", {message("g2", 3)});
    auto delta = store().apply_sync("a", {good1, bad, good2}, {}, cursor, 5).get();
    ASSERT_TRUE(delta.ok()) << delta.error().message();
    ASSERT_EQ(delta->threads.size(), 3u);
    EXPECT_EQ(ok(store().thread("a", "good1").get()), std::optional<Thread>(good1));
    EXPECT_EQ(ok(store().thread("a", "good2").get()), std::optional<Thread>(good2));
    auto stored = ok(store().thread("a", "bad").get());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, delta->threads[1]);
    const std::string r = "\xef\xbf\xbd";
    EXPECT_EQ(stored->messages[0].from, "Ann " + r);
    for (const std::string* text :
         {&stored->subject, &stored->messages[0].body, &*stored->messages[0].html}) {
        EXPECT_NE(text->find(r), std::string::npos) << *text;
        EXPECT_TRUE(nlohmann::json::accept("\"" + *text + "\"")) << *text;
    }
    // Search finds the readable rest of it.
    auto found = ok(store().search("a", "lait", 10, 0, 0).get());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "bad");
    // The next turn fetching the same bytes again answers what is stored once more.
    auto again = ok(store().apply_sync("a", {bad}, {}, cursor, 6).get());
    EXPECT_EQ(ok(store().thread("a", "bad").get()), std::optional<Thread>(again.threads[0]));
}

TEST_F(MailboxTest, OverlayIsSetOnceAndAppliedOnlyWithPendingOperations) {
    Thread t = thread("t", {message("m", 1)});
    EXPECT_EQ(store().overlay()({}, t), t);
    auto calls = std::make_shared<int>(0);
    store().set_overlay([calls](const std::vector<mailbox::Operation>&, const Thread& in) {
        ++*calls;
        Thread out = in;
        out.labels.push_back("STARRED");
        return out;
    });
    store().set_overlay(
        [](const std::vector<mailbox::Operation>&, const Thread& in) { return in; });
    ASSERT_TRUE(store().merge_remote_threads("a", {t}).get().ok());
    EXPECT_EQ(*calls, 0);
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute(
                            "INSERT INTO operations VALUES ('a', 'op', 'labels', "
                            "'pending', NULL, NULL, '{}')");
                    })
                    .ok());
    ASSERT_TRUE(store().merge_remote_threads("a", {t}).get().ok());
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(ok(store().thread("a", "t").get())->labels,
              (std::vector<std::string>{"INBOX", "STARRED"}));
}

}  // namespace
}  // namespace parvex_store
