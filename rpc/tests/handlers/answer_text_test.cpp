// Large answers (the snapshot, list windows, a conversation's page) are written to text where they
// are made. The request's answer text must be byte for byte the one written from the answer's
// value: checked on the demo mailbox and on one grown with long, odd and hostile conversations.
#include <string>
#include <vector>

#include <parvex_model/labels.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_rpc/handle.hpp"
#include "parvex_rpc/params.hpp"
#include "support.hpp"

namespace parvex_rpc::testing {
namespace handlers_answer_text {

using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

struct AnswerCase {
    const char* what;
    const char* method;
    nlohmann::json params;  // "accountId" is added where it is null
};

struct AnswerTextTest : DemoEngineFixture {
    void TearDown() override {
        rpc::params::set_prewritten_answers(true);
        DemoEngineFixture::TearDown();
    }

    std::string account() { return rpc->account_id(); }

    std::string answer_text(const AnswerCase& c, bool prewritten) {
        rpc::params::set_prewritten_answers(prewritten);
        nlohmann::json params = c.params;
        if (params.contains("accountId") && params["accountId"].is_null())
            params["accountId"] = account();
        const nlohmann::json request = {
            {"jsonrpc", "2.0"}, {"id", 7}, {"method", c.method}, {"params", params}};
        auto answer = run_on(rt, rpc::handle(*rpc, request.dump()));
        rpc::params::set_prewritten_answers(true);
        return answer.value_or("");
    }

    // Each case's answer written both ways; the plain way first, so that a read that changes
    // state would show as a difference too.
    void expect_same_texts(const std::vector<AnswerCase>& cases) {
        for (const auto& c : cases) {
            const auto plain = answer_text(c, false);
            const auto written = answer_text(c, true);
            EXPECT_NE(plain.find("\"result\""), std::string::npos) << c.what << ": " << plain;
            EXPECT_EQ(written, plain) << c.what;
        }
    }

    void store(const Thread& thread) {
        auto written = engine->store().blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, account(), thread);
        });
        ASSERT_TRUE(written.ok()) << written.error().message();
    }
};

std::vector<AnswerCase> answer_cases() {
    const nlohmann::json a = nullptr;
    return {
        {"snapshot, defaults", "state.snapshot", nlohmann::json::object()},
        {"snapshot, inbox with drafts",
         "state.snapshot",
         {{"folder", "Inbox"}, {"includeDrafts", true}}},
        {"snapshot, important split",
         "state.snapshot",
         {{"folder", "Inbox"}, {"split", "Important"}}},
        {"snapshot, other split", "state.snapshot", {{"folder", "Inbox"}, {"split", "Other"}}},
        {"snapshot, sent", "state.snapshot", {{"folder", "Sent"}}},
        {"snapshot, drafts", "state.snapshot", {{"folder", "Drafts"}}},
        {"snapshot, all mail unread",
         "state.snapshot",
         {{"folder", "All Mail"}, {"unreadOnly", true}}},
        {"snapshot, search", "state.snapshot", {{"query", "invoice"}}},
        {"snapshot, deep offset", "state.snapshot", {{"offset", 40}, {"limit", 7}}},
        {"window, top", "list.window", {{"accountId", a}, {"offset", 0}, {"limit", 50}}},
        {"window, with drafts",
         "list.window",
         {{"accountId", a}, {"folder", "Inbox"}, {"includeDrafts", true}}},
        {"window, offset", "list.window", {{"accountId", a}, {"offset", 30}, {"limit", 20}}},
        {"window, starred", "list.window", {{"accountId", a}, {"folder", "Starred"}}},
        {"window, attachments",
         "list.window",
         {{"accountId", a}, {"folder", "All Mail"}, {"attachmentsOnly", true}}},
        {"window, search", "list.window", {{"accountId", a}, {"query", "meeting"}}},
        {"window, past the end", "list.window", {{"accountId", a}, {"offset", 99999}}},
        {"read, inline pictures", "thread.read", {{"accountId", a}, {"threadId", "demo-0"}}},
        {"read, deferred documents",
         "thread.read",
         {{"accountId", a}, {"threadId", "demo-7"}, {"deferDocuments", true}}},
        {"read, plain", "thread.read", {{"accountId", a}, {"threadId", "demo-1"}}},
    };
}

