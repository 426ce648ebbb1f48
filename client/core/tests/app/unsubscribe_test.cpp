// Unsubscribing: which message a command unsubscribes from, the guards, the answer's dialog and
// what its buttons do.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/unsubscribe.hpp"

namespace unsubscribe_test {
using namespace client_test;
using app::Intent;
namespace unsub = parvex_client::app::unsubscribe;

class Unsubscribe : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        open_conversation("", "<https://lists.example/u>");
    }
    // Opens demo-0 with the given List-Unsubscribe values on its two messages.
    void open_conversation(const std::string& first, const std::string& last) {
        app().show_thread_with("demo-0");
        auto read = load("thread_read");
        read["thread"]["messages"][0]["listUnsubscribe"] = first;
        read["thread"]["messages"][1]["listUnsubscribe"] = last;
        respond_last("thread.read", read);
        ASSERT_TRUE(app().conversation.open_thread());
    }
    json answer(json extra = json::object()) {
        json a = {
            {"accountId", "demo"},
            {"revision", 1},
            {"threadId", "demo-0"},
            {"messageId", "msg-0"},
            {"status", "fallback"},
            {"targets",
             {{{"kind", "web"}, {"url", "https://lists.example/u"}, {"host", "lists.example"}},
              {{"kind", "mail"}, {"to", "leave@lists.example"}}}},
            {"message", "The sender needs you to finish unsubscribing."}};
        a.update(extra);
        return a;
    }
    void request_and_answer(json a) {
        app().request_unsubscribe("msg-0", "none");
        respond_last("thread.unsubscribe", a);
    }
};

TEST_F(Unsubscribe, OnlyTheLastMessageCountsForTheCommand) {
    struct Case {
        std::string first, last;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"", "<https://lists.example/u>", "msg-0"},
        {"<https://lists.example/u>", "", std::nullopt},
        {"<https://lists.example/u>", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        open_conversation(c.first, c.last);
        EXPECT_EQ(app().unsubscribe_message_id(), c.id) << c.first << "|" << c.last;
    }
}

TEST_F(Unsubscribe, TheChooserOffersThreeWaysAtItsDefaultPlace) {
    app().window_facts.width = 1380;
    app().window_facts.height = 900;
    app().start_unsubscribe_at("msg-0", std::nullopt, false);
    ASSERT_TRUE(app().unsubscribe_chooser);
    EXPECT_EQ(app().unsubscribe_chooser->anchor, (unsub::Anchor{833, 225, 1, 1}));
    EXPECT_EQ(app().unsubscribe_chooser->rows,
              (std::vector<unsub::Choice>{{"Unsubscribe", "none"},
                                          {"Unsubscribe and Trash All", "trash"},
                                          {"Unsubscribe and Mark Done All", "archive"}}));
    app().request_unsubscribe("msg-0", "trash");
    EXPECT_FALSE(app().unsubscribe_chooser);
    EXPECT_EQ(bridge.last("thread.unsubscribe").params, json({{"accountId", "demo"},
                                                              {"threadId", "demo-0"},
                                                              {"messageId", "msg-0"},
                                                              {"cleanup", "trash"}}));
}

TEST_F(Unsubscribe, GuardsStopTheChooserAndTheRequest) {
    struct Case {
        const char* name;
        std::function<void(app::MailApp&)> setup;
    };
    const std::vector<Case> cases = {
        {"reader closed", [](app::MailApp& a) { a.reader_shown = false; }},
        {"engine not connected", [](app::MailApp& a) { a.connected = false; }},
        {"account change pending", [](app::MailApp& a) { a.connection.switch_transition = true; }},
        {"a dialog is open",
         [](app::MailApp& a) {
             a.window_facts.open_layers = {std::string(parvex_client::kDialogLayer)};
         }},
        {"composer open", [](app::MailApp& a) { a.composer.emplace(); }},
        {"another message without a list header", [](app::MailApp&) {}},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open_conversation("", "<https://lists.example/u>");
        c.setup(app());
        const std::string message =
            std::string(c.name).starts_with("another") ? "msg-original" : "msg-0";
        app().start_unsubscribe_at(message, std::nullopt, true);
        app().request_unsubscribe(message, "none");
        EXPECT_FALSE(app().unsubscribe_chooser) << c.name;
        EXPECT_EQ(bridge.count("thread.unsubscribe"), 0u) << c.name;
    }
}

