// The open time picker against the engine: its presets and readings arrive only while they still
// belong to it, and a confirmed moment becomes the right request for what it was opened for.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/search/time_picker_view.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace time_picker_flow_test {
using namespace client_test;
namespace search = parvex_client::search;
using Rule = parvex_protocol::snapshot::ReminderRule;

// The fixture's wall clock reads 1'797'000'000'000 ms.
constexpr std::int64_t kLater = 1'797'000'600'000;

json presets(const std::string& account = "demo") {
    return json{{"accountId", account},
                {"revision", 1},
                {"presets",
                 json::array({json{{"label", "Later Today"}, {"at", kLater}, {"formatted", "6 PM"}},
                              json{{"label", "Tomorrow"},
                                   {"at", kLater + 86'400'000},
                                   {"formatted", "Tomorrow, 8 AM"}}})}};
}

class TimePickerFlow : public AppFixture {
  public:
    // For the cases' steps.
    using AppFixture::app;
    using AppFixture::clock;

  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // The picker for one conversation, with the presets answered.
    void open_for_one(bool reminder = false) {
        app().selected = "demo-0";
        app().open_mailbox_time(reminder);
        ASSERT_TRUE(app().time_picker);
        respond_last("schedule.presets", presets());
    }
};

TEST_F(TimePickerFlow, OpeningAsksForPresetsAndTheFirstIsChosen) {
    app().selected = "demo-0";
    app().open_mailbox_time(false);
    ASSERT_EQ(bridge.count("schedule.presets"), 1u);
    EXPECT_EQ(bridge.last("schedule.presets").params, (json{{"accountId", "demo"}}));
    auto model = search::time_picker_model(app(), 1200, 800);
    EXPECT_TRUE(model.shown);
    EXPECT_TRUE(model.presets.empty());
    EXPECT_EQ(model.interpreted, "Enter a valid future date and time.");
    EXPECT_TRUE(model.interpreted_error);
    EXPECT_TRUE(model.confirm_disabled);

    respond_last("schedule.presets", presets());
    model = search::time_picker_model(app(), 1200, 800);
    ASSERT_EQ(model.presets.size(), 2u);
    EXPECT_TRUE(model.presets[0].selected);
    EXPECT_EQ(model.interpreted, "6 PM");
    EXPECT_FALSE(model.interpreted_error);
    EXPECT_FALSE(model.confirm_disabled);
}

TEST_F(TimePickerFlow, ConfirmSendsOneRequestForWhatThePickerServes) {
    struct Case {
        const char* what;
        bool reminder;
        std::vector<std::string> checked;  // empty: the selected conversation alone
        std::vector<std::string> unchecked_later;
        std::string method;  // empty: nothing is sent
        json ids;
    };
    const Case cases[] = {
        {"one conversation: a reminder", true, {}, {}, "thread.remind", json("demo-0")},
        {"checked rows: a snooze of all",
         false,
         {"demo-1", "demo-2"},
         {},
         "thread.snooze",
         json::array({"demo-1", "demo-2"})},
        {"only the rows still checked",
         false,
         {"demo-1", "demo-2", "demo-3"},
         {"demo-2"},
         "thread.snooze",
         json::array({"demo-1", "demo-3"})},
        {"no row still checked", false, {"demo-1", "demo-2"}, {"demo-1", "demo-2"}, "", {}},
        {"the one checked row: a snooze",
         false,
         {"demo-4"},
         {},
         "thread.snooze",
         json::array({"demo-4"})},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        if (c.checked.empty()) {
            app().selected = "demo-0";
        } else {
            for (const auto& id : c.checked)
                app().toggle_checked(id);
        }
        app().open_mailbox_time(c.reminder);
        ASSERT_TRUE(app().time_picker) << c.what;
        respond_last("schedule.presets", presets());
        for (const auto& id : c.unchecked_later)
            app().toggle_checked(id);
        const auto closed = window.dialogs_closed;
        app().confirm_time_picker();
        EXPECT_FALSE(app().time_picker) << c.what;
        EXPECT_EQ(window.dialogs_closed, closed + 1) << c.what;
        const auto sent = bridge.count("thread.remind") + bridge.count("thread.snooze");
        if (c.method.empty()) {
            EXPECT_EQ(sent, 0u) << c.what;
            continue;
        }
        ASSERT_EQ(sent, 1u) << c.what;
        const auto& params = bridge.last(c.method).params;
        EXPECT_EQ(params["at"], kLater) << c.what;
        if (c.method == "thread.remind") {
            EXPECT_EQ(params["threadId"], c.ids) << c.what;
            EXPECT_EQ(params["rule"], "if-no-reply") << c.what;
        } else {
            EXPECT_EQ(params["threadIds"], c.ids) << c.what;
        }
    }
}

