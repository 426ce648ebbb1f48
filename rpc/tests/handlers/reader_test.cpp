// The reader page over the demo engine: the body and attachment budgets of a page, reply targets
// with every message, and pages that end before a message.
#include <functional>

#include <parvex_store/mailbox.hpp>

#include "support.hpp"

namespace parvex_rpc::testing {
namespace handlers_reader {

struct ReaderTest : DemoEngineFixture {
    std::string account() { return rpc->account_id(); }

    // A stored conversation shaped by `shape` from a copy of the first demo conversation.
    std::string store_conversation(const std::string& id,
                                   const std::function<void(parvex_model::mail::Thread&)>& shape) {
        auto snap = call("state.snapshot", nlohmann::json::object());
        EXPECT_TRUE(snap.ok());
        const std::string first = (*snap)["rows"][0]["id"];
        auto read = run_on(rt, engine->thread(account(), first));
        EXPECT_TRUE(read.ok() && read->has_value());
        auto thread = **read;
        thread.id = id;
        shape(thread);
        auto written = engine->store().blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, account(), thread);
        });
        EXPECT_TRUE(written.ok());
        return id;
    }
};

TEST_F(ReaderTest, APageSpendsItsBodyAndAttachmentBudgetsFromTheNewestMessage) {
    const auto id = store_conversation("reader-budget", [](parvex_model::mail::Thread& t) {
        auto base = t.messages.front();
        t.messages.clear();
        const std::pair<char, std::size_t> bodies[] = {
            {'a', 100'000}, {'b', 60'000}, {'c', 40'000}};
        int n = 0;
        for (const auto& [letter, size] : bodies) {
            auto m = base;
            m.id = "reader-budget-" + std::to_string(n);
            m.date = base.date + n;
            m.body = std::string(size, letter);
            m.html.reset();
            m.attachments.clear();
            t.messages.push_back(std::move(m));
            ++n;
        }
        for (int i = 0; i < 60; ++i) {
            parvex_model::mail::Attachment a;
            a.id = "att-" + std::to_string(i);
            a.message_id = t.messages.back().id;
            a.name = "file-" + std::to_string(i) + ".txt";
            a.size = 10;
            a.part_id = std::to_string(i + 1);
            t.messages.back().attachments.push_back(std::move(a));
        }
    });
    auto read = call("thread.read", {{"accountId", account()},
                                     {"threadId", id},
                                     {"deferDocuments", true},
                                     {"cachedOnly", true}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    const auto& messages = (*read)["thread"]["messages"];
    ASSERT_EQ(messages.size(), 3u);
    // Newest first: 40,000 and 60,000 whole, then what is left of 131,072.
    EXPECT_EQ(messages[2]["body"].get<std::string>().size(), 40'000u);
    EXPECT_EQ(messages[1]["body"].get<std::string>().size(), 60'000u);
    EXPECT_EQ(messages[0]["body"].get<std::string>().size(), 131'072u - 100'000u);
    EXPECT_EQ(messages[0]["bodyTotal"], 100'000);
    EXPECT_EQ(messages[0]["bodyHasMore"], true);
    EXPECT_EQ(messages[2]["bodyHasMore"], false);
    // 50 of 60 attachments listed.
    EXPECT_EQ(messages[2]["attachments"].size(), 50u);
    EXPECT_EQ(messages[2]["attachmentTotal"], 60);
    EXPECT_EQ(messages[2]["attachmentsHasMore"], true);
    EXPECT_EQ((*read)["truncated"], true);
    EXPECT_EQ((*read)["hasEarlier"], false);
    for (const auto& m : messages) {
        EXPECT_FALSE(m.contains("document"));
        EXPECT_FALSE(m["reply"]["to"].get<std::string>().empty());
    }
}

TEST_F(ReaderTest, PagesEndBeforeTheNamedMessage) {
    const auto id = store_conversation("reader-pages", [](parvex_model::mail::Thread& t) {
        auto base = t.messages.front();
        t.messages.clear();
        for (int n = 0; n < 5; ++n) {
            auto m = base;
            m.id = "reader-pages-" + std::to_string(n);
            m.date = base.date + n;
            t.messages.push_back(std::move(m));
        }
    });
    auto newest =
        call("thread.read",
             {{"accountId", account()}, {"threadId", id}, {"limit", 2}, {"deferDocuments", true}});
    ASSERT_TRUE(newest.ok()) << newest.error().message;
    EXPECT_EQ((*newest)["oldestMessageId"], "reader-pages-3");
    EXPECT_EQ((*newest)["hasEarlier"], true);
    EXPECT_EQ((*newest)["totalMessages"], 5);
    auto earlier = call("thread.read", {{"accountId", account()},
                                        {"threadId", id},
                                        {"limit", 2},
                                        {"deferDocuments", true},
                                        {"beforeMessageId", "reader-pages-3"}});
    ASSERT_TRUE(earlier.ok());
    EXPECT_EQ((*earlier)["oldestMessageId"], "reader-pages-1");
    EXPECT_TRUE((*earlier)["outgoing"].empty());
    auto first = call("thread.read", {{"accountId", account()},
                                      {"threadId", id},
                                      {"deferDocuments", true},
                                      {"beforeMessageId", "reader-pages-0"}});
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE((*first)["thread"]["messages"].empty());
    EXPECT_TRUE((*first)["oldestMessageId"].is_null());
    EXPECT_EQ((*first)["hasEarlier"], false);
    EXPECT_EQ((*first)["truncated"], false);
    // A demo account has no Gmail to fetch a missing conversation from.
    EXPECT_EQ(code_of(call(
                  "thread.read",
                  {{"accountId", account()}, {"threadId", "not-stored"}, {"fetchMissing", true}})),
              -32004);
}

}  // namespace handlers_reader
}  // namespace parvex_rpc::testing