TEST_F(Unsubscribe, ASecondRequestWaitsForTheFirstAnswer) {
    app().request_unsubscribe("msg-0", "none");
    app().request_unsubscribe("msg-0", "archive");
    EXPECT_EQ(bridge.count("thread.unsubscribe"), 1u);
    EXPECT_FALSE(app().unsubscribe_message_id());
    respond_last("thread.unsubscribe", answer({{"status", "accepted"}}));
    app().close_unsubscribe_dialog();
    app().request_unsubscribe("msg-0", "archive");
    EXPECT_EQ(bridge.count("thread.unsubscribe"), 2u);
}

TEST_F(Unsubscribe, TheAnswerOpensTheDialogWithItsTargets) {
    struct Case {
        const char* name;
        json extra;
        std::string message;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"fallback",
         json::object(),
         "The sender needs you to finish unsubscribing.",
         {"Open lists.example", "Draft Email to leave@lists.example"}},
        {"accepted lists nothing",
         {{"status", "accepted"}},
         "The sender needs you to finish unsubscribing.",
         {}},
        {"no message",
         {{"message", nullptr}},
         "Choose how to unsubscribe from this sender.",
         {"Open lists.example", "Draft Email to leave@lists.example"}},
        {"targets without host or to",
         {{"targets", {{{"kind", "web"}, {"url", "https://u.example"}}, {{"kind", "mail"}}}}},
         "The sender needs you to finish unsubscribing.",
         {"Open Unsubscribe Page", "Draft Email to Sender"}},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open_conversation("", "<https://lists.example/u>");
        request_and_answer(answer(c.extra));
        ASSERT_TRUE(platform.dialog) << c.name;
        EXPECT_EQ(platform.dialog->first, c.message) << c.name;
        EXPECT_EQ(platform.dialog->second, c.labels) << c.name;
        EXPECT_GE(platform.brought_forward, 1) << c.name;
    }
}

TEST_F(Unsubscribe, AnAnswerThatNoLongerFitsIsDropped) {
    struct Case {
        const char* name;
        std::function<void(app::MailApp&)> change;
        json extra;
    };
    const std::vector<Case> cases = {
        {"another account shown", [](app::MailApp& a) { a.account_id = "work"; }, json::object()},
        {"reader closed", [](app::MailApp& a) { a.reader_shown = false; }, json::object()},
        {"another conversation", [](app::MailApp& a) { ++a.reader_generation; }, json::object()},
        {"another message", [](app::MailApp&) {}, {{"messageId", "msg-original"}}},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open_conversation("", "<https://lists.example/u>");
        app().request_unsubscribe("msg-0", "none");
        c.change(app());
        respond_last("thread.unsubscribe", answer(c.extra));
        EXPECT_FALSE(platform.dialog) << c.name;
        EXPECT_FALSE(app().unsubscribe_dialog) << c.name;
    }
}

TEST_F(Unsubscribe, TargetButtonsOpenThePageOrDraftTheEmail) {
    request_and_answer(answer());
    app().press_unsubscribe_target(0);
    EXPECT_EQ(platform.opened, (std::vector<std::string>{"https://lists.example/u"}));
    EXPECT_FALSE(platform.dialog);

    request_and_answer(answer());
    app().press_unsubscribe_target(1);
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    const auto* intent =
        app().intents.at(bridge.last("draft.create").id).get<Intent::UnsubscribeDraft>();
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->to, "leave@lists.example");
    EXPECT_EQ(intent->subject, "Unsubscribe") << "the subject when the target has none";
    EXPECT_EQ(intent->text, "");
}

TEST_F(Unsubscribe, ButtonsDoNothingOnceTheAccountChanged) {
    request_and_answer(answer());
    app().account_id = "work";
    app().press_unsubscribe_target(0);
    app().press_unsubscribe_target(1);
    EXPECT_TRUE(platform.opened.empty());
    EXPECT_EQ(bridge.count("draft.create"), 0u);
    EXPECT_TRUE(platform.dialog) << "the dialog stays open";
    EXPECT_TRUE(app().unsubscribe_dialog);
}

TEST_F(Unsubscribe, AnUnsubscribeDraftIsRefusedWhileAComposerIsOpen) {
    app().composer.emplace();
    app().create_unsubscribe_draft("a@b", "Unsubscribe", "");
    EXPECT_EQ(app().notices.status,
              "Close the current draft before creating an unsubscribe message.");
    EXPECT_EQ(bridge.count("draft.create"), 0u);
}

TEST(UnsubscribeDialog, ItsSizeFollowsTheWindow) {
    struct Case {
        double w, h, width, top;
    };
    const std::vector<Case> cases = {
        {480, 900, 440, 144}, {1380, 900, 460, 144}, {1380, 1200, 460, 155}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(unsub::dialog_width(c.w), c.width) << c.w;
        EXPECT_DOUBLE_EQ(unsub::dialog_top(c.h), c.top) << c.h;
    }
}

}  // namespace unsubscribe_test
