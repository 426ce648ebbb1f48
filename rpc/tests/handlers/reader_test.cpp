// The reader page over the demo engine: the body and attachment budgets of a page, reply targets
// with every message, and pages that end before a message.
#include <functional>

#include <parvex_store/mailbox.hpp>

#include "../../src/queries/reader_page.hpp"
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

// Rendering gets a deadline long enough for a loaded machine: these tests are about which copy
// of a message is rendered, not about time.
struct ReaderRenderTest : ReaderTest {
    void SetUp() override {
        auto config = parvex_core::engine::EngineConfig::defaults();
        config.html_budget = std::chrono::minutes(2);
        open(false, std::move(config));
    }

    rpc::RpcResult<rpc::queries::reader_page::Page> page_of(
        const std::string& thread_id, const std::vector<parvex_model::mail::Message>& messages) {
        rpc::queries::reader_page::PageRequest request;
        request.account_id = account();
        request.thread_id = thread_id;
        request.account_address = "me@example.com";
        return run_on(rt, rpc::queries::reader_page::build(*rpc, request, messages, 0,
                                                           messages.size()));
    }
};

// The page is chosen from one read of the conversation; each document is rendered from the
// conversation read again, so a message changed in between shows as it is now, and one deleted
// in between loses its document and marks the page cut.
TEST_F(ReaderRenderTest, EachDocumentIsRenderedFromTheConversationAsItIsNow) {
    std::vector<parvex_model::mail::Message> chosen;
    const auto id = store_conversation("reader-render", [&](parvex_model::mail::Thread& t) {
        auto base = t.messages.front();
        t.messages.clear();
        for (int n = 0; n < 2; ++n) {
            auto m = base;
            m.id = "reader-render-" + std::to_string(n);
            m.date = base.date + n;
            m.html = "<p>Copy read with the page " + std::to_string(n) + "</p>";
            m.attachments.clear();
            t.messages.push_back(std::move(m));
        }
        chosen = t.messages;
        // What the store holds by the time the documents are rendered.
        t.messages[1].html = "<p>Edited since the page was chosen</p>";
        t.messages.erase(t.messages.begin());
    });

    auto changed = page_of(id, {chosen[1]});
    ASSERT_TRUE(changed.ok()) << changed.error().message;
    ASSERT_EQ(changed->messages.size(), 1u);
    ASSERT_TRUE(changed->messages[0].document.has_value());
    EXPECT_NE(changed->messages[0].document->find("Edited since the page was chosen"),
              std::string::npos);
    EXPECT_EQ(changed->messages[0].document->find("Copy read with the page"), std::string::npos);
    EXPECT_FALSE(changed->cut);

    auto gone = page_of(id, chosen);
    ASSERT_TRUE(gone.ok()) << gone.error().message;
    ASSERT_EQ(gone->messages.size(), 2u);
    EXPECT_FALSE(gone->messages[0].document.has_value()) << "deleted before its render";
    EXPECT_EQ(gone->messages[0].body, chosen[0].body) << "the rest of the message stays";
    EXPECT_TRUE(gone->messages[1].document.has_value());
    EXPECT_TRUE(gone->cut);

    // Through the method, the page renders what the store holds.
    auto read = call("thread.read", {{"accountId", account()}, {"threadId", id}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    ASSERT_EQ((*read)["thread"]["messages"].size(), 1u);
    EXPECT_NE((*read)["thread"]["messages"][0]["document"].get<std::string>().find(
                  "Edited since the page was chosen"),
              std::string::npos);
}

// What a page reads once for all its messages (the remote-images choice, the account's own
// addresses) still decides each message by its own sender, recipients and HTML.
TEST_F(ReaderRenderTest, EachMessageOfAPageIsDecidedByItself) {
    auto allowed =
        call("images.addSender", {{"accountId", account()}, {"sender", "news@example.com"}});
    ASSERT_TRUE(allowed.ok()) << allowed.error().message;
    struct Case {
        const char* from;
        const char* image_sender;  // none when null
        const char* to;
        const char* cc;  // none when null
        const char* html;  // none when null
        bool remote_images;
        std::uint64_t trackers;
        const char* reply_to;
        const char* reply_all_cc;  // no reply-all when null
    };
    const Case cases[] = {
        {"news@example.com", "news@example.com", "me@example.com", "bob@example.com",
         "<p>Hi</p><img src=\"https://t.example/p.gif\" width=\"1\" height=\"1\">", true, 1,
         "\"Ann\" <news@example.com>", "bob@example.com"},
        {"other@example.com", "other@example.com", "me@example.com", nullptr,
         "<p>No pictures</p>", false, 0, "\"Ann\" <other@example.com>", nullptr},
        {"me@example.com", nullptr, "carol@example.com, me@example.com", "dan@example.com",
         nullptr, false, 0, "carol@example.com", "dan@example.com"},
        {"me@example.com", "news@example.com", "me@example.com", nullptr,
         "<img src=\"https://t.example/a.png\"><img src=\"https://x.example/b.png\" "
         "style=\"display:none\">",
         true, 1, "\"Ann\" <me@example.com>", nullptr},
    };
    std::vector<parvex_model::mail::Message> messages;
    const auto id = store_conversation("reader-each", [&](parvex_model::mail::Thread& t) {
        auto base = t.messages.front();
        t.messages.clear();
        int n = 0;
        for (const auto& c : cases) {
            auto m = base;
            m.id = "reader-each-" + std::to_string(n);
            m.date = base.date + n++;
            m.from = "Ann";
            m.email = c.from;
            m.image_sender = c.image_sender ? std::optional<std::string>(c.image_sender)
                                            : std::nullopt;
            m.to = c.to;
            m.cc = c.cc ? std::optional<std::string>(c.cc) : std::nullopt;
            m.reply_addresses.reset();
            m.html = c.html ? std::optional<std::string>(c.html) : std::nullopt;
            m.attachments.clear();
            t.messages.push_back(std::move(m));
        }
        messages = t.messages;
    });
    auto page = page_of(id, messages);
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->messages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& m = page->messages[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.load_remote_images, c.remote_images);
        EXPECT_EQ(m.content_key, messages[i].id + ":" +
                                     std::to_string(messages[i].content_version.value_or(0)) +
                                     (c.remote_images ? ":true" : ":false"));
        EXPECT_EQ(m.trackers, c.trackers);
        EXPECT_EQ(m.reply.to, c.reply_to);
        if (c.reply_all_cc) {
            ASSERT_TRUE(m.reply_all.has_value());
            EXPECT_EQ(m.reply_all->cc, std::optional<std::string>(c.reply_all_cc));
        } else {
            EXPECT_FALSE(m.reply_all.has_value());
        }
        EXPECT_FALSE(m.invite.has_value());
    }
}

}  // namespace handlers_reader
}  // namespace parvex_rpc::testing
