// Snoozing and reminders: which conversations the time picker opens for, and the condition it
// starts with.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace mailbox_time_test {
using namespace client_test;
using Snap = parvex_protocol::snapshot::Snapshot;
using Rule = parvex_protocol::snapshot::ReminderRule;
using Target = parvex_client::search::TimeTarget;

class MailboxTime : public AppFixture {
  protected:
    // The Inbox with reminders on some rows.
    void show(std::map<std::string, Rule> reminders = {}) {
        deliver(rpc::Connected{});
        answer_snapshot([&](Snap& s) {
            for (auto& row : s.rows) {
                if (auto it = reminders.find(row.id); it != reminders.end())
                    row.reminder = parvex_protocol::snapshot::Reminder{1, it->second, {}, 0};
            }
        });
    }
};

TEST_F(MailboxTime, TheConditionComesFromAnExistingReminderElseFromTheCommand) {
    struct Case {
        const char* what;
        std::map<std::string, Rule> reminders;
        bool reminder_command;
        Rule rule;
    };
    const Case cases[] = {
        {"snooze", {}, false, Rule::Always},
        {"remind", {}, true, Rule::IfNoReply},
        {"remind, an always reminder exists", {{"demo-0", Rule::Always}}, true, Rule::Always},
        {"snooze, an if-no-reply reminder exists",
         {{"demo-0", Rule::IfNoReply}},
         false,
         Rule::IfNoReply},
    };
    for (const auto& c : cases) {
        build();
        show(c.reminders);
        app().selected = "demo-0";
        app().open_mailbox_time(c.reminder_command);
        ASSERT_TRUE(app().time_picker) << c.what;
        EXPECT_EQ(app().time_picker->rule, c.rule) << c.what;
        EXPECT_EQ(app().time_picker->account_id, "demo") << c.what;
        EXPECT_EQ(app().time_picker->target,
                  (Target{Target::Kind::Threads, false, {"demo-0"}, {}, false}))
            << c.what;
    }
}

TEST_F(MailboxTime, CheckedRowsAreOneSelectionWithTheFirstRowsCondition) {
    show({{"demo-1", Rule::IfNoReply}});
    for (const char* id : {"demo-1", "demo-2", "demo-3", "demo-4", "demo-5"})
        app().toggle_checked(id);
    app().open_mailbox_time(true);
    ASSERT_TRUE(app().time_picker);
    EXPECT_EQ(app().time_picker->target, (Target{Target::Kind::Threads,
                                                 true,
                                                 {"demo-1", "demo-2", "demo-3", "demo-4", "demo-5"},
                                                 {},
                                                 false}));
    EXPECT_EQ(app().time_picker->rule, Rule::IfNoReply);

    // Without a reminder on the first row a selection starts with "always", even for Remind.
    build();
    show({{"demo-3", Rule::IfNoReply}});
    for (const char* id : {"demo-1", "demo-3"})
        app().toggle_checked(id);
    app().open_mailbox_time(true);
    ASSERT_TRUE(app().time_picker);
    EXPECT_EQ(app().time_picker->rule, Rule::Always);
}

TEST_F(MailboxTime, RefusalsChangeNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a draft among the checked rows",
         [this] {
             app().list.checked = {"demo-1", "draft:abc"};
         }},
        {"the engine is not connected", [this] { app().connected = false; }},
        {"an account change", [this] { app().connection.switch_transition = true; }},
        {"no conversation to act on", [this] { app().selected.reset(); }},
    };
    for (const auto& c : cases) {
        build();
        show();
        app().selected = "demo-0";
        c.arrange();
        const auto checked = app().list.checked;
        app().open_mailbox_time(false);
        EXPECT_FALSE(app().time_picker) << c.what;
        EXPECT_EQ(app().list.checked, checked) << c.what;
    }
    // A draft row's own button refuses too.
    app().open_mailbox_time_for({"draft:abc"}, false, false);
    EXPECT_FALSE(app().time_picker);
}

TEST_F(MailboxTime, WithTheReaderOpenOnlyTheOpenConversationCounts) {
    show();
    app().toggle_checked("demo-2");
    app().toggle_checked("demo-3");
    app().selected = "demo-0";
    app().reader_shown = true;
    app().open_mailbox_time(false);
    ASSERT_TRUE(app().time_picker);
    EXPECT_EQ(app().time_picker->target.ids, std::vector<std::string>{"demo-0"});
    EXPECT_FALSE(app().time_picker->target.checked);
}

}  // namespace mailbox_time_test