TEST_F(TimePickerFlow, ChosenConditionGoesWithTheReminderAndFractionsAreCut) {
    open_for_one(false);
    app().time_picker_set_rule(Rule::IfNoReply);
    app().time_picker_typed("friday 2pm");
    const auto& parse = bridge.last("schedule.parse");
    EXPECT_EQ(parse.params, (json{{"accountId", "demo"}, {"text", "friday 2pm"}}));
    respond(parse.id, json{{"accountId", "demo"},
                           {"revision", 2},
                           {"at", kLater + 999},
                           {"label", "Friday, 2 PM"}});
    EXPECT_EQ(search::time_picker_model(app(), 1200, 800).interpreted, "Friday, 2 PM");
    app().confirm_time_picker();
    ASSERT_EQ(bridge.count("thread.remind"), 1u);
    EXPECT_EQ(bridge.last("thread.remind").params["rule"], "if-no-reply");
    EXPECT_EQ(bridge.last("thread.remind").params["at"], kLater + 999);
}

TEST_F(TimePickerFlow, AnswersThatNoLongerBelongAreDropped) {
    struct Case {
        const char* what;
        std::function<void(TimePickerFlow&)> meanwhile;
    };
    const Case cases[] = {
        {"the picker was dismissed", [](TimePickerFlow& t) { t.app().dismiss_time_picker(); }},
        {"another picker replaced it",
         [](TimePickerFlow& t) {
             t.app().selected = "demo-1";
             t.app().open_mailbox_time(true);
         }},
        {"the account changed", [](TimePickerFlow& t) { t.app().account_id = "other"; }},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().selected = "demo-0";
        app().open_mailbox_time(false);
        const auto asked = bridge.last("schedule.presets").id;
        c.meanwhile(*this);
        respond(asked, presets());
        if (app().time_picker) {
            EXPECT_TRUE(app().time_picker->presets.empty()) << c.what;
        }
    }
    // An answer for another account than the one asked for.
    build();
    show_inbox();
    app().selected = "demo-0";
    app().open_mailbox_time(false);
    respond_last("schedule.presets", presets("other"));
    EXPECT_TRUE(app().time_picker->presets.empty());
}

TEST_F(TimePickerFlow, FailuresShowAsTheLineUnderTheField) {
    open_for_one();
    app().time_picker_typed("next week");
    // A reading without its label is refused: the picker says to try again.
    respond_last("schedule.parse", json{{"accountId", "demo"}, {"revision", 2}, {"at", kLater}});
    auto model = search::time_picker_model(app(), 1200, 800);
    EXPECT_EQ(model.error, "Something went wrong. Try again.");
    EXPECT_TRUE(model.interpreted_error);
    EXPECT_TRUE(model.confirm_disabled);

    // An engine error of the current query becomes its sentence.
    app().time_picker_typed("next weekend");
    fail(bridge.last("schedule.parse").id, "The mail engine stopped.");
    model = search::time_picker_model(app(), 1200, 800);
    ASSERT_TRUE(model.error);
    EXPECT_FALSE(model.error->empty());

    // An answer to an earlier text changes nothing.
    const auto first = bridge.last("schedule.parse").id;
    app().time_picker_typed("monday");
    respond(first, json{{"accountId", "demo"}, {"revision", 2}, {"at", kLater}, {"label", "X"}});
    EXPECT_FALSE(app().time_picker->chosen_at);
    EXPECT_EQ(app().time_picker->interpreted, "Enter a valid future date and time.");
}

