// Account-scoped requests: the selected account goes around each caller's part, and with no
// account selected nothing is sent and nothing is said.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace account_requests_test {
using namespace client_test;
using app::Intent;
namespace parts = parvex_client::app::account_parts;

class AccountRequests : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
};

struct Variant {
    const char* method;
    std::function<std::optional<std::uint64_t>(app::MailApp&)> send;
    json params;  // as the bridge receives them from the shown account "demo"
};

std::vector<Variant> variants() {
    app::SnapshotScope view;
    view.folder = "Archive";
    view.query = "from:ana";
    view.starred_only = true;
    return {
        {"cache.loadOlder",
         [](app::MailApp& a) {
             return a.account_request("cache.loadOlder", Intent::Mutation{}, parts::AccountOnly{});
         },
         {{"accountId", "demo"}}},
        {"mail.refresh",
         [](app::MailApp& a) {
             return a.account_request("mail.refresh", Intent::Mutation{}, parts::AccountOnly{});
         },
         {{"accountId", "demo"}}},
        {"list.window",
         [view](app::MailApp& a) {
             return a.account_request("list.window", Intent::Mutation{},
                                      parts::ListWindow{view, 75});
         },
         {{"accountId", "demo"},
          {"folder", "Archive"},
          {"split", "All"},
          {"query", "from:ana"},
          {"unreadOnly", false},
          {"starredOnly", true},
          {"attachmentsOnly", false},
          {"offset", 75},
          {"limit", 50},
          {"includeDrafts", true}}},
        {"thread.read",
         [](app::MailApp& a) {
             return a.account_request("thread.read", Intent::Mutation{},
                                      parts::Hydration{"demo-0", std::string("m7"), 20});
         },
         {{"accountId", "demo"},
          {"threadId", "demo-0"},
          {"beforeMessageId", "m7"},
          {"limit", 20},
          {"deferDocuments", false}}},
        {"calendar.reply",
         [](app::MailApp& a) {
             return a.account_request(
                 "calendar.reply", Intent::InviteReply{"yes"},
                 parts::InviteReply{"demo-calendar", "m1",
                                    parvex_protocol::reader::InviteReply::Tentative, "uid-1", 3,
                                    "org@example.com"});
         },
         {{"accountId", "demo"},
          {"threadId", "demo-calendar"},
          {"messageId", "m1"},
          {"status", "TENTATIVE"},
          {"uid", "uid-1"},
          {"sequence", 3},
          {"organizer", "org@example.com"}}},
        {"thread.document",
         [](app::MailApp& a) {
             return a.account_request("thread.document", Intent::Mutation{},
                                      parts::NeighbourDocument{"demo-1", "m2"});
         },
         {{"accountId", "demo"},
          {"threadId", "demo-1"},
          {"messageId", "m2"},
          {"loadRemoteImages", false},
          {"prefetch", true}}},
        {"delivery.cancel",
         [](app::MailApp& a) {
             return a.account_request("delivery.cancel", Intent::Mutation{}, parts::DraftId{"d9"});
         },
         {{"accountId", "demo"}, {"draftId", "d9"}}},
        {"demo.nextDelivery",
         [](app::MailApp& a) {
             return a.account_request("demo.nextDelivery", Intent::Mutation{},
                                      parts::DemoDelivery{true});
         },
         {{"accountId", "demo"}, {"unconfirmed", true}}},
        {"search.run",
         [](app::MailApp& a) {
             return a.account_request("search.run", Intent::Mutation{},
                                      parts::SearchQuery{"invoice", true, false, true});
         },
         // No sequence: the bridge stamps the request's own.
         {{"accountId", "demo"},
          {"query", "invoice"},
          {"unreadOnly", true},
          {"starredOnly", false},
          {"attachmentsOnly", true}}},
        {"search.more",
         [](app::MailApp& a) {
             return a.account_request("search.more", Intent::Mutation{}, parts::SearchSequence{});
         },
         {{"accountId", "demo"}}},
        {"mail.undo",
         [](app::MailApp& a) {
             return a.account_request("mail.undo", Intent::Mutation{}, parts::Undo{});
         },
         {{"accountId", "demo"}}},
        {"thread.cancelReminder",
         [](app::MailApp& a) {
             return a.account_request("thread.cancelReminder", Intent::Mutation{},
                                      parts::Thread{"demo-3"});
         },
         {{"accountId", "demo"}, {"threadId", "demo-3"}}},
        {"thread.triage",
         [](app::MailApp& a) {
             return a.account_request("thread.triage", Intent::Mutation{},
                                      parts::Triage{{"demo-1", "demo-2"}, "unmute"});
         },
         {{"accountId", "demo"}, {"threadIds", {"demo-1", "demo-2"}}, {"action", "unmute"}}},
        {"sender.block",
         [](app::MailApp& a) {
             return a.account_request("sender.block", Intent::Mutation{},
                                      parts::SenderRule{"email", "ads@example.com"});
         },
         {{"accountId", "demo"}, {"kind", "email"}, {"value", "ads@example.com"}}},
        {"images.addSender",
         [](app::MailApp& a) {
             return a.account_request("images.addSender", Intent::Mutation{},
                                      parts::ImageSender{"ana@example.com"});
         },
         {{"accountId", "demo"}, {"sender", "ana@example.com"}}},
        {"mail.notice.clear",
         [](app::MailApp& a) {
             return a.account_request("mail.notice.clear", Intent::Mutation{},
                                      parts::NoticeClear{"n4"});
         },
         {{"accountId", "demo"}, {"noticeId", "n4"}}},
        {"account.switch",
         [](app::MailApp& a) {
             return a.account_request("account.switch", Intent::AccountSwitch{"work"},
                                      parts::AccountSwitch{"work", "Inbox"});
         },
         {{"accountId", "demo"},
          {"targetAccountId", "work"},
          {"folder", "Inbox"},
          {"limit", 50},
          {"includeDrafts", true}}},
    };
}

