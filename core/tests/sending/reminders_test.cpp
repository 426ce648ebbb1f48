// If-no-reply reminders that someone answered.
#include "support.hpp"

#include "parvex_core/sending/reminders.hpp"

#include <parvex_model/labels.hpp>
#include <parvex_store/mailbox.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_reminders_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using parvex_model::mail::Message;
using parvex_model::mail::Reminder;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;

Message mail(const std::string& id, const std::string& email, std::int64_t date) {
    Message m;
    m.id = id;
    m.from = email;
    m.email = email;
    m.to = "someone@example.org";
    m.date = date;
    m.body = "Text.";
    m.labels = parvex_model::mail::LabelIds{"INBOX"};
    return m;
}

Thread conversation(const std::string& id, std::vector<Message> messages,
                    std::optional<Reminder> reminder) {
    Thread t;
    t.id = id;
    t.subject = "Subject " + id;
    t.labels = {"INBOX"};
    t.messages = std::move(messages);
    t.reminder = std::move(reminder);
    return t;
}

Reminder if_no_reply(std::optional<std::string> baseline, std::int64_t baseline_date) {
    return Reminder{9'000'000'000'000, ReminderRule::IfNoReply, std::move(baseline), baseline_date};
}

TEST(ReplyRuleTest, ARemindersAnswerIsAMessageFromSomeoneElseAfterItsBaseline) {
    const std::set<std::string> own = {"user@example.com"};
    struct Case {
        std::string name;
        Thread thread;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"baseline is the newest message",
         conversation("t", {mail("m1", "ann@example.org", 100), mail("m2", "user@example.com", 200)},
                      if_no_reply("m2", 200)),
         false},
        {"a newer message from another address",
         conversation("t", {mail("m1", "user@example.com", 100), mail("m2", "ann@example.org", 200)},
                      if_no_reply("m1", 100)),
         true},
        {"a newer message from the user in other letter case",
         conversation("t", {mail("m1", "user@example.com", 100), mail("m2", "USER@Example.com", 200)},
                      if_no_reply("m1", 100)),
         false},
        {"rule always",
         conversation("t", {mail("m1", "user@example.com", 100), mail("m2", "ann@example.org", 200)},
                      Reminder{1, ReminderRule::Always, std::string("m1"), 100}),
         false},
        {"baseline message gone: dated exactly at the baseline",
         conversation("t", {mail("m2", "ann@example.org", 100)}, if_no_reply("gone", 100)), false},
        {"baseline message gone: a millisecond later",
         conversation("t", {mail("m2", "ann@example.org", 101)}, if_no_reply("gone", 100)), true},
        {"an empty sender address counts as a reply",
         conversation("t", {mail("m1", "user@example.com", 100), mail("m2", "", 200)},
                      if_no_reply("m1", 100)),
         true},
        {"no reminder", conversation("t", {mail("m2", "ann@example.org", 200)}, std::nullopt), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminders::reminder_answered(c.thread, own), c.answered) << c.name;
}

struct RepliedTest : SendingFixture {
    void put(const Thread& t) {
        auto r = store->blocking_atomic([t](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, kAccount, t);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    // A conversation in Gmail, synced, then given its reminder locally: (thread id, first id).
    std::pair<std::string, std::string> remembered(const std::string& subject,
                                                   std::optional<std::string> reply_from) {
        const std::string first = add(subject, {"INBOX"}, std::nullopt, "Me <user@example.com>");
        const std::string thread = thread_of(first);
        if (reply_from)
            add("Re: " + subject, {"INBOX"}, thread, *reply_from);
        return {thread, first};
    }
    void remind(const std::string& thread, const std::string& baseline, bool snooze) {
        auto t = stored(thread);
        ASSERT_TRUE(t);
        t->reminder = if_no_reply(baseline, 0);
        if (snooze) {
            t->snoozed_until = 9'000'000'000'000;
            *t = parvex_model::labels::change_labels(*t, {}, {"INBOX"});
        }
        put(*t);
    }
};

TEST_F(RepliedTest, AnsweredRemindersEndAndASnoozedConversationComesBack) {
    auto [plain, plain_first] = remembered("Plain", std::string("Ann <ann@example.org>"));
    auto [snoozed, snoozed_first] = remembered("Snoozed", std::string("Bob <bob@example.org>"));
    auto [waiting, waiting_first] = remembered("Waiting", std::nullopt);
    sync_until_caught_up();
    remind(plain, plain_first, false);
    remind(snoozed, snoozed_first, true);
    remind(waiting, waiting_first, false);

    auto replied = run(reminders::replied_reminders(*engine, account()));
    ASSERT_TRUE(replied.ok()) << replied.error().message();
    std::set<std::string> ids;
    for (const auto& t : *replied)
        ids.insert(t.id);
    EXPECT_EQ(ids, (std::set<std::string>{plain, snoozed}));

    auto resolved = run(reminders::resolve_replied_reminders(*engine, session, 0));
    ASSERT_TRUE(resolved.ok()) << resolved.error().message();
    auto ended = stored(plain);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->reminder);
    auto back = stored(snoozed);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->reminder);
    EXPECT_FALSE(back->snoozed_until);
    EXPECT_TRUE(back->has_label("INBOX"));
    EXPECT_TRUE(stored(waiting)->reminder);

    // Nothing left to end: nothing written, no change announced.
    events = engine->subscribe();
    ASSERT_TRUE(run(reminders::resolve_replied_reminders(*engine, session, 0)).ok());
    EXPECT_FALSE(events.try_recv());
}

}  // namespace sending_reminders_test
