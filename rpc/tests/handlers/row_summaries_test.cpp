// List windows and the snapshot build their conversation rows from the row summaries the store
// keeps beside each conversation. The rows must be those built from the conversations
// themselves: the same answers are read with the summaries and again with them gone (the store
// then reads the conversations), on a mailbox with hidden labels, timers, muted and incomplete
// conversations, Spam and Trash messages, sent mail and drafts.
#include <string>
#include <vector>

#include <parvex_model/labels.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_rpc/handle.hpp"
#include "support.hpp"

namespace parvex_rpc::testing {
namespace handlers_row_summaries {

using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

struct RowSummariesTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }

    std::string answer_text(const std::string& method, nlohmann::json params) {
        if (method == "list.window")
            params["accountId"] = account();
        const nlohmann::json request = {
            {"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}};
        return run_on(rt, rpc::handle(*rpc, request.dump())).value_or("");
    }

    void store(const Thread& thread) {
        auto written = engine->store().blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, account(), thread);
        });
        ASSERT_TRUE(written.ok()) << written.error().message();
    }

    void sql(const std::string& text) {
        auto done = engine->store().blocking_atomic(
            [&](parvex_store::Connection& db) { return db.exec(text); });
        ASSERT_TRUE(done.ok()) << done.error().message();
    }

    // Adds a label to the account's directory.
    void add_label(const std::string& id, const std::string& name) {
        auto done = engine->store().blocking_atomic(
            [&](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                PARVEX_TRY(labels, parvex_store::cache::mail_labels(db, account()));
                labels.push_back({.id = id, .name = name});
                return parvex_store::cache::save_mail_labels(db, account(), labels);
            });
        ASSERT_TRUE(done.ok()) << done.error().message();
    }
};

// A conversation of `messages` messages that exercises one more row fact for each `index`.
Thread varied_thread(int index, int messages) {
    Thread t;
    t.id = "varied-" + std::to_string(index);
    t.subject =
        "Subject \"" + std::to_string(index) + "\" \xC3\xA9 " + std::string(index % 5 * 90, 'x');
    t.snippet = "snippet \\ " + std::to_string(index) + std::string(index % 7 * 60, 'y');
    t.body_hydrated = true;
    for (int m = 0; m < messages; ++m) {
        Message msg;
        msg.id = t.id + "-m" + std::to_string(m);
        msg.from = "Sender " + std::to_string((index + m) % 5) + std::string(index % 4 * 70, 'z');
        msg.email = "sender" + std::to_string((index + m) % 5) + "@example.com";
        msg.to = "alex@parvex.example";
        msg.date = 1800000000000LL + static_cast<std::int64_t>(index) * 60000 + m * 1000;
        msg.body = "body " + std::to_string(m);
        std::vector<std::string> labels = {"INBOX"};
        if ((index + m) % 2 == 0)
            labels.push_back("UNREAD");
        if (index % 3 == 0)
            labels.push_back("STARRED");
        if (index % 4 == 0)
            labels.push_back("IMPORTANT");
        if (index % 5 == 0)
            labels.push_back("app-label");
        if (index % 6 == 0)
            labels.push_back("Label_9:2");
        if (index % 7 == 1 && m == 0)
            labels = {"SPAM", "UNREAD"};
        if (index % 7 == 2 && m == messages - 1)
            labels = {"TRASH", "STARRED"};
        if (index % 7 == 3)
            labels = {"SENT"};
        if (index % 7 == 4 && m == 0)
            labels = {"app-label"};
        if (index % 11 == 5 && m == 0)
            labels = {"DRAFT"};
        msg.labels = labels;
        if (index % 3 == 1 && m == messages - 1) {
            Attachment att;
            att.id = msg.id + "-a";
            att.message_id = msg.id;
            att.name = "report.pdf";
            att.size = 1234;
            att.part_id = "2";
            att.embedded = index % 2 == 0;
            msg.attachments.push_back(std::move(att));
        }
        msg.history_id = std::to_string(5000 + index);
        msg.content_version = parvex_model::mail::kCurrentContentVersion;
        t.messages.push_back(std::move(msg));
    }
    if (index % 8 == 1)
        t.muted = true;
    if (index % 9 == 2)
        t.metadata_incomplete = true;
    if (index % 10 == 3)
        t.reminded_at = 1800000000000LL + index;
    if (index % 12 == 4)
        t.reminder =
            parvex_model::mail::Reminder{.at = 1900000000000LL + index,
                                         .rule = parvex_model::mail::ReminderRule::IfNoReply,
                                         .baseline_message_id = t.messages.back().id,
                                         .baseline_date = t.messages.back().date};
    return parvex_model::labels::change_labels(t, {}, {});
}

