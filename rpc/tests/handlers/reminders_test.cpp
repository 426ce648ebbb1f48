// Follow-up reminders over the demo engine: setting one takes the conversation out of the Inbox
// with the snooze label, cancelling brings it back, and both are undoable.
#include <algorithm>

#include <parvex_model/snooze.hpp>

#include "support.hpp"

namespace parvex_rpc::testing {
namespace handlers_reminders {

struct RemindersTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }

    std::vector<std::string> inbox_ids() {
        auto snap = call("state.snapshot", nlohmann::json::object());
        EXPECT_TRUE(snap.ok());
        std::vector<std::string> ids;
        for (const auto& row : (*snap)["rows"])
            ids.push_back(row["id"]);
        return ids;
    }

    parvex_model::mail::Thread stored(const std::string& id) {
        auto read = run_on(rt, engine->thread(account(), id));
        EXPECT_TRUE(read.ok() && read->has_value());
        return read.ok() && read->has_value() ? **read : parvex_model::mail::Thread{};
    }

    static bool every_message_has(const parvex_model::mail::Thread& t, const std::string& label) {
        return std::all_of(t.messages.begin(), t.messages.end(), [&](const auto& m) {
            return m.labels &&
                   std::find(m.labels->begin(), m.labels->end(), label) != m.labels->end();
        });
    }
    static bool no_message_has(const parvex_model::mail::Thread& t, const std::string& label) {
        return std::none_of(t.messages.begin(), t.messages.end(), [&](const auto& m) {
            return m.labels &&
                   std::find(m.labels->begin(), m.labels->end(), label) != m.labels->end();
        });
    }
};

TEST_F(RemindersTest, ARemindedConversationLeavesTheInboxAndCancellingBringsItBack) {
    const auto ids = inbox_ids();
    ASSERT_FALSE(ids.empty());
    const auto id = ids[0];
    const auto at = engine->now() + 86'400'000;
    auto reminded =
        call("thread.remind",
             {{"accountId", account()}, {"threadId", id}, {"at", at}, {"rule", "if-no-reply"}});
    ASSERT_TRUE(reminded.ok()) << reminded.error().message;
    EXPECT_EQ((*reminded)["ok"], true);
    EXPECT_TRUE(engine->undo_id(account()).has_value());

    const auto snooze_label =
        parvex_model::snooze::demo_label_id(parvex_model::snooze::kSnoozeLabelName);
    auto after = stored(id);
    EXPECT_EQ(after.snoozed_until, at);
    ASSERT_TRUE(after.reminder.has_value());
    EXPECT_EQ(after.reminder->rule, parvex_model::mail::ReminderRule::IfNoReply);
    EXPECT_EQ(after.reminder->baseline_message_id, after.messages.back().id);
    EXPECT_EQ(after.reminder->baseline_date, after.messages.back().date);
    EXPECT_EQ(after.reminded_at, std::nullopt);
    EXPECT_TRUE(every_message_has(after, snooze_label));
    EXPECT_TRUE(no_message_has(after, "INBOX"));
    auto now_inbox = inbox_ids();
    EXPECT_EQ(std::find(now_inbox.begin(), now_inbox.end(), id), now_inbox.end());
    auto entry = engine->undo_entry(account());
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->label.starts_with("Reminder set for ")) << entry->label;
    EXPECT_NE(entry->label.back(), '.');

    // The same reminder again changes nothing and takes the undo entry away.
    auto again =
        call("thread.remind",
             {{"accountId", account()}, {"threadId", id}, {"at", at}, {"rule", "if-no-reply"}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["ok"], false);
    EXPECT_EQ(engine->undo_id(account()), std::nullopt);

    auto cancelled = call("thread.cancelReminder", {{"accountId", account()}, {"threadId", id}});
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().message;
    EXPECT_EQ((*cancelled)["ok"], true);
    auto back = stored(id);
    EXPECT_EQ(back.snoozed_until, std::nullopt);
    EXPECT_EQ(back.reminder, std::nullopt);
    EXPECT_TRUE(no_message_has(back, snooze_label));
    EXPECT_TRUE(every_message_has(back, "INBOX"));
    EXPECT_EQ(engine->undo_entry(account())->label, "Reminder cancelled");

    // In the Inbox without a reminder: nothing to cancel, and the undo entry goes.
    auto nothing = call("thread.cancelReminder", {{"accountId", account()}, {"threadId", id}});
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ((*nothing)["ok"], false);
    EXPECT_EQ(engine->undo_id(account()), std::nullopt);
}

TEST_F(RemindersTest, UndoTakesAReminderBack) {
    const auto id = inbox_ids()[1];
    const auto before = stored(id);
    auto reminded = call("thread.remind", {{"accountId", account()},
                                           {"threadId", id},
                                           {"at", engine->now() + 3'600'000},
                                           {"rule", "always"}});
    ASSERT_TRUE(reminded.ok()) << reminded.error().message;
    const auto undo_id = engine->undo_id(account());
    ASSERT_TRUE(undo_id.has_value());
    auto undone =
        call("mail.undo", {{"accountId", account()}, {"undoId", std::to_string(*undo_id)}});
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    auto after = stored(id);
    EXPECT_EQ(after.snoozed_until, before.snoozed_until);
    EXPECT_EQ(after.reminder, before.reminder);
    EXPECT_TRUE(every_message_has(after, "INBOX"));
}

TEST_F(RemindersTest, BadRemindersAreRefusedBeforeAnythingChanges) {
    const auto id = inbox_ids()[0];
    const auto later = engine->now() + 3'600'000;
    struct Case {
        const char* name;
        const char* method;
        nlohmann::json params;
        std::int64_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"rule in other letter case",
         "thread.remind",
         {{"threadId", id}, {"at", later}, {"rule", "If-No-Reply"}},
         -32602,
         "Invalid RPC parameters."},
        {"missing rule",
         "thread.remind",
         {{"threadId", id}, {"at", later}},
         -32602,
         "Invalid RPC parameters."},
        {"time now",
         "thread.remind",
         {{"threadId", id}, {"at", 1000}, {"rule", "always"}},
         -32602,
         "Choose a future date and time."},
        {"time as text",
         "thread.remind",
         {{"threadId", id}, {"at", std::to_string(later)}, {"rule", "always"}},
         -32602,
         "Choose a future date and time."},
        {"empty id",
         "thread.remind",
         {{"threadId", ""}, {"at", later}, {"rule", "always"}},
         -32602,
         "Invalid RPC parameters."},
        {"conversation not stored",
         "thread.remind",
         {{"threadId", "nope"}, {"at", later}, {"rule", "always"}},
         -32000,
         "Select a conversation first."},
        {"overlong id",
         "thread.cancelReminder",
         {{"threadId", std::string(1025, 't')}},
         -32602,
         "Invalid RPC parameters."},
        {"unknown key",
         "thread.cancelReminder",
         {{"threadId", id}, {"at", later}},
         -32602,
         "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        auto params = c.params;
        params["accountId"] = account();
        auto r = call(c.method, params);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
    EXPECT_EQ(code_of(call(
                  "thread.remind",
                  {{"accountId", "other"}, {"threadId", id}, {"at", later}, {"rule", "always"}})),
              -32001);
    auto missing = call("thread.cancelReminder", {{"accountId", account()}, {"threadId", "nope"}});
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ((*missing)["ok"], false);
    EXPECT_EQ(inbox_ids()[0], id);
}

}  // namespace handlers_reminders
}  // namespace parvex_rpc::testing
