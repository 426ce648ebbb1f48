// The context panel: answers checked against what was asked, the bounded people map, the
// debounce, the view-model's sections, chip names and search filters; and the panel's requests
// against captured demo answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/context/context_view.hpp"

namespace context_test {
using namespace parvex_client::context;
using nlohmann::json;
using namespace std::chrono_literals;

json answer(const std::string& account, std::uint64_t revision, std::optional<std::string> email,
            std::vector<std::string> row_ids = {}) {
    // Rows as the demo engine writes them, with the ids asked for.
    const json sample = client_test::load("snapshot_inbox")["rows"].at(0);
    json rows = json::array();
    for (const auto& id : row_ids) {
        json row = sample;
        row["id"] = id;
        row["subject"] = "S " + id;
        rows.push_back(row);
    }
    json a{{"accountId", account}, {"revision", revision}, {"rows", rows}};
    if (email)
        a["correspondent"] = json{{"email", *email}, {"name", "Ann"}, {"avatarPng", "png"}};
    return a;
}

TEST(ContextPanel, AnswersAreCheckedAgainstWhatWasAsked) {
    struct Case {
        const char* what;
        json reply;
        std::optional<std::string> requested;
        ContextKey key;
        std::uint64_t seen;
        bool result;
        bool applied;
    };
    const Case cases[] = {
        {"current", answer("a", 9, "ann@example.com"), "t1", {"a", "t1"}, 9, true, true},
        {"older than seen: applied, ask again",
         answer("a", 7, "ann@example.com"),
         "t1",
         {"a", "t1"},
         9,
         false,
         true},
        {"another account", answer("b", 9, "ann@example.com"), "t1", {"a", "t1"}, 9, false, false},
        {"another conversation",
         answer("a", 9, "ann@example.com"),
         "t1",
         {"a", "t2"},
         9,
         false,
         false},
        {"undecodable", json{{"accountId", "a"}, {"rows", 3}}, "t1", {"a", "t1"}, 9, true, false},
    };
    for (const auto& c : cases) {
        ContextPanel p;
        EXPECT_EQ(p.loaded(c.requested, &c.reply, std::nullopt, c.key, c.seen), c.result) << c.what;
        EXPECT_EQ(p.correspondent.has_value(), c.applied) << c.what;
        if (!c.applied && c.result) {
            EXPECT_EQ(p.loaded_key, (ContextKey{"a", "t1"})) << c.what << ": a failure is recorded";
        }
        if (!c.result && !c.applied) {
            EXPECT_FALSE(p.loaded_key) << c.what << ": nothing changes";
        }
    }
}

TEST(ContextPanel, PeopleMapIsBoundedAndFollowsTheAccount) {
    ContextPanel p;
    for (int i = 0; i < 129; ++i) {
        const auto id = "t" + std::to_string(i);
        const auto reply = answer("a", 1, "p" + std::to_string(i) + "@example.com");
        p.loaded(id, &reply, std::nullopt, {"a", id}, 1);
    }
    EXPECT_EQ(p.people.size(), 128u);
    EXPECT_FALSE(p.people.contains("t0")) << "the oldest written goes";
    const auto again = answer("a", 1, "x@example.com");
    p.loaded("t5", &again, std::nullopt, {"a", "t5"}, 1);
    EXPECT_EQ(p.people.size(), 128u) << "rewriting a key never evicts";
    const auto none = answer("a", 1, std::nullopt);
    p.loaded("t5", &none, std::nullopt, {"a", "t5"}, 1);
    EXPECT_FALSE(p.people.contains("t5"));
    const auto other = answer("b", 1, "y@example.com");
    p.loaded("u", &other, std::nullopt, {"b", "u"}, 1);
    EXPECT_EQ(p.people.size(), 1u) << "another account starts a new map";

    p.forget_logos(5);
    EXPECT_FALSE(p.people.at("u").second.avatar_png);
    const auto late = answer("b", 3, "y@example.com");
    p.loaded("u", &late, std::nullopt, {"b", "u"}, 1);
    EXPECT_FALSE(p.correspondent->avatar_png) << "an answer older than the switch has no logo";
}

TEST(ContextPanel, TheDebounceStartsOnlyForStaleData) {
    ContextPanel p;
    const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    p.failed("a", "t1", 9);
    p.sync({"a", "t1"}, 9, t0);
    EXPECT_FALSE(p.sync_due) << "a failure is not retried at the same revision";
    p.sync({"a", "t1"}, 10, t0);
    ASSERT_TRUE(p.sync_due);
    EXPECT_EQ(*p.sync_due, t0 + 140ms);
    p.sync({"a", "t2"}, 10, t0 + 50ms);
    EXPECT_EQ(*p.sync_due, t0 + 140ms) << "one debounce at a time";
}

TEST(ContextView, ChipNamesAndSearchFilters) {
    using V = std::vector<std::string>;
    struct Names {
        V in, out;
    };
    for (const auto& c :
         {Names{{"Work/Alpha", "Home/Alpha", "Inbox/Beta"}, {"Work/Alpha", "Home/Alpha", "Beta"}},
          Names{{"A/x", "a/X"}, {"A/x", "a/X"}},
          Names{{"Same/One", "Same/One"}, {"Same/One", "Same/One"}},
          Names{{"Projects/2024/Alpha"}, {"Alpha"}}, Names{{"Trail/"}, {""}}})
        EXPECT_EQ(label_chip_names(c.in), c.out);

    struct Filter {
        const char* query;
        const char* filter;
        const char* out;
    };
    for (const auto& c :
         {Filter{"from:ann ", "from:", "from:ann from:"},
          Filter{"IS:UNREAD", "is:unread", "IS:UNREAD"}, Filter{"  ", "is:starred", "is:starred"},
          Filter{"budget", "has:attachment", "budget has:attachment"},
          Filter{"is:unreadx", "is:unread", "is:unreadx is:unread"}})
        EXPECT_EQ(with_search_filter(c.query, c.filter), c.out) << c.query;

    EXPECT_EQ(inbox_unread_text(0), "No unread conversations in Inbox.");
    EXPECT_EQ(inbox_unread_text(1), "1 unread conversation in Inbox");
    EXPECT_EQ(inbox_unread_text(2), "2 unread conversations in Inbox");
}

TEST(ContextView, SectionsForAConversation) {
    ContextPanel p;
    const auto reply = answer("a", 1, "ann@example.com", {"t0", "t1", "t2", "t3", "t4"});
    p.loaded("t0", &reply, std::nullopt, {"a", "t0"}, 1);
    parvex_protocol::reader::MailThread thread;
    thread.id = "t0";
    for (const auto& [from, email] :
         std::vector<std::pair<std::string, std::string>>{{"Ann", "ann@example.com"},
                                                          {"Me", "me@example.com"},
                                                          {"ANN", "ANN@example.com"},
                                                          {"Bob", "bob@example.com"}}) {
        parvex_protocol::reader::MailMessage m;
        m.id = "m" + from;
        m.from = from;
        m.email = email;
        thread.messages.push_back(m);
    }
    parvex_protocol::reader::MailAttachment inline_image;
    inline_image.id = "a0";
    inline_image.embedded = true;
    parvex_protocol::reader::MailAttachment file;
    file.id = "a1";
    file.name = "plan.pdf";
    thread.messages[0].attachments = {inline_image, file};
    parvex_protocol::snapshot::Snapshot snapshot;
    snapshot.address = " Me@Example.com ";
    ContextInputs in{.panel = &p,
                     .snapshot = &snapshot,
                     .account_id = "a",
                     .target = "t0",
                     .open_thread = &thread};
    const auto v = context_view(in);
    ASSERT_TRUE(v.contact);
    EXPECT_EQ(v.contact->email, "ann@example.com");
    ASSERT_EQ(v.people.size(), 2u) << "own address and a letter-case twin are left out";
    EXPECT_EQ(v.people[1].email, "bob@example.com");
    ASSERT_EQ(v.attachments.size(), 1u);
    EXPECT_EQ(v.attachments[0].key, "mAnn:a1");
    ASSERT_EQ(v.recent.size(), 4u) << "the conversation in focus is left out";
    EXPECT_EQ(v.recent[0].id, "t1");
    EXPECT_TRUE(v.see_all);
    EXPECT_EQ(v.recent_title, "More from Ann");

    // A result for another conversation shows no recent rows; without a target, the overview.
    in.target = "t9";
    in.open_thread = nullptr;
    EXPECT_TRUE(context_view(in).recent.empty());
    in.target.reset();
    EXPECT_FALSE(context_view(in).contact);
}

class ContextRequests : public client_test::AppFixture {};

TEST_F(ContextRequests, OneRequestAtATimeForTheTargetOfTheMoment) {
    show_inbox();
    // Answer whatever the start asked, until nothing is in flight.
    for (int i = 0; i < 5 && app().context.recent_in_flight; ++i)
        respond(bridge.last("context.recent").id, answer("demo", app().max_revision, std::nullopt));
    ASSERT_FALSE(app().context.recent_in_flight);
    const auto first = app().snapshot->rows.at(0).id;
    const auto second = app().snapshot->rows.at(1).id;
    app().selected = first;
    const auto before = bridge.count("context.recent");
    app().refresh_context();
    app().refresh_context();
    EXPECT_EQ(bridge.count("context.recent"), before + 1) << "one request at a time";
    const auto call = bridge.last("context.recent");
    EXPECT_EQ(call.params["accountId"], "demo");
    EXPECT_EQ(call.params["threadId"], first);

    // The target moves on while the answer is on its way: the answer is dropped and the new
    // target asked for at once.
    app().selected = second;
    respond(call.id, answer("demo", app().max_revision, "ann@example.com"));
    EXPECT_FALSE(app().context.correspondent);
    EXPECT_EQ(bridge.count("context.recent"), before + 2);
    EXPECT_EQ(bridge.last("context.recent").params["threadId"], second);
    respond(bridge.last("context.recent").id,
            answer("demo", app().max_revision, "ann@example.com"));
    ASSERT_TRUE(app().context.correspondent);
    EXPECT_EQ(app().context_view().contact->email, "ann@example.com");

    // No account: nothing is sent.
    app().account_id.reset();
    const auto count = bridge.count("context.recent");
    app().refresh_context();
    EXPECT_EQ(bridge.count("context.recent"), count);
}

TEST_F(ContextRequests, AnAccountSwitchForgetsThePersonAndTheRecentRows) {
    // The panel opens beside the reader from the start; the user may hide it.
    EXPECT_TRUE(app().context.show_details);
    show_inbox();
    for (int i = 0; i < 5 && app().context.recent_in_flight; ++i)
        respond(bridge.last("context.recent").id, answer("demo", app().max_revision, std::nullopt));
    ASSERT_FALSE(app().context.recent_in_flight);
    app().selected = app().snapshot->rows.at(0).id;
    app().refresh_context();
    respond(bridge.last("context.recent").id,
            answer("demo", app().max_revision, "ann@example.com", {"r1", "r2"}));
    ASSERT_TRUE(app().context.correspondent);
    ASSERT_FALSE(app().context.people.empty());
    app().context.attachments_expanded = true;
    app().context.shown_key = app().context.loaded_key;

    app().switch_account("other@example.com");
    const ContextPanel& c = app().context;
    EXPECT_TRUE(c.rows.empty());
    EXPECT_FALSE(c.correspondent) << "the old account's person is not shown for the new one";
    EXPECT_FALSE(c.loaded_key);
    EXPECT_FALSE(c.shown_key);
    EXPECT_FALSE(c.people_account);
    EXPECT_TRUE(c.people.empty());
    EXPECT_EQ(c.loaded_revision, 0u);
    EXPECT_EQ(c.people_seq, 0u);
    EXPECT_FALSE(c.attachments_expanded);
    EXPECT_FALSE(app().context_view().contact);
}

TEST_F(ContextRequests, TheContactCardOffersUnsubscribeFromTheLastMessageOnly) {
    show_inbox();
    app().show_thread_with("demo-0");
    auto read = client_test::load("thread_read");
    read["thread"]["messages"][0]["listUnsubscribe"] = "";
    read["thread"]["messages"][1]["listUnsubscribe"] = "<https://lists.example/u>";
    respond_last("thread.read", read);
    ASSERT_TRUE(app().conversation.open_thread());
    auto v = app().context_view();
    ASSERT_TRUE(v.contact);
    EXPECT_EQ(v.unsubscribe_message_id, std::optional<std::string>("msg-0"));

    // The chip acts only while the panel is switched on.
    app().context.show_details = false;
    app().context_unsubscribe("msg-0", std::nullopt, false);
    EXPECT_FALSE(app().unsubscribe_chooser);
    app().context.show_details = true;
    app().context_unsubscribe("msg-0", parvex_client::app::unsubscribe::Anchor{40, 50, 1, 1}, true);
    ASSERT_TRUE(app().unsubscribe_chooser);
    EXPECT_EQ(app().unsubscribe_chooser->message_id, "msg-0");

    // While a request is in flight the chip is gone.
    app().request_unsubscribe("msg-0", "none");
    EXPECT_FALSE(app().context_view().unsubscribe_message_id);

    // An earlier message's target alone offers nothing.
    read["thread"]["messages"][0]["listUnsubscribe"] = "<https://lists.example/u>";
    read["thread"]["messages"][1]["listUnsubscribe"] = "";
    respond_last("thread.unsubscribe", json{{"accountId", "demo"},
                                            {"revision", 1},
                                            {"threadId", "demo-0"},
                                            {"messageId", "msg-0"},
                                            {"status", "accepted"}});
    app().close_unsubscribe_dialog();
    app().show_thread_with("demo-0");
    respond_last("thread.read", read);
    EXPECT_FALSE(app().context_view().unsubscribe_message_id);
}

TEST_F(ContextRequests, CopiedShowsForItsPeriodFromTheLastCopyAndOnlyForThatConversation) {
    show_inbox();
    app().selected = app().snapshot->rows.at(0).id;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    app().context_frame(t0);

    app().context.show_details = false;
    EXPECT_FALSE(app().context_copy_email("ann@example.com", t0))
        << "a hidden panel copies nothing";
    EXPECT_FALSE(app().context.copied);

    app().context.show_details = true;
    ASSERT_TRUE(app().context_copy_email("ann@example.com", t0));
    ASSERT_TRUE(app().context_copy_email("ann@example.com", t0 + 1s));
    struct Case {
        std::chrono::milliseconds at;
        bool copied;
    };
    for (const Case c : {Case{1000ms, true}, Case{2599ms, true}, Case{2600ms, false}}) {
        app().context_frame(t0 + c.at);
        EXPECT_EQ(app().context.copied.has_value(), c.copied) << c.at.count();
    }

    // Another conversation in the panel drops "Copied" and the expanded attachments at once.
    ASSERT_TRUE(app().context_copy_email("ann@example.com", t0 + 3s));
    app().context.attachments_expanded = true;
    app().selected = app().snapshot->rows.at(1).id;
    app().context_frame(t0 + 3s);
    EXPECT_FALSE(app().context.copied);
    EXPECT_FALSE(app().context.attachments_expanded);
}

}  // namespace context_test