// A conversation of `messages` messages whose texts carry quotes, escapes, characters outside
// ASCII and bytes that are not UTF-8.
Thread odd_thread(const std::string& id, int index, int messages) {
    Thread t;
    t.id = id;
    t.subject = "Re: \"quoted\" \\ back\tslash \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 " + id;
    t.snippet = "snippet \x01 control \xFF\xFE broken " + std::to_string(index);
    t.body_hydrated = true;
    for (int m = 0; m < messages; ++m) {
        Message msg;
        msg.id = id + "-m" + std::to_string(m);
        msg.from = "Sender \xE2\x80\x8F " + std::to_string((index + m) % 7);
        msg.email = "sender" + std::to_string((index + m) % 7) + "@example.com";
        msg.to = "alex@parvex.example";
        msg.date = 1800000000000LL + static_cast<std::int64_t>(index) * 60000 + m * 1000;
        msg.body = "body <b>" + std::to_string(m) + "</b> \xC0\xAF \"end\"";
        if (m % 3 == 1)
            msg.html = "<p style=\"color:red\">html " + std::to_string(m) + "</p>";
        msg.labels = m % 2 == 0 ? std::vector<std::string>{"INBOX", "UNREAD", "IMPORTANT"}
                                : std::vector<std::string>{"INBOX", "STARRED"};
        if (m == messages - 1 && index % 2 == 0) {
            Attachment att;
            att.id = msg.id + "-a";
            att.message_id = msg.id;
            att.name = "report \xE2\x82\xAC.pdf";
            att.size = 1234;
            att.part_id = "2";
            msg.attachments.push_back(std::move(att));
        }
        msg.history_id = std::to_string(5000 + index);
        msg.content_version = parvex_model::mail::kCurrentContentVersion;
        t.messages.push_back(std::move(msg));
    }
    return parvex_model::labels::change_labels(t, {}, {});
}

TEST_F(AnswerTextTest, TheDemoMailboxAnswersTheSameTextWrittenEitherWay) {
    expect_same_texts(answer_cases());
}

TEST_F(AnswerTextTest, AGrownMailboxAnswersTheSameTextWrittenEitherWay) {
    for (int i = 0; i < 120; ++i)
        store(odd_thread("grown-" + std::to_string(i), i, 1 + i % 4));
    store(odd_thread("grown-long", 200, 120));
    auto cases = answer_cases();
    const nlohmann::json a = nullptr;
    cases.push_back(
        {"read, long conversation", "thread.read", {{"accountId", a}, {"threadId", "grown-long"}}});
    cases.push_back({"read, odd texts",
                     "thread.read",
                     {{"accountId", a}, {"threadId", "grown-4"}, {"deferDocuments", true}}});
    cases.push_back({"window, odd search", "list.window", {{"accountId", a}, {"query", "quoted"}}});
    expect_same_texts(cases);
}

TEST_F(AnswerTextTest, ACallerOutsideTheRequestRoadGetsThePlainValue) {
    auto written = run_on(rt, rpc->serve_written("list.window", {{"accountId", account()}}));
    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(rpc::params::is_prewritten(*written));
    auto plain = call("list.window", {{"accountId", account()}});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(rpc::params::is_prewritten(*plain));
    EXPECT_TRUE(plain->is_object());
    EXPECT_EQ(*plain, rpc::params::expanded(*written));
    // Measured as its text is long.
    EXPECT_EQ(rpc::params::value_bytes(*written), rpc::params::prewritten_text(*written).size());
}

}  // namespace handlers_answer_text
}  // namespace parvex_rpc::testing