TEST_F(AccountRequests, EachCallerSendsItsPartAroundTheSelectedAccount) {
    for (const auto& v : variants()) {
        SCOPED_TRACE(v.method);
        const auto id = v.send(app());
        ASSERT_TRUE(id);
        const auto& call = bridge.last(v.method);
        EXPECT_EQ(call.id, *id);
        EXPECT_EQ(call.params, v.params);
        EXPECT_TRUE(app().intents.contains(*id)) << "filed under the request id";
    }
}

TEST_F(AccountRequests, WithoutAnAccountNothingIsSentAndNothingIsSaid) {
    build();
    deliver(rpc::Connected{});
    ASSERT_FALSE(app().account_id);
    const auto status = app().notices.status;
    const auto intents = app().intents.size();
    const auto calls = bridge.calls.size();
    for (const auto& v : variants()) {
        SCOPED_TRACE(v.method);
        EXPECT_FALSE(v.send(app()));
    }
    EXPECT_EQ(bridge.calls.size(), calls);
    EXPECT_EQ(app().intents.size(), intents);
    EXPECT_EQ(app().notices.status, status);
}

TEST_F(AccountRequests, AStarButtonTurnsTheRowsStarOver) {
    struct Case {
        bool starred;
        std::string action;
    };
    for (const Case& c : {Case{true, "unstar"}, Case{false, "star"}}) {
        app().snapshot->rows[2].starred = c.starred;
        const std::string id = app().snapshot->rows[2].id;
        app().toggle_row_star(app().list_scope(), id);
        EXPECT_EQ(bridge.last("thread.triage").params,
                  (json{{"accountId", "demo"}, {"threadIds", {id}}, {"action", c.action}}));
    }
    const auto sent = bridge.count("thread.triage");
    auto elsewhere = app().list_scope();
    elsewhere.folder = "Starred";
    app().toggle_row_star(elsewhere, app().snapshot->rows[2].id);
    EXPECT_EQ(bridge.count("thread.triage"), sent) << "the row belongs to another view";
}

TEST_F(AccountRequests, TheGenericSendStillGatesWhatTheAccountRequestBuilds) {
    // A triage while an Undo asked for before its action's answer waits is refused.
    app().notices.action = parvex_client::notices::ActionNotice{};
    app().notices.action->account = "demo";
    app().notices.action->phase = parvex_client::notices::ActionNotice::Pending{1, true};
    const auto calls = bridge.calls.size();
    EXPECT_FALSE(app().account_request("thread.triage", Intent::Mutation{},
                                       parts::Triage{{"demo-1"}, "archive"}));
    EXPECT_EQ(bridge.calls.size(), calls);
    EXPECT_EQ(app().notices.status, "Wait for Undo to finish.");
}

}  // namespace account_requests_test
