// The row summaries kept beside each conversation: what is derived, what reads back, what a
// write changes, and how a mailbox of the schema before them gains them when it opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/mailbox.hpp"

namespace parvex_store {
namespace {

using list_rows::RowSummary;
using parvex_model::mail::Attachment;
using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

class RowSummariesTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    void put(const Thread& t) {
        auto r = store().blocking_atomic(
            [t](Connection& db) { return mailbox::put_thread(db, "a", t); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::vector<std::optional<RowSummary>> summaries(const std::vector<std::string>& ids) {
        auto r = store().blocking_with(
            [ids](Connection& db) { return list_rows::read_row_summaries(db, "a", ids); });
        return ok(std::move(r));
    }
    // The summary of the conversation as the store reads it back.
    RowSummary of_stored(const std::string& id) {
        auto r = store().blocking_with(
            [id](Connection& db) { return mailbox::read_thread(db, "a", id); });
        auto t = ok(std::move(r));
        EXPECT_TRUE(t.has_value());
        return t ? list_rows::derive_row_summary(*t) : RowSummary{};
    }
    void reopen() {
        store_.reset();
        auto s = Store::open(tmp_.data_dir());
        ASSERT_TRUE(s.ok()) << s.error().message();
        store_.emplace(std::move(s).value());
    }
};

// Conversations that set every fact of a summary one way or the other.
std::vector<Thread> varied() {
    std::vector<Thread> out;
    Thread plain = thread("plain", {message("p1", 100), message("p2", 200)});
    out.push_back(plain);

    Thread mixed = thread("mixed",
                          {message("m1", 100, "a", std::vector<std::string>{"SPAM", "UNREAD"}),
                           message("m2", 200, "b", std::vector<std::string>{"SENT", "STARRED"}),
                           message("m3", 300, "c", std::vector<std::string>{"TRASH", "IMPORTANT"}),
                           message("m4", 400, "d", std::vector<std::string>{})},
                          {"INBOX", "3:odd", "12:"}, "Subject with \"quotes\" \xC3\xA9");
    mixed.messages[1].labels->push_back("3:odd");
    mixed.messages[3].from = "Zed";
    mixed.messages[3].email = "zed@example.com";
    mixed.muted = true;
    mixed.metadata_incomplete = true;
    mixed.snoozed_until = 5000;
    mixed.reminded_at = 4000;
    mixed.reminder =
        parvex_model::mail::Reminder{.at = 6000,
                                     .rule = parvex_model::mail::ReminderRule::IfNoReply,
                                     .baseline_message_id = "m2",
                                     .baseline_date = 200};
    out.push_back(mixed);

    Thread attached = thread("attached", {message("a1", 100)}, {"INBOX", "UNREAD"});
    Attachment embedded;
    embedded.id = "e";
    embedded.message_id = "a1";
    embedded.name = "logo.png";
    embedded.embedded = true;
    attached.messages[0].attachments.push_back(embedded);
    attached.metadata_unavailable = true;
    attached.reminder = parvex_model::mail::Reminder{.at = 7000};
    out.push_back(attached);
    Thread attached_file = attached;
    attached_file.id = "attached-file";
    attached_file.messages[0].id = "af1";
    attached_file.messages[0].attachments[0].message_id = "af1";
    attached_file.messages[0].attachments[0].embedded = false;
    out.push_back(attached_file);
    return out;
}

TEST_F(RowSummariesTest, EveryWriteKeepsTheSummaryOfWhatReadsBack) {
    for (const auto& t : varied())
        ASSERT_NO_FATAL_FAILURE(put(t));
    const std::vector<std::string> ids = {"plain", "mixed", "attached", "attached-file"};
    auto stored = summaries({"mixed", "missing", "plain", "attached", "attached-file"});
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[1], std::nullopt);
    ASSERT_TRUE(stored[0] && stored[2] && stored[3] && stored[4]);
    EXPECT_EQ(*stored[0], of_stored("mixed"));
    EXPECT_EQ(*stored[2], of_stored("plain"));
    EXPECT_EQ(*stored[3], of_stored("attached"));
    EXPECT_EQ(*stored[4], of_stored("attached-file"));

    // The facts the rows show, pinned for the mixed conversation.
    const RowSummary& m = *stored[0];
    EXPECT_EQ(m.from, "Zed");
    EXPECT_EQ(m.date, 400);
    EXPECT_EQ(m.message_count, 4u);
    EXPECT_FALSE(m.unread);  // only the Spam message is unread
    EXPECT_TRUE(m.starred);
    EXPECT_FALSE(m.important);  // only the Trash message is important
    EXPECT_TRUE(m.has_active_messages);
    EXPECT_TRUE(m.has_received_messages);  // the message without labels
    EXPECT_EQ(m.labels, (std::vector<std::string>{"INBOX", "3:odd", "12:"}));
    EXPECT_EQ(m.active_labels, (std::vector<std::string>{"SENT", "STARRED", "3:odd"}));
    EXPECT_TRUE(m.muted && m.metadata_incomplete && !m.metadata_unavailable);
    EXPECT_FALSE(stored[3]->has_attachments);
    EXPECT_TRUE(stored[4]->has_attachments);

    // A change rewrites it; a conversation deleted takes it along.
    Thread changed = varied()[1];
    changed.messages[0].labels = std::vector<std::string>{"INBOX", "UNREAD"};
    changed.reminder.reset();
    ASSERT_NO_FATAL_FAILURE(put(changed));
    auto again = summaries({"mixed"});
    ASSERT_TRUE(again[0]);
    EXPECT_TRUE(again[0]->unread);
    EXPECT_EQ(again[0]->reminder, std::nullopt);
    EXPECT_EQ(*again[0], of_stored("mixed"));
    auto deleted = store().blocking_atomic(
        [](Connection& db) { return mailbox::delete_thread(db, "a", "plain"); });
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(number("SELECT count(*) FROM thread_summaries WHERE thread_id = 'plain'"), 0);
}

// A stored summary whose label lists do not read counts as none: the window then reads the
// conversations.
TEST_F(RowSummariesTest, ASummaryThatDoesNotReadIsNone) {
    ASSERT_NO_FATAL_FAILURE(put(varied()[1]));
    for (const char* labels : {"6:INBOX", "x:INBOX", "99999999999:a", ":"}) {
        SCOPED_TRACE(labels);
        sql(std::string("UPDATE thread_summaries SET labels = '") + labels + "'");
        EXPECT_EQ(summaries({"mixed"})[0], std::nullopt);
    }
    sql("UPDATE thread_summaries SET labels = '5:INBOX', reminder_rule = 7");
    EXPECT_EQ(summaries({"mixed"})[0], std::nullopt);
}

// A mailbox of the schema before the summaries: opening it adds the table and fills it from the
// stored conversations, which read as before.
TEST_F(RowSummariesTest, AnOlderMailboxGainsTheSummariesWhenItOpens) {
    std::vector<std::string> ids;
    for (const auto& t : varied()) {
        ASSERT_NO_FATAL_FAILURE(put(t));
        ids.push_back(t.id);
    }
    for (int i = 0; i < 300; ++i) {
        const std::string id = "grown-" + std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(put(thread(id, {message(id + "-m", 1000 + i)},
                                           {"INBOX", i % 2 == 0 ? "UNREAD" : "STARRED"})));
        ids.push_back(id);
    }
    std::vector<Thread> before;
    for (const auto& id : ids) {
        auto r = store().blocking_with(
            [id](Connection& db) { return mailbox::read_thread(db, "a", id); });
        before.push_back(*ok(std::move(r)));
    }
    const auto list_before = number("SELECT count(*) FROM thread_list");
    sql("DROP TABLE thread_summaries; UPDATE metadata SET value = '2' WHERE key = "
        "'list-rules-version'; PRAGMA user_version = 12;");
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(number("PRAGMA user_version"), 13);
    EXPECT_EQ(number("SELECT count(*) FROM thread_summaries"),
              static_cast<std::int64_t>(ids.size()));
    EXPECT_EQ(number("SELECT count(*) FROM thread_list"), list_before);
    auto read = summaries(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        auto r = store().blocking_with(
            [id = ids[i]](Connection& db) { return mailbox::read_thread(db, "a", id); });
        auto now = ok(std::move(r));
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(*now, before[i]);
        ASSERT_TRUE(read[i].has_value());
        EXPECT_EQ(*read[i], list_rows::derive_row_summary(before[i]));
    }
}

}  // namespace
}  // namespace parvex_store