TEST_F(TimePickerFlow, RefusedConfirmsKeepThePickerOpen) {
    struct Case {
        const char* what;
        std::function<void(TimePickerFlow&)> arrange;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"engine disconnected", [](TimePickerFlow& t) { t.app().connected = false; }, {}},
        {"account changing",
         [](TimePickerFlow& t) { t.app().connection.switch_transition = true; },
         {}},
        {"the preset has passed", [](TimePickerFlow& t) { t.clock.advance(std::chrono::hours(1)); },
         "Choose a future date and time."},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open_for_one();
        c.arrange(*this);
        const auto before = bridge.calls.size();
        const auto closed = window.dialogs_closed;
        app().confirm_time_picker();
        ASSERT_TRUE(app().time_picker) << c.what;
        EXPECT_EQ(bridge.calls.size(), before) << c.what;
        EXPECT_EQ(window.dialogs_closed, closed) << c.what;
        EXPECT_EQ(app().time_picker->error, c.error) << c.what;
        // Clicks on presets and conditions change nothing while disabled.
        if (!c.error) {
            const auto rule = app().time_picker->rule;
            app().time_picker_set_rule(rule == Rule::Always ? Rule::IfNoReply : Rule::Always);
            app().time_picker_choose(1);
            EXPECT_EQ(app().time_picker->rule, rule) << c.what;
            EXPECT_EQ(app().time_picker->selected, 0u) << c.what;
            EXPECT_TRUE(search::time_picker_model(app(), 1200, 800).disabled) << c.what;
        }
    }
}

TEST_F(TimePickerFlow, ClickedPresetConfirmsAtOnce) {
    open_for_one();
    app().time_picker_choose(1);
    EXPECT_FALSE(app().time_picker);
    ASSERT_EQ(bridge.count("thread.remind"), 1u);
    EXPECT_EQ(bridge.last("thread.remind").params["at"], kLater + 86'400'000);
}

TEST_F(TimePickerFlow, TextsFollowThePurpose) {
    using Target = search::TimeTarget;
    struct Case {
        Target target;
        const char* title;
        const char* confirm;
        bool conditions;
    };
    const Case cases[] = {
        {Target{Target::Kind::Threads, false, {"demo-0"}, {}, false}, "Remind Me", "Set Reminder",
         true},
        {Target{Target::Kind::Threads, true, {"demo-0", "demo-1"}, {}, false}, "Remind Me",
         "Set Reminder", false},
    };
    for (const auto& c : cases) {
        app().open_time_picker("demo", c.target, Rule::Always);
        const auto model = search::time_picker_model(app(), 1200, 800);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.confirm, c.confirm);
        EXPECT_EQ(model.conditions, c.conditions);
        EXPECT_EQ(model.description.empty(), !c.conditions);
    }
    EXPECT_EQ(search::time_texts(Target{Target::Kind::Composer, false, {}, "d", true}).title,
              "Send Later");
    EXPECT_EQ(search::time_texts(Target{Target::Kind::Composer, false, {}, "d", true}).confirm,
              "Schedule Send");
    // A composer picker whose draft is not open draws nothing.
    app().open_time_picker("demo", Target{Target::Kind::Composer, false, {}, "gone", false},
                           Rule::Always);
    EXPECT_FALSE(search::time_picker_model(app(), 1200, 800).shown);
    EXPECT_FALSE(app().drop_composer_time());
    // The dialog's place: 580 wide at most, 155 from the top at most.
    app().open_mailbox_time_for({"demo-0"}, false, false);
    const auto model = search::time_picker_model(app(), 500, 600);
    EXPECT_EQ(model.width, 460);
    EXPECT_EQ(model.top, 96);
    EXPECT_EQ(model.form_max_height, 409);
}

}  // namespace time_picker_flow_test