TEST_F(RowSummariesTest, RowsFromTheSummariesAreThoseFromTheConversations) {
    add_label("app-label", "Parvex");
    add_label("Label_9:2", "Projects:2");
    for (int i = 0; i < 90; ++i)
        ASSERT_NO_FATAL_FAILURE(store(varied_thread(i, 1 + i % 4)));
    ASSERT_NO_FATAL_FAILURE(store(varied_thread(200, 120)));

    const std::vector<std::pair<std::string, nlohmann::json>> cases = {
        {"state.snapshot", nlohmann::json::object()},
        {"state.snapshot", {{"folder", "Inbox"}, {"includeDrafts", true}}},
        {"state.snapshot", {{"folder", "All Mail"}, {"offset", 20}, {"limit", 50}}},
        {"state.snapshot", {{"folder", "Starred"}}},
        {"list.window", {{"offset", 0}, {"limit", 50}}},
        {"list.window", {{"folder", "All Mail"}, {"offset", 50}, {"limit", 50}}},
        {"list.window", {{"folder", "Sent"}}},
        {"list.window", {{"folder", "Spam"}}},
        {"list.window", {{"folder", "Trash"}}},
        {"list.window", {{"folder", "Inbox"}, {"split", "Important"}}},
        {"list.window", {{"folder", "Inbox"}, {"split", "Other"}}},
        {"list.window", {{"folder", "All Mail"}, {"attachmentsOnly", true}}},
        {"list.window", {{"folder", "label:Label_9:2"}}},
    };
    std::vector<std::string> from_summaries;
    for (const auto& [method, params] : cases)
        from_summaries.push_back(answer_text(method, params));

    // Without summaries the store reads the conversations.
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM thread_summaries"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto text = answer_text(cases[i].first, cases[i].second);
        EXPECT_NE(text.find("\"result\""), std::string::npos) << i << ": " << text;
        EXPECT_EQ(from_summaries[i], text) << cases[i].first << " " << cases[i].second.dump();
    }
    // The hidden label shows in no row, the other label does.
    EXPECT_EQ(from_summaries[5].find("app-label"), std::string::npos);
    EXPECT_NE(from_summaries[5].find("Label_9:2"), std::string::npos);
}

TEST_F(RowSummariesTest, AWindowReadsTheSummariesAndFollowsEveryWrite) {
    ASSERT_NO_FATAL_FAILURE(store(varied_thread(300, 2)));
    auto top = [&] { return answer_text("list.window", {{"offset", 0}, {"limit", 1}}); };
    ASSERT_NE(top().find("varied-300"), std::string::npos);
    // A summary changed behind the store's back shows: the window reads it.
    ASSERT_NO_FATAL_FAILURE(
        sql("UPDATE thread_summaries SET subject = 'From the summary' WHERE thread_id = "
            "'varied-300'"));
    EXPECT_NE(top().find("From the summary"), std::string::npos);
    // A write of the conversation writes its summary again.
    auto changed = varied_thread(300, 3);
    changed.subject = "Written again";
    ASSERT_NO_FATAL_FAILURE(store(changed));
    const auto after = top();
    EXPECT_NE(after.find("Written again"), std::string::npos);
    EXPECT_NE(after.find("\"messageCount\":3"), std::string::npos) << after;
    // A star from the list shows in the next window.
    auto starred =
        call("thread.triage",
             {{"accountId", account()}, {"threadIds", {"varied-300"}}, {"action", "unstar"}});
    ASSERT_TRUE(starred.ok());
    EXPECT_NE(top().find("\"starred\":false"), std::string::npos);
}

}  // namespace handlers_row_summaries
}  // namespace parvex_rpc::testing
